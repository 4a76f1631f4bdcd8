/*
 * Brings professional vaults of the v5 format into the current list and moves their data over. A
 * vault is first registered under an index, with its existing keys; its data is then migrated with
 * a v5 challenge, and the result is confirmed by new challenges and an ordinary unlock.
 * Remigration is separate: it works on the engine of a vault already held and turns a failed
 * lookup into an outcome instead of an exception.
 */
#include "core/features/vault_list/pro_vault_v5_list_operations.h"

#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/utils/string_x.h"

#include <stdexcept>
#include <utility>
#include <variant>

namespace lockwren {

namespace {

// One attempt at the data migration. Password and challenge are taken by value, so the caller can
// keep its password for a second attempt.
QCoro::Task<void> migrateOnce(VaultListOrchestrator& list, std::int64_t index, std::string password,
                              DeviceAndPasswordChallengeV5 challenge)
{
    // A copy rather than a reference into the list, so the description remains valid whatever
    // happens to the list during the migration.
    std::optional<ProVaultPublicDescription> description;
    for (const auto& vault : list.rawVaultList().proVaultList())
        if (vault.index() == index) description = vault;
    if (!description) throw UnknownVaultIndexError("professional", index);
    LocalPersistence& persistence = *list.dependencies().persistence;
    ProVaultV5Services services;
    services.persistence = &persistence;
    // Held in this frame until the migration has finished, as the running task belongs to this
    // object.
    const auto vault = ProVaultV5::fromDTOV6(*description, persistence.files, std::move(services));
    auto migrating = vault->migrateDataOnlyFromV5ToV6ForV6Device(std::move(password), std::move(challenge));
    co_await std::move(migrating);
}

} // namespace

QCoro::Task<std::int64_t> addProVaultFromV5(VaultListOrchestrator& list,
                                            ProVaultPublicDescriptionV5 description,
                                            Base64KeyPair signingKeys, Base64KeyPair backupKeys)
{
    LocalPersistence& persistence = *list.dependencies().persistence;
    // Indexes are collected before anything is awaited, because the list may change during the key
    // reads and a loop over its entries would not survive that.
    std::vector<std::int64_t> candidates;
    for (const auto& vault : list.rawVaultList().proVaultList())
        if (vault.index() >= 0 && vault.deviceId() == description.deviceId &&
            vault.serverUrl() == description.serverUrl &&
            sameTextIgnoringCase(vault.email(), description.email))
            candidates.push_back(vault.index());
    for (const std::int64_t listed : candidates) {
        auto reading = persistence.authenticationKeyPairs.get(static_cast<int>(listed));
        const std::optional<Base64KeyPair> kept = co_await std::move(reading);
        // An entry without its authentication pair is not reused. With candidates 2 and 5 where
        // only 5 has a pair, 5 is returned; if neither has one, a new entry is made.
        if (!kept) continue;
        // The entry keeps the authentication pair it has, and `signingKeys` is dropped; only the
        // backup pair is replaced by the v5 one. Moving it inside the loop is fine because the
        // function returns right after.
        auto storing =
            persistence.passwordBackupKeyPairs.set(static_cast<int>(listed), std::move(backupKeys));
        co_await std::move(storing);
        co_return listed;
    }

    const auto& sources = list.dependencies().pro;
    if (!sources.factory) throw std::logic_error("No professional vault factory");
    auto allocation = list.getNextVaultIndex();
    const std::int64_t index = co_await std::move(allocation);
    ProVaultPublicDescription current(
        index, description.deviceId, description.email, ProVaultConfig(description.displayName),
        description.serverUrl,
        ProVaultDeviceMetadata(description.deviceName, description.osVersion, description.appVersion));
    // As in an enrolment, the keys are stored before the vault is listed, so that no listed vault
    // is taken for a revoked one. No access request is sent here: device id and keys are those
    // handed in.
    auto storeSigning =
        persistence.authenticationKeyPairs.set(static_cast<int>(index), std::move(signingKeys));
    co_await std::move(storeSigning);
    auto storeBackup = persistence.passwordBackupKeyPairs.set(static_cast<int>(index), std::move(backupKeys));
    co_await std::move(storeBackup);
    const auto vault = sources.factory->create(std::move(current));
    auto adding = list.addProVault(vault);
    co_await std::move(adding);
    // Logged only for a newly added vault; a reused entry has returned above.
    auto logging =
        addMigrationLog("addProVaultFromV5 for pro vault which will have index: " + std::to_string(index));
    co_await std::move(logging);
    co_return index;
}

QCoro::Task<void> migrateDataOnlyFromV5ToV6ForV6Device(VaultListOrchestrator& list, std::int64_t index,
                                                       std::string password,
                                                       DeviceAndPasswordChallengeV5 challenge)
{
    auto logging = addMigrationLog("migrateDataOnlyFromV5ToV6ForV6Device for pro vault with index: " +
                                   std::to_string(index));
    co_await std::move(logging);
    bool expired = false;
    try {
        // The password is copied here, since the retry and the final unlock still need it.
        auto migrating = migrateOnce(list, index, password, std::move(challenge));
        co_await std::move(migrating);
    } catch (const ChallengeExpiredException&) {
        expired = true;
    }
    if (expired) {
        // An expired challenge is replaced once. If the new one expires too, that exception goes
        // to the caller.
        auto asking = getProVaultChallenges(list, index);
        const AuthenticationChallenges fresh = co_await std::move(asking);
        const auto* again = std::get_if<DeviceAndPasswordChallengeV5>(&fresh);
        // Without a v5 challenge in the new answer there is nothing to repeat the migration with,
        // so the expiry is raised after all.
        if (!again) throw ChallengeExpiredException();
        auto migrating = migrateOnce(list, index, password, *again);
        co_await std::move(migrating);
    }
    // The server's answer decides whether the migration worked: it must now offer the current
    // device and password challenge. Any other kind, a v5 one included, counts as failed.
    auto asking = getProVaultChallenges(list, index);
    const AuthenticationChallenges after = co_await std::move(asking);
    if (!std::holds_alternative<DeviceAndPasswordChallenge>(after)) throw MigrationFailedException();
    // The last use of the password, hence the move. The vault ends up loaded, and the list of
    // partial load failures is not passed on.
    auto unlocking = unlockProVaultWithPassword(list, index, std::move(password));
    co_await std::move(unlocking);
}

QCoro::Task<RemigrationOutcome> remigrateProVault(VaultListOrchestrator& list, std::int64_t index)
{
    std::shared_ptr<ProVaultOrchestrator> vault;
    try {
        const auto held = list.proVaultOrchestrators.find(static_cast<int>(index));
        // The map may hold an empty handle, so presence alone is not enough. Throwing inside the
        // try sends this case through the same report as the others.
        if (held == list.proVaultOrchestrators.end() || !held->second)
            throw UnknownVaultIndexError("professional", index);
        vault = held->second->orchestrator();
        if (!vault) throw std::logic_error("The professional vault has no engine to remigrate into");
    } catch (...) {
        // This report is not awaited, so it can be made within the handler.
        reportWithoutWaiting(std::current_exception());
        co_return RemigrationOutcome::failed;
    }
    auto running = remigrate(std::move(vault));
    const RemigrationOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<RemigrationOutcome> LockWrenCore::remigrateProVault(std::int64_t index)
{
    // A pointer, because a reference could not be declared before the try and bound inside it.
    VaultListOrchestrator* list = nullptr;
    try {
        list = &vaultListOrchestrator();
    } catch (...) {
        reportWithoutWaiting(std::current_exception());
        co_return RemigrationOutcome::failed;
    }
    // The namespace is needed: inside this member the plain name would find the member itself,
    // which takes no list.
    auto running = lockwren::remigrateProVault(*list, index);
    const RemigrationOutcome outcome = co_await std::move(running);
    co_return outcome;
}

} // namespace lockwren
