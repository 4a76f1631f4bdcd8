#pragma once

#include "core/api/local_persistors/authorization_socket_clients_persistor.h"
#include "core/api/local_persistors/device_uuid_persistor.h"
#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/persistence_reporter.h"
#include "core/api/local_persistors/raw_vault_list_persistor.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/api/local_persistors/settings_persistors.h"
#include "core/api/local_persistors/simple_storage.h"
#include "core/api/local_persistors/vault_file_persistors.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace lockwren {

// Every persistor of the installation, made once by the core at start-up and handed to the vault
// engines, the screens and the browser channel. Each persistor keeps its own lock for the life of
// this object, which is the life of the process.
class LocalPersistence {
public:
    LocalPersistence(LockWrenFiles files, std::shared_ptr<SecretProtector> protector,
                     PersistenceReporter reporter);

    // This desktop's persistence: the files directory of the registered platform implementation,
    // secrets protected through the Secret Service, damaged files reported to the registered error
    // reporter.
    static std::unique_ptr<LocalPersistence> forThisDesktop();

    // Deletes every current file of vault i ("v6-vault<i>." and nothing of vault 10 or 30) while
    // holding the lock of every persistor that writes such a file, so that a write waiting for its
    // lock cannot bring a file back halfway through the deletion.
    QCoro::Task<void> deleteAllFilesOfVault(int vaultIndex);

    const LockWrenFiles files;
    const std::shared_ptr<SecretProtector> protector;
    const std::shared_ptr<SimpleStorage> settings;

    HasPasswordPersistor hasPassword;
    BiometryPersistor biometry;
    FoldingStatePersistor foldingState;
    LockDelayPersistor lockDelay;
    SecureClipboardPrefPersistor secureClipboard;
    JailbreakWarningPersistor jailbreakWarning;
    AuthorizationSocketClientsPersistor socketClients;

    RawVaultListPersistor vaultList;
    PersoVaultPersistor persoVaults;
    PersoSharedVaultPersistor persoSharedVaults;
    ProVaultOfflineCachePersistor offlineCaches;
    ProDeviceAuthenticationKeyPairPersistor authenticationKeyPairs;
    ProDevicePasswordBackupKeyPairPersistor passwordBackupKeyPairs;
    DeviceUUIDPersistor deviceId;
};

// Hands each persistence report to the registered error reporter, with the current stack.
PersistenceReporter reportToErrorReporter();

} // namespace lockwren
