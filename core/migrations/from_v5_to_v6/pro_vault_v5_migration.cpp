/*
 * Brings a professional vault's server data, and for a device still enrolled in the previous
 * version its signing key too, to the current formats. Both public entries hold `isMigrating_` for
 * their whole run, then meet in `migrateVaultData`, which converts the opened document, turns
 * shared items into shared vaults, backs the password up and uploads the result. When the server's
 * data is already current, the device migration goes through `addBackupToCurrentData` instead.
 * During a conversion, the sharing key pair and the shared vaults' folders stay in a pending file
 * until the upload succeeded, so that a failed run can be started again. The device migration
 * needs an initialised client, while the data-only one creates its own.
 */
#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/pro_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <variant>
#include <vector>

namespace lockwren {

namespace {

constexpr const char* kDataOnly = "ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device - ";
constexpr const char* kFull = "ProVaultV5.migrateDeviceAndDataFromV5ToV6 - ";
// The data conversion's lines: its first steps under its own name, the later ones under the full
// migration's.
constexpr const char* kConversion = "ProVaultV5._migrateVaultDataFromV5ToV6/";
constexpr const char* kConversionSteps = "ProVaultV5.migrateDeviceAndDataFromV5ToV6/";
constexpr const char* kSigningKeyMissing = "The device's authentication key pair is missing.";

// Where the data-only migration of current vault i keeps the sharing key pair of its attempt: among
// the vault's own files, so that deleting the vault deletes it too.
std::string dataOnlySharingKeyPairFileName(int vaultIndex)
{
    return file_naming::vaultFilePrefix(vaultIndex) + "migrationSharingKeyPair.txt";
}

// Where the migration of the previous version's vault `v5Id` keeps the sharing key pair of its
// attempt: its own name, which no current vault's files share.
std::string deviceMigrationSharingKeyPairFileName(int v5Id)
{
    // Vault 7 of the previous version gets `v5vault7.migrationSharingKeyPair.txt`.
    return "v5vault" + std::to_string(v5Id) + ".migrationSharingKeyPair.txt";
}

// The pending file also keeps where the attempt's shared vaults go, in the document's own form
// (shared vault id as text -> folder id): their items are marked migrated before the upload, so a
// rerun skips them and finds their vaults' folders only there.
constexpr const char* kPendingPlacements = "sharedVaultParentMap";

// JSON object keys are text, so the id is written in decimal: 42 placed in folder `f1` becomes
// `{"42": "f1"}`, which `placementsFromJson` turns back into the same pair.
Json placementsToJson(const std::map<std::int64_t, std::string>& placements)
{
    Json table = Json::object();
    for (const auto& [sharedVaultId, folderId] : placements)
        table[std::to_string(sharedVaultId)] = folderId;
    return table;
}

// Entries that are not a shared vault id and a folder id are left out.
std::map<std::int64_t, std::string> placementsFromJson(const Json& table)
{
    std::map<std::int64_t, std::string> placements;
    // Anything but an object, null included, counts as no placements, so a run with nothing kept
    // goes on as a first one.
    if (!table.is_object()) return placements;
    for (const auto& [key, folderId] : table.items()) {
        std::int64_t sharedVaultId = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), sharedVaultId);
        // `from_chars` stops at the first character it cannot use, so `12x` would pass as 12
        // without the check on `end`. The error check drops keys that do not start with a number
        // or do not fit in 64 bits.
        if (error == std::errc() && end == key.data() + key.size() && folderId.is_string())
            placements[sharedVaultId] = folderId.get<std::string>();
    }
    return placements;
}

// `step` is taken by value, so the coroutine owns its text.
QCoro::Task<void> logStep(const char* prefix, std::string step)
{
    auto logging = addMigrationLog(prefix + std::move(step));
    co_await std::move(logging);
}

// Steps that follow one another without a request between them.
QCoro::Task<void> logSteps(const char* prefix, std::vector<std::string> steps)
{
    for (std::string& step : steps) {
        // Each line is awaited before the next one starts, which keeps the log in the order of the
        // list.
        auto logging = logStep(prefix, std::move(step));
        co_await std::move(logging);
    }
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
    // The pair is handed out only once it is stored: a failure to store ends the attempt before
    // any shared vault is sealed for a key that would then be lost.
    auto storing = pending.set(key, made);
    co_await std::move(storing);
    co_return made;
}

