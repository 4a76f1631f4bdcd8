/*
 * Shows the menus of credential and folder rows, starts the flow of a chosen entry, and answers
 * that flow's requests for dialogs, notices and navigation. What a row offers is computed from the
 * row, the vault's owner test and, for folders, the whole tree. The menus and the direct run
 * functions share this computation, so a key can start only what the menu would offer. Flows are
 * started without being awaited and get their own copies of the arguments, as the menu may be gone
 * before they end.
 */
#include "app/features/credentials/credential_menus.h"

#include "app/components/dialogs.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/connector/connector_screens.h"
#include "app/features/credentials/credential_kind_calls.h"
#include "app/l10n/app_localizations.h"
#include "app/routing/app_router.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace lockwren::app {

// --- The window's dialogs ----------------------------------------------------------------------------

ScreenMenuUi::ScreenMenuUi(QWidget* page, const ScreenContext& context, bool isPro, FolderPickerSource picker)
    : page_(page), context_(context), isPro_(isPro), picker_(std::move(picker))
{}

QCoro::Task<std::optional<FolderForDisplay>> ScreenMenuUi::pickFolder(bool canPickSharedFolders)
{
    return showFolderPicker(context_.dialogs(), picker_, canPickSharedFolders);
}

QCoro::Task<std::optional<FolderForDisplay>> ScreenMenuUi::pickFolderExcept(bool canPickSharedFolders,
                                                                            std::set<std::string> disabled)
{
    return showFolderPicker(context_.dialogs(), picker_, canPickSharedFolders, std::move(disabled));
}

QCoro::Task<bool> ScreenMenuUi::confirmDeletion(QString message)
{
    return showDeletionConfirmationDialog(context_.dialogs(), std::move(message));
}

QCoro::Task<bool> ScreenMenuUi::confirm(MenuConfirmation confirmation)
{
    const AppLocalizations& l10n = *context_.l10n;
    // Only a destructive confirmation passes a colour for its button; otherwise the label carries
    // none.
    DialogLabel confirmLabel{confirmation.confirmText,
                             confirmation.destructive ? std::optional<QColor>(theme::error) : std::nullopt};
    ConfirmationOptions options{.title = confirmation.title, .warningMessage = confirmation.warning};
    return showConfirmationDialog(context_.dialogs(), {l10n.cancel(), std::nullopt}, confirmation.message,
                                  confirmLabel, options);
}

QCoro::Task<std::optional<QString>> ScreenMenuUi::askText(QString label, QString initial)
{
    return showTextEditionDialog(context_.dialogs(), std::move(label), std::move(initial));
}

// The run's id is kept so that `hideLoading` can end exactly this run. Calls nest: two shows leave
// two ids, the first hide ends the second run and the next hide ends the first. A flow that skips
// its hide leaves its run in the list.
void ScreenMenuUi::showLoading()
{
    loadingRuns_.push_back(context_.loading().show());
}

// Ends this window's newest run, not the overlay's: a run another flow started meanwhile stays up
// until that flow ends it.
void ScreenMenuUi::hideLoading()
{
    // A hide with no run of this window left does nothing, so it cannot end a run started
    // elsewhere.
    if (loadingRuns_.empty()) return;
    context_.loading().hide(loadingRuns_.back());
    loadingRuns_.pop_back();
}

void ScreenMenuUi::notify(BulkNotice kind, QString text)
{
    switch (kind) {
    case BulkNotice::success:
        context_.notifications->success(text);
        break;
    case BulkNotice::error:
        context_.notifications->error(text);
        break;
    case BulkNotice::info:
        context_.notifications->info(text);
        break;
    }
}

// Hands the notices over in one call and in their given order, instead of one `notify` for each.
void ScreenMenuUi::notifyAll(std::vector<std::pair<QString, BulkNotice>> notices)
{
    std::vector<std::pair<QString, NotificationType>> entries;
    // Any kind other than success and error becomes an info notice.
    for (const auto& [text, kind] : notices)
        entries.emplace_back(text, kind == BulkNotice::success ? NotificationType::success
                                   : kind == BulkNotice::error ? NotificationType::error
                                                               : NotificationType::info);
    context_.notifications->notifyMultiple(entries);
}

