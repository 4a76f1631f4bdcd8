#pragma once

// Moves of a personal vault's elements and folders between stores (the vault itself and each of
// its shared vaults), placing a shared vault in a folder, turning a folder into a shared vault, and
// sharing a single element and taking it back. A move inside one store is the element operations'
// own move; a move across stores is a copy under a new id in the destination, then the deletion of
// the original in the source.
//
// An original is deleted only once its copy is safe: a copy into a shared vault must have been
// accepted by the server (the destination is synchronised for it, whatever `withSync` says); a copy
// into the vault must be in its queue (and uploaded when `withSync` asks for it). When that is not
// so, the original stays, the failure is published, and the copy, when it reaches the destination
// later, leaves the element in both places: the published failure is that report.

#include "core/features/perso_shared_vault/shared_vault_methods.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_sync.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

// The destination did not confirm a copy, so its original was kept.
class CopyNotConfirmedError : public std::runtime_error {
public:
    CopyNotConfirmedError()
        : std::runtime_error("The copy was not accepted by its shared vault; the original was kept")
    {}
};

// Some of a folder's content could not be moved, so the folder was kept with it.
class FolderPartlyMovedError : public std::runtime_error {
public:
    FolderPartlyMovedError()
        : std::runtime_error("Part of the folder could not be moved; the folder was kept with it")
    {}
};

class PersoMoveMethods {
public:
    PersoMoveMethods(PersoVaultSync& sync, PersoEventMethods& elements, SharedVaultMethods& shares);

    // Lock check, then a guarded run (rebuilt at the end with `withStateRebuild`, also after a
    // failure). Inside one store: the element operations' move. With GuardedFailure::alsoRaised the
    // published failure is raised to the caller as well.
    QCoro::Task<void> moveInternetAccount(std::string id, std::string newParentID, bool withSync,
                                          bool withStateRebuild = true,
                                          GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> moveSecureCode(std::string id, std::string newParentID, bool withSync,
                                     bool withStateRebuild = true,
                                     GuardedFailure failure = GuardedFailure::publishedOnly);
    // A connector account is never deleted at its partner by a move.
    QCoro::Task<void> moveConnectorAccount(std::string id, std::string newParentID, bool withSync,
                                           bool withStateRebuild = true,
                                           GuardedFailure failure = GuardedFailure::publishedOnly);
    // Across stores: the folder is made in the destination, its content moved into it element by
    // element, then the folder deleted from the source; when any element could not be moved, the
    // source folder stays with what is left in it.
    QCoro::Task<void> moveFolder(std::string id, std::string newParentID, bool withSync,
                                 bool withStateRebuild,
                                 GuardedFailure failure = GuardedFailure::publishedOnly);

    // Places the shared vault of `id` in the personal folder `folderId`. Raised to the caller:
    // MoveSharedVaultInsideSharedVaultException for a folder inside a shared vault,
    // VaultLockedException on a locked vault. Without `withSync` it only queues (no rebuild). Other
    // failures are published, and with GuardedFailure::alsoRaised raised as well.
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string id, std::string folderId, bool withSync = true,
                                                GuardedFailure failure = GuardedFailure::publishedOnly);

    // A new shared vault named `name` takes the folder's place and its content; then the folder is
    // deleted. Raised to the caller: VaultLockedException, std::invalid_argument "Cannot share a
    // folder that is already in a shared vault", CannotShareAFolderAlreadyContainingASharedFolder.
    // Other failures are published, and with GuardedFailure::alsoRaised raised as well.
    QCoro::Task<void> makeFolderShared(std::string id, std::string name, std::string myRecipientName,
                                       std::string parentID,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);

