/*
 * Runs the entries of the credential and folder menus, and the creation of folders, as coroutines.
 * A flow that changes the vault first asks what it needs (a confirmation, a folder, a name), then
 * makes one call under the busy overlay and shows a success or error notice. After a dialog it
 * goes on only if the user did not cancel and ui->alive() still holds. An exception from the call
 * is caught in underOverlay and ends as a notice. Every coroutine takes its arguments by value,
 * because the caller's own variables may be gone when it resumes.
 */
#include "app/features/credentials/credential_menu_flows.h"

#include "app/features/credentials/credential_kind_calls.h"
#include "app/l10n/app_localizations.h"
#include "core/model/element_id.h"

namespace lockwren::app {

namespace {

// The version every device must run before shared elements may be moved or created.
constexpr const char* kSharingVersion = "7.1.0";

// An empty failure means success. The exception is kept as a pointer so that it can be turned into
// a text after the catch block has ended.
struct CallOutcome {
    std::exception_ptr failure;
    bool succeeded() const { return !failure; }
};

// The call runs under the busy overlay; its failure comes back in the outcome.
QCoro::Task<CallOutcome> underOverlay(std::shared_ptr<CredentialMenuUi> ui,
                                      std::function<QCoro::Task<void>()> call)
{
    CallOutcome outcome;
    ui->showLoading();
    try {
        // Calling inside the try also catches an exception thrown before a task is returned.
        // `call` stays in this coroutine's frame, so what it captured lives until the task is
        // done.
        auto running = call();
        co_await std::move(running);
    } catch (...) {
        // co_await is not allowed in a handler, so the failure is only stored here and both
        // outcomes continue on the same path. Rethrowing instead would skip hideLoading and leave
        // the overlay up.
        outcome.failure = std::current_exception();
    }
    ui->hideLoading();
    co_return outcome;
}

// The call under the overlay, then its success or failure notice.
QCoro::Task<void> runThenNotify(std::shared_ptr<CredentialMenuUi> ui, std::function<QCoro::Task<void>()> call,
                                QString success, QString failure)
{
    auto running = underOverlay(ui, std::move(call));
    const auto outcome = co_await std::move(running);
    if (outcome.succeeded())
        ui->notify(BulkNotice::success, success);
    else
        ui->notify(BulkNotice::error, failure);
}

// The warning shown before shared elements are moved or created while some device of the open
// vault runs an older version; true when there is none, or on "Continue anyway".
QCoro::Task<bool> passCompatibilityWarning(CredentialMenuDeps deps)
{
    // Without the seam the devices' versions are unknown, which counts as outdated: the warning is
    // shown and not skipped.
    if (deps.seams.allDevicesUpToVersion && deps.seams.allDevicesUpToVersion(kSharingVersion)) co_return true;
    const AppLocalizations& l10n = *deps.l10n;
    MenuConfirmation warning{.title = l10n.warning(),
                             .message = QString(),
                             .warning = deps.vault->isPro()
                                            ? l10n.non_backwards_compatible_action_pro_warning()
                                            : l10n.non_backwards_compatible_action_perso_warning(),
                             .confirmText = l10n.continue_anyway(),
                             .destructive = true};
    auto asking = deps.ui->confirm(warning);
    co_return co_await std::move(asking);
}

QString movedText(const AppLocalizations& l10n, const CredentialElementState& credential)
{
    return credentialKindOf(credential) == CredentialKind::secureCode ? l10n.vault_content_code_moved()
                                                                      : l10n.vault_content_account_moved();
}

QString cannotMoveText(const AppLocalizations& l10n, const CredentialElementState& credential)
{
    return credentialKindOf(credential) == CredentialKind::secureCode
               ? l10n.vault_content_cannot_move_code()
               : l10n.vault_content_cannot_move_account();
}

// The notice of a refused move; false when the move may go on.
bool refuseMove(const CredentialMenuDeps& deps, MoveRefusal refusal)
{
    switch (refusal) {
    case MoveRefusal::none:
        return false;
    // An unchanged destination ends the flow silently: there is nothing to do and nothing to
    // explain.
    case MoveRefusal::unchanged:
        return true;
    case MoveRefusal::noWriteAccess:
        deps.ui->notify(BulkNotice::info, deps.l10n->no_write_access_shared_vault());
        return true;
    case MoveRefusal::noMoveOut:
        deps.ui->notify(BulkNotice::info, deps.l10n->no_move_out_shared_vault());
        return true;
    }
    // Reached only with a value outside the enumeration; the move is then refused, not let
    // through.
    return true;
}

OwnerCheck ownerCheckOf(const std::shared_ptr<CredentialMenuVault>& vault)
{
    // The vault pointer is captured by value, so the returned check keeps the vault alive for as
    // long as it is itself kept.
    return [vault](const std::string& id) { return vault->amIOwner(id); };
}

QCoro::Task<void> moveCredential(CredentialMenuDeps deps, ElementRef credential)
{
    // The current parent is handed to the picker as disabled. The choice still goes through
    // moveRefusal afterwards, which looks at the old parent, the destination and the ownership
    // together.
    std::set<std::string> disabled{credential->parentID()};
    auto picking = deps.ui->pickFolderExcept(true, disabled);
    const std::optional<FolderForDisplay> picked = co_await std::move(picking);
    if (!picked || !deps.ui->alive()) co_return;
    const auto refusal =
        moveRefusal(credential->id(), credential->parentID(), *picked, ownerCheckOf(deps.vault));
    if (refuseMove(deps, refusal)) co_return;
    const std::string destination = picked->id();
    auto vault = deps.vault;
    auto call = [vault, credential, destination] { return vault->moveCredential(credential, destination); };
    auto flow = runThenNotify(deps.ui, call, movedText(*deps.l10n, *credential),
                              cannotMoveText(*deps.l10n, *credential));
    co_await std::move(flow);
}

// Serves a credential that forms a shared vault of its own: it is the vault that moves, by id, so
// this goes through moveSharedVaultIntoFolder as the move of a shared folder does. The
// compatibility warning comes before the picker, so nobody chooses a folder for a move they then
// give up.
QCoro::Task<void> moveSharedCredential(CredentialMenuDeps deps, ElementRef credential)
{
    auto warning = passCompatibilityWarning(deps);
    if (!co_await std::move(warning) || !deps.ui->alive()) co_return;
    std::set<std::string> disabled{ElementIDX::elementIDInSharedVault(credential->parentID())};
    auto picking = deps.ui->pickFolderExcept(false, disabled);
    const std::optional<FolderForDisplay> picked = co_await std::move(picking);
    if (!picked || !deps.ui->alive()) co_return;
    const std::string id = credential->id();
    const std::string destination = picked->id();
    auto vault = deps.vault;
    auto call = [vault, id, destination] { return vault->moveSharedVaultIntoFolder(id, destination); };
    auto flow = runThenNotify(deps.ui, call, movedText(*deps.l10n, *credential),
                              cannotMoveText(*deps.l10n, *credential));
    co_await std::move(flow);
}

QCoro::Task<void> shareCredential(CredentialMenuDeps deps, ElementRef credential)
{
    const AppLocalizations& l10n = *deps.l10n;
    // Up-to-date devices get the plain question; otherwise the compatibility warning takes its
    // place, so the user is not asked twice. An unset seam counts as not up to date.
    const bool upToDate =
        deps.seams.allDevicesUpToVersion && deps.seams.allDevicesUpToVersion(kSharingVersion);
    if (upToDate) {
        MenuConfirmation question{.message = l10n.confirm_share_credential(), .confirmText = l10n.ok()};
        auto asking = deps.ui->confirm(question);
        if (!co_await std::move(asking)) co_return;
    } else {
        auto warning = passCompatibilityWarning(deps);
        if (!co_await std::move(warning)) co_return;
    }
    if (!deps.ui->alive()) co_return;
    std::string displayName;
    // A pro vault skips this block and shares with an empty display name. Any other vault needs a
    // confirmed contact, checked before the name is asked so that no name is typed in vain; an
    // unset seam counts as no contact.
    if (!deps.vault->isPro()) {
        if (!deps.seams.hasConfirmedContact || !deps.seams.hasConfirmedContact()) {
            deps.ui->notify(BulkNotice::info, l10n.no_contact_to_share_with());
            co_return;
        }
        // The vault name is only a suggestion for the answer; without the seam the suggestion is
        // empty.
        const QString initial = deps.seams.vaultName ? deps.seams.vaultName() : QString();
        auto naming = deps.ui->askText(l10n.your_name_in_shared_credential(), initial);
        const std::optional<QString> name = co_await std::move(naming);
        if (!name || !deps.ui->alive()) co_return;
        displayName = name->toStdString();
    }
    auto vault = deps.vault;
    auto call = [vault, credential, displayName] { return vault->shareCredential(credential, displayName); };
    auto flow = runThenNotify(deps.ui, call, credentialSharedText(), cannotShareCredentialText());
    co_await std::move(flow);
}

// A confirmation, then one call on the vault with its two texts; `failureWithReason` quotes the
// failure's translated text.
QCoro::Task<void> confirmThenRun(CredentialMenuDeps deps, MenuConfirmation question,
                                 std::function<QCoro::Task<void>()> call, QString success,
                                 std::function<QString(const QString& reason)> failure)
{
    // Declining and a closed screen both end the flow before the call is started, with no notice.
    auto asking = deps.ui->confirm(question);
    if (!co_await std::move(asking) || !deps.ui->alive()) co_return;
    auto running = underOverlay(deps.ui, call);
    const auto outcome = co_await std::move(running);
    if (outcome.succeeded())
        deps.ui->notify(BulkNotice::success, success);
    else
        deps.ui->notify(BulkNotice::error, failure(failureText(outcome.failure, *deps.l10n)));
}

// A confirmation whose confirming button is destructive (in the error colour).
MenuConfirmation destructiveQuestion(std::optional<QString> title, QString message, QString confirmText)
{
    return {.title = std::move(title),
            .message = std::move(message),
            .confirmText = std::move(confirmText),
            .destructive = true};
}

// Adapts a message that has no place for a reason to confirmThenRun, which hands the translated
// reason to its failure function whenever the call fails. With the text for a failed leave, for
// example, the reason is dropped and the same sentence is shown each time.
std::function<QString(const QString&)> fixedText(QString text)
{
    return [text](const QString&) { return text; };
}

} // namespace

QString credentialSharedText()
{
    return QStringLiteral("Credential successfully shared");
}

QString cannotShareCredentialText()
{
    return QStringLiteral("Cannot share credential");
}

// Dispatches one menu entry and completes when the chosen flow has ended, notice included. The
// main choice is sharedAlone: such a credential is a shared vault in itself, so move and remove
// address the vault by id, while a plain credential is passed on as an element.
QCoro::Task<void> runCredentialAction(CredentialMenuDeps deps, CredentialMenuEntry entry,
                                      ElementRef credential)
{
    const AppLocalizations& l10n = *deps.l10n;
    const bool sharedAlone = credential->isOneElementSharedVault();
    auto vault = deps.vault;
    const std::string id = credential->id();
    switch (entry) {
    case CredentialMenuEntry::edit:
        deps.ui->openEdition(credential);
        break;
    case CredentialMenuEntry::move:
        if (sharedAlone) {
            auto move = moveSharedCredential(deps, credential);
            co_await std::move(move);
        } else {
            auto move = moveCredential(deps, credential);
            co_await std::move(move);
        }
        break;
    case CredentialMenuEntry::select:
        // The selection is optional; without one, this entry and the next do nothing.
        if (deps.selection) deps.selection->select(credential);
        break;
    case CredentialMenuEntry::unselect:
        if (deps.selection) deps.selection->unselect(*credential);
        break;
    case CredentialMenuEntry::share: {
        auto sharing = shareCredential(deps, credential);
        co_await std::move(sharing);
        break;
    }
    case CredentialMenuEntry::unshare: {
        const auto question = destructiveQuestion(l10n.unshare_element_title(),
                                                  l10n.shared_credential_deletion_message(), l10n.ok());
        auto call = [vault, credential] { return vault->unshareCredential(credential); };
        // The error text quotes the reason, which is known only after the call, so the lambda
        // carries a pointer to the texts and builds the sentence then.
        const AppLocalizations* texts = &l10n;
        auto flow =
            confirmThenRun(deps, question, call, l10n.unshare_element_success(),
                           [texts](const QString& reason) { return texts->unshare_element_error(reason); });
        co_await std::move(flow);
        break;
    }
    case CredentialMenuEntry::leave: {
        const auto question =
            destructiveQuestion(std::nullopt, l10n.no_longer_receive_shared_credential_title(), l10n.ok());
        // The credential's own id serves as the id of the shared vault to leave.
        auto call = [vault, id] { return vault->leaveSharedVault(id); };
        auto flow = confirmThenRun(deps, question, call, l10n.no_longer_receive_shared_credential_success(),
                                   fixedText(l10n.no_longer_receive_shared_credential_error()));
        co_await std::move(flow);
        break;
    }
    case CredentialMenuEntry::remove:
        if (sharedAlone) {
            // The error text of this deletion quotes the reason; the plain deletion in the other
            // branch has one fixed text.
            const auto question =
                destructiveQuestion(l10n.shared_credential_deletion_prompt(),
                                    l10n.shared_credential_deletion_message(), l10n.delete_());
            auto call = [vault, id] { return vault->deleteSharedVault(id); };
            const AppLocalizations* texts = &l10n;
            auto flow = confirmThenRun(
                deps, question, call, l10n.shared_credential_deletion_success(),
                [texts](const QString& reason) { return texts->shared_credential_deletion_error(reason); });
            co_await std::move(flow);
        } else {
            const auto question =
                destructiveQuestion(std::nullopt, l10n.vault_content_delete_item_prompt(), l10n.delete_());
            auto call = [vault, credential] { return vault->deleteCredential(credential); };
            auto flow = confirmThenRun(deps, question, call, l10n.vault_content_delete_credential_success(),
                                       fixedText(l10n.vault_content_delete_credential_error()));
            co_await std::move(flow);
        }
        break;
    }
}

namespace {

QCoro::Task<void> renameFolder(CredentialMenuDeps deps, FolderForDisplay folder)
{
    const QString current = QString::fromStdString(folder.name());
    auto asking = deps.ui->askText(deps.l10n->folder_name(), current);
    const std::optional<QString> name = co_await std::move(asking);
    // An unchanged name is treated like a cancelled dialog: entering "Work" for the folder "Work"
    // makes no call and shows no notice. The test for a missing answer must stay first, as the
    // comparison reads the value.
    if (!name || *name == current || !deps.ui->alive()) co_return;
    auto vault = deps.vault;
    const std::string id = folder.id();
    const std::string newName = name->toStdString();
    auto call = [vault, id, newName] { return vault->renameFolder(id, newName); };
    auto flow =
        runThenNotify(deps.ui, call, deps.l10n->folder_rename_success(), deps.l10n->folder_rename_error());
    co_await std::move(flow);
}

QCoro::Task<void> moveFolder(CredentialMenuDeps deps, FolderForDisplay folder, bool holdsSharedAlone)
{
    // With holdsSharedAlone set, the picker gets false, the same value as in the moves of shared
    // vaults; otherwise it gets true, as for a plain credential.
    auto picking = deps.ui->pickFolderExcept(!holdsSharedAlone, folderMoveDisabledIds(folder));
    const std::optional<FolderForDisplay> picked = co_await std::move(picking);
    if (!picked || !deps.ui->alive()) co_return;
    // When refuseMove returns true it has already shown any notice that is due, so the flow just
    // ends.
    if (refuseMove(deps, moveRefusal(folder.id(), folder.parentID(), *picked, ownerCheckOf(deps.vault))))
        co_return;
    auto vault = deps.vault;
    const std::string id = folder.id();
    const std::string destination = picked->id();
    auto call = [vault, id, destination] { return vault->moveFolder(id, destination); };
    auto flow =
        runThenNotify(deps.ui, call, deps.l10n->folder_move_success(), deps.l10n->folder_move_error());
    co_await std::move(flow);
}

// Follows the same order as the move of a credential shared on its own: warning, picker, then the
// vault call by id. The folders disabled in the picker come from folderMoveDisabledIds here, and
// the notices speak of a folder.
QCoro::Task<void> moveSharedVault(CredentialMenuDeps deps, FolderForDisplay folder)
{
    auto warning = passCompatibilityWarning(deps);
    if (!co_await std::move(warning) || !deps.ui->alive()) co_return;
    auto picking = deps.ui->pickFolderExcept(false, folderMoveDisabledIds(folder));
    const std::optional<FolderForDisplay> picked = co_await std::move(picking);
    if (!picked || !deps.ui->alive()) co_return;
    auto vault = deps.vault;
    const std::string id = folder.id();
    const std::string destination = picked->id();
    auto call = [vault, id, destination] { return vault->moveSharedVaultIntoFolder(id, destination); };
    auto flow =
        runThenNotify(deps.ui, call, deps.l10n->folder_move_success(), deps.l10n->folder_move_error());
    co_await std::move(flow);
}

QCoro::Task<void> shareFolder(CredentialMenuDeps deps, FolderForDisplay folder)
{
    const AppLocalizations& l10n = *deps.l10n;
    MenuConfirmation question{.message = l10n.share_folder(QString::fromStdString(folder.name())),
                              .confirmText = l10n.ok()};
    auto asking = deps.ui->confirm(question);
    if (!co_await std::move(asking) || !deps.ui->alive()) co_return;
    std::string displayName;
    // A display name is asked only outside a pro vault; a pro vault passes an empty one.
    // Cancelling the name stops the sharing even though the question was confirmed.
    if (!deps.vault->isPro()) {
        const QString initial = deps.seams.vaultName ? deps.seams.vaultName() : QString();
        auto naming = deps.ui->askText(l10n.your_name_to_display_in_the_shared_folder(), initial);
        const std::optional<QString> name = co_await std::move(naming);
        if (!name || !deps.ui->alive()) co_return;
        displayName = name->toStdString();
    }
    auto vault = deps.vault;
    // The folder is captured as a copy, so its id, name and parent stay readable for as long as
    // the call is kept.
    auto call = [vault, folder, displayName] {
        return vault->shareFolder(folder.id(), folder.name(), folder.parentID(), displayName);
    };
    // runThenNotify takes an error text fixed in advance; here the notice is the failure's own
    // translated text, so the outcome is handled on the spot.
    auto running = underOverlay(deps.ui, call);
    const auto outcome = co_await std::move(running);
    if (outcome.succeeded())
        deps.ui->notify(BulkNotice::success, l10n.share_folder_success());
    else
        deps.ui->notify(BulkNotice::error, failureText(outcome.failure, l10n));
}

} // namespace

// Carries out one entry of a folder's menu and completes when its flow has ended. `kind` chooses
// between folder and vault calls for move and remove; holdsSharedAlone matters only for moving a
// folder that is not of the shared kind, where it decides what the picker is told.
QCoro::Task<void> runFolderAction(CredentialMenuDeps deps, FolderMenuKind kind, FolderMenuEntry entry,
                                  FolderForDisplay folder, bool holdsSharedAlone)
{
    const AppLocalizations& l10n = *deps.l10n;
    auto vault = deps.vault;
    const std::string id = folder.id();
    switch (entry) {
    case FolderMenuEntry::rename: {
        auto flow = renameFolder(deps, folder);
        co_await std::move(flow);
        break;
    }
    case FolderMenuEntry::move:
        if (kind == FolderMenuKind::sharedFolder) {
            auto flow = moveSharedVault(deps, folder);
            co_await std::move(flow);
        } else {
            auto flow = moveFolder(deps, folder, holdsSharedAlone);
            co_await std::move(flow);
        }
        break;
    case FolderMenuEntry::share: {
        auto flow = shareFolder(deps, folder);
        co_await std::move(flow);
        break;
    }
    case FolderMenuEntry::leave: {
        const auto question = destructiveQuestion(l10n.leave_shared_vault_title(),
                                                  l10n.leave_shared_vault_message(), l10n.leave());
        auto call = [vault, id] { return vault->leaveSharedVault(id); };
        auto flow = confirmThenRun(deps, question, call, l10n.shared_vault_left(),
                                   fixedText(l10n.cannot_leave_shared_vault()));
        co_await std::move(flow);
        break;
    }
    case FolderMenuEntry::remove:
        // There are three cases. Kind folder calls deleteFolder. For another kind,
        // deleteSharedVault is called if the folder is the shared vault itself, and deleteFolder
        // if it only lies inside one. Swapping the last two would aim a vault deletion at the id
        // of a mere subfolder.
        if (kind == FolderMenuKind::folder) {
            const auto question = destructiveQuestion(l10n.folder_delete_prompt(),
                                                      l10n.folder_deletion_warning(), l10n.delete_());
            auto call = [vault, id] { return vault->deleteFolder(id); };
            auto flow = confirmThenRun(deps, question, call, l10n.folder_delete_success(),
                                       fixedText(l10n.folder_cannot_delete_error()));
            co_await std::move(flow);
        } else if (folder.isSharedVault()) {
            const auto question =
                destructiveQuestion(l10n.folder_tile_delete_shared_folder(),
                                    l10n.folder_tile_delete_shared_folder_message(), l10n.delete_());
            auto call = [vault, id] { return vault->deleteSharedVault(id); };
            const AppLocalizations* texts = &l10n;
            auto flow = confirmThenRun(deps, question, call, l10n.folder_tile_delete_shared_folder_success(),
                                       [texts](const QString& reason) {
                                           return texts->folder_tile_delete_shared_folder_error(reason);
                                       });
            co_await std::move(flow);
        } else {
            // A folder inside a shared vault: that folder alone goes, with what it holds.
            const auto question =
                destructiveQuestion(l10n.folder_tile_delete_shared_folder(),
                                    l10n.folder_tile_delete_shared_folder_message(), l10n.delete_());
            // The question is worded as for a shared folder, but the call and the notices are
            // those of an ordinary one.
            auto call = [vault, id] { return vault->deleteFolder(id); };
            auto flow = confirmThenRun(deps, question, call, l10n.folder_delete_success(),
                                       fixedText(l10n.folder_cannot_delete_error()));
            co_await std::move(flow);
        }
        break;
    }
}

// The dialog and the creation are both passed in, so this flow does not touch deps.vault and only
// sets the order: ask, check, create, notify. The dialog returns name and parent together; no
// value means that nothing is created and no notice is shown.
QCoro::Task<void> runFolderCreation(CredentialMenuDeps deps, FolderCreationDialog ask, FolderCreation create)
{
    auto asking = ask();
    const std::optional<NewFolder> made = co_await std::move(asking);
    if (!made || !deps.ui->alive()) co_return;
    const std::string name = made->name.toStdString();
    const std::string parentId = made->parentID;
    auto call = [create, name, parentId] { return create(name, parentId); };
    auto flow =
        runThenNotify(deps.ui, call, deps.l10n->folder_create_success(), deps.l10n->folder_create_error());
    co_await std::move(flow);
}

QCoro::Task<void> runSharedFolderCreation(CredentialMenuDeps deps, SharedFolderCreation create)
{
    const AppLocalizations& l10n = *deps.l10n;
    // A null vault is accepted and counts as not pro, which leads to the contact check and the
    // question for a display name.
    const bool pro = deps.vault && deps.vault->isPro();
    // Checked before the first dialog, so that the user does not type two names only to learn that
    // there is nobody to share with.
    if (!pro && (!deps.seams.hasConfirmedContact || !deps.seams.hasConfirmedContact())) {
        deps.ui->notify(BulkNotice::info, l10n.no_contact_to_share_with());
        co_return;
    }
    auto naming = deps.ui->askText(l10n.shared_folder_name(), QString());
    const std::optional<QString> name = co_await std::move(naming);
    if (!name || !deps.ui->alive()) co_return;
    std::string displayName;
    // The second question comes only after the folder name was given; cancelling it drops that
    // name too and creates nothing. With a pro vault, create receives an empty display name.
    if (!pro) {
        const QString initial = deps.seams.vaultName ? deps.seams.vaultName() : QString();
        auto asking = deps.ui->askText(l10n.your_name_to_display_in_the_shared_folder(), initial);
        const std::optional<QString> shown = co_await std::move(asking);
        if (!shown || !deps.ui->alive()) co_return;
        displayName = shown->toStdString();
    }
    const std::string folderName = name->toStdString();
    auto call = [create, folderName, displayName] { return create(folderName, displayName); };
    // As in shareFolder, the error notice is the failure's own text, which runThenNotify cannot
    // give.
    auto running = underOverlay(deps.ui, call);
    const auto outcome = co_await std::move(running);
    if (outcome.succeeded())
        deps.ui->notify(BulkNotice::success, l10n.shared_vault_created());
    else
        deps.ui->notify(BulkNotice::error, failureText(outcome.failure, l10n));
}

} // namespace lockwren::app
