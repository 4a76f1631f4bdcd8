/*
 * Carries out the operations that touch both a shared vault and the personal vault that holds it.
 * Typically the shared vault's orchestrator changes and synchronises its own log first, then an
 * event is queued in the personal vault where its log must change too, the device synchronises and
 * the state is rebuilt. guardedRun wraps most operations so that their failure is both published
 * and handed back to the method. The personal vault can be locked while a coroutine is suspended,
 * so several steps test rawContent() again after a co_await.
 */
#include "core/features/perso_shared_vault/shared_vault_methods.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"

#include <memory>
#include <stdexcept>

namespace lockwren {

// The vault is taken from `sync`, so the synchronisation and the events queued here concern the
// same one. `sync`, `elements` and the vault are kept as references and must outlive this object.
SharedVaultMethods::SharedVaultMethods(PersoVaultSync& sync, PersoEventMethods& elements,
                                       PersoSharedVaultEnvironment env, ContactLookup contacts,
                                       SharedVaultInvitationSender sendInvitation)
    : sync_(sync), elements_(elements), vault_(sync.vault()), env_(env), contacts_(std::move(contacts)),
      sendInvitation_(std::move(sendInvitation))
{}

void SharedVaultMethods::checkUnlocked() const
{
    // Its callers are coroutines, so the exception reaches their caller when the task is awaited.
    if (vault_.value().isLocked() || !vault_.rawContent())
        throw VaultLockedException(ExceptionError::stack());
}

QCoro::Task<SharedVaultMethods::Outcome> SharedVaultMethods::guardedRun(Work work)
{
    // Shared between this frame and the lambda, so even a copy of `body` writes the failure where
    // it is read below.
    auto failure = std::make_shared<std::exception_ptr>();
    auto body = [work = std::move(work), failure]() -> QCoro::Task<void> {
        try {
            co_await work();
        } catch (...) {
            *failure = std::current_exception();
        }
        // Raised again so that the loader sees the failure too; swallowed here, the run would look
        // successful to it.
        if (*failure) std::rethrow_exception(*failure);
    };
    auto run = runWithSyncLoader(body);
    co_await std::move(run);
    Outcome result{*failure};
    co_return result;
}

QCoro::Task<void> SharedVaultMethods::deviceSyncOrRebuild()
{
    std::exception_ptr failure;
    try {
        co_await sync_.launchDeviceSynchro();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Events queued before the failed synchronisation are still in the vault, and the rebuild
    // makes the state show them. On success the rebuild is left to the caller.
    if (vault_.rawContent()) vault_.rebuildFullState();
    std::rethrow_exception(failure);
}

// --- Creation ----------------------------------------------------------------------------------------

QCoro::Task<std::string> SharedVaultMethods::createSharedVault(std::optional<std::string> name,
                                                               std::string myRecipientName,
                                                               bool withSyncAndStateRebuild,
                                                               SharedVaultCreationRaise raise)
{
    // Outside the guarded run, so a locked vault is raised directly and not published.
    checkUnlocked();
    auto localId = std::make_shared<std::string>();
    // Turns true once the creation event is in the vault; with untilQueued, it decides whether a
    // later failure is raised.
    const auto queued = std::make_shared<bool>(false);
    auto work = [this, name, myRecipientName, withSyncAndStateRebuild, localId,
                 queued]() -> QCoro::Task<void> {
        co_await sync_.ensureVaultServerRegistration();
        *localId = elements_.nextElementID();
        // Read after the registration above, so that a sync id obtained there is in this copy.
        const PersoVaultMetadata metadata = vault_.rawContent()->metadata;
        auto registration =
            env_.api->createSharedVault(metadata.syncID().value_or(std::string()), metadata.syncAuthCode(),
                                        metadata.currentDeviceIndex());
        const std::string serverId = co_await std::move(registration);
        // The vault may have been locked during the server call, and the event below needs its
        // content.
        if (!vault_.rawContent()) throw VaultLockedException(ExceptionError::stack());
        std::vector<std::uint8_t> keyBytes = LockWrenCryptographyV2::generateSecretKeyForEncryption();
        const std::string secretKey = base64Encode(keyBytes);
        // The text form has to be made before this wipe: from here on the key is taken from
        // `secretKey`.
        wipe(keyBytes.data(), keyBytes.size());

        // Queued before the first synchronisation, so the server id and key are kept in the vault
        // even if a later step fails.
        vault_.addEvent(
            SharedVaultCreationEvent({.elId = *localId, .serverId = serverId, .secretKey = secretKey}));
        *queued = true;
        auto shared =
            PersoSharedVaultOrchestrator::create(sharedVaultIdentity(vault_, *localId, serverId, secretKey),
                                                 sharedVaultServices(vault_, env_), name, myRecipientName);
        // Listed before it synchronises, so a failed synchronisation leaves it among the vault's
        // orchestrators.
        vault_.sharedVaultOrchestrators().push_back(shared);
        co_await shared->synchronizeSharedVault();
        if (!withSyncAndStateRebuild) co_return;
        co_await deviceSyncOrRebuild();
        vault_.rebuildFullState();
    };
    auto run = guardedRun(work);
    const Outcome outcome = co_await std::move(run);
    // A shared vault that was not made, or not synchronised, is no place to put anything in: the
    // failure, already published, is raised too, so that no caller fills a shared vault that is not.
    // Once queued, the shared vault is the vault's (the server holds it too): for a caller that only
    // makes it, a failure after that is not one of the creation.
    const bool held = *queued && raise == SharedVaultCreationRaise::untilQueued;
    // If the server registration fails, `queued` is still false and the failure is raised in
    // either mode. If the shared vault's synchronisation fails, anyFailure raises it, while
    // untilQueued goes on to return the local id.
    if (outcome.failure && !held) std::rethrow_exception(outcome.failure);
    // A failure in the shared vault's own synchronisation skipped the rebuild inside `work`, so it
    // is made up for here.
    if (outcome.failure && withSyncAndStateRebuild && vault_.rawContent()) vault_.rebuildFullState();
    if (localId->empty()) throw std::runtime_error("The new shared vault's local id was never set");
    std::string result = *localId;
    co_return result;
}

// --- Invitation --------------------------------------------------------------------------------------

QCoro::Task<void>
SharedVaultMethods::inviteConfirmedTrustedContactToShareVault(std::string elementId,
                                                              std::string contactRelationshipId)
{
    checkUnlocked();
    const auto shared = sharedVaultOfElement(vault_, elementId);
    // An empty lookup function counts as finding no contact; calling it would throw
    // std::bad_function_call instead.
    const auto contact = contacts_ ? contacts_(vault_, contactRelationshipId) : std::nullopt;
    if (!contact) throw std::invalid_argument("No trusted contact with this id");
    if (!contact->serverVaultID) throw PendingInvitationException(ExceptionError::stack());
    auto invite = shared->inviteTrustedContactToShareVaultWithSync(
        contact->contactRelationshipID, *contact->serverVaultID, contact->name, sendInvitation_);
    co_await std::move(invite);
    if (vault_.rawContent()) vault_.rebuildFullState();
}

// --- Recipients and ownership ------------------------------------------------------------------------

QCoro::Task<void> SharedVaultMethods::removeRecipientFromSharedVault(std::string elementId,
                                                                     std::int64_t recipientIndex,
                                                                     GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, elementId, recipientIndex]() -> QCoro::Task<void> {
        const auto shared = sharedVaultOfElement(vault_, elementId);
        // Settled before the removal, since a shared vault found to be revoked clears its
        // membership. With own index 2, removing 2 is leaving and removing 3 is an exclusion.
        const bool leaving = shared->myRecipientIndex() == recipientIndex;
        co_await shared->removeRecipientWithSync(recipientIndex);
        // Excluding someone else leaves the personal log as it is, so only leaving queues a drop
        // and synchronises the device.
        if (leaving && vault_.rawContent()) {
            vault_.addEvent(SharedVaultDropEvent({.elId = shared->localId()}));
            co_await deviceSyncOrRebuild();
        }
        if (vault_.rawContent()) vault_.rebuildFullState();
    };
    auto run = guardedRun(work);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> SharedVaultMethods::changeOwnership(std::string elementId, LockWrenEvent event,
                                                      GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, elementId, event]() -> QCoro::Task<void> {
        const auto shared = sharedVaultOfElement(vault_, elementId);
        // Tested before the event is queued, so a refused change leaves nothing behind to be
        // uploaded later.
        if (!shared->isOwner())
            throw NotSharedVaultOwnerError("You must be owner to change the ownership of a recipient.");
        shared->addEvent(event);
        // If this fails, the two steps below are skipped, and the failure goes through guardedRun.
        co_await shared->synchronizeSharedVault();
        co_await deviceSyncOrRebuild();
        vault_.rebuildFullState();
    };
    auto run = guardedRun(work);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> SharedVaultMethods::addRecipientOwnershipOnSharedVault(std::string elementId,
                                                                         std::int64_t recipientIndex,
                                                                         GuardedFailure failure)
{
    LockWrenEvent event = GiveSharedVaultOwnershipEvent({.idx = recipientIndex});
    auto change = changeOwnership(std::move(elementId), std::move(event), failure);
    co_await std::move(change);
}

QCoro::Task<void> SharedVaultMethods::removeRecipientOwnershipOnSharedVault(std::string elementId,
                                                                            std::int64_t recipientIndex,
                                                                            GuardedFailure failure)
{
    LockWrenEvent event = RemoveSharedVaultOwnershipEvent({.idx = recipientIndex});
    auto change = changeOwnership(std::move(elementId), std::move(event), failure);
    co_await std::move(change);
}

// --- Deletion ----------------------------------------------------------------------------------------

QCoro::Task<void> SharedVaultMethods::deleteSharedVaultForAllRecipientsSteps(std::string elementId)
{
    checkUnlocked();
    const auto shared = sharedVaultOfElement(vault_, elementId);
    // Comes first: if the server refuses, the drop is not queued and the shared vault stays
    // listed, so the deletion can be tried again.
    co_await shared->removeAllRecipients();
    if (!vault_.rawContent()) throw VaultLockedException(ExceptionError::stack());
    vault_.addEvent(SharedVaultDropEvent({.elId = shared->localId()}));
    // `shared` still holds the orchestrator, so it survives leaving the list and can clean up
    // after itself. Erasing before the await keeps other code from finding it in the list
    // meanwhile.
    std::erase(vault_.sharedVaultOrchestrators(), shared);
    co_await shared->cleanUpForRemoval();
    co_await deviceSyncOrRebuild();
    vault_.rebuildFullState();
}

QCoro::Task<void> SharedVaultMethods::deleteSharedVaultForAllRecipients(std::string elementId,
                                                                        GuardedFailure failure)
{
    // The steps make the same test again, because there a locked vault would be published; here it
    // is raised before the run starts.
    checkUnlocked();
    auto work = [this, elementId]() -> QCoro::Task<void> {
        auto steps = deleteSharedVaultForAllRecipientsSteps(elementId);
        co_await std::move(steps);
    };
    auto run = guardedRun(work);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

} // namespace lockwren
