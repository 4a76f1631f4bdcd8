/*
 * Pairs each server request on a shared vault with the matching change of the local vault. In
 * creation, leaving, renaming and deletion the server answers first; then the loaded shared
 * vaults, the visible state and the offline copy follow, so a refused request changes nothing
 * here. Guarded operations put their steps in a lambda run by proGuardedRun, which hands a failure
 * back as a value; the Body methods hold such steps bare, for chaining. All work goes through the
 * one orchestrator reference, and coroutines take a shared_from_this copy before their first wait
 * so that it outlives them.
 */
#include "core/features/pro_vault/pro_shared_vault_methods.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_guarded_run.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/utils/base64.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

namespace {

// The name a shared vault has on the server and locally: a one-element shared vault has none.
std::string sharedVaultNameOf(const std::optional<std::string>& name)
{
    // Only a missing name becomes "-"; an empty string that was passed in stays an empty string.
    return name.value_or("-");
}

// The recipient entry of the user among a shared vault's recipients: the first with the vault's
// e-mail address.
std::int64_t ownRecipientId(const std::vector<ProSharedVaultRecipientWithEmail>& recipients,
                            const std::string& email)
{
    // The comparison is exact, so an address listed in another letter case does not match.
    for (const auto& recipient : recipients)
        if (recipient.email == email) return recipient.id;
    // Raising, rather than returning a placeholder, keeps leaveSharedVault from asking for the
    // removal of a wrong recipient.
    throw std::runtime_error("the shared vault lists no recipient with the vault's e-mail address");
}

} // namespace

void ProSharedVaultMethods::refuseCompatMode() const
{
    // Callers run this ahead of proGuardedRun, so the refusal reaches them directly, even with
    // GuardedFailure::publishedOnly. The Body methods do not check; a composite using them
    // directly has to do so first.
    if (vault_.v5CompatMode()) throw V5CompatModeUnimplementedException();
}

// The key is made here: the server receives it only sealed for the own public key, and the content
// only encrypted under it. The name travels beside them as it is.
QCoro::Task<std::int64_t> ProSharedVaultMethods::createSharedFolderBody(std::optional<std::string> name,
                                                                        bool withStateRebuild)
{
    const auto self = vault_.shared_from_this();
    // This pointer is used only before the first wait. Afterwards the vault is asked again,
    // because a lock in between may have taken the document away.
    const RawProVaultContent* document = vault_.document();
    if (!document) throw VaultLockedException(ExceptionError::stack());
    std::vector<std::uint8_t> key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
    // Declared after the key and so destroyed before it, on a normal return and on an exception
    // alike. The key has to last beyond the server's answer, since the local orchestrator is built
    // from it.
    const WipedAtScopeEnd<std::vector<std::uint8_t>> wipeKey(key);
    std::string keyText = base64Encode(key);
    const WipedAtScopeEnd<std::string> wipeKeyText(keyText);
    // The base64 text is sealed, not the raw bytes, so opening the sealed key gives text that
    // still needs decoding. The content below is encrypted with the raw bytes.
    std::string sealedKey =
        LockWrenCryptographyV2::encryptWithPublicKey(keyText, document->sharingKeyPair().publicKey());
    // Without a name the flag is true and the server name "-"; with "Team" the flag is false and
    // the name "Team".
    RawProSharedVaultContent content = RawProSharedVaultContent::empty(!name.has_value());
    std::string encryptedData = LockWrenCryptographyV2::encryptWithSecretKey(content.toJson().dump(), key);

    const std::string serverName = sharedVaultNameOf(name);
    // The sealed key is not moved, because the registration below needs it again; the encrypted
    // data is not read after this.
    auto creating = vault_.proApi().createProSharedVault(std::move(encryptedData), sealedKey, serverName);
    // From here on the shared vault exists on the server, and a failure further down does not take
    // it back.
    const auto [id, lastUpdatedAt] = co_await std::move(creating);
    // A lock does not wait for the answer: a locked vault takes in no key.
    if (!vault_.document()) throw VaultLockedException(ExceptionError::stack());

    vault_.registerSharedVault(id, std::make_shared<ProSharedVaultOrchestrator>(
                                       id, serverName, true, lastUpdatedAt, sealedKey,
                                       SecretBytes::copyOf(std::span<const std::uint8_t>(key)),
                                       std::move(content)));
    // Passing false lets a caller make several changes and rebuild once at the end.
    if (withStateRebuild) vault_.rebuildFullState();
    auto caching = vault_.cacheSharedVault(id);
    co_await std::move(caching);
    co_return id;
}

