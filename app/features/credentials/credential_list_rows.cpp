/*
 * Turns flattened tree rows into rows of the list model, and answers small questions on content,
 * folding and opening from the values passed in. credentialRowLook() fills in the kind, the depth
 * and the forced state, then folderLook() or credentialLook() adds the controls, asking the
 * context's callbacks about ownership, recipients and selection. FoldedFolders is the part with
 * state: readSucceeded() or readFailed() has to come first, since earlier toggles are dropped, and
 * toWrite() then depends on which of the two it was.
 */
#include "app/features/credentials/credential_list_rows.h"

#include <algorithm>

namespace lockwren::app {

TabContent tabContentFor(int listItemCount, const QString& searchText, bool hasFilters, bool forAutofill)
{
    const bool searching = !searchText.isEmpty();
    if (listItemCount == 0 && !searching && !hasFilters && !forAutofill) return TabContent::emptyState;
    // Autofill with 0 items, no search and no filter ends here and shows an empty list. With 0
    // items and the search "abc", both halves are false and the result is noResult.
    if (listItemCount > 0 || (!searching && !hasFilters)) return TabContent::list;
    return TabContent::noResult;
}

std::set<std::string> foldedSetForRows(const std::set<std::string>& folded, const QString& searchText)
{
    // Folding is lifted during a search so that a match inside a folded folder is not hidden; the
    // folded set itself stays as it was.
    if (!searchText.isEmpty()) return {};
    return folded;
}

std::set<std::string> toggledFolder(std::set<std::string> folded, const std::string& folderId)
{
    // erase() returns how many elements it removed: 0 means the folder was not in the set, so it
    // goes in.
    if (!folded.erase(folderId)) folded.insert(folderId);
    return folded;
}

std::optional<std::string> openAfterHeaderTap(const std::optional<std::string>& open, const std::string& id)
{
    if (open == id) return std::nullopt;
    return id;
}

CredentialRowKind kindOf(const CredentialElementState& element)
{
    if (dynamic_cast<const InternetAccountState*>(&element)) return CredentialRowKind::internetAccount;
    if (dynamic_cast<const SecureCodeState*>(&element)) return CredentialRowKind::secureCode;
    if (dynamic_cast<const ConnectorAccountState*>(&element)) return CredentialRowKind::connectorAccount;
    return CredentialRowKind::folder;
}

RowShield shieldOf(const CredentialElementState& element)
{
    const auto* account = dynamic_cast<const InternetAccountState*>(&element);
    if (!account || account->password().empty()) return RowShield::none;
    switch (account->strength().value_or(Strength::unknown)) {
    case Strength::weak:
        return RowShield::weak;
    case Strength::medium:
        return RowShield::medium;
    case Strength::strong:
        return RowShield::strong;
    case Strength::unknown:
        break;
    }
    return RowShield::unknown;
}

namespace {

bool ownerOf(const CredentialRowContext& context, const std::string& id)
{
    // Elements outside shared vaults are always the user's.
    if (id.find('/') == std::string::npos) return true;
    // Without the callback, an element of a shared vault counts as not owned.
    return context.amIOwner ? context.amIOwner(id) : false;
}

// The accesses control of a shared vault's row: whom it shows the user manages it for.
void setAccesses(CredentialRowLook& look, const std::string& id, const CredentialRowContext& context)
{
    look.accesses = true;
    look.accessesOwner = ownerOf(context, id);
    // When the user is not the owner, the number is not asked for and `recipients` keeps its
    // default of 1.
    if (look.accessesOwner && context.recipientAmount) look.recipients = context.recipientAmount(id);
}

CredentialRowLook folderLook(const FolderForDisplay& folder, const CredentialRowContext& context,
                             CredentialRowLook look)
{
    if (context.forAutofill || context.readOnly) return look;
    const bool insideShared = folder.id().find('/') != std::string::npos;
    // The root of a shared vault passes whoever owns it, while any other folder with a '/' in its
    // id needs ownerOf() to agree.
    const bool manageable = !insideShared || folder.isSharedVault() || ownerOf(context, folder.id());
    if (folder.isSharedVault()) setAccesses(look, folder.id(), context);
    if (manageable) look.menu = insideShared ? RowMenu::sharedFolder : RowMenu::folder;
    return look;
}

CredentialRowLook credentialLook(const CredentialElementState& element, const CredentialRowContext& context,
                                 CredentialRowLook look)
{
    look.open = look.forced || context.open == element.id();
    look.shield = shieldOf(element);
    const bool alone = element.isOneElementSharedVault();
    const bool shared = element.isShared();
    const bool owner = ownerOf(context, element.id());
    if (alone) setAccesses(look, element.id(), context);
    look.sharedMark = !alone && shared;
    if (!context.selectionMode && !context.forAutofill && !context.readOnly) {
        if (alone)
            look.menu = RowMenu::sharedCredential;
        else if (!shared || owner)
            look.menu = RowMenu::credential;
    }
    // Menu and tick box exclude each other: the menu needs selection mode off, the tick box needs
    // it on. A shared credential that is neither owned nor shared alone gets neither.
    if (context.selectionMode && (owner || alone)) {
        look.tickBox = true;
        look.ticked = context.isSelected && context.isSelected(element);
    }
    return look;
}

} // namespace

CredentialRowLook credentialRowLook(const CredentialElementWithDepthAndFoldState& row,
                                    const CredentialRowContext& context)
{
    CredentialRowLook look;
    look.kind = kindOf(*row.element);
    look.depth = row.depth;
    look.forced = row.isForcedUnfolded;
    if (const auto* folder = dynamic_cast<const FolderForDisplay*>(row.element.get())) {
        look.folded = row.isFolded;
        return folderLook(*folder, context, look);
    }
    return credentialLook(*row.element, context, look);
}

std::vector<KeyedRow> credentialListRows(const std::vector<CredentialElementWithDepthAndFoldState>& rows,
                                         const CredentialRowContext& context)
{
    std::vector<KeyedRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        KeyedRow keyed;
        keyed.id = QString::fromStdString(row.element->id());
        const auto* folder = dynamic_cast<const FolderForDisplay*>(row.element.get());
        keyed.title = folder ? folder->nameWithChildrenCount() : QString::fromStdString(row.element->name());
        keyed.extra = QVariant::fromValue(credentialRowLook(row, context));
        out.push_back(std::move(keyed));
    }
    return out;
}

