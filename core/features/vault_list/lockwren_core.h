#pragma once

// The core library's facade: one object through which the screens reach the vaults, and the core's
// start-up.

#include "core/api/local_persistors/local_persistence.h"
#include "core/api/lockwren_api/app_information_records.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/build_settings.h"
#include "core/errors/error_reporter.h"
#include "core/features/browser_extension_channel/lockwren_socket_server.h"
#include "core/features/perso_vault/perso_vault_steps.h"
#include "core/features/physical_data_transfer/physical_data_transfer.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/pro_remigration_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/sync/connectivity_source.h"
#include "core/sync/lockwren_connectivity.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lockwren {

class ProVaultV5ReadOnly;

// What the start-up is given; every empty member takes this desktop's own.
struct CoreEnvironment {
    // The installation's persistence: by default the files directory the platform implementation
    // gives (getFilesDir), secrets protected through the Secret Service.
    std::shared_ptr<LocalPersistence> persistence;
    std::string personalServerOrigin = build::kPersonalServerOrigin;
    // Makes each professional vault's orchestrator; by default real orchestrators over this
    // installation's key pairs and offline cache.
    std::shared_ptr<ProVaultOrchestratorFactory> proVaults;
    std::shared_ptr<LockWrenSocketServer> socketServer;
    std::shared_ptr<PersoVaultSteps> persoVaultSteps;
    // The running platform as runningPlatformName() names it. On "windows" the migration first
    // checks that the previous version's keychain items (files there) are present.
    std::string platformName;
};

struct DeviceInfo {
    std::string appVersion;
    std::string deviceType;
    std::string osVersion;
};

class LockWrenCore {
public:
    // `connectivitySource` null: the platform's.
    explicit LockWrenCore(std::unique_ptr<ConnectivitySource> connectivitySource = nullptr,
                          std::shared_ptr<VaultListV5> vaultListV5 = nullptr);
    ~LockWrenCore();
    LockWrenCore(const LockWrenCore&) = delete;
    LockWrenCore& operator=(const LockWrenCore&) = delete;

    // The one facade of the process, made at its first use; nothing is read from disk then.
    static LockWrenCore& instance();
    // The error reporter of the service locator.
    static ErrorReporter& errorReporter();

    // The core start-up, in order: the second-generation cryptography, the application version, the
    // service locator's personal server client, "APP_VERSION" text and socket server; the vault
    // list; one locked orchestrator per personal vault; when there are professional vaults, the
    // device name and OS version, then per vault its orchestrator and, without waiting, its device
    // metadata sent to its server and stored in the list; the previous version's vault list; the
    // socket server started, without waiting. A failure of a waited step propagates.
    QCoro::Task<void> initialize(CoreEnvironment environment = {});

    // std::logic_error before initialize.
    VaultListOrchestrator& vaultListOrchestrator() const;
    LocalPersistence& persistence() const;
    LockWrenConnectivity& connectivity() { return connectivity_; }
    VaultListV5& vaultListV5() { return *vaultListV5_; }

    // The orchestrator of that index; UnknownVaultIndexError for an index without one (and for
    // every index before initialize).
    PersoVaultOrchestrator& personalVault(int index) const;
    ProVaultHandle& proVault(int index) const;

    // Everything stored on this device for a vault index (settings, biometric item, files, browser
    // authorisations); neither the list nor any server is touched.
    QCoro::Task<void> clearAllLocalVaultData(int index);
    QCoro::Task<DeviceInfo> getDeviceInfo();

    // One-time transfers, read on a device that may hold no vault yet (through the service
    // locator's personal server client). The payload of a code of `type`; DecryptionException when
    // its second code does not open it. A code with too few parts fails before any request.
    QCoro::Task<std::string> checkPhysicalDataTransferCode(std::string code, PhysicalDataTransferType type);
    QCoro::Task<PhysicalDataTransferStatus> getPhysicalDataTransferStatus(std::string code);
    QCoro::Task<void> cancelPhysicalDataTransfer(std::string code);

    // Master-password recovery of personal vault `index` with the password backup key a contact
    // handed back: the vault file's content text and the key (EmptyVaultDataException,
    // DecryptionException); then the content written under a new password, the vault unlocked
    // with it and the password registered.
    QCoro::Task<std::pair<std::string, std::string>>
    retrieveVaultDataFromPasswordBackupKey(int index, std::string passwordBackupKey);
    QCoro::Task<void> encryptDataWithNewPassword(int index, std::string content,
                                                 std::string passwordBackupKey, std::string newPassword);

    // Forwarders.
    QCoro::Task<AppVersionInformationsDto> fetchAppVersionInformations();
    QCoro::Task<EmergencyMessageResponseDto> getEmergencyMessage();
    QCoro::Task<void> checkIsPro(std::string url);
    QCoro::Task<bool> checkIsPartner(std::string url);
    // The URI with the login and password as its user information when the site asks for HTTP Basic
    // authentication, else unchanged.
    QCoro::Task<QUrl> handleHTTPBasic(QUrl uri, QString login, QString password);
    // Only on phones; completes at once on the desktop.
    QCoro::Task<void> openAppSettings();
    QCoro::Task<bool> activateApp();
    // Whether the application runs from its store package: only a Windows question; true elsewhere.
    bool isStoreApp() const;

    // The vault list's operations on professional vaults (pro_vault_list_operations.h), each one
    // call on the vault list; std::logic_error before initialize.
    QCoro::Task<ProEnrolment> initNonValidatedProVault(std::string email, std::string serverUrl,
                                                       ProVaultConfig config);
    QCoro::Task<void> resendEmail(std::int64_t index);
    QCoro::Task<AuthenticationChallenges> getProVaultChallenges(std::int64_t index);
    QCoro::Task<LoadFailures> unlockProVaultWithPassword(std::int64_t index, std::string masterPassword,
                                                         bool doNotKeepVaultUnlocked = false);
    QCoro::Task<LoadFailures> unlockProVaultWithPasswordOffline(std::int64_t index,
                                                                std::string masterPassword,
                                                                bool doNotKeepVaultUnlocked = false);
    QCoro::Task<void> createProVaultData(std::int64_t index, std::string masterPassword,
                                         DeviceChallenge deviceChallenge);
    QCoro::Task<void> updateLocalMetadata(std::int64_t index, std::string appVersion, std::string deviceName,
                                          std::string osVersion);
    QCoro::Task<void> deleteProVaultWithoutRevocation(std::int64_t index);
    QCoro::Task<void> revokeAndDeleteProVault(std::int64_t index, bool revokeWithoutFullAuthentication);
    // A previous-version vault that has authenticated, opened read-only
    // (pro_vault_v5_read_only_opening.h); its index.
    QCoro::Task<int> unlockProVaultV5ForReadOnly(std::shared_ptr<ProVaultV5ReadOnly> vault);
    // The remigration of professional vault `index` (pro_vault_v5_list_operations.h); never raises.
    QCoro::Task<RemigrationOutcome> remigrateProVault(std::int64_t index);

private:
    void onReconnect();
    QCoro::Task<void> refreshDeviceMetadata(std::shared_ptr<ProVaultHandle> vault, std::string appVersion,
                                            std::string deviceName, std::string osVersion);

    std::shared_ptr<VaultListV5> vaultListV5_;
    LockWrenConnectivity connectivity_;
    std::shared_ptr<LocalPersistence> persistence_;
    std::unique_ptr<VaultListOrchestrator> vaultList_;
};

} // namespace lockwren
