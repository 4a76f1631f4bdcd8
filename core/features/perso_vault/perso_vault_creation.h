#pragma once

// A personal vault new on this device: a new empty vault, and the two starts of a vault migrated
// from the previous major version. Each first wipes whatever the index still holds locally.

#include "core/api/local_persistors/local_persistence.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/perso_vault/perso_vault_sync.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace lockwren {

// What the creations use besides the vault's own dependencies.
struct PersoVaultCreationSources {
    LocalPersistence& persistence;
    LockWrenApi& api;
    // This device's name, as the vault's "addDevice" event records it.
    std::function<QCoro::Task<std::string>()> deviceName;
    std::string appVersion;
    // What the first synchronisation of a vault joined from the server (pairing, restoration) runs
    // with besides the vault's own events; none: nothing more.
    std::function<std::shared_ptr<PersoSyncCollaborators>(LockWrenApi&)> syncCollaborators = {};
};

// The content of a vault made on this device: its key event (and, for a new vault, "addDevice" 1).
// `syncKey` and `passwordBackupKey` are base64 texts. Pure.
RawPersoVaultContent newVaultContent(std::optional<std::string> syncID, std::string syncAuthCode,
                                     std::string syncKey, std::string passwordBackupKey,
                                     std::optional<DeviceAdditionEvent> firstDevice,
                                     std::int64_t currentDeviceIndex = 1, std::int64_t lastElementIndex = -1);

// A new empty vault under the built-in password: registered at the personal server when it can be
// (offline it has no sync id yet; its first synchronisation registers it), published unlocked and
// written. A failure of a local step propagates.
QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
createViriginVault(PersoVaultPublicDescription description, PersoVaultDependencies dependencies,
                   PersoVaultCreationSources sources);

// The start of a migrated vault that already had a synchronisation identity: its sync key is the
// first 32 bytes of the old secret key, the server is told the vault moves (OtherAPIException when
// it refuses). Neither published nor written.
struct MigrationVaultIdentity {
    std::int64_t deviceIndex = 1;
    std::string masterPassword;
    std::int64_t nextElementId = 0;
    std::string syncAuthCode;
    std::string syncId;
    std::string oldSecretKeyBase64;
};
QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
createMigrationVault(MigrationVaultIdentity identity, PersoVaultPublicDescription description,
                     PersoVaultDependencies dependencies, PersoVaultCreationSources sources);

// The start of a migrated vault without a synchronisation identity: registered at the server (its
// failure ends the migration). Neither published nor written; with the new sync id.
QCoro::Task<std::pair<std::unique_ptr<PersoVaultOrchestrator>, std::string>>
createViriginVaultForMigration(PersoVaultPublicDescription description, std::string masterPassword,
                               PersoVaultDependencies dependencies, PersoVaultCreationSources sources);

} // namespace lockwren