void ScreenMenuUi::openEdition(ElementRef credential)
{
    const QString id = QString::fromStdString(credential->id());
    switch (credentialKindOf(*credential)) {
    case CredentialKind::internetAccount:
        go(InternetAccountEditionRoute{id}, context_);
        break;
    case CredentialKind::secureCode:
        go(SecureCodeEditionRoute{id}, context_);
        break;
    // `push` returns a task, unlike the two `go` calls above, and this method is not a coroutine,
    // so the task is handed to `fireAndForget`.
    case CredentialKind::connectorAccount:
        fireAndForget(push(ConnectorAccountEditionRoute{id}, context_));
        break;
    }
}

void ScreenMenuUi::openSharedVaultInfos(std::string id, std::optional<QString> nameOverride)
{
    const QString shown = QString::fromStdString(id);
    // The route follows the flag given at construction, not the vault, so a `ScreenMenuUi` must be
    // built with the same `isPro` as the vault its menus act on.
    if (isPro_)
        go(ProSharedVaultInfosRoute{shown, std::move(nameOverride)}, context_);
    else
        go(PersoSharedVaultInfosRoute{shown, std::move(nameOverride)}, context_);
}

// --- Menus -------------------------------------------------------------------------------------------

namespace {

// How an entry appears in a menu. `name` becomes the action's object name and is held as a bare
// pointer, so it must point to text that outlives the struct, as the string literals below do.
struct EntryLook {
    QString text;
    Icon icon;
    const char* name;
};

EntryLook lookOf(CredentialMenuEntry entry, const AppLocalizations& l10n)
{
    switch (entry) {
    case CredentialMenuEntry::edit:
        return {l10n.edit(), Icon::edit, "editEntry"};
    case CredentialMenuEntry::move:
        return {l10n.move_to_folder(), Icon::folder, "moveEntry"};
    case CredentialMenuEntry::select:
        return {l10n.vault_content_select(), Icon::check, "selectEntry"};
    case CredentialMenuEntry::unselect:
        return {l10n.vault_content_unselect(), Icon::close, "unselectEntry"};
    case CredentialMenuEntry::share:
        return {l10n.share(), Icon::users, "shareEntry"};
    case CredentialMenuEntry::unshare:
        return {l10n.unshare(), Icon::userMinus, "unshareEntry"};
    case CredentialMenuEntry::leave:
        return {l10n.no_longer_receive_shared_credential(), Icon::userMinus, "leaveEntry"};
    case CredentialMenuEntry::remove:
        return {l10n.delete_(), Icon::deleteForever, "deleteEntry"};
    }
    // Reached only by an entry without a case above: it would show as an action with no text and
    // no object name.
    return {};
}

// Some object names also occur in the credential menu ("moveEntry", "shareEntry", "deleteEntry",
// "leaveEntry"), so a search for an action must start from its own menu.
EntryLook lookOf(FolderMenuEntry entry, const AppLocalizations& l10n)
{
    switch (entry) {
    case FolderMenuEntry::rename:
        return {l10n.rename(), Icon::edit, "renameEntry"};
    case FolderMenuEntry::move:
        return {l10n.move_to_folder(), Icon::folder, "moveEntry"};
    case FolderMenuEntry::share:
        return {l10n.share(), Icon::folderShared, "shareEntry"};
    case FolderMenuEntry::remove:
        return {l10n.delete_(), Icon::deleteForever, "deleteEntry"};
    case FolderMenuEntry::leave:
        return {l10n.folder_tile_leave_shared(), Icon::userMinus, "leaveEntry"};
    }
    return {};
}

// Destructive entries come last, after a divider, in the error colour.
bool isDestructive(CredentialMenuEntry entry)
{
    return entry == CredentialMenuEntry::remove || entry == CredentialMenuEntry::leave;
}
bool isDestructive(FolderMenuEntry entry)
{
    return entry == FolderMenuEntry::remove || entry == FolderMenuEntry::leave;
}

// The menu deletes itself once closed, so the pointer the show functions return must not be used
// after that.
QMenu* newMenu(QWidget* parent, const QString& name)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

QAction* addEntry(QMenu* menu, const EntryLook& look, bool destructive)
{
    // The divider goes in just before this entry, and nothing here reorders: a destructive entry
    // comes last only if the list of entries puts it there.
    if (destructive) menu->addSeparator();
    const QColor colour = destructive ? theme::error : QColor(0x42, 0x42, 0x42);
    auto* action = menu->addAction(makeIcon(look.icon, colour), look.text);
    action->setObjectName(QString::fromLatin1(look.name));
    return action;
}

} // namespace

