#pragma once

// The operations through which the screens change a personal vault's elements: creations,
// single-field edits, deletions (folders with their content), folder renaming and moves within
// one store. Each turns a user action into events queued in the vault, or in one of its shared
// vaults; the published state changes only when the queue is replayed.

#include "core/exceptions/deletion_status.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/model/credential_element_state.h"
#include "core/sync/guarded_failure.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {

// Asks a connector account's partner to delete the account and its data.
using PartnerAccountDeletion =
    std::function<QCoro::Task<DeletionStatus>(std::string url, std::string userId, std::string password)>;

// A folder moved into itself or one of its own sub-folders: it would leave the folder tree.
class FolderMoveIntoItselfError : public std::invalid_argument {
public:
    FolderMoveIntoItselfError() : std::invalid_argument("A folder cannot be moved into its own sub-folders")
    {}
};

// A move between the vault and a shared vault, or between two shared vaults (not handled here).
class CrossStoreMoveError : public std::invalid_argument {
public:
    CrossStoreMoveError() : std::invalid_argument("Moves between vaults are not available") {}
};

// What a guarded run of element operations published as its failure, if any.
struct GuardedOutcome {
    std::exception_ptr failure;
};
// Runs `work` under the synchronisation state, rebuilding `vault`'s state after it when asked (also
// after a failure).
QCoro::Task<GuardedOutcome> runGuardedOnVault(PersoVaultOrchestrator& vault,
                                              std::function<QCoro::Task<void>()> work, bool rebuild);

// The element operations of one personal vault. Every operation refuses a locked vault with
// VaultLockedException before it queues anything. Creations, deletions, renamings and moves run
// guarded: the synchronisation state shows their outcome and their failure is not raised (but for
// the deletions and moves of one element, the card and IBAN deletions and the folder creation when
// asked with
// GuardedFailure::alsoRaised).
class PersoEventMethods {
public:
    // An empty `partnerDeletion` asks the partner's own service (PartnerConnectorApi).
    PersoEventMethods(PersoVaultSync& sync, PartnerAccountDeletion partnerDeletion);

    // A new personal element id "<currentDeviceIndex>_<n>"; the counter never goes back.
    std::string nextElementID();

