#pragma once

// The operations by which a personal vault creates a shared vault, invites a trusted contact into
// it, excludes a recipient or leaves, gives or takes ownership and deletes a shared vault for every
// recipient. The screens name a shared vault by any element id inside it (usually its root folder,
// "<local id>/0_0").

#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_sync.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace lockwren {

// What inviting a trusted contact into a shared vault needs to know of the contact.
struct ContactForSharing {
    std::string contactRelationshipID;
    // The name this vault gives the contact.
    std::string name;
    // The server id of the contact's vault; none while the relationship is not confirmed.
    std::optional<std::string> serverVaultID;
};

// The trusted contact of the unlocked vault with this relationship id, if any.
using ContactLookup = std::function<std::optional<ContactForSharing>(
    PersoVaultOrchestrator&, const std::string& contactRelationshipId)>;

// Which failures of a shared vault's creation are raised as well as published. A caller that goes on
// to fill the new shared vault needs every step done; the menu's creation is done once the shared
// vault is held (its "createSharedVault" queued), and a failed synchronisation after that leaves it to
// be sent later and only shows on the synchronisation state.
enum class SharedVaultCreationRaise { anyFailure, untilQueued };

// Every operation refuses a locked vault with VaultLockedException before it starts. Except the
// invitation, each runs guarded: the synchronisation state shows its outcome, and its failure is
// not raised (but for the creation, which raises it as well). Owner-only operations (inviting, excluding
// another recipient, giving and taking ownership, deleting for all) fail with NotSharedVaultOwnerError when
// this vault is not an owner.
class SharedVaultMethods {
public:
    // `contacts` finds the vault's trusted contacts; `sendInvitation` hands one a shared vault.
    SharedVaultMethods(PersoVaultSync& sync, PersoEventMethods& elements, PersoSharedVaultEnvironment env,
                       ContactLookup contacts, SharedVaultInvitationSender sendInvitation);

    // Registers a new shared vault at the server under a new personal element id (its local id),
    // queues its "createSharedVault" in the vault, makes its orchestrator (this vault recipient 1
    // and owner, under `myRecipientName`; a one-element shared vault when `name` is none) and
    // synchronises it; with `withSyncAndStateRebuild`, then the vault and the state. Returns the
    // local id. A failure is published, then raised as well (with `untilQueued`, only one that came
    // before the creation was queued; after it, the state is rebuilt and the local id returned).
    QCoro::Task<std::string>
    createSharedVault(std::optional<std::string> name, std::string myRecipientName,
                      bool withSyncAndStateRebuild = true,
                      SharedVaultCreationRaise raise = SharedVaultCreationRaise::anyFailure);

    // Adds the confirmed contact as a new recipient of the element's shared vault, lets them in at
    // the server, sends them the shared vault's key (through `sendInvitation`) and synchronises it;
    // then the state is rebuilt. Failures are raised: std::invalid_argument for an unknown shared
    // vault or contact, PendingInvitationException for a contact not confirmed yet.
    QCoro::Task<void> inviteConfirmedTrustedContactToShareVault(std::string elementId,
                                                                std::string contactRelationshipId);
    // Excludes recipient `recipientIndex`, or leaves when it is this vault's own index (then the
    // shared vault is dropped from the vault and the vault synchronised). With
    // GuardedFailure::alsoRaised the published failure is raised as well (so are the ownership
    // changes'), for a caller that reports the outcome.
    QCoro::Task<void> removeRecipientFromSharedVault(std::string elementId, std::int64_t recipientIndex,
                                                     GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    addRecipientOwnershipOnSharedVault(std::string elementId, std::int64_t recipientIndex,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    removeRecipientOwnershipOnSharedVault(std::string elementId, std::int64_t recipientIndex,
                                          GuardedFailure failure = GuardedFailure::publishedOnly);
    // Removes every recipient at the server (this vault last), drops the shared vault from the vault
    // and deletes its local trace; the other recipients drop it at their next synchronisation.
    // With GuardedFailure::alsoRaised the published failure is raised as well.
    QCoro::Task<void>
    deleteSharedVaultForAllRecipients(std::string elementId,
                                      GuardedFailure failure = GuardedFailure::publishedOnly);
    // The same steps outside the synchronisation state, raising their failure: for the operations
    // that build on the deletion and must know whether it happened.
    QCoro::Task<void> deleteSharedVaultForAllRecipientsSteps(std::string elementId);

    PersoVaultOrchestrator& vault() const { return vault_; }
    const PersoSharedVaultEnvironment& environment() const { return env_; }

private:
    using Work = std::function<QCoro::Task<void>()>;
    // Runs `work` under the synchronisation state; the failure it published, if any.
    struct Outcome {
        std::exception_ptr failure;
    };
    QCoro::Task<Outcome> guardedRun(Work work);
    void checkUnlocked() const;
    // The device synchronisation; on failure the state is rebuilt and the failure raised.
    QCoro::Task<void> deviceSyncOrRebuild();
    QCoro::Task<void> changeOwnership(std::string elementId, LockWrenEvent event, GuardedFailure failure);

    PersoVaultSync& sync_;
    PersoEventMethods& elements_;
    PersoVaultOrchestrator& vault_;
    PersoSharedVaultEnvironment env_;
    ContactLookup contacts_;
    SharedVaultInvitationSender sendInvitation_;
};

} // namespace lockwren
