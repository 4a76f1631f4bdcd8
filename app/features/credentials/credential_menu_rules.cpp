/*
 * Stateless functions that turn ids, ownership and the folder tree into menu kinds, entries,
 * refused folders and button states. A kind is computed first and its entries are then listed from
 * it, so both calls need the same owner value. For a move, pickerDisabledIds refuses rows before
 * the choice and moveRefusal judges the folder picked. Both treat an empty owner callback as
 * owning nothing.
 */
#include "app/features/credentials/credential_menu_rules.h"

#include "core/model/element_id.h"

#include <algorithm>

namespace lockwren::app {

CredentialMenuKind credentialMenuKind(const CredentialElementState& credential, bool owner)
{
    // Tested before the id: otherwise an owner would get the plain credential menu here, and a
    // non-owner with a shared id no menu, so no way to leave.
    if (credential.isOneElementSharedVault()) return CredentialMenuKind::sharedCredential;
    if (!ElementIDX::isShared(credential.id()) || owner) return CredentialMenuKind::credential;
    return CredentialMenuKind::none;
}

std::vector<CredentialMenuEntry> credentialMenuEntries(CredentialMenuKind kind,
                                                       const CredentialElementState& credential, bool owner,
                                                       bool selected)
{
    using E = CredentialMenuEntry;
    std::vector<E> entries;
    const E selection = selected ? E::unselect : E::select;
    switch (kind) {
    case CredentialMenuKind::none:
        break;
    case CredentialMenuKind::credential:
        entries = {E::edit, E::move};
        // An owned, unselected credential inside a shared folder gets edit, move, select, remove:
        // share is kept for ids outside shared vaults.
        if (owner) entries.push_back(selection);
        if (!ElementIDX::isShared(credential.id())) entries.push_back(E::share);
        entries.push_back(E::remove);
        break;
    case CredentialMenuKind::sharedCredential:
        // Without ownership and unselected, the list is move, select, leave.
        if (owner) entries.push_back(E::edit);
        entries.push_back(E::move);
        entries.push_back(selection);
        if (owner) entries.push_back(E::unshare);
        entries.push_back(owner ? E::remove : E::leave);
        break;
    }
    return entries;
}

FolderMenuKind folderMenuKind(const FolderForDisplay& folder, bool owner)
{
    // The shared vault's own folder keeps a menu for non-owners, who need its leave entry; a
    // folder inside one has a menu for owners only.
    if (folder.isSharedVault()) return FolderMenuKind::sharedFolder;
    if (!ElementIDX::isShared(folder.id())) return FolderMenuKind::folder;
    return owner ? FolderMenuKind::sharedFolder : FolderMenuKind::none;
}

std::vector<FolderMenuItem> folderMenuEntries(FolderMenuKind kind, bool owner, bool canShare)
{
    using E = FolderMenuEntry;
    switch (kind) {
    case FolderMenuKind::none:
        return {};
    case FolderMenuKind::folder:
        // With canShare false, the share entry stays in the list but disabled.
        return {{E::rename}, {E::move}, {E::share, canShare}, {E::remove}};
    case FolderMenuKind::sharedFolder:
        if (owner) return {{E::move}, {E::rename}, {E::remove}};
        return {{E::move}, {E::leave}};
    }
    return {};
}

bool folderCanBeShared(const FolderForDisplay& folder, const FolderTree& tree)
{
    if (ElementIDX::isShared(folder.id())) return false;
    const FolderTree* node = tree.getFolder(folder.id());
    return !node || !node->hasAtLeastOneSharedElement();
}

namespace {

bool inSharedVault(const FolderForDisplay& folder)
{
    return folder.isSharedVault() || ElementIDX::isShared(folder.id());
}

} // namespace

std::set<std::string> pickerDisabledIds(const std::vector<CredentialElementWithDepthAndFoldState>& rows,
                                        const std::set<std::string>& disabled, bool canPickSharedFolders,
                                        const OwnerCheck& owner)
{
    std::set<std::string> refused = disabled;
    for (const auto& row : rows) {
        const auto* folder = dynamic_cast<const FolderForDisplay*>(row.element.get());
        if (!folder) continue;
        const std::string& id = folder->id();
        if (!canPickSharedFolders && ElementIDX::isShared(id)) refused.insert(id);
        // Applies even when shared folders may be picked: one the user cannot write into is
        // refused either way.
        if (inSharedVault(*folder) && !(owner && owner(id))) refused.insert(id);
    }
    return refused;
}

MoveRefusal moveRefusal(const std::string& movedId, const std::string& currentParent,
                        const FolderForDisplay& picked, const OwnerCheck& owner)
{
    // Goes first, so picking the current parent counts as unchanged even where the user may not
    // write. When both later refusals apply, noWriteAccess wins.
    if (picked.id() == currentParent || picked.id() == movedId) return MoveRefusal::unchanged;
    const auto owns = [&owner](const std::string& id) { return owner && owner(id); };
    if (inSharedVault(picked) && !owns(picked.id())) return MoveRefusal::noWriteAccess;
    if (ElementIDX::isShared(movedId) && !owns(movedId)) return MoveRefusal::noMoveOut;
    return MoveRefusal::none;
}

std::set<std::string> folderMoveDisabledIds(const FolderForDisplay& folder)
{
    // Going into itself or a folder below would turn the tree into a loop; going to its parent
    // would change nothing.
    std::set<std::string> ids{folder.parentID(), folder.id()};
    for (const auto& below : folder.allSubFolderIds())
        ids.insert(below);
    return ids;
}

SelectionBarState selectionBarState(const std::optional<std::vector<ElementRef>>& selection)
{
    if (!selection) return {};
    // Three elements with one shared alone give count 3 and anySharedAlone true: move is enabled,
    // delete is not.
    return {.count = selection->size(),
            .anySharedAlone = std::any_of(selection->begin(), selection->end(),
                                          [](const ElementRef& e) { return e->isOneElementSharedVault(); })};
}

} // namespace lockwren::app