    // A new one-element shared vault, placed in `folderId`, receives the element. Guarded like
    // makeFolderShared, and so is the unsharing.
    QCoro::Task<void>
    setupSharedVaultWithUniqueInternetAccount(std::string id, std::string folderId,
                                              std::string myRecipientName,
                                              GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    setupSharedVaultWithUniqueSecureCode(std::string id, std::string folderId, std::string myRecipientName,
                                         GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    setupSharedVaultWithUniqueConnectorAccount(std::string id, std::string folderId,
                                               std::string myRecipientName,
                                               GuardedFailure failure = GuardedFailure::publishedOnly);
    // The element comes back into the personal folder `folderId`; then its shared vault is deleted for
    // every recipient and the vault synchronised.
    QCoro::Task<void> unshareSharedInternetAccount(std::string id, std::string folderId,
                                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> unshareSharedSecureCode(std::string id, std::string folderId,
                                              GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> unshareSharedConnectorAccount(std::string id, std::string folderId,
                                                    GuardedFailure failure = GuardedFailure::publishedOnly);

private:
    enum class Kind { internetAccount, secureCode, connectorAccount };
    using Work = std::function<QCoro::Task<void>()>;
    using Outcome = GuardedOutcome;
    QCoro::Task<Outcome> guardedRun(Work work, bool rebuild);
    void checkUnlocked() const;
    std::shared_ptr<const PersoVaultStateUnlocked> publishedState() const;
    // The state replayed from the log and the whole queue, not published (the work publishes once,
    // at its end): an edit queued and not yet published (its synchronisation, which publishes it,
    // still running) is in it. VaultLockedException while locked.
    std::shared_ptr<const PersoVaultStateUnlocked> stateWithQueuedEdits();

    QCoro::Task<void> moveElement(Kind kind, std::string id, std::string newParentID, bool withSync,
                                  bool withStateRebuild, GuardedFailure failure);
    // The copy an element's move across stores queues: its creation in the destination, a shared
    // vault or (none) the vault.
    struct CrossStoreCopy {
        std::shared_ptr<PersoSharedVaultOrchestrator> destination;
        LockWrenEvent creation;
    };
    // The copy of element `id` as `state` shows it, placed in `newParentID` under `copyId` (an id of
    // the destination taken beforehand) or a new id of the destination; queues nothing.
    // std::invalid_argument when the state shows no such element or the shared vault is not known.
    CrossStoreCopy copyAcross(Kind kind, const std::string& id, const std::string& newParentID,
                              const PersoVaultStateUnlocked& state, std::optional<std::string> copyId);
    // The move of one element across stores once its copy is made, raising its failure: the copy is
    // queued and made safe, then the original deleted.
    QCoro::Task<void> moveCopyAcross(Kind kind, std::string id, bool withSync, CrossStoreCopy copy);
    // copyAcross, then moveCopyAcross: the task keeps nothing of `state`.
    QCoro::Task<void> moveAcross(Kind kind, const std::string& id, const std::string& newParentID,
                                 bool withSync, const PersoVaultStateUnlocked& state,
                                 std::optional<std::string> copyId = std::nullopt);
    // The element moves across stores started in one turn of the event loop (a bulk move starts one
    // per element) get their copies together on the next turn, made from one replay of the vault
    // that is dropped before any of them goes on: a replay costs the vault's size, and a move waits
    // for its shared vault's synchronisation, behind the others'. The copy, or its failure, raised.
    class CopyBatch;
    struct CopyAwaiter;
    CopyAwaiter copyOnNextTurn(Kind kind, std::string id, std::string newParentID);
    void makeCopies(CopyBatch& batch);
    // The folder's tree is listed from `state`, which is let go once the tree is walked (before the
    // top folder's copy is confirmed and the folder removed).
    QCoro::Task<void> moveFolderAcross(std::string id, std::string newParentID, bool withSync,
                                       std::shared_ptr<const PersoVaultStateUnlocked> state);
    // Synchronises the shared vault and raises unless every copy left its queue for the server.
    QCoro::Task<void> confirmCopies(std::shared_ptr<PersoSharedVaultOrchestrator> destination,
                                    std::vector<LockWrenEvent> copies);
    // Queues a deletion routed by the id: into its shared vault, or into the vault (then, with
    // `withSync`, the device synchronisation).
    QCoro::Task<void> queueDeletion(std::string id, LockWrenEvent personal, LockWrenEvent shared,
                                    bool withSync);
    // Queues `removals` (a kind and an id each, listed from the state the move began with) as a move
    // removes its source (no deletion at a connector's partner); the last one synchronises with
    // `withSync`.
    QCoro::Task<void> removeMovedFolder(std::vector<std::pair<int, std::string>> removals, bool withSync);
    // Copies the folder's direct content (sub-folders depth first) into `parentInside` of the shared
    // vault; appends every copy to `copies`.
    void copyFolderContent(const PersoVaultStateUnlocked& state, const std::string& folderId,
                           PersoSharedVaultOrchestrator& destination, const std::string& parentInside,
                           std::vector<LockWrenEvent>& copies);
    QCoro::Task<void> setupSharedVaultWithUniqueElement(Kind kind, std::string id, std::string folderId,
                                                        std::string myRecipientName, GuardedFailure failure);
    QCoro::Task<void> unshareSharedElement(Kind kind, std::string id, std::string folderId,
                                           GuardedFailure failure);

    PersoVaultSync& sync_;
    PersoEventMethods& elements_;
    SharedVaultMethods& shares_;
    PersoVaultOrchestrator& vault_;
    // The batch that moves started in this turn join, until it is made.
    std::shared_ptr<CopyBatch> batch_;
    // Receives the batch's call on the next turn; the call goes with these methods.
    QObject batchContext_;
};

} // namespace lockwren
