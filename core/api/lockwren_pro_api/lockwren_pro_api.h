#pragma once

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/api/lockwren_pro_api/records/pro_sharing_records.h"
#include "core/cryptography/decryption_result.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/cryptography/v2_formats.h"
#include "core/model/vault_description.h"
#include "core/model/vault_stats.h"
#include "core/utils/http/lockwren_api_response.h"
#include "core/utils/json_value.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lockwren {

class ProDeviceKeyPairPersistor;

// An operation that can no longer complete: its client was destroyed while it waited for the server,
// or the session it authenticated for was ended by `disconnect` meanwhile (the late session is
// ended on the server too, never kept). Deliberately not a member of the core exception family.
class ProApiSessionEndedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client of the professional server that holds one professional vault; one per vault, owned
// by its orchestrator. It keeps the session of the last authentication, the e-mail search's
// session and, while the vault is unlocked, the master password (in guarded memory), so that an
// authenticated request refused with 401 renews the session by itself and is sent once more.
// Every operation runs on the application's event loop. Only "https" server addresses are used.
// The client may be destroyed while operations are in flight: they then fail with
// ProApiSessionEndedError as soon as the server answers, touching nothing of the client.
class LockWrenProApi {
public:
    // `deviceAuthenticationKeys` gives the vault's device signing pair (by the vault's index).
    // The application version is read from the service locator ("APP_VERSION").
    // `challengeCostBounds` are the password hashing costs a server's challenge may name; the
    // application keeps the standard ones, tests lower the floor to hash quickly.
    LockWrenProApi(
        ProVaultPublicDescription description,
        std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys,
        v2format::ChallengeCostBounds challengeCostBounds = v2format::ChallengeCostBounds::standard());
    ~LockWrenProApi();
    LockWrenProApi(const LockWrenProApi&) = delete;
    LockWrenProApi& operator=(const LockWrenProApi&) = delete;

    const ProVaultPublicDescription& description() const { return description_; }
    const std::optional<std::string>& deviceSession() const { return deviceSession_; }
    const std::optional<std::string>& searchSession() const { return searchSession_; }
    bool hasMasterPassword() const { return masterPassword_ != nullptr; }
    // Keeps a guarded copy of `password` and wipes the given text.
    void setMasterPassword(std::string password);
    void setMasterPassword(SecretBytes password);

    // What the engine does with the held master password, without the password ever leaving the
    // client. Each fails with std::logic_error when no password is held. The hashing runs on a
    // worker that shares the guarded copy, so a `disconnect` meanwhile does not cut it short.
    // The password-based format ("formatP003"), with a password challenge when asked.
    QCoro::Task<std::string> encryptWithMasterPassword(std::string text, bool withChallenge);
    // The costly part of that encryption, for a text made while it runs.
    QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>
    prepareMasterPasswordEncryption(bool withChallenge);
    QCoro::Task<DecryptionResult> decryptWithMasterPassword(std::string text);
    // The password's UTF-8 bytes in a sealed box for a base64 public key (a device's backup key).
    std::string sealMasterPasswordFor(std::string_view publicKeyBase64) const;
    // Whether `candidate` is the held password (false when none is held); constant time.
    bool masterPasswordEquals(std::string_view candidate) const;
    // The held password itself, for the one place it is kept outside the client: the platform's
    // biometric item. Null when none is held.
    std::shared_ptr<const SecretBytes> heldMasterPassword() const { return masterPassword_; }

    // POSTs `body` to "<server address, trimmed, one trailing '/' removed>/api2/<path>". An address
    // that is not a URL, or whose scheme is not "https", fails (plain failure) before anything is
    // sent: the bodies carry the e-mail address and verifiers of the master password.
    static QCoro::Task<LockWrenApiResponse> postRequest(std::string serverUrl, std::string path, Json body);

    // Authentication.
    QCoro::Task<void> fullReauth();
    QCoro::Task<std::string> getPasswordChallengeResponse(DeviceAndPasswordChallenge challenge);
    QCoro::Task<AuthenticationChallenges> getAuthenticationChallenges(bool isMigration);
    QCoro::Task<void> authenticate(std::string deviceChallengeResponse,
                                   std::string passwordChallengeResponse);
    // Never fails. The session, the search session and the master password are gone as soon as it
    // is called, before the server is told; an authentication still in flight then fails with
    // ProApiSessionEndedError instead of bringing a session back.
    QCoro::Task<void> disconnect();

    // Device authorisation.
    QCoro::Task<DeviceAccessRequestResult> requestDeviceAccess(std::string deviceName,
                                                               std::string devicePublicKey,
                                                               std::string deviceType, std::string osVersion);
    QCoro::Task<void> checkDevice(std::string deviceValidationCode);
    QCoro::Task<void> revokeAnyDeviceWhithFullAuthentication(std::string deviceToDelete);
    QCoro::Task<void> selfRevokeDeviceWhithoutFullAuthentication(
        std::string deviceToDelete, std::optional<std::string> deviceChallengeResponse = std::nullopt);

    // Authorised devices.
    QCoro::Task<std::vector<ProAuthorizedDevice>> getAuthorizedDevices();
    QCoro::Task<void> renameDevice(std::string deviceToRename, std::string newName);
    // Never fails.
    QCoro::Task<void> updateDeviceMetadata(std::string deviceName, std::string osVersion);

