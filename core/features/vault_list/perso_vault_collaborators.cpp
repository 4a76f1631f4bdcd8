/*
 * Joins a personal vault's trusted contacts and shared vaults to its synchronisation, unlock,
 * password change and device removal. The collaborators object is handed to a PersoVaultSync,
 * which calls back into it, and it passes each call to its contacts half or its shared-vault half.
 * The joined steps build such a sync for a single run, while PersoVaultOperations keeps one for
 * all its operations. Two small adapters let the shared-vault operations find contacts and send
 * them invitations without depending on the contact classes.
 */
#include "core/features/vault_list/perso_vault_collaborators.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/trusted_contacts/trusted_contact_cache.h"

#include <optional>
#include <utility>

namespace lockwren {

ContactLookup trustedContactLookup()
{
    // The lambda captures nothing and receives the vault at each call, so one lookup serves any
    // vault. An unknown id gives nullopt, and a hit is returned as a new ContactForSharing, not as
    // a pointer into the contact list.
    return [](PersoVaultOrchestrator& vault, const std::string& id) -> std::optional<ContactForSharing> {
        const auto* contact = findTrustedContact(vault.trustedContacts(), id);
        if (!contact) return std::nullopt;
        return ContactForSharing{.contactRelationshipID = contact->contactRelationshipID,
                                 .name = contact->name,
                                 .serverVaultID = contact->serverVaultID};
    };
}

SharedVaultInvitationSender sharedVaultInvitationThrough(TrustedContactMethods& contacts)
{
    // `contacts` is captured by reference and must outlive the returned sender. The lambda is not
    // itself a coroutine: it returns the task of the send, so the caller has to await that task to
    // learn the outcome.
    return [&contacts](std::string relationshipId, std::string serverSharedVaultID,
                       std::string sharedVaultSecret) {
        TrustedContactMessage message =
            SharedVaultMessage{.serverSharedVaultID = std::move(serverSharedVaultID),
                               .sharedVaultSecret = std::move(sharedVaultSecret)};
        return contacts.sendTrustedContactMessage(std::move(relationshipId), std::move(message));
    };
}

QCoro::Task<std::vector<PersoSyncCollaborators::ContactPull>>
PersoVaultCollaborators::pullTrustedContactEvents(PersoVaultOrchestrator& vault)
{
    auto pull = contacts_.pullTrustedContactEvents(vault);
    std::vector<ContactPull> pulls = co_await std::move(pull);
    co_return pulls;
}

QCoro::Task<bool>
PersoVaultCollaborators::synchronizeSharedVault(PersoVaultOrchestrator& vault,
                                                std::shared_ptr<PersoSharedVaultOrchestrator> shared)
{
    auto synchronize = shared_.synchronizeSharedVault(vault, std::move(shared));
    const bool revoked = co_await std::move(synchronize);
    co_return revoked;
}

QCoro::Task<void> PersoVaultCollaborators::refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault)
{
    // The contact list is refreshed before the shared-vault refresh can suspend, so code that runs
    // during that wait already sees the new list.
    refreshTrustedContactList(vault);
    auto refresh = shared_.refreshAfterDeviceSynchro(vault);
    co_await std::move(refresh);
}

QCoro::Task<void> PersoVaultCollaborators::applySharedEvent(PersoVaultOrchestrator& vault,
                                                            std::string localId, LockWrenEvent event,
                                                            bool withSync)
{
    auto apply = shared_.applySharedEvent(vault, std::move(localId), std::move(event), withSync);
    co_await std::move(apply);
}

std::string PersoVaultCollaborators::nextSharedElementID(PersoVaultOrchestrator& vault,
                                                         const std::string& localId)
{
    return shared_.nextSharedElementID(vault, localId);
}

QCoro::Task<void> PersoVaultJoinedSteps::refreshAfterLoad(PersoVaultOrchestrator& vault)
{
    // The shared vaults are awaited to the end before the contacts start, the reverse of
    // refreshAfterDeviceSynchro. If they throw, the contact refresh is not run.
    auto shared = shared_.refreshAfterLoad(vault);
    co_await std::move(shared);
    auto contacts = contacts_.refreshAfterLoad(vault);
    co_await std::move(contacts);
}

QCoro::Task<void> PersoVaultJoinedSteps::recreateDataBackups(PersoVaultOrchestrator& vault)
{
    auto backups = contacts_.recreateDataBackups(vault);
    co_await std::move(backups);
}

QCoro::Task<void> PersoVaultJoinedSteps::deviceSynchro(PersoVaultOrchestrator& vault,
                                                       RunningSyncs::Ticket held)
{
    // Without a client there is no server to synchronise with, and the step completes with nothing
    // done.
    if (!api_) co_return;
    PersoVaultSync sync(vault, *api_, std::make_shared<PersoVaultCollaborators>(*api_, env_));
    // The caller already holds the ticket of a running synchronisation, so it is moved into this
    // run instead of a new one being asked for. `sync` is a local of this coroutine and lives
    // until the run has been awaited.
    auto run = sync.launchDeviceSynchroUnderTicket(std::move(held));
    co_await std::move(run);
}

QCoro::Task<void> PersoVaultJoinedSteps::revokeThisDevice(PersoVaultOrchestrator& vault)
{
    if (!api_) co_return;
    const auto* content = vault.rawContent();
    if (!content) throw VaultLockedException(ExceptionError::stack());
    // The event goes up before the server revokes the device: the server refuses every upload of a
    // revoked device, so the other way round the other devices would never learn that it left.
    vault.addEvent(DeviceRemovalEvent({.index = content->metadata.currentDeviceIndex()}));
    PersoVaultSync sync(vault, *api_, std::make_shared<PersoVaultCollaborators>(*api_, env_));
    auto upload = sync.launchDeviceSynchro();
    co_await std::move(upload);
    // The content is fetched again because the vault may have been locked or its content replaced
    // during the upload, which would leave the earlier pointer stale. A missing sync ID also ends
    // here, before it is dereferenced below.
    const auto* synced = vault.rawContent();
    if (!synced || !synced->metadata.syncID()) throw VaultLockedException(ExceptionError::stack());
    // A copy, so the values used for the request no longer depend on the vault's content staying
    // in place.
    const PersoVaultMetadata metadata = synced->metadata;
    const std::int64_t me = metadata.currentDeviceIndex();
    // The device revokes itself, so its index is passed twice: device 3 queues a removal event for
    // index 3, then calls revokeDevice(3, 3, ...).
    auto revoke = api_->revokeDevice(me, me, metadata.syncAuthCode(), *metadata.syncID());
    co_await std::move(revoke);
}

// Members are initialised in the order the struct declares them, and each is built from earlier
// ones: `shares` needs `sync`, `elements` and `contacts`, and `moves` needs `shares`. Reordering
// the declarations would hand out members not yet constructed. `env.api` is dereferenced at once,
// so unlike in PersoVaultJoinedSteps it must not be null. The invitation sender refers to this
// object's own `contacts`, so the object must stay where it was built.
PersoVaultOperations::PersoVaultOperations(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env,
                                           PartnerAccountDeletion partnerDeletion)
    : sync(vault, *env.api, std::make_shared<PersoVaultCollaborators>(*env.api, env)),
      elements(sync, std::move(partnerDeletion)), contacts(sync), backups(sync),
      shares(sync, elements, env, trustedContactLookup(), sharedVaultInvitationThrough(contacts)),
      moves(sync, elements, shares),
      csv(elements, sync, [&vault](const std::string& elementId) { return amIOwner(vault, elementId); })
{}

} // namespace lockwren
