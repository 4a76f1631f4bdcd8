/*
 * Builds a personal vault locally in three ways: brand new, migrated with an existing sync
 * identity, or migrated without one. Each way clears the index's stored data, gathers or makes the
 * auth code and keys, talks to the server, then fills an empty orchestrator through
 * newVaultContent and sets its password. Content must come before the password, because setting
 * the password seals a backup of it under the key held in that content. Only the brand new vault
 * is published and written here; the migration starts return the orchestrator for their caller to
 * continue.
 */
#include "core/features/perso_vault/perso_vault_creation.h"

#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/lockwren_password_generator.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/perso_vault/local_vault_data.h"
#include "core/utils/base64.h"
#include "core/utils/date_time.h"

#include <algorithm>

namespace lockwren {

namespace {

constexpr int kSyncAuthCodeLength = 22;

std::string newSecretKeyBase64()
{
    // The key travels as base64 because the vault stores it as text and decodes it again on use.
    // The raw bytes are wiped once encoded, so only the text leaves this function.
    auto key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
    std::string text = base64Encode(std::span<const std::uint8_t>(key));
    wipe(key.data(), key.size());
    return text;
}

} // namespace

RawPersoVaultContent newVaultContent(std::optional<std::string> syncID, std::string syncAuthCode,
                                     std::string syncKey, std::string passwordBackupKey,
                                     std::optional<DeviceAdditionEvent> firstDevice,
                                     std::int64_t currentDeviceIndex, std::int64_t lastElementIndex)
{
    RawPersoVaultContent content = RawPersoVaultContent::virgin();
    // setMasterPassword looks this event up in the content and throws std::logic_error when there
    // is none.
    content.eventQueue.push_back(
        PasswordBackupKeyGenerationEvent({.passwordBackupKey = std::move(passwordBackupKey)}));
    if (firstDevice) content.eventQueue.push_back(std::move(*firstDevice));
    // lastElementIndex is the last counter already handed out, so -1 means none: nextElementID
    // then turns it into 0 and gives device 1 the id "1_0".
    content.metadata = PersoVaultMetadata(currentDeviceIndex, std::move(syncID), std::move(syncAuthCode),
                                          std::move(syncKey), lastElementIndex);
    return content;
}

QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
createViriginVault(PersoVaultPublicDescription description, PersoVaultDependencies dependencies,
                   PersoVaultCreationSources sources)
{
    // Read now because description is moved into the orchestrator further down.
    const int index = static_cast<int>(description.index());
    auto clear = clearAllLocalVaultData(sources.persistence, index);
    co_await std::move(clear);
    auto readName = sources.deviceName();
    const std::string deviceName = co_await std::move(readName);

    std::string syncAuthCode = LockWrenPasswordGenerator::generateSecureRandomString(kSyncAuthCodeLength);
    std::string passwordBackupKey = newSecretKeyBase64();
    std::string syncKey = newSecretKeyBase64();

    std::optional<std::string> syncID;
    try {
        // The server gets the same auth code that goes into the metadata, so a vault left without
        // a sync id still holds the code for a later registration.
        auto registration = sources.api.getVaultSyncID(syncAuthCode);
        syncID = co_await std::move(registration);
    } catch (...) {
        // Offline or refused: the first synchronisation registers the vault.
        syncID.reset();
    }

    // Index 1 has to match newVaultContent's default currentDeviceIndex, which prefixes the ids of
    // elements made on this device.
    DeviceAdditionEvent firstDevice({.deviceIndex = 1,
                                     .name = deviceName,
                                     .appVersion = sources.appVersion,
                                     .date = DateTime::nowLocal()});
    auto vault = PersoVaultOrchestrator::virgin(std::move(description), std::move(dependencies));
    vault->setRawContent(newVaultContent(std::move(syncID), std::move(syncAuthCode), std::move(syncKey),
                                         std::move(passwordBackupKey), std::move(firstDevice)));
    // virgin() leaves an empty password, and persist() refuses to write under one, so even the
    // built-in password must be set explicitly.
    vault->setMasterPassword(build::kDefaultMasterPassword);
    vault->rebuildFullState();
    // Besides the file, this records that the index has no password of its own, since the built-in
    // one is in use.
    auto write = vault->persist();
    co_await std::move(write);
    co_return vault;
}

QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
createMigrationVault(MigrationVaultIdentity identity, PersoVaultPublicDescription description,
                     PersoVaultDependencies dependencies, PersoVaultCreationSources sources)
{
    const int index = static_cast<int>(description.index());
    auto clear = clearAllLocalVaultData(sources.persistence, index);
    co_await std::move(clear);
    std::string passwordBackupKey = newSecretKeyBase64();
    auto oldKey = safeBase64Decode(identity.oldSecretKeyBase64);
    // Bounds the span: a 64-byte old key gives its first 32 bytes, while a shorter one is taken
    // whole and never read past its end.
    const std::size_t kept = std::min<std::size_t>(oldKey.size(), 32);
    std::string syncKey = base64Encode(std::span<const std::uint8_t>(oldKey.data(), kept));
    wipe(oldKey.data(), oldKey.size());

    // A refusal propagates before any orchestrator exists, but after the local data of this index
    // was cleared.
    auto moved = sources.api.v5MigratePersoVault(identity.syncAuthCode, identity.syncId);
    co_await std::move(moved);

    auto vault = PersoVaultOrchestrator::virgin(std::move(description), std::move(dependencies));
    // No "addDevice" is queued, and the old device index is kept. The next free id becomes the
    // last used one: with device 3 and nextElementId 5, the counter is 4 and the next element is
    // "3_5".
    vault->setRawContent(newVaultContent(identity.syncId, identity.syncAuthCode, std::move(syncKey),
                                         std::move(passwordBackupKey), std::nullopt, identity.deviceIndex,
                                         identity.nextElementId - 1));
    vault->setMasterPassword(identity.masterPassword);
    // The vault already holds its own guarded copy, so this plain text is no longer needed.
    wipe(identity.masterPassword.data(), identity.masterPassword.size());
    co_return vault;
}

QCoro::Task<std::pair<std::unique_ptr<PersoVaultOrchestrator>, std::string>>
createViriginVaultForMigration(PersoVaultPublicDescription description, std::string masterPassword,
                               PersoVaultDependencies dependencies, PersoVaultCreationSources sources)
{
    const int index = static_cast<int>(description.index());
    auto clear = clearAllLocalVaultData(sources.persistence, index);
    co_await std::move(clear);
    std::string syncAuthCode = LockWrenPasswordGenerator::generateSecureRandomString(kSyncAuthCodeLength);
    std::string passwordBackupKey = newSecretKeyBase64();
    std::string syncKey = newSecretKeyBase64();
    // Not caught, unlike in createViriginVault: the caller is handed the sync id, so there is no
    // result without one.
    auto registration = sources.api.getVaultSyncID(syncAuthCode);
    const std::string syncID = co_await std::move(registration);

    auto vault = PersoVaultOrchestrator::virgin(std::move(description), std::move(dependencies));
    vault->setRawContent(newVaultContent(syncID, std::move(syncAuthCode), std::move(syncKey),
                                         std::move(passwordBackupKey), std::nullopt));
    vault->setMasterPassword(masterPassword);
    wipe(masterPassword.data(), masterPassword.size());
    std::pair<std::unique_ptr<PersoVaultOrchestrator>, std::string> result{std::move(vault), syncID};
    co_return result;
}

} // namespace lockwren