    // Vault data.
    QCoro::Task<ProDataResponse> getVaultData();
    // Answers the new "lastUpdatedAt"; OutdatedDataException when the server holds a newer version.
    QCoro::Task<std::string> updateVaultData(std::string lastUpdatedAt, std::string newEncryptedData,
                                             VaultStats vaultStats);
    // The first upload of a new user's vault; answers ("lastUpdatedAt", "allowedOffline") and keeps
    // the session of the reply.
    QCoro::Task<std::pair<std::string, bool>> addProVaultData(std::string deviceChallengeResponse,
                                                              std::string encryptedData,
                                                              std::string sharingPublicKey);
    QCoro::Task<ProDataV5ToRemigrateResponse> getV5VaultData();

    // Organisation.
    static QCoro::Task<ProVaultConfig> getProConfig(std::string serverUrl);
    QCoro::Task<std::vector<WebsiteConfig>> getUrlList();

    // Shared vaults.
    QCoro::Task<std::pair<std::int64_t, std::string>>
    createProSharedVault(std::string encryptedData, std::string encryptedSharedVaultKey, std::string name);
    QCoro::Task<ProSharedVaultRemoteData> getSharedVaultData(std::int64_t sharedVaultId);
    QCoro::Task<std::string> updateSharedVaultData(SharedVaultContentDetails contentDetails,
                                                   std::string lastUpdatedAt, std::string newEncryptedData,
                                                   std::int64_t sharedVaultId, VaultStats vaultStats);
    QCoro::Task<void> renameSharedVaultData(std::string newName, std::int64_t sharedVaultId);
    QCoro::Task<void> deleteSharedVaultData(std::int64_t sharedVaultId);

    // Members of shared vaults.
    QCoro::Task<std::vector<ProSharedVaultRecipientWithEmail>>
    getRecipientsForSharedVaults(std::int64_t sharedVaultId);
    QCoro::Task<ProSharedVaultRecipientWithPublicKey> getRecipientPublicKey(std::string emailAddress);
    QCoro::Task<void> addRecipientToSharedVault(std::string encryptedSharedVaultKey, std::int64_t recipientId,
                                                std::int64_t sharedVaultId);
    QCoro::Task<void> removeRecipientFromSharedVault(std::int64_t recipientId, std::int64_t sharedVaultId);
    QCoro::Task<void> updateRecipientRightsOnSharedVault(std::int64_t recipientId, std::int64_t sharedVaultId,
                                                         bool willBeManager);
    QCoro::Task<std::vector<std::string>> getMatchingEmailAddressesForSharing(std::string emailAddressSearch);

    // Master-password backup and reset.
    QCoro::Task<void> backupPassword(std::vector<ProPasswordBackup> backups);
    QCoro::Task<PasswordResetRequestStatus>
    requestPasswordReset(std::optional<std::string> deviceChallengeResponse = std::nullopt);
    QCoro::Task<std::string>
    getPasswordBackup(std::string resetToken,
                      std::optional<std::string> deviceChallengeResponse = std::nullopt);

private:
    // Whether a reply asks the device to sign a challenge (each operation has its own rule).
    using ChallengeTest = bool (*)(const LockWrenApiResponse& response);

    // What the client's coroutines share with it and keep alive across their awaits: each takes a
    // copy of the pointer before it waits and, once resumed, looks here before touching the client.
    struct Lifetime {
        bool closed = false;           // the client was destroyed
        std::uint64_t disconnects = 0; // sessions ended by `disconnect`: a late authentication is dropped
        AsyncMutex reauthMutex;
        std::uint64_t reauthRuns = 0;
        std::exception_ptr lastReauthFailure;
    };
    // ProApiSessionEndedError when the client was destroyed.
    static void requireOpen(const Lifetime& lifetime);
    // Whether a session obtained since `disconnectsWhenSent` must be dropped rather than kept.
    static bool isLate(const Lifetime& lifetime, std::uint64_t disconnectsWhenSent);
    // Ends a session that arrived too late, on the server; never fails.
    static QCoro::Task<void> endLateSession(std::string serverUrl, std::string session);

    // "userEmail", "deviceId", "deviceSession", "appVersion": the start of every authenticated body.
    Json authenticatedBody() const;
    Json sessionValue() const;
    QCoro::Task<LockWrenApiResponse> post(std::string path, Json body) const;
    QCoro::Task<LockWrenApiResponse> postWithReauth(std::string path, Json body);
    // One re-authentication shared by every operation whose request went out before it ran.
    QCoro::Task<void> reauthOnce(std::uint64_t runsWhenSent);
    QCoro::Task<void> addLog(std::string line);
    QCoro::Task<std::string> signDeviceChallenge(std::string deviceChallenge);
    // The challenge-on-demand exchange: sends `body` (with "deviceChallengeResponse" last when one
    // is given); a reply that asks for a challenge is signed and answered once, and a second ask
    // fails. Answers the first reply that does not ask.
    QCoro::Task<LockWrenApiResponse>
    postAnsweringChallenge(std::string path, Json body, std::optional<std::string> deviceChallengeResponse,
                           ChallengeTest asksForChallenge);
    QCoro::Task<std::optional<std::string>>
    updateDeviceMetadataOnce(std::optional<std::string> deviceChallengeResponse,
                             const std::string& deviceName, const std::string& osVersion);
    QCoro::Task<std::pair<std::string, bool>> addProVaultDataOnce(std::string deviceChallengeResponse,
                                                                  const std::string& encryptedData,
                                                                  const std::string& sharingPublicKey,
                                                                  bool renewed);

    ProVaultPublicDescription description_;
    std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys_;
    v2format::ChallengeCostBounds challengeCostBounds_;
    std::string appVersion_;
    std::optional<std::string> deviceSession_;
    std::optional<std::string> searchSession_;
    // Shared with a hashing worker while it runs, so that `disconnect` may let go of it at once.
    std::shared_ptr<const SecretBytes> masterPassword_;
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
};

} // namespace lockwren
