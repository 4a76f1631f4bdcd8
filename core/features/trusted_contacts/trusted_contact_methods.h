#pragma once

// A personal vault's trusted contacts: invitation by one-time code, its retrieval and acceptance on
// the other side, renaming, revocation, the messages contacts send each other, and the pull of a
// contact's messages during the full synchronisation.

#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_steps.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/physical_data_transfer/physical_data_transfer.h"
#include "core/features/trusted_contacts/trusted_contact_message.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {

// A re-invitation or a message for a relationship the vault does not hold.
class UnknownTrustedContactError : public std::invalid_argument {
public:
    UnknownTrustedContactError() : std::invalid_argument("No trusted contact has this relationship id") {}
};

// Rebuilds the vault's trusted-contact cache from its events; an event that names an unknown
// contact is reported (its kind only) and passed over. VaultLockedException while locked.
void refreshTrustedContactList(PersoVaultOrchestrator& vault);

// One contact's messages pulled (the full synchronisation pulls each contact in cache order):
// confirms the contact when its vault id is still unknown, queues the event each readable message
// calls for, writes the vault file when anything was queued, and has the server drop the contact's
// messages. A message that does not open under the relationship's key (whatever its form) makes the
// error a ContactMessageDecryptionException with the contact's name; one that opens but is not a
// message is passed over, as is an invitation into a shared vault the vault holds already (read
// again after a clean-up that failed). A contact that revoked the relationship is cleaned up at the
// server and dropped (error RevokedContactException); one that has not accepted yet gives
// (unchanged, no error). UnknownTrustedContactError when the cache has no such contact.
QCoro::Task<PersoSyncCollaborators::ContactPull>
pullTrustedContactEvents(PersoVaultOrchestrator& vault, LockWrenApi& api, std::string contactRelationshipID);

// Runs `body` under the synchronisation state; its failure, once published there, is raised too
// when asked.
QCoro::Task<void> runContactCallGuarded(PersoVaultOrchestrator& vault,
                                        std::function<QCoro::Task<void>()> body, GuardedFailure failure);

class TrustedContactMethods {
public:
    explicit TrustedContactMethods(PersoVaultSync& sync);

    // Makes an invitation code for a contact to scan. `ownName` is the name the contact will see.
    // A new contact (no `reinvitedRelationshipID`): the relationship is created at the server and
    // recorded as "addTrustedContact" named `contactName`, uploaded by a device synchronisation
    // (whose failure is raised after the state is rebuilt; the event stays queued). A re-invitation
    // names the relationship by its id (names may repeat), queues nothing and reuses its key;
    // UnknownTrustedContactError when the vault has no such contact.
    QCoro::Task<PhysicalDataTransferDTO>
    generateTrustedContactInvitation(std::string ownName, std::string contactName,
                                     std::optional<std::string> reinvitedRelationshipID);

    // Reads an invitation code (the vault is registered at the server first when it is not yet).
    // SelfInvitationException for a code the vault made itself, DecryptionException for a wrong
    // second code, the server's refusals as they come.
    QCoro::Task<TrustedContactData> retrieveContactDataFromPairingCode(std::string code);

    // Records the contact under `contactName` and, failures ignored, confirms it with the contact's
    // vault id and uploads both events. The vault file is written whatever failed, so an accepted
    // invitation is never lost. Returns `contactName`.
    QCoro::Task<std::string> acceptTrustedContactRelationship(TrustedContactData data,
                                                              std::string contactName);

    // Under the synchronisation state, where their failure ends; it also reaches the caller with
    // GuardedFailure::alsoRaised (a screen that must not report success after a failure).
    QCoro::Task<void> editTrustedContact(std::string contactRelationshipID, std::string name,
                                         GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> revokeTrustedContact(std::string contactRelationshipID,
                                           GuardedFailure failure = GuardedFailure::publishedOnly);

    // Sends `message` to the contact, encrypted under the relationship's key.
    // UnknownTrustedContactError when the vault has no such contact.
    QCoro::Task<void> sendTrustedContactMessage(std::string contactRelationshipID,
                                                TrustedContactMessage message);

private:
    // The contact cache and the published state rebuilt.
    void rebuild();
    // A device synchronisation, then the state rebuilt even when it failed; its failure is raised.
    QCoro::Task<void> synchroniseThenRebuild();

    PersoVaultSync& sync_;
    PersoVaultOrchestrator& vault_;
};

// What the trusted contacts add to a personal vault's synchronisation: every contact's messages
// pulled, and the contact cache rebuilt after each device synchronisation.
class TrustedContactSyncCollaborators : public PersoSyncCollaborators {
public:
    explicit TrustedContactSyncCollaborators(LockWrenApi& api) : api_(api) {}
    QCoro::Task<std::vector<ContactPull>> pullTrustedContactEvents(PersoVaultOrchestrator& vault) override;
    QCoro::Task<void> refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault) override;

private:
    LockWrenApi& api_;
};

// What the trusted contacts add to an unlock (the contact cache built from the loaded content) and
// to a password change (every data backup a contact holds made again, so that it opens with the new
// password; without a client, none).
class TrustedContactSteps : public PersoVaultSteps {
public:
    explicit TrustedContactSteps(LockWrenApi* api = nullptr) : api_(api) {}
    QCoro::Task<void> refreshAfterLoad(PersoVaultOrchestrator& vault) override;
    // A backup refused because a device still has the built-in password is reported and left as
    // it was (it opens with the former passwords only); any other failure is raised.
    QCoro::Task<void> recreateDataBackups(PersoVaultOrchestrator& vault) override;

private:
    LockWrenApi* api_;
};

} // namespace lockwren