namespace {

std::vector<CredentialMenuEntry> offeredEntries(const CredentialElementState& credential,
                                                const CredentialMenuDeps& deps)
{
    const bool owner = deps.vault->amIOwner(credential.id());
    // Without a selection in `deps`, the credential counts as not selected.
    const bool selected = deps.selection && deps.selection->isSelected(credential);
    return credentialMenuEntries(credentialMenuKind(credential, owner), credential, owner, selected);
}

struct FolderMenuOffer {
    FolderMenuKind kind;
    std::vector<FolderMenuItem> items;
    // Whether the folder's node in the whole tree holds a shared element; handed on to
    // `runFolderAction` with the chosen entry.
    bool holdsSharedAlone = false;
};

FolderMenuOffer folderMenuOffer(const FolderForDisplay& folder, const CredentialMenuDeps& deps,
                                const FolderTree& wholeTree)
{
    const bool owner = deps.vault->amIOwner(folder.id());
    const auto kind = folderMenuKind(folder, owner);
    // Looked up in the whole tree because the displayed folder may be filtered. A folder missing
    // from that tree counts as holding nothing shared.
    const FolderTree* node = wholeTree.getFolder(folder.id());
    return {kind, folderMenuEntries(kind, owner, folderCanBeShared(folder, wholeTree)),
            node && node->hasAtLeastOneSharedElement()};
}

} // namespace

QMenu* showCredentialActionMenu(QWidget* parent, ElementRef credential, QPoint globalPos,
                                CredentialMenuDeps deps, const QList<QAction*>& leading)
{
    const auto entries = offeredEntries(*credential, deps);
    // The caller's leading actions are enough for a menu, even when the credential itself offers
    // no entry.
    if (entries.empty() && leading.isEmpty()) return nullptr;
    auto* menu = newMenu(parent, QStringLiteral("credentialActionMenu"));
    // `addActions` does not take ownership: these actions stay with the caller and outlive the
    // menu.
    menu->addActions(leading);
    for (const auto entry : entries) {
        auto* action = addEntry(menu, lookOf(entry, *deps.l10n), isDestructive(entry));
        // The lambda holds copies, since `popup` returns at once and an entry is chosen after this
        // function has ended. With `menu` as context, the connection goes away with the menu.
        QObject::connect(action, &QAction::triggered, menu, [deps, entry, credential] {
            fireAndForget(runCredentialAction(deps, entry, credential));
        });
    }
    menu->popup(globalPos);
    return menu;
}

QMenu* showFolderMenu(QWidget* parent, FolderForDisplay folder, QPoint globalPos, CredentialMenuDeps deps,
                      const FolderTree& wholeTree)
{
    const FolderMenuOffer offer = folderMenuOffer(folder, deps, wholeTree);
    if (offer.items.empty()) return nullptr;
    auto* menu = newMenu(parent, QStringLiteral("folderMenu"));
    for (const auto& item : offer.items) {
        auto* action = addEntry(menu, lookOf(item.entry, *deps.l10n), isDestructive(item.entry));
        // A disabled entry stays visible but cannot be triggered. `runFolderMenuEntry` keeps the
        // same rule by testing `enabled` itself.
        action->setEnabled(item.enabled);
        const auto entry = item.entry;
        QObject::connect(action, &QAction::triggered, menu,
                         [deps, kind = offer.kind, entry, folder, holds = offer.holdsSharedAlone] {
                             fireAndForget(runFolderAction(deps, kind, entry, folder, holds));
                         });
    }
    menu->popup(globalPos);
    return menu;
}

