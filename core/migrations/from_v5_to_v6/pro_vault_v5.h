#pragma once

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/cryptography/base64_key_pair.h"
#include "core/cryptography/secret_bytes.h"
#include "core/cryptography/v2_formats.h"
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_api_v5.h"
#include "core/migrations/from_v5_to_v6/vault_description_v5.h"
#include "core/model/vault_description.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lockwren {

class LocalPersistence;
class VaultListV5;

// Who asks the user whether the vault leaves this device when the server revoked the device: the
// vault itself, through `ProVaultV5Services::confirmLocalRemoval`, or its caller once the failure
// has reached it (a check run under a dialog and its overlay, which would hide the question).
enum class RevokedVaultRemoval { askedHere, leftToCaller };

// What a previous-version professional vault asks of the rest of the application.
struct ProVaultV5Services {
    // The previous version's list, whose entry learns a new address or is removed.
    VaultListV5* vaultListV5 = nullptr;
    // Asked before the vault's local files and keychain items are removed because the server
    // revoked the device: nothing is removed unless it answers true. Without it nothing is removed.
    std::function<QCoro::Task<bool>()> confirmLocalRemoval;
    // Unset accesses go to the platform.
    PersoVaultV5Keychain keychain;
    // The hashing costs a current-format challenge may name (tests lower the floor).
    v2format::ChallengeCostBounds challengeCostBounds = v2format::ChallengeCostBounds::standard();
    // The current vaults' device key pairs (the data-only migration reads and writes them).
    LocalPersistence* persistence = nullptr;
    // Adds the migrated vault to the current vault list with its device signing pair and its
    // password-backup pair, and answers its index (the device migration's last local step).
    std::function<QCoro::Task<std::int64_t>(ProVaultPublicDescriptionV5 description,
                                            Base64KeyPair signingKeys, Base64KeyPair backupKeys)>
        addProVaultFromV5;
};

// One professional vault of the previous major version while this device migrates it: its
// description, a client of its server and the device's two previous-version private keys, held in
// guarded memory. Lives for one attempt; never stored.
class ProVaultV5 {
public:
    // How often a server may move the user to a new e-mail address within one challenge request
    // before the move is passed on as a failure: a server that keeps moving the user would keep
    // the device asking forever.
    static constexpr int kMaxAddressMoves = 3;

    ProVaultV5(ProVaultPublicDescriptionV5 description, LockWrenFiles files, ProVaultV5Services services);
    // For a device enrolled in the current version whose server still holds previous-version data:
    // the current vault index serves as the previous-version id.
    static std::unique_ptr<ProVaultV5> fromDTOV6(const ProVaultPublicDescription& description,
                                                 LockWrenFiles files, ProVaultV5Services services);

    const ProVaultPublicDescriptionV5& descriptionV5() const { return description_; }
    // std::logic_error before initialisation.
    ProVaultApiV5& api() const;
    bool biometryEnabledInV5() const { return biometryEnabledInV5_; }
    bool hasPasswordBackupKey() const { return passwordBackupKey_.has_value(); }

    // Creates the server client and reads both private keys; UnhandledException (with the
    // previous version's text) when a key cannot be read, before anything changes.
    QCoro::Task<void> initVaultForDeviceAndDataMigration();
    // Nothing when the server does not know the user. A revoked device fails with
    // ProDeviceRevokedException, after removing the vault from this device when the user confirmed
    // it here (`askedHere`); a new address is recorded and the challenges asked again with it.
    QCoro::Task<std::optional<AuthenticationChallenges>>
    getProVaultChallengesV5(RevokedVaultRemoval removal = RevokedVaultRemoval::askedHere);
    // The master password of the previous version's biometric item.
    QCoro::Task<std::string> authenticateWithBiometryV5(std::string prompt, std::string cancelText);
    // Answers both challenges; afterwards the client holds a device session.
    QCoro::Task<void> tryAuthenticationWithMasterPassword(AuthenticationChallenges challenges,
                                                          std::string password);

    // The forgotten-password operations, with the device's password-backup key.
    QCoro::Task<std::string> verifyResetTokenV5(std::string resetToken);
    QCoro::Task<PasswordResetRequestStatus> requestPasswordReset();

    // Moves this device and, when the server still holds previous-version data, the data to the
    // current version, with the challenges of the first request (already answered): backs the
    // password up for a new key pair, converts and uploads the data or adds the backup key to the
    // current data, lists the vault with its new key pairs, then registers the new device key and
    // marks the previous entry migrated. False, doing nothing, while a migration runs on this object.
    QCoro::Task<bool> migrateDeviceAndDataFromV5ToV6(std::string password,
                                                     AuthenticationChallenges challenges);

    // For a device enrolled in the current version whose server still holds previous-version data:
    // authenticates with the stored signing key and the password, stores a new password-backup
    // key pair for the vault, then converts and uploads the data. Returns at once, doing nothing,
    // while a migration runs on this object. Failures are reported, then passed on.
    QCoro::Task<void> migrateDataOnlyFromV5ToV6ForV6Device(std::string password,
                                                           DeviceAndPasswordChallengeV5 challenge);

private:
    QCoro::Task<void> migrateDataOnly(std::string password, DeviceAndPasswordChallengeV5 challenge);
    QCoro::Task<void> migrateDeviceAndData(std::string password, AuthenticationChallenges challenges);
    // The server's current document with this device's backup key in it, and the password backed
    // up for that key.
    QCoro::Task<void> addBackupToCurrentData(std::string password, Base64KeyPair backupKeys);
    // The previous-version document; WrongMasterPasswordException when the password does not open it.
    QCoro::Task<Json> openV5Document(std::string encryptedData, std::string password);
    // The same; a wrong password leaves `badPassword` in the log under `prefix` before it is raised.
    QCoro::Task<Json> openV5DocumentOrLog(std::string encryptedData, std::string password, const char* prefix,
                                          std::string badPassword);
    // Where an attempt keeps its sharing key pair until the upload that records it succeeded: a
    // run started again after a failure seals the shared vaults it makes for the same pair as the
    // ones an earlier run made, which the owner could no longer open otherwise.
    struct PendingSharingKeys {
        ProDeviceKeyPairPersistor* persistor = nullptr;
        int key = 0;
    };
    // Converts the decrypted previous document and its shared items into the current document,
    // turns the shared items into shared vaults, backs the password up for `backupKeys` and uploads.
    QCoro::Task<void> migrateVaultData(std::string password, Json document,
                                       std::vector<EncryptedProSharedItemV5> sharedItems,
                                       std::string lastUpdateDate, Base64KeyPair backupKeys,
                                       PendingSharingKeys pending);

    std::string itemName(std::string_view suffix) const;
    QCoro::Task<std::string> passwordChallengeResponse(AuthenticationChallenges challenges,
                                                       std::string password);
    std::string deviceKeyText() const;
    std::string backupKeyText() const;

    ProVaultPublicDescriptionV5 description_;
    LockWrenFiles files_;
    ProVaultV5Services services_;
    std::unique_ptr<ProVaultApiV5> api_;
    std::optional<SecretBytes> deviceKey_;
    std::optional<SecretBytes> passwordBackupKey_;
    bool biometryEnabledInV5_ = false;
    bool isMigrating_ = false;
};

} // namespace lockwren