    // --- Creations (synchronise, rebuild) --------------------------------------------------------
    // With `alsoRaised`, an account, a code or a folder raises its failure only when nothing was
    // queued (the shared vault named by `parentID` is missing, its element counter is exhausted, or
    // this vault is not yet its recipient); a synchronisation that fails after the queuing leaves the
    // element held, to be sent later, and is only published.
    QCoro::Task<void> createInternetAccount(std::string name, std::vector<std::string> urls,
                                            std::string login, std::string password,
                                            std::optional<std::string> note, std::optional<std::string> totp,
                                            std::string parentID,
                                            GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> createSecureCode(std::string name, std::string code, std::optional<std::string> note,
                                       std::string parentID,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> createFolder(std::string name, std::string parentID,
                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    // Written to the file before it is synchronised. With `alsoRaised`, raises only when the vault
    // does not hold the element (locked, or the file write failed and the element was taken back).
    QCoro::Task<void> createConnectorAccount(JsonObjectList accountData, std::string login, std::string name,
                                             std::string password, std::string url,
                                             GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> createCreditCard(std::string cardNumber, std::string cardTitle,
                                       std::optional<std::string> cvv, DateTime expiryDate,
                                       std::string nameOnCard, std::string postalCode);
    QCoro::Task<void> createIban(std::string bic, std::string holderName, std::string ibanNumber,
                                 std::string ibanTitle);

    // --- Single-field edits (queue only) -------------------------------------------------------
    // The edit of a shared vault's element is also written to that shared vault's file, once a
    // synchronisation of it under way has ended.
    QCoro::Task<void> editInternetAccountName(std::string id, std::string name);
    QCoro::Task<void> editInternetAccountLogin(std::string id, std::string login);
    QCoro::Task<void> editInternetAccountPassword(std::string id, std::string password);
    QCoro::Task<void> editInternetAccountUrls(std::string id, std::vector<std::string> urls);
    QCoro::Task<void> editInternetAccountNote(std::string id, std::optional<std::string> note);
    QCoro::Task<void> editInternetAccountTotp(std::string id, std::optional<std::string> totp);
    QCoro::Task<void> editSecureCodeName(std::string id, std::string name);
    QCoro::Task<void> editSecureCodeCode(std::string id, std::string code);
    QCoro::Task<void> editSecureCodeNote(std::string id, std::optional<std::string> note);
    QCoro::Task<void> editConnectorAccountName(std::string id, std::string name);
    QCoro::Task<void> editConnectorAccountData(std::string id, JsonObjectList accountData);
    QCoro::Task<void> editConnectorAccountNote(std::string id, std::optional<std::string> note);
    void editCreditCardTitle(const std::string& id, std::string title);
    void editCreditCardNumber(const std::string& id, std::string number);
    void editCreditCardNameOnCard(const std::string& id, std::string nameOnCard);
    void editCreditCardExpiryDate(const std::string& id, DateTime expiryDate);
    void editCreditCardCVV(const std::string& id, std::optional<std::string> cvv);
    void editCreditCardPostalCode(const std::string& id, std::string postalCode);
    void editIbanTitle(const std::string& id, std::string title);
    void editIbanNumber(const std::string& id, std::string number);
    void editIbanHolderName(const std::string& id, std::string holderName);
    void editIbanBic(const std::string& id, std::string bic);

    // --- Deletions and renaming -------------------------------------------------------------------
    QCoro::Task<void> deleteInternetAccount(std::string id, bool withSync, bool withStateRebuild = true,
                                            GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> deleteSecureCode(std::string id, bool withSync, bool withStateRebuild = true,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    // The partner deletes the account first; any status but done stops it
    // (CannotDeleteConnectorAccountException) and nothing is queued.
    QCoro::Task<void> deleteConnectorAccount(ConnectorAccountState account, bool withSync,
                                             bool withStateRebuild = true,
                                             GuardedFailure failure = GuardedFailure::publishedOnly);
    // The folder's content first (accounts, connector accounts, codes, then sub-folders, depth
    // first, each a guarded run of its own without synchronisation), then the folder. A nested
    // deletion that fails stops it: the folder stays, with what is left in it.
    QCoro::Task<void> deleteFolder(std::string id, bool withSync, bool withStateRebuild,
                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> deleteCreditCard(std::string id,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> deleteIban(std::string id, GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> editFolderName(std::string id, std::string name,
                                     GuardedFailure failure = GuardedFailure::publishedOnly);

    // --- Moves within one store -------------------------------------------------------------------
    QCoro::Task<void> moveInternetAccount(std::string id, std::string newParentID, bool withSync,
                                          bool withStateRebuild = true,
                                          GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> moveSecureCode(std::string id, std::string newParentID, bool withSync,
                                     bool withStateRebuild = true,
                                     GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> moveConnectorAccount(std::string id, std::string newParentID, bool withSync,
                                           bool withStateRebuild = true,
                                           GuardedFailure failure = GuardedFailure::publishedOnly);
    // FolderMoveIntoItselfError (raised to the caller) when `newParentID` is the folder or lies
    // inside it.
    QCoro::Task<void> moveFolder(std::string id, std::string newParentID, bool withSync,
                                 bool withStateRebuild,
                                 GuardedFailure failure = GuardedFailure::publishedOnly);

private:
    using Work = std::function<QCoro::Task<void>()>;
    // Runs `work` under the synchronisation state, rebuilding after it when asked (also after a
    // failure). Returns the failure it published, if any.
    using Outcome = GuardedOutcome;
    QCoro::Task<Outcome> guardedRun(Work work, bool rebuild);
    // A guarded creation's outcome, and whether its event reached a queue.
    struct Creation {
        Outcome outcome;
        bool queued = false;
        // With `alsoRaised`, the failure of a creation that queued nothing.
        void raiseUnqueued(GuardedFailure failure) const;
    };
    // An element's creation event, given its id and its parent's id in the store that holds it.
    using PlacedEventFor = std::function<LockWrenEvent(std::string elId, std::string parentID)>;
    // The creation under `parentID`, into the vault or the shared vault it names (the id given there),
    // guarded: it synchronises that store and rebuilds.
    QCoro::Task<Creation> createPlaced(std::string parentID, PlacedEventFor event);
    void checkUnlocked() const;
    // The event into the vault's queue (with a device synchronisation when asked), or, for an id
    // inside a shared vault, into that shared vault's queue.
    QCoro::Task<void> queueFor(std::string id, LockWrenEvent personal, std::optional<LockWrenEvent> shared,
                               bool withSync);
    QCoro::Task<void> deviceSync();
    using EventFor = std::function<LockWrenEvent(std::string elId)>;
    // A single-field edit: into the vault's queue, or the shared vault's for a shared id (and its
    // file).
    QCoro::Task<void> editAnywhere(std::string id, EventFor event);
    void editPersonal(const std::string& id, const EventFor& event);
    template <class Event>
    QCoro::Task<void> deleteSimple(std::string id, bool withSync, bool withStateRebuild,
                                   GuardedFailure failure);
    template <class Event>
    QCoro::Task<void> moveElement(std::string id, std::string newParentID, bool withSync,
                                  bool withStateRebuild,
                                  GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> deleteFolderBody(std::string id, bool withSync);

    PersoVaultSync& sync_;
    PersoVaultOrchestrator& vault_;
    PartnerAccountDeletion partnerDeletion_;
};

} // namespace lockwren
