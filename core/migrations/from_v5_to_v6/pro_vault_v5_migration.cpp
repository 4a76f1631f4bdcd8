#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/pro_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/json_parse.h"

#include <exception>
#include <utility>

namespace lockwren {

namespace {

constexpr const char* kDataOnly = "ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device - ";
constexpr const char* kSigningKeyMissing = "The device's authentication key pair is missing.";

// The previous document's RSA sharing private key, when it has one.
std::optional<std::string> v5SharingPrivateKey(const Json& document)
{
    const Json* pair = jsonFind(document, "sharingKeyPair");
    if (!pair || !pair->is_object()) return std::nullopt;
    const Json* privateKey = jsonFind(*pair, "privateKey");
    if (!privateKey || !privateKey->is_string()) return std::nullopt;
    return privateKey->get<std::string>();
}

// Where the data-only migration of current vault i keeps the sharing key pair of its attempt: among
// the vault's own files, so that deleting the vault deletes it too.
std::string dataOnlySharingKeyPairFileName(int vaultIndex)
{
    return file_naming::vaultFilePrefix(vaultIndex) + "migrationSharingKeyPair.txt";
}

// The sharing key pair of this attempt: the one an earlier attempt stored and never saw uploaded
// (the shared vaults it made are sealed for it), else a new one, stored before any server learns
// of it.
QCoro::Task<Base64KeyPair> attemptSharingKeys(ProDeviceKeyPairPersistor& pending, int key)
{
    auto reading = pending.get(key);
    std::optional<Base64KeyPair> kept = co_await std::move(reading);
    if (kept) co_return *kept;
    Base64KeyPair made = LockWrenCryptographyV2::generateEncryptionKeyPair();
    auto storing = pending.set(key, made);
    co_await std::move(storing);
    co_return made;
}

// Clears the re-entry flag however the migration ends.
struct MigratingFlag {
    explicit MigratingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~MigratingFlag() { flag_ = false; }
    MigratingFlag(const MigratingFlag&) = delete;
    MigratingFlag& operator=(const MigratingFlag&) = delete;
    bool& flag_;
};

} // namespace

QCoro::Task<void> ProVaultV5::migrateDataOnlyFromV5ToV6ForV6Device(std::string password,
                                                                   DeviceAndPasswordChallengeV5 challenge)
{
    if (isMigrating_) co_return;
    const MigratingFlag flag(isMigrating_);
    auto starting =
        addMigrationLog(std::string(kDataOnly) + "[START] ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device");
    co_await std::move(starting);
    std::exception_ptr failure;
    try {
        auto migrating = migrateDataOnly(std::move(password), std::move(challenge));
        co_await std::move(migrating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reportWithoutWaiting(failure);
    auto ending =
        addMigrationLog(std::string(kDataOnly) + "[END] ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device");
    co_await std::move(ending);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ProVaultV5::migrateDataOnly(std::string password, DeviceAndPasswordChallengeV5 challenge)
{
    if (!services_.persistence) throw std::logic_error("the data-only migration needs the key pair files");
    LocalPersistence& persistence = *services_.persistence;
    const int index = static_cast<int>(description_.id);
    auto hashing = LockWrenCryptographyV1::computePasswordChallengeResponse(
        password, challenge.passwordChallenge, challenge.passwordDerivationSalt);
    std::string passwordResponse = co_await std::move(hashing);
    WipedAtScopeEnd wipeResponse(passwordResponse);
    auto reading = persistence.authenticationKeyPairs.get(index);
    const std::optional<Base64KeyPair> signingKeys = co_await std::move(reading);
    if (!signingKeys) throw UnhandledException(kSigningKeyMissing);
    const std::string deviceResponse =
        LockWrenCryptographyV2::signWithPrivateKey(challenge.deviceChallenge, signingKeys->privateKey());

    api_ = std::make_unique<ProVaultApiV5>(description_.serverUrl, description_.email, description_.deviceId);
    auto authenticating = api_->authenticate(passwordResponse, deviceResponse);
    co_await std::move(authenticating);

    auto fetching = api_->getVaultData();
    ProDataResponseV5 data = co_await std::move(fetching);
    auto opening = LockWrenCryptographyV1::decryptStringWithPasswordOrThrow(data.encryptedData, password);
    DecryptionResult decrypted = co_await std::move(opening);
    if (!decrypted.authenticationSuccess() || !decrypted.value()) throw WrongMasterPasswordException();
    std::string plain = *decrypted.value();
    WipedAtScopeEnd wipePlain(plain);
    Json document = parseJson(plain);
    if (!document.is_object()) throw JsonReadError("the previous-version document is not an object");

    // Stored before anything reaches the server: the backup made below is only of use with it.
    Base64KeyPair backupKeys = LockWrenCryptographyV2::generateEncryptionKeyPair();
    auto storing = persistence.passwordBackupKeyPairs.set(index, backupKeys);
    co_await std::move(storing);

    ProDeviceKeyPairPersistor pendingSharing(persistence.files, persistence.protector,
                                             &dataOnlySharingKeyPairFileName);
    const PendingSharingKeys pending{&pendingSharing, index};
    auto converting = migrateVaultData(std::move(password), std::move(document), std::move(data.sharedItems),
                                       std::move(data.lastUpdateDate), std::move(backupKeys), pending);
    co_await std::move(converting);
}

QCoro::Task<void> ProVaultV5::migrateVaultData(std::string password, Json document,
                                               std::vector<EncryptedProSharedItemV5> sharedItems,
                                               std::string lastUpdateDate, Base64KeyPair backupKeys,
                                               PendingSharingKeys pending)
{
    ProVaultApiV5& client = api();
    const PersoDataV5Json data = PersoDataV5Json::fromMap(document);
    auto choosing = attemptSharingKeys(*pending.persistor, pending.key);
    const Base64KeyPair sharingKeys = co_await std::move(choosing);
    RawProVaultContent content =
        RawProVaultContent::empty(description_.deviceId, backupKeys.publicKey(), sharingKeys);
    ProItemsConversionV5 conversion = applyV5ProItems(data, content, DateTime::nowLocal());
    for (const std::string& dropped : conversion.droppedPartnerAccounts) {
        auto logging = addMigrationLog(
            "ProVaultV5._migrateVaultDataFromV5ToV6/migrateConnectorAccountData error: " + dropped);
        co_await std::move(logging);
    }

    const std::optional<std::string> oldSharingKey = v5SharingPrivateKey(document);
    auto decrypting = decryptSharedItemsV5(std::move(sharedItems), oldSharingKey, true);
    std::vector<DecryptedSharedItemV5> items = co_await std::move(decrypting);
    SharedItemsMigrationV5 shared{.userEmail = client.userEmail(),
                                  .v5SharingPrivateKey = oldSharingKey,
                                  .newSharingPublicKey = sharingKeys.publicKey(),
                                  .folderIds = conversion.folderIds,
                                  .itemCategories = sharedItemCategoriesV5(document),
                                  .passwordOccurrences = std::move(conversion.passwordOccurrences),
                                  .placements = {}};
    auto transforming = transformNonMigratedSharedItemsToSharedVaults(std::move(items), &client, &shared);
    co_await std::move(transforming);
    for (const auto& [sharedVaultId, folderId] : shared.placements)
        content.applyEvent(
            SharedVaultMoveToFolder({.sharedVaultId = std::to_string(sharedVaultId), .elId = folderId}));

    std::vector<ProPasswordBackup> backups{
        {LockWrenCryptographyV2::encryptWithPublicKey(password, backupKeys.publicKey()),
         description_.deviceId}};
    auto backingUp = client.backupPassword(std::move(backups));
    co_await std::move(backingUp);
    std::vector<DevicePasswordBackupPublicKey> backupList;
    for (const auto& entry : content.devicePasswordBackupPublicKeyList())
        if (entry.deviceId != description_.deviceId) backupList.push_back(entry);
    backupList.push_back({description_.deviceId, backupKeys.publicKey()});
    content.setDevicePasswordBackupPublicKeyList(std::move(backupList));

    auto registering = client.migrateSharingKey(sharingKeys.publicKey());
    co_await std::move(registering);
    auto encrypting = LockWrenCryptographyV2::encryptWithPassword(content.toJsonText(), password, true);
    std::string encrypted = co_await std::move(encrypting);
    VaultStats stats = computeVaultStats(content.internetAccountList(),
                                         static_cast<std::int64_t>(content.secureCodeList().size()),
                                         shared.passwordOccurrences);
    auto uploading =
        client.updateVaultData(std::move(encrypted), std::move(lastUpdateDate), std::move(stats));
    co_await std::move(uploading);
    // The uploaded document holds the pair from now on.
    auto forgetting = pending.persistor->remove(pending.key);
    co_await std::move(forgetting);
    // Every migrated shared item was marked as soon as its shared vault was complete.
}

} // namespace lockwren