QCoro::Task<std::int64_t> ProSharedVaultMethods::createSharedFolder(std::optional<std::string> name,
                                                                    bool withStateRebuild)
{
    refuseCompatMode();
    const auto self = vault_.shared_from_this();
    // The guarded run returns an outcome but no value, so the id travels through this shared slot.
    // It stays empty whenever the body raises, even if that happens after the server's answer.
    auto created = std::make_shared<std::optional<std::int64_t>>();
    // The captures of a coroutine lambda live in the closure, not in the coroutine's frame. As a
    // named local, the closure lasts until the run has been awaited; a temporary might not.
    auto work = [this, name, withStateRebuild, created]() -> QCoro::Task<void> {
        auto creating = createSharedFolderBody(name, withStateRebuild);
        *created = co_await std::move(creating);
    };
    // No rebuild is asked of the run, since the body already decides on it through
    // withStateRebuild.
    auto run = proGuardedRun(self, work, RebuildAfter::never);
    const ProGuardedOutcome outcome = co_await std::move(run);
    // The server made no shared vault: there is no id to give, so the caller learns of the failure
    // too (it has been published already).
    if (!*created) std::rethrow_exception(outcome.failure);
    const std::int64_t id = **created;
    co_return id;
}

QCoro::Task<void> ProSharedVaultMethods::inviteRecipientToSharedVault(std::int64_t sharedVaultId,
                                                                      std::string emailAddress)
{
    refuseCompatMode();
    const auto self = vault_.shared_from_this();
    auto asking = vault_.proApi().getRecipientPublicKey(std::move(emailAddress));
    const ProSharedVaultRecipientWithPublicKey recipient = co_await std::move(asking);
    // Looked up after the wait, so a shared vault dropped meanwhile counts as not loaded. An
    // unknown id is therefore noticed only once the public key has been fetched.
    const auto shared = vault_.sharedVault(sharedVaultId);
    if (!shared) throw std::invalid_argument("the shared vault is not loaded in this vault");
    auto sealing = shared->sealKeyForRecipient(recipient.publicKey);
    std::string sealedKey = co_await std::move(sealing);
    // The recipient id and the public key come from the same answer, so the sealed key goes to the
    // member who can open it.
    auto adding =
        vault_.proApi().addRecipientToSharedVault(std::move(sealedKey), recipient.id, sharedVaultId);
    co_await std::move(adding);
}

