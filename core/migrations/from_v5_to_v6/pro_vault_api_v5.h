#pragma once

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/api/lockwren_pro_api/records/pro_sharing_records.h"
#include "core/migrations/from_v5_to_v6/pro_records_v5.h"
#include "core/model/vault_stats.h"
#include "core/utils/http/lockwren_api_response.h"
#include "core/utils/json_value.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

// The client of a professional server as the previous major version spoke to it, used only to
// leave that version behind (migration, remigration, read-only opening, password reset). Besides
// the previous version's operations it makes the few current ("api2") calls that land migrated
// data and new shared vaults on the same server, with the session its authentication gave.
// Only "https" server addresses are used: the bodies carry the e-mail address, the session and
// the password challenge response. The session lives in a state the operations share, so an
// operation still waiting when the client goes touches nothing freed.
class ProVaultApiV5 {
public:
    ProVaultApiV5(std::string serverUrl, std::string userEmail, std::string deviceId);

    const std::string& serverUrl() const { return serverUrl_; }
    const std::string& userEmail() const { return state_->userEmail; }
    const std::string& deviceId() const { return deviceId_; }
    const std::optional<std::string>& deviceSession() const { return state_->deviceSession; }
    // The server gave the user a new address: later requests carry it.
    void setUserEmail(std::string email) { state_->userEmail = std::move(email); }
    // A session obtained elsewhere (the current client's, for a remigration).
    void setDeviceSession(std::string session) { state_->deviceSession = std::move(session); }

    // Authentication. Both challenge operations answer nothing when the server does not know the
    // user (404 without an error word).
    QCoro::Task<std::optional<AuthenticationChallenges>> getV5OrV6AuthenticationChallenges();
    QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>> getAuthenticationChallenges();
    QCoro::Task<void> authenticate(std::string passwordChallengeResponse,
                                   std::string deviceChallengeResponse);

    // Vault data.
    QCoro::Task<ProDataResponseV5> getVaultData();
    QCoro::Task<ProDataResponse> getVaultDataV6();
    // Both answer the new "lastUpdatedAt"; OutdatedDataException when the server's data changed.
    QCoro::Task<std::string> updateVaultDataV6(std::string lastUpdatedAt, std::string newEncryptedData);
    QCoro::Task<std::string> updateVaultData(std::string newEncryptedData, std::string lastUpdatedAt,
                                             VaultStats vaultStats);

    // Keys.
    QCoro::Task<void> migrateSharingKey(std::string newSharingPublicKey);
    QCoro::Task<void> migrateDeviceAuthenticationKey(std::string newDeviceAuthenticationKey);
    QCoro::Task<void> backupPassword(std::vector<ProPasswordBackup> backups);
    QCoro::Task<std::vector<SharedVaultKeysToMigrate>> getSharedVaultKeysToMigrate();
    QCoro::Task<void> migrateSharedVaultKeys(std::vector<SharedVaultKeysToMigrate> keys);

    // Shared items and the shared vaults made of them.
    QCoro::Task<std::vector<SharedItemRecipient>> getContactsForSharedFolder(std::int64_t folderId);
    QCoro::Task<std::vector<RecipientForSharedItemSimple>>
    getContactsPublicKeysForSharedItem(std::int64_t itemId);
    // The new shared vault's id and its "lastUpdatedAt".
    QCoro::Task<std::pair<std::int64_t, std::string>>
    createProSharedVault(std::string encryptedData, std::string sharedVaultName,
                         std::string encryptedSharedVaultKey);
    QCoro::Task<std::string> updateSharedVaultData(std::int64_t sharedVaultId, std::string newEncryptedData,
                                                   std::string lastUpdatedAt, VaultStats vaultStats,
                                                   SharedVaultContentDetails contentDetails);
    // Fails only on a 404 or a 401; any other refusal is logged and counts as added.
    QCoro::Task<void> addRecipientToSharedVault(std::int64_t sharedVaultId, std::int64_t recipientId,
                                                std::string encryptedSharedVaultKey, bool isManager);
    QCoro::Task<void> markAllMigratedSharedItems(std::vector<std::int64_t> itemIds);

    // Password reset. A device challenge of the server is signed with `devicePrivateKey` (the
    // previous version's RSA key) and the request sent once more; a second challenge fails.
    QCoro::Task<std::string> getPasswordBackupFromServer(std::string resetToken, std::string devicePrivateKey,
                                                         std::optional<std::string> deviceChallengeResponse);
    QCoro::Task<PasswordResetRequestStatus>
    requestPasswordReset(std::string devicePrivateKey, std::optional<std::string> deviceChallengeResponse);

private:
    struct State {
        std::string userEmail;
        std::optional<std::string> deviceSession;
    };

    // "<address, trimmed, one trailing '/' removed>/<path>", read leniently (an address without
    // scheme becomes https); body = own keys, then "appVersion", "userEmail", "deviceId",
    // "deviceSession".
    QCoro::Task<LockWrenApiResponse> v5Request(std::string path, Json ownKeys) const;
    // "<address>/api2/<path>", read strictly; body = "userEmail", "deviceId", "deviceSession", then
    // the own keys.
    QCoro::Task<LockWrenApiResponse> api2Request(std::string path, Json ownKeys) const;

    struct ChallengedReply {
        LockWrenApiResponse response;
        Json reply;
    };
    // Sends the request; a reply that asks for a device challenge is signed with the key and the
    // request sent once more. The first reply that does not ask, read as a JSON object.
    QCoro::Task<ChallengedReply>
    v5RequestAnsweringChallenge(std::string path, Json ownKeys, std::string devicePrivateKey,
                                std::optional<std::string> deviceChallengeResponse) const;

    std::string serverUrl_;
    std::string deviceId_;
    std::string appVersion_;
    std::shared_ptr<State> state_;
};

} // namespace lockwren