// Clears the re-entry flag however the migration ends.
struct MigratingFlag {
    // Sets the flag without looking at it, so the caller must have found it clear: a second guard
    // on a running migration would clear the flag when it ended and let a third run in.
    explicit MigratingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~MigratingFlag() { flag_ = false; }
    // The destructor of a copy would clear the flag while the original still stands for a running
    // migration.
    MigratingFlag(const MigratingFlag&) = delete;
    MigratingFlag& operator=(const MigratingFlag&) = delete;
    // The vault's own member, so the vault must outlive the coroutine that holds the guard.
    bool& flag_;
};

} // namespace

QCoro::Task<void> ProVaultV5::migrateDataOnlyFromV5ToV6ForV6Device(std::string password,
                                                                   DeviceAndPasswordChallengeV5 challenge)
{
    if (isMigrating_) co_return;
    // There is no suspension between the test above and this line, so two calls made on one thread
    // cannot both get past the test.
    const MigratingFlag flag(isMigrating_);
    auto starting =
        addMigrationLog(std::string(kDataOnly) + "[START] ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device");
    co_await std::move(starting);
    // A `catch` block may not contain `co_await`, so the exception is carried out of the handler
    // in this pointer, and the end line can still be logged before the caller gets it.
    std::exception_ptr failure;
    try {
        auto migrating = migrateDataOnly(std::move(password), std::move(challenge));
        co_await std::move(migrating);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reported before the end line is written: if that logging threw, the rethrow below would not
    // be reached, but the original failure would already have been reported.
    if (failure) reportWithoutWaiting(failure);
    auto ending =
        addMigrationLog(std::string(kDataOnly) + "[END] ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device");
    co_await std::move(ending);
    if (failure) std::rethrow_exception(failure);
}

// Answers the server's challenge with the stored signing key and the password, opens the previous
// document, stores a new backup pair and leaves the rest to `migrateVaultData`. It runs under the
// caller's flag and leaves reporting to the caller.
QCoro::Task<void> ProVaultV5::migrateDataOnly(std::string password, DeviceAndPasswordChallengeV5 challenge)
{
    if (!services_.persistence) throw std::logic_error("the data-only migration needs the key pair files");
    LocalPersistence& persistence = *services_.persistence;
    // This path expects a vault made by `fromDTOV6`, where the id is the current vault index,
    // because the number is used directly as the key of the stored key pairs.
    const int index = static_cast<int>(description_.id);
    auto hashing = LockWrenCryptographyV1::computePasswordChallengeResponse(
        password, challenge.passwordChallenge, challenge.passwordDerivationSalt);
    std::string passwordResponse = co_await std::move(hashing);
    // The response is wiped when this method ends, also when a later step throws.
    WipedAtScopeEnd wipeResponse(passwordResponse);
    auto hashed = logStep(kDataOnly, "Password Challenge Response Computed Successfully");
    co_await std::move(hashed);
    auto reading = persistence.authenticationKeyPairs.get(index);
    const std::optional<Base64KeyPair> signingKeys = co_await std::move(reading);
    // Without the pair the challenge cannot be answered, so the run ends before this method
    // creates its client.
    if (!signingKeys) throw UnhandledException(kSigningKeyMissing);
    // This is the current version's signing key; `deviceKey_`, the previous version's, plays no
    // part in this path.
    const std::string deviceResponse =
        LockWrenCryptographyV2::signWithPrivateKey(challenge.deviceChallenge, signingKeys->privateKey());
    std::vector<std::string> signedSteps{"Authentication Key Pair Fetched Successfully",
                                         "Device Challenge Response Computed Successfully"};
    auto signing = logSteps(kDataOnly, std::move(signedSteps));
    co_await std::move(signing);

    // Replaces whatever client the vault held. `migrateVaultData` gets its client through `api()`,
    // so this one must be in place and authenticated before the conversion starts.
    api_ = std::make_unique<ProVaultApiV5>(description_.serverUrl, description_.email, description_.deviceId);
    auto authenticating = api_->authenticate(passwordResponse, deviceResponse);
    co_await std::move(authenticating);
    auto authenticated = logStep(kDataOnly, "Authentication Successful");
    co_await std::move(authenticated);

    auto fetching = api_->getVaultData();
    ProDataResponseV5 data = co_await std::move(fetching);
    auto fetched = logStep(kDataOnly, "Vault Data Fetched Successfully");
    co_await std::move(fetched);
    // Opened before the new backup pair is made, so a password that does not fit ends the run with
    // the stored backup pair untouched.
    auto opening = openV5DocumentOrLog(data.encryptedData, password, kDataOnly, "Vault Data Bad Password");
    std::optional<Json> document = co_await std::move(opening);
    auto decrypted = logStep(kDataOnly, "Vault Data Decrypted Successfully");
    co_await std::move(decrypted);

    // Stored before anything reaches the server: the backup made below is only of use with it.
    Base64KeyPair backupKeys = LockWrenCryptographyV2::generateEncryptionKeyPair();
    auto storing = persistence.passwordBackupKeyPairs.set(index, backupKeys);
    co_await std::move(storing);
    auto stored = logStep(kDataOnly, "Password Backup Key Pair Generated Successfully");
    co_await std::move(stored);

    ProDeviceKeyPairPersistor pendingSharing(persistence.files, persistence.protector,
                                             &dataOnlySharingKeyPairFileName);
    // Holds a pointer to the local persistor above, which stays valid because the conversion is
    // awaited within this scope.
    const PendingSharingKeys pending{&pendingSharing, index};
    auto converting = migrateVaultData(std::move(password), std::move(*document), std::move(data.sharedItems),
                                       std::move(data.lastUpdateDate), std::move(backupKeys), pending);
    co_await std::move(converting);
}

QCoro::Task<Json> ProVaultV5::openV5Document(std::string encryptedData, std::string password)
{
    auto opening =
        LockWrenCryptographyV1::decryptStringWithPasswordOrThrow(std::move(encryptedData), password);
    DecryptionResult decrypted = co_await std::move(opening);
    // A failed authentication and a missing value raise the same exception, so a document that was
    // damaged, and therefore fails its check, also shows up as a wrong password.
    if (!decrypted.authenticationSuccess() || !decrypted.value()) throw WrongMasterPasswordException();
    std::string plain = *decrypted.value();
    // Wipes this copy of the plain text on each way out, a parse failure included.
    WipedAtScopeEnd wipePlain(plain);
    Json document = parseJson(plain);
    // The password did open the text here, so valid JSON of another shape, such as `[]`, is a read
    // error and not a wrong password.
    if (!document.is_object()) throw JsonReadError("the previous-version document is not an object");
    co_return document;
}

// Only a wrong password is logged and raised again; other failures, such as unreadable JSON, pass
// through untouched. `prefix` is used after a suspension, so it must point to text that outlives
// the call, as the constants above do.
QCoro::Task<Json> ProVaultV5::openV5DocumentOrLog(std::string encryptedData, std::string password,
                                                  const char* prefix, std::string badPassword)
{
    // Stays empty only when the password was wrong. The refusal is logged after the handler, since
    // a `catch` block cannot await, and the exception is then raised afresh.
    std::optional<Json> document;
    try {
        auto opening = openV5Document(std::move(encryptedData), std::move(password));
        document = co_await std::move(opening);
    } catch (const WrongMasterPasswordException&) {
    }
    if (!document) {
        auto refused = logStep(prefix, std::move(badPassword));
        co_await std::move(refused);
        throw WrongMasterPasswordException();
    }
    co_return std::move(*document);
}

// Unlike the data-only entry, this one neither reports a failure nor logs an end line: the
// exception goes straight to the caller, and the guard clears the flag on the way. False therefore
// means that another run was active, not that this one failed.
QCoro::Task<bool> ProVaultV5::migrateDeviceAndDataFromV5ToV6(std::string password,
                                                             AuthenticationChallenges challenges)
{
    if (isMigrating_) co_return false;
    const MigratingFlag flag(isMigrating_);
    auto starting = logStep(kFull, "[START] ProVaultV5.migrateDeviceAndDataFromV5ToV6");
    co_await std::move(starting);
    auto migrating = migrateDeviceAndData(std::move(password), std::move(challenges));
    co_await std::move(migrating);
    co_return true;
}

QCoro::Task<void> ProVaultV5::migrateDeviceAndData(std::string password, AuthenticationChallenges challenges)
{
    // `addProVaultFromV5` is needed only after the server's data has been dealt with, so its
    // absence is caught here, before anything is sent.
    if (!services_.persistence || !services_.addProVaultFromV5)
        throw std::logic_error("the device migration needs the key pair files and the vault list");
    LocalPersistence& persistence = *services_.persistence;
    ProVaultApiV5& client = api();
    // One pair serves both branches and the listing below. The server's password backup is sealed
    // for its public key, so the vault must be listed with this same pair for the device to open
    // that backup.
    Base64KeyPair backupKeys = LockWrenCryptographyV2::generateEncryptionKeyPair();
    // The kind of challenge tells which format the server holds. This kind means that the data is
    // already current and lacks only this device's backup key; otherwise the previous document is
    // fetched and converted.
    if (std::holds_alternative<DeviceAndPasswordChallenge>(challenges)) {
        auto updating = addBackupToCurrentData(password, backupKeys);
        co_await std::move(updating);
    } else {
        auto noting = logStep(kFull, "Data needs to be migrated");
        co_await std::move(noting);
        auto fetching = client.getVaultData();
        ProDataResponseV5 data = co_await std::move(fetching);
        auto fetched = logStep(kFull, "V5 Vault Data Fetched Successfully");
        co_await std::move(fetched);
        auto opening = openV5DocumentOrLog(data.encryptedData, password, kFull, "V5 Vault Data Bad Password");
        std::optional<Json> document = co_await std::move(opening);
        std::vector<std::string> opened{"V5 Vault Data Decrypted Successfully",
                                        "V5 Vault Data JSON Decoded Successfully",
                                        "V5 Vault Backup Key Pair Generated Successfully"};
        auto logging = logSteps(kFull, std::move(opened));
        co_await std::move(logging);
        ProDeviceKeyPairPersistor pendingSharing(persistence.files, persistence.protector,
                                                 &deviceMigrationSharingKeyPairFileName);
        // Keyed by the previous-version id, because the vault learns its current index only from
        // `addProVaultFromV5` further down.
        const PendingSharingKeys pending{&pendingSharing, static_cast<int>(description_.id)};
        // `password` and `backupKeys` are copied, not moved, since the listing and the biometric
        // setup still need them.
        auto converting = migrateVaultData(password, std::move(*document), std::move(data.sharedItems),
                                           std::move(data.lastUpdateDate), backupKeys, pending);
        co_await std::move(converting);
        auto migrated = logStep(kFull, "V5 Vault Data Migrated Successfully");
        co_await std::move(migrated);
    }

    // Both key pairs are stored with the listed vault before the server learns the new device key:
    // a failure between the two leaves the previous key valid at the server and the new one here,
    // never a registered key that this device no longer holds.
    const Base64KeyPair signingKeys = LockWrenCryptographyV2::generateSigningKeyPair();
    auto generated = logStep(kFull, "Authentication Key Pair Generated Successfully");
    co_await std::move(generated);
    auto adding = services_.addProVaultFromV5(description_, signingKeys, backupKeys);
    const std::int64_t index = co_await std::move(adding);
    auto added = logStep(kFull, "Added New Vault In List");
    co_await std::move(added);
    // A vault an earlier attempt listed keeps the signing pair stored with it.
    auto reading = persistence.authenticationKeyPairs.get(static_cast<int>(index));
    const std::optional<Base64KeyPair> stored = co_await std::move(reading);
    if (!stored) throw UnhandledException(kSigningKeyMissing);
    // Registers the stored pair rather than `signingKeys`. The two differ when an earlier attempt
    // already listed the vault, and the server must learn the key this device will sign with.
    auto registering = client.migrateDeviceAuthenticationKey(stored->publicKey());
    co_await std::move(registering);
    auto registered = logStep(kFull, "Authentication Key Migrated Successfully");
    co_await std::move(registered);

    // The entry is marked only once the server has accepted the new key, so a failure before this
    // point leaves it unmarked.
    if (services_.vaultListV5) {
        auto marking = services_.vaultListV5->markVaultAsMigrated(description_.id);
        co_await std::move(marking);
    }
    auto marked = logStep(kFull, "Vault marked as migrated");
    co_await std::move(marked);
    // Needs the new index, under which the password is set up. A failure here reaches the caller
    // with the vault already listed, its key registered and the previous entry dealt with.
    if (biometryEnabledInV5_) {
        auto enabling = persistence.biometry.setupBiometry(static_cast<int>(index), password);
        co_await std::move(enabling);
    }
}

// Fetches the current document, puts this device's backup key in its list, sends the password
// sealed for that key, then encrypts the document again and uploads it. The signing key is left to
// `migrateDeviceAndData`.
QCoro::Task<void> ProVaultV5::addBackupToCurrentData(std::string password, Base64KeyPair backupKeys)
{
    ProVaultApiV5& client = api();
    auto noting = logStep(kFull, "Data is already migrated");
    co_await std::move(noting);
    auto fetching = client.getVaultDataV6();
    const ProDataResponse current = co_await std::move(fetching);
    auto fetched = logStep(kFull, "Fetched V6 Vault Data Successfully");
    co_await std::move(fetched);
    auto opening = LockWrenCryptographyV2::decryptWithPassword(current.encryptedData, password);
    const DecryptionResult opened = co_await std::move(opening);
    if (!opened.value()) {
        auto refused = logStep(kFull, "V6 Vault Data Bad Password");
        co_await std::move(refused);
        throw WrongMasterPasswordException();
    }
    std::string plain = *opened.value();
    // Covers the exits by exception as well as the normal one.
    WipedAtScopeEnd wipePlain(plain);
    Json document = parseJson(plain);
    if (!document.is_object()) throw JsonReadError("the current document is not an object");
    std::vector<std::string> read{"Decrypted V6 Vault Data Successfully",
                                  "V6 Vault Data JSON Decoded Successfully",
                                  "V6 Vault Backup Key Pair Generated Successfully"};
    auto logging = logSteps(kFull, std::move(read));
    co_await std::move(logging);
    // The list is rebuilt without this device's old entry, so a repeated run replaces the key
    // instead of adding a second one: entries for devices A and B, migrated on B, become A and the
    // new B. Other devices' entries are copied as they stand, which keeps fields that
    // `DevicePasswordBackupPublicKey` does not read.
    Json backupList = Json::array();
    // A missing list, or one that is not an array, counts as empty.
    if (const Json* listed = jsonFind(document, "devicePasswordBackupPublicKeyList");
        listed && listed->is_array())
        for (const Json& entry : *listed)
            if (DevicePasswordBackupPublicKey::fromJson(entry).deviceId != description_.deviceId)
                backupList.push_back(entry);
    backupList.push_back(
        DevicePasswordBackupPublicKey{description_.deviceId, backupKeys.publicKey()}.toJson());
    auto listedStep = logStep(kFull, "V6 Vault Backup Key Pair added");
    co_await std::move(listedStep);
    // Sealed with the public half, so only the private half, which this device goes on to store,
    // can open it.
    std::vector<ProPasswordBackup> backups{
        {LockWrenCryptographyV2::encryptWithPublicKey(password, backupKeys.publicKey()),
         description_.deviceId}};
    auto sealed = logStep(kFull, "V6 Vault Password Encrypted Successfully");
    co_await std::move(sealed);
    // Sent before the document is uploaded, so the document never names this new key unless the
    // server has accepted a password backup for it.
    auto backingUp = client.backupPassword(std::move(backups));
    co_await std::move(backingUp);
    auto sent = logStep(kFull, "V6 Vault Backup Password Sent Successfully");
    co_await std::move(sent);
    document["devicePasswordBackupPublicKeyList"] = std::move(backupList);
    std::string text = document.dump();
    // `dump` has made its own copy, so the tree's texts can go at once. `document` must not be
    // read after this.
    wipeJsonText(document);
    auto encrypting = LockWrenCryptographyV2::encryptWithPassword(std::move(text), password, true);
    std::string encrypted = co_await std::move(encrypting);
    auto reencrypted = logStep(kFull, "V6 Vault Data Reencrypted Successfully");
    co_await std::move(reencrypted);
    // The date is the one that came with the fetched document, not the present time, so the upload
    // names the state it was built from.
    auto uploading = client.updateVaultDataV6(current.lastUpdatedAt, std::move(encrypted));
    co_await std::move(uploading);
    auto updated = logStep(kFull, "V6 Vault Data Updated Successfully");
    co_await std::move(updated);
}

// Shared by both migrations. The steps run from local to final: choose the sharing pair, convert
// the items, create the shared vaults, back the password up, register the sharing key, upload, and
// only then drop the pending file. The client must already hold a session that the server accepts
// for these requests.
QCoro::Task<void> ProVaultV5::migrateVaultData(std::string password, Json document,
                                               std::vector<EncryptedProSharedItemV5> sharedItems,
                                               std::string lastUpdateDate, Base64KeyPair backupKeys,
                                               PendingSharingKeys pending)
{
    ProVaultApiV5& client = api();
    auto starting = logStep(kConversion, "starting");
    co_await std::move(starting);
    const PersoDataV5Json data = PersoDataV5Json::fromMap(document);
    auto read = logStep(kConversion, "ProDataV5Json.fromMap succeeded");
    co_await std::move(read);
    // Comes before the shared items are touched, because the shared vaults made below are sealed
    // for this pair.
    auto choosing = attemptSharingKeys(*pending.persistor, pending.key);
    const Base64KeyPair sharingKeys = co_await std::move(choosing);
    // What an earlier failed run noted about its shared vaults. It is read now and merged into the
    // document once this run's own shared vaults exist.
    auto readingPlacements = pending.persistor->getBeside(pending.key, kPendingPlacements);
    const Json keptPlacements = co_await std::move(readingPlacements);
    // The new document starts with the sharing pair inside it, private half included, which is
    // what later allows the pending copy to be removed.
    RawProVaultContent content =
        RawProVaultContent::empty(description_.deviceId, backupKeys.publicKey(), sharingKeys);
    auto created = logStep(kConversion, "new RawProVaultContent OK");
    co_await std::move(created);
    // Fills `content` and also returns what the later steps need: the folder ids and password
    // occurrences for the shared items, and the partner accounts that could not be carried over.
    ProItemsConversionV5 conversion = applyV5ProItems(data, content, DateTime::nowLocal());
    std::vector<std::string> applied{"applyFolder events OK", "apply code events OK"};
    auto applying = logSteps(kConversionSteps, std::move(applied));
    co_await std::move(applying);
    // A dropped partner account is only logged; it does not stop the migration.
    for (const std::string& dropped : conversion.droppedPartnerAccounts) {
        auto logging = logStep(kConversion, "migrateConnectorAccountData error: " + dropped);
        co_await std::move(logging);
    }
    auto accounts = logStep(kConversionSteps, "apply account events OK");
    co_await std::move(accounts);

    // Taken from the raw previous document and possibly absent. This is the old key, which opens
    // the old shared items, as opposed to `sharingKeys`, for which the new shared vaults are
    // sealed.
    const std::optional<std::string> oldSharingKey = v5SharingPrivateKeyOf(document);
    auto decrypting = decryptSharedItemsV5(std::move(sharedItems), oldSharingKey, true);
    std::vector<DecryptedSharedItemV5> items = co_await std::move(decrypting);
    // Carries state both ways. It goes in with the placements kept by an earlier run, and its
    // placements and password occurrences are read again after the transformation, for the folder
    // moves and the statistics.
    SharedItemsMigrationV5 shared{.userEmail = client.userEmail(),
                                  .v5SharingPrivateKey = oldSharingKey,
                                  .newSharingPublicKey = sharingKeys.publicKey(),
                                  .folderIds = conversion.folderIds,
                                  .itemCategories = sharedItemCategoriesV5(document),
                                  .passwordOccurrences = std::move(conversion.passwordOccurrences),
                                  .placements = placementsFromJson(keptPlacements),
                                  .keepPlacements = [persistor = pending.persistor, key = pending.key](
                                                        std::map<std::int64_t, std::string> placements) {
                                      // `persistor` is a copied pointer to the caller's local
                                      // object, which lives until this conversion has been
                                      // awaited.
                                      return persistor->setBeside(key, kPendingPlacements,
                                                                  placementsToJson(placements));
                                  }};
    // `client` and `shared` are passed by address, so the task must be finished before this method
    // goes on; awaiting it at once ensures that.
    auto transforming = transformNonMigratedSharedItemsToSharedVaults(std::move(items), &client, &shared);
    co_await std::move(transforming);
    // Runs over the kept placements as well as the new ones. If an earlier run placed shared vault
    // 41 in folder `a` and this one places 42 in `b`, both moves are applied; with the new ones
    // alone, 41 would lose its folder.
    for (const auto& [sharedVaultId, folderId] : shared.placements)
        content.applyEvent(
            SharedVaultMoveToFolder({.sharedVaultId = std::to_string(sharedVaultId), .elId = folderId}));

    std::vector<ProPasswordBackup> backups{
        {LockWrenCryptographyV2::encryptWithPublicKey(password, backupKeys.publicKey()),
         description_.deviceId}};
    auto backingUp = client.backupPassword(std::move(backups));
    co_await std::move(backingUp);
    auto backedUp = logStep(kConversionSteps, "password backed up");
    co_await std::move(backedUp);
    // `content` was created with this device's id and backup key, so its own entry is filtered out
    // before it is added below, which leaves exactly one for this device.
    std::vector<DevicePasswordBackupPublicKey> backupList;
    for (const auto& entry : content.devicePasswordBackupPublicKeyList())
        if (entry.deviceId != description_.deviceId) backupList.push_back(entry);
    backupList.push_back({description_.deviceId, backupKeys.publicKey()});
    content.setDevicePasswordBackupPublicKeyList(std::move(backupList));
    auto finishing = logStep(kConversionSteps, "ready to finish migrations");
    co_await std::move(finishing);

    // Only the public half is sent. If the upload below then fails, the private half is still in
    // the pending file, and the next run picks up and registers the same pair.
    auto registering = client.migrateSharingKey(sharingKeys.publicKey());
    co_await std::move(registering);
    auto encrypting = LockWrenCryptographyV2::encryptWithPassword(content.toJsonText(), password, true);
    std::string encrypted = co_await std::move(encrypting);
    auto sealed = logStep(kConversionSteps, "data encrypted");
    co_await std::move(sealed);
    // The occurrences must come from `shared`: the ones in `conversion` were moved out above and
    // no longer hold anything to rely on.
    VaultStats stats = computeVaultStats(content.internetAccountList(),
                                         static_cast<std::int64_t>(content.secureCodeList().size()),
                                         shared.passwordOccurrences);
    auto counted = logStep(kConversionSteps, "stats computed");
    co_await std::move(counted);
    // `lastUpdateDate` is the date fetched with the previous document, passed through the
    // conversion unchanged.
    auto uploading =
        client.updateVaultData(std::move(encrypted), std::move(lastUpdateDate), std::move(stats));
    co_await std::move(uploading);
    auto uploaded = logStep(kConversionSteps, "data updated");
    co_await std::move(uploaded);
    // The uploaded document holds the pair from now on.
    auto forgetting = pending.persistor->remove(pending.key);
    // Must stay behind the upload: removed earlier, a failed upload would lose the kept placements
    // together with the private key.
    co_await std::move(forgetting);
    // Every migrated shared item was marked as soon as its shared vault was complete.
    auto marked = logStep(kConversionSteps, "all shared items marked as migrated");
    co_await std::move(marked);
}

} // namespace lockwren