QCoro::Task<void> ProSharedVaultMethods::updateRecipientRightsOnSharedVault(std::int64_t recipientId,
                                                                            std::int64_t sharedVaultId,
                                                                            bool willBeManager,
                                                                            GuardedFailure failure)
{
    refuseCompatMode();
    const auto self = vault_.shared_from_this();
    auto work = [this, recipientId, sharedVaultId, willBeManager]() -> QCoro::Task<void> {
        auto updating =
            vault_.proApi().updateRecipientRightsOnSharedVault(recipientId, sharedVaultId, willBeManager);
        co_await std::move(updating);
        auto listing = vault_.proApi().getRecipientsForSharedVaults(sharedVaultId);
        const auto recipients = co_await std::move(listing);
        const std::int64_t own = ownRecipientId(recipients, vault_.description().email());
        const auto shared = vault_.sharedVault(sharedVaultId);
        // Only the loss of the own right is mirrored locally. If the own entry is 7, a call with 7
        // and false clears the flag, while 7 with true or 9 with false leaves it alone.
        if (own == recipientId && !willBeManager && shared) shared->setManager(false);
    };
    auto run = proGuardedRun(self, work, RebuildAfter::never);
    const ProGuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> ProSharedVaultMethods::leaveSharedVault(std::int64_t sharedVaultId,
                                                          std::optional<std::int64_t> myRecipientId,
                                                          GuardedFailure failure)
{
    refuseCompatMode();
    const auto self = vault_.shared_from_this();
    auto work = [this, sharedVaultId, myRecipientId]() -> QCoro::Task<void> {
        std::int64_t recipientId = 0;
        // A given id saves the listing request and is used as it stands.
        if (myRecipientId) {
            recipientId = *myRecipientId;
        } else {
            auto listing = vault_.proApi().getRecipientsForSharedVaults(sharedVaultId);
            const auto recipients = co_await std::move(listing);
            recipientId = ownRecipientId(recipients, vault_.description().email());
        }
        auto removing = vault_.proApi().removeRecipientFromSharedVault(recipientId, sharedVaultId);
        co_await std::move(removing);
        vault_.dropSharedVault(sharedVaultId);
        // Rebuilding before the offline record is removed lets the state show the departure even
        // if that removal fails.
        vault_.rebuildFullState();
        // A shared vault the user left must not open from the offline copy any more.
        auto uncaching = vault_.uncacheSharedVault(sharedVaultId);
        co_await std::move(uncaching);
    };
    auto run = proGuardedRun(self, work, RebuildAfter::never);
    const ProGuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> ProSharedVaultMethods::renameSharedVaultBody(std::int64_t sharedVaultId,
                                                               std::string newName)
{
    const auto self = vault_.shared_from_this();
    auto renaming = vault_.proApi().renameSharedVaultData(newName, sharedVaultId);
    co_await std::move(renaming);
    // The shared vault may have been dropped during the request; then there is no local name to
    // change. Otherwise the name is set before caching, so that the record is written after the
    // change.
    if (const auto shared = vault_.sharedVault(sharedVaultId)) shared->setName(newName);
    auto caching = vault_.cacheSharedVault(sharedVaultId);
    co_await std::move(caching);
    vault_.rebuildFullState();
}

QCoro::Task<void> ProSharedVaultMethods::renameSharedVault(std::int64_t sharedVaultId, std::string newName)
{
    refuseCompatMode();
    const auto self = vault_.shared_from_this();
    auto work = [this, sharedVaultId, newName]() -> QCoro::Task<void> {
        auto body = renameSharedVaultBody(sharedVaultId, newName);
        co_await std::move(body);
    };
    auto run = proGuardedRun(self, work, RebuildAfter::never);
    // The outcome is dropped, so a failed rename still ends this task normally. A caller that
    // needs the failure can use renameSharedVaultBody.
    co_await std::move(run);
}

QCoro::Task<void> ProSharedVaultMethods::deleteSharedVaultBody(std::int64_t sharedVaultId,
                                                               bool withStateRebuild)
{
    const auto self = vault_.shared_from_this();
    auto deleting = vault_.proApi().deleteSharedVaultData(sharedVaultId);
    co_await std::move(deleting);
    vault_.dropSharedVault(sharedVaultId);
    // With false, the caller owes the rebuild that makes the deletion visible in the state.
    if (withStateRebuild) vault_.rebuildFullState();
    auto uncaching = vault_.uncacheSharedVault(sharedVaultId);
    co_await std::move(uncaching);
}

QCoro::Task<void> ProSharedVaultMethods::deleteSharedVault(std::int64_t sharedVaultId, bool withStateRebuild,
                                                           GuardedFailure failure)
{
    refuseCompatMode();
    const auto self = vault_.shared_from_this();
    auto work = [this, sharedVaultId, withStateRebuild]() -> QCoro::Task<void> {
        auto body = deleteSharedVaultBody(sharedVaultId, withStateRebuild);
        co_await std::move(body);
    };
    auto run = proGuardedRun(self, work, RebuildAfter::never);
    const ProGuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

void ProSharedVaultMethods::queueForSharedVault(std::int64_t sharedVaultId, LockWrenEvent event)
{
    refuseCompatMode();
    const auto shared = vault_.sharedVault(sharedVaultId);
    if (!shared) throw std::invalid_argument("the shared vault is not loaded in this vault");
    // This only appends locally; nothing is sent until a synchronisation runs.
    shared->appendPendingEvent(std::move(event));
}

QCoro::Task<void> ProSharedVaultMethods::applyAndSyncEventForSharedVault(std::int64_t sharedVaultId,
                                                                         LockWrenEvent event, bool withSync)
{
    queueForSharedVault(sharedVaultId, std::move(event));
    if (!withSync) co_return;
    const auto self = vault_.shared_from_this();
    // A failure raised from here comes after the event was queued, so repeating the whole call
    // would queue it a second time.
    auto synchro = vault_.launchProSharedVaultSynchro(sharedVaultId);
    co_await std::move(synchro);
}

} // namespace lockwren