// Works out the offer afresh at the time of the call, so an entry that no longer applies to the
// row is refused. True means that the flow was started, not that it succeeded.
bool runCredentialMenuEntry(ElementRef credential, CredentialMenuEntry entry, CredentialMenuDeps deps)
{
    const auto entries = offeredEntries(*credential, deps);
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) return false;
    fireAndForget(runCredentialAction(std::move(deps), entry, std::move(credential)));
    return true;
}

bool runFolderMenuEntry(const FolderForDisplay& folder, FolderMenuEntry entry, CredentialMenuDeps deps,
                        const FolderTree& wholeTree)
{
    const FolderMenuOffer offer = folderMenuOffer(folder, deps, wholeTree);
    const auto found = std::find_if(offer.items.begin(), offer.items.end(),
                                    [entry](const FolderMenuItem& item) { return item.entry == entry; });
    // An entry that is absent and one that is present but disabled both give false, and no flow
    // starts.
    if (found == offer.items.end() || !found->enabled) return false;
    fireAndForget(runFolderAction(std::move(deps), offer.kind, entry, folder, offer.holdsSharedAlone));
    return true;
}

CredentialAccessesButton::CredentialAccessesButton(Options options, CredentialMenuDeps deps, QWidget* parent)
    : QToolButton(parent), options_(std::move(options)), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("credentialAccessesButton"));
    // Only the owner's button reads the amount, once, at construction. Otherwise `recipients_`
    // keeps its initial 1, which `countText` turns into no text.
    if (options_.owner && deps_.seams.sharedVaultRecipientAmount)
        recipients_ = deps_.seams.sharedVaultRecipientAmount(options_.id);
    setIcon(makeIcon(Icon::users, options_.colour.isValid() ? options_.colour : QColor(0x42, 0x42, 0x42)));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setText(countText(options_.owner, recipients_));
    setAutoRaise(true);
    const QString tip = tipText(options_.owner, *deps_.l10n);
    setToolTip(tip);
    // The button may show an icon alone, so the tip also serves as its name for assistive tools.
    setAccessibleName(tip);
    connect(this, &QToolButton::clicked, this,
            [this] { deps_.ui->openSharedVaultInfos(options_.id, options_.nameOverride); });
}

// The amount includes the owner, who is subtracted: 3 recipients give "+2", while 1 or fewer give
// an empty text.
QString CredentialAccessesButton::countText(bool owner, int recipients)
{
    if (!owner || recipients <= 1) return {};
    return QStringLiteral("+%1").arg(recipients - 1);
}

QString CredentialAccessesButton::tipText(bool owner, const AppLocalizations& l10n)
{
    return owner ? l10n.credential_accesses_manage() : l10n.credential_accesses_see();
}

void CredentialAccessesButton::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so that the badge lies over the icon.
    QToolButton::paintEvent(event);
    if (!showsBadge(options_.owner, recipients_)) return;
    QPainter painter(this);
    paintBadge(painter, QRect(QPoint(0, 0), iconSize()));
}

void CredentialAccessesButton::paintBadge(QPainter& painter, const QRect& icon)
{
    // The painter may belong to a caller that goes on drawing, such as a credential row, so its
    // pen, brush, font and hints are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The badge is 12 pixels wide whatever the icon's size, and starts 4 pixels inside its right
    // edge. For a 24-pixel icon at (0, 0) it begins at x = 20, y = 1 and reaches 8 pixels past the
    // icon, so the caller must leave that room.
    const QRect badge(icon.left() + icon.width() - 4, icon.top() + 1, 12, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0x98, 0x00));
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
    painter.restore();
}

} // namespace lockwren::app