void FoldedFolders::readSucceeded(const std::vector<std::string>& stored)
{
    // Only the first outcome counts, so a second read cannot overwrite folds toggled since.
    if (phase_ != Phase::reading) return;
    set_.clear();
    order_.clear();
    // A repeated id keeps its first place: a, b, a gives the order a, b. `set_` and `order_` thus
    // hold the same ids.
    for (const auto& id : stored)
        if (set_.insert(id).second) order_.push_back(id);
    phase_ = Phase::loaded;
}

void FoldedFolders::readFailed()
{
    if (phase_ != Phase::reading) return;
    phase_ = Phase::readFailed;
}

void FoldedFolders::toggle(const std::string& folderId)
{
    if (!ready()) return;
    if (set_.erase(folderId)) {
        // find() cannot return end() here, which erase() must not be given, because an id found in
        // `set_` is also in `order_`.
        order_.erase(std::find(order_.begin(), order_.end(), folderId));
        return;
    }
    set_.insert(folderId);
    order_.push_back(folderId);
}

std::optional<std::vector<std::string>> FoldedFolders::toWrite() const
{
    // An empty vector is not the same answer as nullopt: it says that no folder is folded any
    // more, and it is to be written.
    if (phase_ != Phase::loaded) return std::nullopt;
    return order_;
}

} // namespace lockwren::app
