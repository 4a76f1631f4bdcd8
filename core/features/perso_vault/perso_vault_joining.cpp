#include "core/features/perso_vault/perso_vault_joining.h"

#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/local_vault_data.h"
#include "core/features/perso_vault/password_backup_key.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/model/events/lockwren_event_list.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"

#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace lockwren {

namespace {

SecretBytes joinSyncKey(const std::string& syncKey)
{
    auto bytes = base64Decode(syncKey);
    if (!bytes || bytes->size() != 32) throw BadCryptoFormatException(ExceptionError::text("sync key"));
    WipedAtScopeEnd wiped(*bytes);
    return SecretBytes::copyOf(std::span<const std::uint8_t>(*bytes));
}

// Adds each server event the log does not hold yet and that opens under the key (the first one of
// an index given twice); the others are left out without a report.
void mergeServerEvents(EventsByIndex& log, const std::vector<ServerEventResponse>& remote,
                       const SecretBytes& key)
{
    std::vector<EventsByIndex::value_type> added;
    std::unordered_set<std::int64_t> taken;
    for (const auto& received : remote) {
        if (log.contains(received.eventIndex) || taken.contains(received.eventIndex)) continue;
        try {
            const auto result = LockWrenCryptographyV2::decryptWithSecretKey(received.encryptedData, key);
            if (!result.authenticationSuccess() || !result.value()) continue;
            const Json json = parseJson(*result.value(), kMaxReceivedJsonDepth);
            if (!json.is_object()) continue;
            added.emplace_back(received.eventIndex, LockWrenEvent::fromJsonSafe(json));
            taken.insert(received.eventIndex);
        } catch (...) {
            continue;
        }
    }
    // In one pass, whatever order the server gave them in.
    log.insertOrAssignAll(std::move(added));
}

struct JoinedIdentity {
    std::string syncID;
    std::string syncAuthCode;
    std::string syncKey;
    std::string masterPassword;
};

// The joined vault's content (the log, one "addDevice" for this device, its "updateMasterPassword"
// when it has a password of its own) under the master password: published, written, then
// synchronised.
QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>> joinVault(PersoVaultPublicDescription description,
                                                               PersoVaultDependencies dependencies,
                                                               PersoVaultCreationSources sources,
                                                               JoinedIdentity identity, EventsByIndex log)
{
    auto readName = sources.deviceName();
    const std::string deviceName = co_await std::move(readName);
    const std::int64_t deviceIndex = nextDeviceIndex(log);
    // The server knows devices by int indexes: past them this device would speak as another one.
    if (deviceIndex > std::numeric_limits<int>::max())
        throw std::overflow_error("No device index is left in this vault");

    RawPersoVaultContent content = RawPersoVaultContent::virgin();
    content.eventList.events = std::move(log);
    if (!firstPasswordBackupKey(content)) throw MissingPasswordBackupKeyError();
    content.eventQueue.push_back(DeviceAdditionEvent({.deviceIndex = deviceIndex,
                                                      .name = deviceName,
                                                      .appVersion = sources.appVersion,
                                                      .date = DateTime::nowLocal()}));
    content.metadata =
        PersoVaultMetadata(deviceIndex, identity.syncID, identity.syncAuthCode, identity.syncKey, -1);

    auto vault = PersoVaultOrchestrator::virgin(std::move(description), std::move(dependencies));
    vault->setRawContent(std::move(content));
    // Joined under a password of its own: recorded like a change, else the contacts' data backups
    // would count this device as under the built-in password.
    if (!isDefaultMasterPassword(identity.masterPassword))
        vault->addEvent(masterPasswordEvent(*vault, identity.masterPassword));
    vault->setMasterPassword(identity.masterPassword);
    wipe(identity.masterPassword.data(), identity.masterPassword.size());
    auto refresh = vault->steps().refreshAfterLoad(*vault);
    co_await std::move(refresh);
    vault->rebuildFullState();
    auto write = vault->persist();
    co_await std::move(write);

    std::shared_ptr<PersoSyncCollaborators> collaborators;
    if (sources.syncCollaborators) collaborators = sources.syncCollaborators(sources.api);
    PersoVaultSync sync(*vault, sources.api, std::move(collaborators));
    auto first = sync.launchFullSynchro();
    co_await std::move(first);
    co_return vault;
}

} // namespace

QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
createPersoVaultFromPairingData(PersoVaultPublicDescription description, PersoVaultDependencies dependencies,
                                PersoVaultCreationSources sources, DevicePairingDataToTransfer data,
                                std::optional<std::string> masterPassword)
{
    const int index = static_cast<int>(description.index());
    auto clear = clearAllLocalVaultData(sources.persistence, index);
    co_await std::move(clear);

    // The pairing data is the log as the code's maker held it. Another device may have joined since
    // (a second code read first): its "addDevice" is on the server only, and the index must count it.
    auto download = sources.api.getAllPersoVaultEvents(data.syncID, data.syncAuthCode);
    const std::vector<ServerEventResponse> remote = co_await std::move(download);
    mergeServerEvents(data.eventList, remote, joinSyncKey(data.syncKey));

    JoinedIdentity identity{.syncID = data.syncID,
                            .syncAuthCode = data.syncAuthCode,
                            .syncKey = data.syncKey,
                            .masterPassword = masterPassword ? *masterPassword
                                                             : std::string(build::kDefaultMasterPassword)};
    if (masterPassword) wipe(masterPassword->data(), masterPassword->size());
    auto join = joinVault(std::move(description), std::move(dependencies), std::move(sources),
                          std::move(identity), std::move(data.eventList));
    auto vault = co_await std::move(join);
    co_return vault;
}

QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
restorePersoVault(PersoVaultPublicDescription description, PersoVaultDependencies dependencies,
                  PersoVaultCreationSources sources, std::string syncKey, std::string authCode,
                  DataBackupToRestore backup, std::string masterPassword)
{
    const int index = static_cast<int>(description.index());
    auto clear = clearAllLocalVaultData(sources.persistence, index);
    co_await std::move(clear);
    auto download = sources.api.getAllPersoVaultEvents(backup.contactSyncID, authCode);
    const std::vector<ServerEventResponse> remote = co_await std::move(download);
    EventsByIndex log;
    mergeServerEvents(log, remote, joinSyncKey(syncKey));

    JoinedIdentity identity{.syncID = backup.contactSyncID,
                            .syncAuthCode = authCode,
                            .syncKey = syncKey,
                            .masterPassword = masterPassword};
    wipe(masterPassword.data(), masterPassword.size());
    wipe(syncKey.data(), syncKey.size());
    auto join = joinVault(std::move(description), std::move(dependencies), std::move(sources),
                          std::move(identity), std::move(log));
    auto vault = co_await std::move(join);
    co_return vault;
}

} // namespace lockwren
