/*
 * Runs the bulk move and the bulk deletion, and adapts the personal and the professional vault to
 * the interface they work through. Each operation copies the selection, asks the user, starts one
 * task per credential, then awaits the tasks one after another and reports the failures. A failure
 * is carried as a value rather than thrown, so one refused credential does not stop the others.
 * Only then does a synchronisation or a rebuild publish what was queued. The vault, dialogs and
 * translations are held by reference across suspensions, so they must stay alive until the
 * operation's task ends.
 */
#include "app/features/credentials/credential_bulk_actions.h"

#include "app/features/credentials/credential_kind_calls.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/exception_messages.h"
#include "core/exceptions/handle_exception.h"
#include "core/features/perso_shared_vault/perso_move_methods.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/model/element_id.h"
#include "platform/runtime/fire_and_forget.h"

#include <QPointer>

#include <stdexcept>

namespace lockwren::app {

namespace {

// Two separate types stand for a folder, and either counts. The pointer form of dynamic_cast gives
// null on a mismatch instead of throwing.
bool isFolderState(const CredentialElementState& element)
{
    return dynamic_cast<const FolderState*>(&element) || dynamic_cast<const FolderForDisplay*>(&element);
}

// The selection holds credentials only: a folder in it is refused, as its own failure.
QCoro::Task<void> startMove(CredentialBulkTarget& vault, ElementRef element, std::string folderId,
                            QString folderRefusal)
{
    // Thrown inside a coroutine, this does not reach the loop that starts the tasks: it is stored
    // in the task and comes out when the task is awaited.
    if (isFolderState(*element)) throw std::runtime_error(folderRefusal.toStdString());
    // A credential shared alone is moved by its id through the shared-vault operation; the others
    // go through the ordinary move, which takes the element itself.
    if (element->isOneElementSharedVault()) {
        auto move = vault.moveSharedVaultIntoFolder(element->id(), folderId);
        co_await std::move(move);
    } else {
        auto move = vault.moveCredential(element, folderId);
        co_await std::move(move);
    }
}

QCoro::Task<void> startDeletion(CredentialBulkTarget& vault, ElementRef element, QString folderRefusal)
{
    // Same refusal as for a move, made before the vault is asked for anything.
    if (isFolderState(*element)) throw std::runtime_error(folderRefusal.toStdString());
    auto deletion = vault.deleteCredential(element);
    co_await std::move(deletion);
}

// The failure of a started task, once it ends.
struct BulkOutcome {
    // Null when the task succeeded, so the pointer itself serves as the test for failure.
    std::exception_ptr failure;
};
// Wraps a task so that awaiting it yields its failure instead of throwing. The loops below rely on
// this: a throw in the middle would skip the remaining credentials and the hideLoading call that
// follows.
QCoro::Task<BulkOutcome> bulkOutcomeOf(QCoro::Task<void> task)
{
    BulkOutcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        // Keeps the exception whatever its type, so that failureText can still translate it after
        // the handler has ended.
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Runs exactly one of the two synchronisations. Callers pass the answer of needsFullSynchro as the
// flag.
QCoro::Task<void> startSynchronisation(CredentialBulkTarget& vault, bool full)
{
    if (full) {
        auto sync = vault.launchFullSynchro();
        co_await std::move(sync);
    } else {
        auto sync = vault.launchOwnSynchroThenRefreshState();
        co_await std::move(sync);
    }
}

} // namespace

// The exception is first converted by handleException, then looked up among the translated
// messages. One without a translation falls back to its own toString, so the notification still
// has something to quote.
QString failureText(std::exception_ptr failure, const AppLocalizations& l10n)
{
    const auto exception = handleException(failure);
    if (const auto text = exceptionMessage(*exception, l10n)) return *text;
    return QString::fromStdString(exception->toString());
}

// Only a count of exactly 1 takes the singular text; 0 goes to the plural one along with 2 and
// above.
QString deletionPrompt(const AppLocalizations& l10n, std::size_t count)
{
    if (count == 1) return l10n.vault_content_delete_item_prompt();
    return l10n.vault_content_delete_multiple_items_prompt(static_cast<int>(count));
}

// A null destination means a deletion, where the selected credentials alone decide. For a move, a
// shared destination is enough even if no selected credential is shared. An empty selection
// without a destination gives false.
bool needsFullSynchro(const std::vector<ElementRef>& selected, const FolderForDisplay* destination)
{
    if (destination && (destination->isSharedVault() || destination->isShared())) return true;
    return std::any_of(selected.begin(), selected.end(), [](const ElementRef& e) { return e->isShared(); });
}

QCoro::Task<void> moveSelectedCredentials(SelectedCredentials& selection, CredentialBulkTarget& vault,
                                          CredentialBulkUi& ui, const AppLocalizations& l10n)
{
    // The selection may be destroyed while a dialog or a task is awaited. The QPointer then turns
    // null, and it is checked before the final reset.
    QPointer<SelectedCredentials> alive(&selection);
    // A copy, so that changes to the selection during the awaits affect neither the credentials
    // handled nor the counts compared below. A selection without a value gives an empty list.
    const std::vector<ElementRef> selected = selection.value().value_or(std::vector<ElementRef>{});

    // 1. The destination.
    const bool anySharedAlone = std::any_of(selected.begin(), selected.end(),
                                            [](const ElementRef& e) { return e->isOneElementSharedVault(); });
    // One credential shared alone is enough to stop the picker from offering shared folders for
    // the whole selection.
    auto picking = ui.pickFolder(!anySharedAlone);
    const std::optional<FolderForDisplay> folder = co_await std::move(picking);
    // Closing the picker leaves the vault and the selection as they were.
    if (!folder) co_return;

    // 2. Write access to a shared vault's folder.
    if ((folder->isSharedVault() || folder->isShared()) && !vault.amIOwner(folder->id())) {
        // The check comes before any move is started, so a refusal leaves nothing half done and
        // keeps the selection.
        ui.notify(BulkNotice::info, l10n.no_write_access_shared_vault());
        co_return;
    }

    // 3. Every move started before the first is awaited.
    std::vector<QCoro::Task<BulkOutcome>> moves;
    moves.reserve(selected.size());
    for (const auto& element : selected) {
        // A QCoro task runs at once up to its first suspension, so this call already begins the
        // move; the later co_await only collects the result.
        auto started = startMove(vault, element, folder->id(), l10n.folder_delete_error());
        moves.push_back(bulkOutcomeOf(std::move(started)));
    }

    // 4. All of them together, under the busy overlay.
    ui.showLoading();
    std::size_t failed = 0;
    // Awaited in selection order, though they may finish in another. Only the number of failures
    // is kept, since the error notice names no credential.
    for (auto& move : moves)
        if ((co_await std::move(move)).failure) ++failed;
    ui.hideLoading();

    // 5. A failure: what was moved stays and is shown (one rebuild); no synchronisation.
    if (failed > 0) {
        // With 3 selected and 1 failed, 2 moves are queued and need the rebuild to show. With 3 of
        // 3 failed nothing has changed, and the rebuild is skipped.
        if (failed < selected.size()) vault.rebuildState();
        ui.notify(BulkNotice::error, l10n.vault_content_move_error());
        co_return;
    }

    // 6. One synchronisation, not awaited, publishes the moves.
    fireAndForget(startSynchronisation(vault, needsFullSynchro(selected, &*folder)));
    // Tells the user that the moves are queued; it does not wait for the synchronisation started
    // just above, nor reflect its result.
    ui.notify(BulkNotice::success, l10n.vault_content_move_success());
    if (alive) alive->reset();
}

QCoro::Task<void> deleteSelectedCredentials(SelectedCredentials& selection, CredentialBulkTarget& vault,
                                            CredentialBulkUi& ui, const AppLocalizations& l10n)
{
    QPointer<SelectedCredentials> alive(&selection);
    // As for a move, a fixed copy: the prompt's count, the tasks and the failures all refer to
    // this same list.
    const std::vector<ElementRef> selected = selection.value().value_or(std::vector<ElementRef>{});

    // 1. Confirmation.
    auto asking = ui.confirmDeletion(deletionPrompt(l10n, selected.size()));
    // Nothing has been started at this point, so a refusal needs no undoing.
    if (!co_await std::move(asking)) co_return;

    // 2. Every deletion started before the first is awaited.
    std::vector<QCoro::Task<BulkOutcome>> deletions;
    deletions.reserve(selected.size());
    for (const auto& element : selected) {
        // Begins the deletion at once, as in the move. Tasks are pushed in selection order, which
        // lets the index below pair each outcome with its credential.
        auto started = startDeletion(vault, element, l10n.folder_delete_error());
        deletions.push_back(bulkOutcomeOf(std::move(started)));
    }

    // 3. Each awaited in selection order.
    ui.showLoading();
    // Unlike the move, each failure is kept with its credential, because the notices quote its
    // name and the reason.
    std::vector<std::pair<ElementRef, std::exception_ptr>> failures;
    for (std::size_t i = 0; i < deletions.size(); ++i)
        if (auto outcome = co_await std::move(deletions[i]); outcome.failure)
            failures.emplace_back(selected[i], outcome.failure);
    ui.hideLoading();

    // 4. Nothing deleted.
    if (!selected.empty() && failures.size() == selected.size()) {
        // The test above excludes an empty selection, where 0 failures out of 0 would otherwise
        // read as a total failure. The selection is kept, so the user can try again.
        ui.notify(BulkNotice::error, l10n.vault_content_delete_error());
        co_return;
    }

    // 5. Some deleted: the failures one by one, then one synchronisation publishes the rest.
    if (!failures.empty()) {
        // With 5 selected and 2 failed, the list holds one success notice followed by two errors
        // in selection order. When everything succeeds, no notice is shown here.
        std::vector<std::pair<QString, BulkNotice>> notices{
            {l10n.vault_content_delete_success(), BulkNotice::success}};
        for (const auto& [element, failure] : failures)
            notices.emplace_back(l10n.vault_content_delete_multiple_error(
                                     QString::fromStdString(element->name()), failureText(failure, l10n)),
                                 BulkNotice::error);
        ui.notifyAll(std::move(notices));
    }
    // Awaited, unlike after a move: the selection is reset only once the synchronisation has
    // ended, and if it throws, the exception reaches the caller and the selection stays.
    auto sync = startSynchronisation(vault, needsFullSynchro(selected, nullptr));
    co_await std::move(sync);
    if (alive) alive->reset();
}

// --- Personal and professional vaults -------------------------------------------------------------

namespace {

// Each credential's failure reaches the bulk operation, which reports it.
constexpr GuardedFailure kRaised = GuardedFailure::alsoRaised;

} // namespace

// Leaves moves_ null, so credentials move through methods_. Either function may be empty, and the
// methods below test for that before calling.
PersoCredentialBulkTarget::PersoCredentialBulkTarget(PersoVaultOrchestrator& vault,
                                                     PersoEventMethods& methods, PersoVaultSync& sync,
                                                     OwnerCheck ownerCheck, SharedVaultMove sharedVaultMove)
    : vault_(vault), methods_(methods), sync_(sync), ownerCheck_(std::move(ownerCheck)),
      sharedVaultMove_(std::move(sharedVaultMove))
{}

// Both lambdas capture by reference, so the vault and the move methods must outlive this object.
PersoCredentialBulkTarget::PersoCredentialBulkTarget(PersoVaultOrchestrator& vault,
                                                     PersoEventMethods& methods, PersoMoveMethods& moves,
                                                     PersoVaultSync& sync)
    : vault_(vault), methods_(methods), sync_(sync),
      ownerCheck_([&vault](const std::string& id) { return lockwren::amIOwner(vault, id); }),
      sharedVaultMove_([&moves](std::string elementId, std::string folderId) {
          return moves.moveSharedVaultIntoFolder(std::move(elementId), std::move(folderId), false);
      }),
      moves_(&moves)
{}

bool PersoCredentialBulkTarget::amIOwner(const std::string& id) const
{
    // An id outside shared vaults is writable without consulting the check. For a shared one, a
    // missing check counts as no access.
    if (!ElementIDX::isShared(id)) return true;
    return ownerCheck_ && ownerCheck_(id);
}

QCoro::Task<void> PersoCredentialBulkTarget::moveCredential(ElementRef element, std::string folderId)
{
    // With the shared-vault operations, across the boundary of a shared vault too.
    if (moves_) {
        auto move = moveByKind(*moves_, std::move(element), std::move(folderId), false, false, kRaised);
        co_await std::move(move);
    } else {
        auto move = moveByKind(methods_, std::move(element), std::move(folderId), false, false, kRaised);
        co_await std::move(move);
    }
}

QCoro::Task<void> PersoCredentialBulkTarget::moveSharedVaultIntoFolder(std::string elementId,
                                                                       std::string folderId)
{
    // Raised through the task, so the bulk move counts it as the failure of this one credential
    // and goes on with the rest.
    if (!sharedVaultMove_) throw std::logic_error("Moving a shared vault is not available");
    auto move = sharedVaultMove_(std::move(elementId), std::move(folderId));
    co_await std::move(move);
}

QCoro::Task<void> PersoCredentialBulkTarget::deleteCredential(ElementRef element)
{
    // Goes through methods_ even when moves_ is set; only moves differ between the two
    // constructors.
    auto deletion = deleteByKind(methods_, std::move(element), false, false, kRaised);
    co_await std::move(deletion);
}

void PersoCredentialBulkTarget::rebuildState()
{
    // A vault without raw content is left alone.
    if (vault_.rawContent()) vault_.rebuildFullState();
}

QCoro::Task<void> PersoCredentialBulkTarget::launchFullSynchro()
{
    auto sync = sync_.launchFullSynchro();
    co_await std::move(sync);
}

QCoro::Task<void> PersoCredentialBulkTarget::launchOwnSynchroThenRefreshState()
{
    // For a personal vault, its own synchronisation is the device one.
    auto sync = sync_.launchDeviceSynchroThenRefreshState();
    co_await std::move(sync);
}

bool ProCredentialBulkTarget::amIOwner(const std::string& id) const
{
    // The id goes straight to the vault, with no separate answer here for ids outside shared
    // vaults.
    return vault_.amIOwner(id);
}

QCoro::Task<void> ProCredentialBulkTarget::moveCredential(ElementRef element, std::string folderId)
{
    auto move = moveByKind(vault_.events(), std::move(element), std::move(folderId), false, false, kRaised);
    co_await std::move(move);
}

QCoro::Task<void> ProCredentialBulkTarget::moveSharedVaultIntoFolder(std::string elementId,
                                                                     std::string folderId)
{
    // Needs no availability test, unlike the personal vault: the professional vault's events
    // include this move.
    auto move = vault_.events().moveSharedVaultIntoFolder(std::move(elementId), std::move(folderId), false);
    co_await std::move(move);
}

QCoro::Task<void> ProCredentialBulkTarget::deleteCredential(ElementRef element)
{
    auto deletion = deleteByKind(vault_.events(), std::move(element), false, false, kRaised);
    co_await std::move(deletion);
}

void ProCredentialBulkTarget::rebuildState()
{
    // A locked vault is skipped. It may have been locked while the moves were awaited.
    if (!vault_.value().isLocked()) vault_.rebuildFullState();
}

QCoro::Task<void> ProCredentialBulkTarget::launchFullSynchro()
{
    auto sync = vault_.launchFullSynchro();
    co_await std::move(sync);
}

QCoro::Task<void> ProCredentialBulkTarget::launchOwnSynchroThenRefreshState()
{
    auto sync = vault_.launchProVaultSynchroThenRefreshState();
    co_await std::move(sync);
}

} // namespace lockwren::app
