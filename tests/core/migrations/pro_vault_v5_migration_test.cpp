#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_v5_list_operations.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/base64.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server_v5.h"
#include "tests/support/file_modes.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lockwren::testing {
namespace pro_vault_v5_migration_tests {

using protest::outcomeOf;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

const std::string kAnn = "ann@corp.test";
const std::string kPassword = "ann's password";
const std::string kDevice = "device-3";
constexpr int kIndex = 3;
constexpr std::int64_t kAnnRecipient = 7;
constexpr std::int64_t kBobRecipient = 8;
constexpr std::int64_t kCarolRecipient = 9;

// `before`, the requests that move the shared items and the data, then `after`.
Strings withDataRequests(Strings before, const Strings& after)
{
    const Strings data{"api2/create-shared-vault",           "api2/update-shared-vault-data",
                       "get-contacts-public-keys",           "api2/add-recipient-to-shared-vault",
                       "api2/add-recipient-to-shared-vault", "mark-all-migrated-shared-items",
                       "api2/create-shared-vault",           "api2/update-shared-vault-data",
                       "get-contacts-for-shared-folder",     "api2/add-recipient-to-shared-vault",
                       "mark-all-migrated-shared-items",     "get-shared-vault-keys-to-migrate",
                       "migrate-shared-vault-keys",          "backup-password",
                       "migrate-sharing-public-key",         "api2/update-vault-data"};
    before.insert(before.end(), data.begin(), data.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

// The first of `expected` missing from `lines` when read in order ("" when none is): other lines
// may come between them.
std::string firstMissingInOrder(const Strings& lines, const Strings& expected)
{
    auto line = lines.begin();
    for (const std::string& wanted : expected) {
        line = std::find(line, lines.end(), wanted);
        if (line == lines.end()) return wanted;
        ++line;
    }
    return "";
}

// Expected log lines, added step by step, each under its prefix.
struct LogLines {
    Strings lines;
    LogLines& add(const std::string& prefix, std::initializer_list<const char*> steps)
    {
        for (const char* step : steps)
            lines.push_back(prefix + step);
        return *this;
    }
};

constexpr const char* kDataOnlyLog = "ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device - ";
constexpr const char* kFullLog = "ProVaultV5.migrateDeviceAndDataFromV5ToV6 - ";

// What the data conversion logs for Ann's data: her shared item 41 alone, the folder "Team" of
// two items, no key left to re-encrypt.
LogLines& addConversionLines(LogLines& log)
{
    const std::string steps = "ProVaultV5.migrateDeviceAndDataFromV5ToV6/";
    log.add("ProVaultV5._migrateVaultDataFromV5ToV6/",
            {"starting", "ProDataV5Json.fromMap succeeded", "new RawProVaultContent OK"})
        .add(steps, {"applyFolder events OK", "apply code events OK", "apply account events OK"})
        .add("", {"[START] decryptAllSharedItems", "decryptSharedItemsV5/nb of sharedItems to migrate = 3"});
    for (int item = 0; item < 3; ++item)
        log.add("decryptAllSharedItems/", {"decryptSharedItem ok", "base64Decoding ok"});
    return log.add("", {"[END] decryptAllSharedItems"})
        .add("transformNonMigratedSharedItemsToSharedVaults/",
             {"grouped shared items OK", "will start migration for 1 sharedItems", "shared vault ready",
              "shared vault encrypted", "stats computed", "sahred vault updated to server",
              "receiving 3 contacts", "key shared with all contacts", "starting migration for 1 vaults",
              "shared vault ready", "shared vault stats ready", "shared vault updated to server",
              "will share key with 2 contacts", "finished migrationg for shared vault", "0 keys to migrate",
              "keys reencrypted", "keys migrated"})
        .add(steps, {"password backed up", "ready to finish migrations", "data encrypted", "stats computed",
                     "data updated", "all shared items marked as migrated"});
}

// Ann's enrolled device migrates her data: one folder, one code, two accounts, a shared account
// that she keeps in her folder (item 41, shared with Bob, who has a current key, and Carol, who has
// only a previous-version key), a shared folder "Team" of two items (51, 52) that Bob manages with
// her, and an item she does not manage (61).
class ProVaultV5MigrationTest : public ProV5TestBase {
protected:
    void SetUp() override
    {
        ProV5TestBase::SetUp();
        ASSERT_TRUE(dir_.isValid());
        bobKey_ = LockWrenCryptographyV2::generateEncryptionKeyPair();
        persistence_ =
            std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())),
                                               makeInMemorySecretProtector(), nullptr);
        server_.addUser(kAnn, kPassword, kDevice, deviceKey.publicKey, kAnnRecipient);
        if (enrolledInCurrentVersion()) {
            const Base64KeyPair signing = LockWrenCryptographyV2::generateSigningKeyPair();
            runTask(persistence_->authenticationKeyPairs.set(kIndex, signing));
            server_.setDeviceSigningKey(kAnn, signing.publicKey());
        }
        v5Document_ = {
            {"categories", Json::array({{{"id", "10"}, {"value", "Work"}}})},
            {"singleCodes",
             Json::array({{{"id", "1"}, {"value", {{"displayedName", "Alarm"}, {"code", "1234"}}}}})},
            {"accounts",
             Json::array({{{"id", "1"}, {"value", {{"displayedName", "Mail"}, {"password", "pw"}}}},
                          {{"id", "2"}, {"value", {{"categoryId", "10"}, {"password", "pw"}}}}})},
            {"sharingKeyPair", {{"publicKey", deviceKey.publicKey}, {"privateKey", deviceKey.privateKey}}},
            {"proSharedItemsPrivateData",
             Json::array({{{"id", "p"}, {"value", {{"remoteId", 41}, {"categoryId", "10"}}}}})}};
        server_.setV5Data(kAnn, v1::encryptToStringWithPassword(v5Document_.dump(), kPassword), "2024-05-01");
        addItem(41, "Intranet", std::nullopt, true);
        addItem(51, "Wiki", 9, true);
        addItem(52, "Door", 9, true, true);
        addItem(61, "Not mine", std::nullopt, false);
        const Json bob = {
            {"id", kBobRecipient}, {"sharing_public_key", bobKey_->publicKey()}, {"email", "bob@corp.test"}};
        Json item41 = Json::array(
            {{{"id", kAnnRecipient}, {"is_manager", true}, {"sharing_public_key", "x"}, {"email", kAnn}},
             bob,
             {{"id", kCarolRecipient},
              {"isManager", false},
              {"sharing_public_key", deviceKey.publicKey},
              {"email", "carol@corp.test"}}});
        item41[1]["is_manager"] = false;
        server_.setItemContacts(41, item41);
        Json folder = Json::array({{{"id", kAnnRecipient},
                                    {"is_folder_manager", true},
                                    {"sharing_public_key", "x"},
                                    {"email", kAnn}},
                                   bob});
        folder[1]["is_folder_manager"] = true;
        server_.setFolderContacts(9, folder);
    }

    // Whether this device holds a current signing key that the server knows (the data-only case).
    virtual bool enrolledInCurrentVersion() const { return true; }

    void addItem(std::int64_t id, const std::string& name, std::optional<std::int64_t> folderId, bool manager,
                 bool code = false)
    {
        const std::vector<std::uint8_t> key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
        std::vector<std::uint8_t> key512(key.begin(), key.end());
        key512.insert(key512.end(), key.begin(), key.end());
        const std::string keyText = base64Encode(key512);
        const Json content =
            code ? Json{{"code", "0000"}} : Json{{"password", "secret-" + name}, {"note", "n"}};
        Json item = {{"id", id},
                     {"type", code ? "SINGLE_CODE" : "ACCOUNT"},
                     {"name", name},
                     {"url", "https://" + name + ".corp.test"},
                     {"login", "ann"},
                     {"isManager", manager},
                     {"aesEncryptedData", v1::encryptToStringWithKey(content.dump(), keyText)},
                     {"encryptedAesKey", v1::encryptToStringWithPublicKey(keyText, deviceKey.publicKey)},
                     {"sharedFolderId", nullptr},
                     {"sharedFolderName", nullptr},
                     {"isMigrated", false}};
        if (folderId) {
            item["sharedFolderId"] = *folderId;
            item["sharedFolderName"] = "Team";
        }
        server_.addSharedItem(kAnn, item);
    }

    ProVaultV5Services services()
    {
        ProVaultV5Services services;
        services.persistence = persistence_.get();
        services.challengeCostBounds = protest::cheapChallengeBounds();
        return services;
    }

    std::unique_ptr<ProVaultV5> vault()
    {
        ProVaultPublicDescriptionV5 description;
        description.id = kIndex;
        description.deviceId = kDevice;
        description.email = kAnn;
        description.serverUrl = server_.serverUrl();
        return std::make_unique<ProVaultV5>(description, files(), services());
    }

    LockWrenFiles files() const { return LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())); }

    // A migration started as the vault list starts it: with the challenge the server gives now.
    std::string migrate()
    {
        ProVaultApiV5 client(server_.serverUrl(), kAnn, kDevice);
        const auto challenge = runTask(client.getAuthenticationChallenges());
        if (!challenge) return "no challenge";
        const auto v5 = vault();
        return outcomeOf([&] { runTask(v5->migrateDataOnlyFromV5ToV6ForV6Device(kPassword, *challenge)); });
    }

    Json currentDocument() const
    {
        const auto data = server_.currentData(kAnn);
        if (!data) return Json();
        const DecryptionResult opened =
            runTask(LockWrenCryptographyV2::decryptWithPassword(*data, kPassword));
        return opened.value() ? Json::parse(*opened.value()) : Json();
    }

    // Shared vault name -> how many vaults bear it, and the members of the last one.
    std::map<std::string, int> vaultsByName() const
    {
        std::map<std::string, int> names;
        for (const auto& [id, vault] : server_.sharedVaults())
            ++names[vault.name];
        return names;
    }

    std::map<std::int64_t, bool> completeMembers(const std::string& name) const
    {
        std::map<std::int64_t, bool> members;
        for (const auto& [id, vault] : server_.sharedVaults()) {
            if (vault.name != name || vault.members.size() < 2) continue;
            for (const auto& [recipient, member] : vault.members)
                members[recipient] = member.isManager;
        }
        return members;
    }

    // Where the uploaded document places the shared vaults.
    Json placements() const
    {
        const Json document = currentDocument();
        return document.is_object() ? document.value("sharedVaultParentMap", Json()) : Json();
    }

    // Every complete vault of Ann's item 41 (a second one when its marking failed) in her
    // category "Work", folder "1".
    Json intranetPlacedInWork() const
    {
        Json placed = Json::object();
        for (const auto& [id, vault] : server_.sharedVaults())
            if (vault.name == "Intranet" && vault.members.size() > 1) placed[std::to_string(id)] = "1";
        return placed;
    }

    // The names of the shared vaults whose owner's copy of the key opens with the sharing key pair
    // of the uploaded document, and whose content opens with that key.
    std::set<std::string> vaultsTheOwnerReads() const
    {
        std::set<std::string> names;
        const Json document = currentDocument();
        if (!document.is_object()) return names;
        const Base64KeyPair sharing = Base64KeyPair::fromJson(document.at("sharingKeyPair"));
        for (const auto& [id, vault] : server_.sharedVaults()) {
            const auto owner = vault.members.find(kAnnRecipient);
            if (owner == vault.members.end()) continue;
            try {
                const std::string keyText =
                    LockWrenCryptographyV2::decryptWithPrivateKey(owner->second.encryptedKey, sharing);
                const DecryptionResult content = LockWrenCryptographyV2::decryptWithSecretKey(
                    vault.encryptedData, safeBase64Decode(keyText));
                if (content.value()) names.insert(vault.name);
            } catch (const std::exception&) {
            }
        }
        return names;
    }

    QString pendingSharingKeyFile() const { return dir_.filePath("v6-vault3.migrationSharingKeyPair.txt"); }

    QTemporaryDir dir_;
    std::shared_ptr<LocalPersistence> persistence_;
    std::optional<Base64KeyPair> bobKey_;
    Json v5Document_;
};

TEST_F(ProVaultV5MigrationTest, SendsTheRequestsInTheMigrationsOrder)
{
    EXPECT_EQ(migrate(), "ok");
    const Strings operations = server_.operations();
    const Strings expected =
        withDataRequests({"get-authentication-challenges", "authenticate", "get-data"}, {});
    EXPECT_EQ(operations, expected);
    EXPECT_EQ(server_.migratedItems(kAnn), (std::set<std::int64_t>{41, 51, 52}));
    EXPECT_TRUE(runTask(persistence_->passwordBackupKeyPairs.get(kIndex)).has_value());
}

TEST_F(ProVaultV5MigrationTest, MakesOneSharedVaultPerItemAndPerFolderWithEveryKeyCopy)
{
    ASSERT_EQ(migrate(), "ok");
    const Json document = currentDocument();
    ASSERT_TRUE(document.is_object());
    const Base64KeyPair sharing = Base64KeyPair::fromJson(document.at("sharingKeyPair"));
    EXPECT_EQ(server_.sharingPublicKey(kAnn), sharing.publicKey());
    ASSERT_EQ(server_.sharedVaults().size(), 2U);
    const auto& item = server_.sharedVaults().begin()->second;
    const auto& folder = std::next(server_.sharedVaults().begin())->second;
    EXPECT_EQ(item.name, "Intranet");
    EXPECT_EQ(folder.name, "Team");
    // The owner's copy opens with the new sharing key; Bob's with his current key; Carol's is RSA.
    const std::string keyText =
        LockWrenCryptographyV2::decryptWithPrivateKey(item.members.at(kAnnRecipient).encryptedKey, sharing);
    EXPECT_EQ(
        LockWrenCryptographyV2::decryptWithPrivateKey(item.members.at(kBobRecipient).encryptedKey, *bobKey_),
        keyText);
    EXPECT_EQ(
        v1::decryptStringWithPrivateKey(item.members.at(kCarolRecipient).encryptedKey, deviceKey.privateKey),
        keyText);
    const DecryptionResult content =
        LockWrenCryptographyV2::decryptWithSecretKey(item.encryptedData, safeBase64Decode(keyText));
    ASSERT_TRUE(content.value());
    const Json shared = Json::parse(*content.value());
    EXPECT_EQ(shared.dump().find("secret-Intranet") != std::string::npos, true);
    // The folder keeps its manager; Ann is no recipient of her own vault.
    EXPECT_EQ(completeMembers("Team"),
              (std::map<std::int64_t, bool>{{kAnnRecipient, true}, {kBobRecipient, true}}));
    EXPECT_EQ(completeMembers("Intranet"),
              (std::map<std::int64_t, bool>{
                  {kAnnRecipient, true}, {kBobRecipient, false}, {kCarolRecipient, false}}));
    // The single item's vault is placed in the folder of its category.
    const std::string itemVaultId = std::to_string(server_.sharedVaults().begin()->first);
    EXPECT_EQ(document.at("sharedVaultParentMap"), (Json{{itemVaultId, "1"}}));
}

// The server refuses Bob on item 41 (already added by an earlier run, or gone): the migration
// completes with the others, logs the refusal without naming him, and a rerun makes nothing again.
TEST_F(ProVaultV5MigrationTest, ARefusedRecipientDoesNotStopTheMigration)
{
    server_.failNext("api2/add-recipient-to-shared-vault",
                     FakeProServerV5::refusal(403, {{"error", "forbidden"}}));
    EXPECT_EQ(migrate(), "ok");
    EXPECT_EQ(server_.migratedItems(kAnn), (std::set<std::int64_t>{41, 51, 52}));
    EXPECT_TRUE(server_.currentData(kAnn).has_value());
    EXPECT_EQ(completeMembers("Intranet"),
              (std::map<std::int64_t, bool>{{kAnnRecipient, true}, {kCarolRecipient, false}}));
    EXPECT_EQ(
        firstMissingInOrder(log_->lines,
                            {"ProVaultApiV5.addRecipientToSharedVault/answered 403, counted as added",
                             "transformNonMigratedSharedItemsToSharedVaults/key shared with all contacts"}),
        "");

    migrate();
    EXPECT_EQ(vaultsByName(), (std::map<std::string, int>{{"Intranet", 1}, {"Team", 1}}));
}

// The upload fails once every shared vault is made: the run keeps its sharing key pair (owner-only,
// its private half protected) and the rerun seals the document with the same pair, so the owner
// still opens what the first run shared; nothing is made twice and no recipient is lost.
TEST_F(ProVaultV5MigrationTest, ARerunAfterTheUploadFailedKeepsTheSharingKeyPair)
{
    const ScopedUmask umask;
    server_.failNext("api2/update-vault-data", FakeProServerV5::refusal(500, Json::object()));
    EXPECT_NE(migrate(), "ok");
    EXPECT_EQ(server_.migratedItems(kAnn), (std::set<std::int64_t>{41, 51, 52}));
    ASSERT_EQ(modeOf(pendingSharingKeyFile()), 0600);
    QFile pending(pendingSharingKeyFile());
    ASSERT_TRUE(pending.open(QIODevice::ReadOnly));
    const Json stored = Json::parse(pending.readAll().toStdString());
    const std::string registered = server_.sharingPublicKey(kAnn).value_or("");
    EXPECT_EQ(stored.at("public"), registered);

    EXPECT_EQ(migrate(), "ok");
    EXPECT_EQ(vaultsByName(), (std::map<std::string, int>{{"Intranet", 1}, {"Team", 1}}));
    EXPECT_EQ(vaultsTheOwnerReads(), (std::set<std::string>{"Intranet", "Team"}));
    EXPECT_EQ(server_.sharingPublicKey(kAnn), registered);
    EXPECT_EQ(completeMembers("Team"),
              (std::map<std::int64_t, bool>{{kAnnRecipient, true}, {kBobRecipient, true}}));
    EXPECT_EQ(completeMembers("Intranet"),
              (std::map<std::int64_t, bool>{
                  {kAnnRecipient, true}, {kBobRecipient, false}, {kCarolRecipient, false}}));
    // Once the document holding it is uploaded, the pair is kept nowhere else.
    EXPECT_EQ(modeOf(pendingSharingKeyFile()), -1);
}

// A device whose authorisation is pending or revoked stops the migration before anything is
// written: the signing pair stays, no backup pair is stored, nothing is uploaded.
TEST_F(ProVaultV5MigrationTest, ADeviceNotAuthorisedKeepsEveryLocalFile)
{
    using State = FakeProServerV5::DeviceState;
    const std::vector<std::pair<State, std::string>> cases{{State::pending, "PendingAuthorizationException"},
                                                           {State::revoked, "ProDeviceRevokedException"}};
    for (const auto& [state, outcome] : cases) {
        server_.setDeviceState(kAnn, State::authorized);
        ProVaultApiV5 client(server_.serverUrl(), kAnn, kDevice);
        const auto challenge = runTask(client.getAuthenticationChallenges());
        ASSERT_TRUE(challenge);
        server_.setDeviceState(kAnn, state);
        const auto v5 = vault();
        EXPECT_EQ(
            outcomeOf([&] { runTask(v5->migrateDataOnlyFromV5ToV6ForV6Device(kPassword, *challenge)); }),
            outcome);
        EXPECT_TRUE(runTask(persistence_->authenticationKeyPairs.get(kIndex)).has_value());
        EXPECT_FALSE(runTask(persistence_->passwordBackupKeyPairs.get(kIndex)).has_value());
        EXPECT_FALSE(server_.currentData(kAnn).has_value());
        EXPECT_TRUE(server_.sharedVaults().empty());
    }
}

// An item whose content does not open with its key is left out; the others are migrated.
TEST_F(ProVaultV5MigrationTest, AnUnreadableItemIsSkipped)
{
    Json broken = {{"id", 71},
                   {"type", "ACCOUNT"},
                   {"name", "Broken"},
                   {"isManager", true},
                   {"isMigrated", false},
                   {"aesEncryptedData", "formatK001-garbage"},
                   {"encryptedAesKey", v1::encryptToStringWithPublicKey(base64Encode(std::string(64, 'k')),
                                                                        deviceKey.publicKey)}};
    server_.addSharedItem(kAnn, broken);
    EXPECT_EQ(migrate(), "ok");
    EXPECT_EQ(server_.migratedItems(kAnn), (std::set<std::int64_t>{41, 51, 52}));
    EXPECT_EQ(vaultsByName().count("Broken"), 0U);
}

// Every step of the data-only migration leaves its line in the log, in order, and no line carries
// the password or a shared item's content.
TEST_F(ProVaultV5MigrationTest, LogsEveryStepOfTheDataOnlyMigration)
{
    const char* start = "[START] ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device";
    const char* end = "[END] ProVaultV5.migrateDataOnlyFromV5ToV6ForV6Device";
    LogLines refused;
    refused.add(kDataOnlyLog, {start, "Authentication Successful", "Vault Data Fetched Successfully",
                               "Vault Data Bad Password", end});
    LogLines migrated;
    migrated.add(kDataOnlyLog,
                 {start, "Password Challenge Response Computed Successfully",
                  "Authentication Key Pair Fetched Successfully",
                  "Device Challenge Response Computed Successfully", "Authentication Successful",
                  "Vault Data Fetched Successfully", "Vault Data Decrypted Successfully",
                  "Password Backup Key Pair Generated Successfully"});
    addConversionLines(migrated).add(kDataOnlyLog, {end});
    struct Case {
        std::string name, dataPassword, outcome;
        Strings lines;
    };
    // The refused run goes first: the migrated one leaves no previous-version data to migrate.
    const Case cases[] = {
        {"document under another password", "not ann's", "WrongMasterPasswordException", refused.lines},
        {"migrated", kPassword, "ok", migrated.lines}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setV5Data(kAnn, v1::encryptToStringWithPassword(v5Document_.dump(), c.dataPassword),
                          "2024-05-01");
        log_->lines.clear();
        EXPECT_EQ(migrate(), c.outcome);
        EXPECT_EQ(firstMissingInOrder(log_->lines, c.lines), "");
        for (const std::string& line : log_->lines) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
            EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
        }
    }
}

// A failure at any step, then a second run: every item ends in one complete shared vault, with
// every recipient and in its folder, and an item completed before the failure is not made again.
class ProVaultV5MigrationRerunTest : public ProVaultV5MigrationTest,
                                     public ::testing::WithParamInterface<std::string> {};

TEST_P(ProVaultV5MigrationRerunTest, ARerunMakesNoSecondVaultOfACompletedItem)
{
    // A recipient is refused only by a 401: any other answer counts as added.
    const int status = GetParam() == "api2/add-recipient-to-shared-vault" ? 401 : 500;
    server_.failNext(GetParam(), FakeProServerV5::refusal(status, Json::object()));
    EXPECT_NE(migrate(), "ok");
    const std::set<std::int64_t> completed = server_.migratedItems(kAnn);
    EXPECT_EQ(migrate(), "ok");
    EXPECT_EQ(server_.migratedItems(kAnn), (std::set<std::int64_t>{41, 51, 52}));
    EXPECT_EQ(completeMembers("Team"),
              (std::map<std::int64_t, bool>{{kAnnRecipient, true}, {kBobRecipient, true}}));
    EXPECT_EQ(completeMembers("Intranet"),
              (std::map<std::int64_t, bool>{
                  {kAnnRecipient, true}, {kBobRecipient, false}, {kCarolRecipient, false}}));
    EXPECT_EQ(vaultsTheOwnerReads().size(), 2U);
    EXPECT_EQ(placements(), intranetPlacedInWork());
    const auto names = vaultsByName();
    // A vault whose item was marked is never made again; one left unfinished by the failure stays
    // beside the complete one made by the rerun (nothing on the server tells which item it was).
    for (const auto& [name, item] : std::map<std::string, std::int64_t>{{"Intranet", 41}, {"Team", 51}}) {
        if (completed.count(item))
            EXPECT_EQ(names.at(name), 1) << name;
        else
            EXPECT_LE(names.at(name), 2) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ProVaultV5MigrationRerunTest,
                         ::testing::Values("get-data", "api2/create-shared-vault",
                                           "api2/update-shared-vault-data", "get-contacts-public-keys",
                                           "api2/add-recipient-to-shared-vault",
                                           "mark-all-migrated-shared-items", "get-contacts-for-shared-folder",
                                           "get-shared-vault-keys-to-migrate", "migrate-shared-vault-keys",
                                           "backup-password", "migrate-sharing-public-key",
                                           "api2/update-vault-data"),
                         [](const ::testing::TestParamInfo<std::string>& step) {
                             std::string name;
                             for (char c : step.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// Ann's device of the previous version moves to the current one: the same data and shared items,
// the device holding only its previous-version RSA key, the current vault list empty.
class ProVaultV5DeviceMigrationTest : public ProVaultV5MigrationTest {
protected:
    bool enrolledInCurrentVersion() const override { return false; }

    void SetUp() override
    {
        ProVaultV5MigrationTest::SetUp();
        writeV5Users(dir_.path(),
                     nlohmann::ordered_json::array({proEntryV5(kIndex, kDevice, kAnn, server_.serverUrl())}));
        listV5_.useSources({.files = files()});
        runTask(listV5_.fetchVaultList());
        VaultListDependencies dependencies{.persistence = persistence_};
        const auto cache = makeProVaultOfflineCache(persistence_);
        dependencies.pro = {.factory = std::make_shared<ProVaultFactory>(
                                ProVaultSources{.persistence = persistence_,
                                                .offlineCache = cache,
                                                .challengeCostBounds = protest::cheapChallengeBounds()}),
                            .offlineCache = cache};
        list_.emplace(std::move(dependencies));
        runTask(list_->fetchVaultList());
    }

    void TearDown() override
    {
        list_.reset();
        ProVaultV5MigrationTest::TearDown();
    }

    // A migration as the migration screen runs it: the challenges, the typed password, then the
    // migration with the challenges of the first request.
    std::string migrateDevice()
    {
        ProVaultV5Services given = services();
        given.vaultListV5 = &listV5_;
        given.keychain.getItem = [](std::string key) -> QCoro::Task<KeychainGetResult> {
            if (key == "user3.devicePrivateKey")
                co_return KeychainGetResult{std::nullopt, true, deviceKey.privateKey};
            co_return KeychainGetResult{std::nullopt, true, std::nullopt};
        };
        given.addProVaultFromV5 = [this](ProVaultPublicDescriptionV5 description, Base64KeyPair signing,
                                         Base64KeyPair backup) {
            return addProVaultFromV5(*list_, std::move(description), std::move(signing), std::move(backup));
        };
        ProVaultPublicDescriptionV5 description = listV5Entry();
        ProVaultV5 v5(description, files(), std::move(given));
        return outcomeOf([&] {
            runTask(v5.initVaultForDeviceAndDataMigration());
            const auto challenges = runTask(v5.getProVaultChallengesV5());
            if (!challenges) throw std::runtime_error("no challenges");
            runTask(v5.tryAuthenticationWithMasterPassword(*challenges, kPassword));
            if (!runTask(v5.migrateDeviceAndDataFromV5ToV6(kPassword, *challenges)))
                throw std::runtime_error("not started");
        });
    }

    ProVaultPublicDescriptionV5 listV5Entry() const
    {
        return std::get<ProVaultPublicDescriptionV5>(listV5_.value().front());
    }

    // The listed vaults' indexes.
    std::vector<std::int64_t> listed() const
    {
        std::vector<std::int64_t> indexes;
        for (const auto& vault : list_->rawVaultList().proVaultList())
            indexes.push_back(vault.index());
        return indexes;
    }

    std::optional<std::string> storedSigningKey(std::int64_t index) const
    {
        const auto pair = runTask(persistence_->authenticationKeyPairs.get(static_cast<int>(index)));
        if (!pair) return std::nullopt;
        return std::string(pair->publicKey());
    }

    VaultListV5 listV5_;
    std::optional<VaultListOrchestrator> list_;
};

TEST_F(ProVaultV5DeviceMigrationTest, SendsTheRequestsInTheMigrationsOrderAndListsTheVault)
{
    EXPECT_EQ(migrateDevice(), "ok");
    const Strings expected =
        withDataRequests({"get-v5-or-v6-authentication-challenges", "authenticate", "get-data"},
                         {"migrate-device-authentication-key"});
    EXPECT_EQ(server_.operations(), expected);
    ASSERT_EQ(listed(), (std::vector<std::int64_t>{1}));
    const ProVaultPublicDescription& vault = list_->rawVaultList().proVaultList().front();
    EXPECT_EQ(vault.deviceId(), kDevice);
    EXPECT_EQ(vault.email(), kAnn);
    EXPECT_EQ(vault.config().bankName(), "Corp");
    EXPECT_EQ(vault.deviceMetadata().deviceName(), "PC");
    EXPECT_EQ(server_.deviceSigningKey(kAnn), storedSigningKey(1));
    const auto backup = runTask(persistence_->passwordBackupKeyPairs.get(1));
    ASSERT_TRUE(backup.has_value());
    EXPECT_EQ(
        LockWrenCryptographyV2::decryptWithPrivateKey(server_.passwordBackups(kAnn).at(kDevice), *backup),
        kPassword);
    EXPECT_TRUE(listV5Entry().hasBeenMigrated);
    EXPECT_EQ(vaultsTheOwnerReads(), (std::set<std::string>{"Intranet", "Team"}));
    EXPECT_EQ(modeOf(dir_.filePath("v6-v5vault3.migrationSharingKeyPair.txt")), -1);
}

// The device migration logs its own steps around the same data conversion.
TEST_F(ProVaultV5DeviceMigrationTest, LogsEveryStepOfTheDeviceMigration)
{
    LogLines expected;
    expected.add(kFullLog, {"[START] ProVaultV5.migrateDeviceAndDataFromV5ToV6", "Data needs to be migrated",
                            "V5 Vault Data Fetched Successfully", "V5 Vault Data Decrypted Successfully",
                            "V5 Vault Data JSON Decoded Successfully",
                            "V5 Vault Backup Key Pair Generated Successfully"});
    addConversionLines(expected).add(
        kFullLog,
        {"V5 Vault Data Migrated Successfully", "Authentication Key Pair Generated Successfully",
         "Added New Vault In List", "Authentication Key Migrated Successfully", "Vault marked as migrated"});
    ASSERT_EQ(migrateDevice(), "ok");
    EXPECT_EQ(firstMissingInOrder(log_->lines, expected.lines), "");
}

// A failure at a late step, then a rerun: the device is never locked out (the server holds either
// its previous key or the signing key stored here), and the rerun completes with one listed vault,
// the shared vaults of the first run still open to the owner.
class ProVaultV5DeviceMigrationRerunTest : public ProVaultV5DeviceMigrationTest,
                                           public ::testing::WithParamInterface<std::string> {};

TEST_P(ProVaultV5DeviceMigrationRerunTest, ARerunCompletesWithoutLockingTheDeviceOut)
{
    server_.failNext(GetParam(), FakeProServerV5::refusal(500, Json::object()));
    EXPECT_NE(migrateDevice(), "ok");
    const std::optional<std::string> registered = server_.deviceSigningKey(kAnn);
    if (registered) {
        EXPECT_EQ(registered, storedSigningKey(1));
    }
    EXPECT_FALSE(listV5Entry().hasBeenMigrated);

    EXPECT_EQ(migrateDevice(), "ok");
    ASSERT_EQ(listed(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(server_.deviceSigningKey(kAnn), storedSigningKey(1));
    EXPECT_TRUE(listV5Entry().hasBeenMigrated);
    EXPECT_EQ(vaultsByName(), (std::map<std::string, int>{{"Intranet", 1}, {"Team", 1}}));
    EXPECT_EQ(vaultsTheOwnerReads(), (std::set<std::string>{"Intranet", "Team"}));
    EXPECT_EQ(placements(), intranetPlacedInWork());
    const auto backup = runTask(persistence_->passwordBackupKeyPairs.get(1));
    ASSERT_TRUE(backup.has_value());
    EXPECT_EQ(
        LockWrenCryptographyV2::decryptWithPrivateKey(server_.passwordBackups(kAnn).at(kDevice), *backup),
        kPassword);
}

INSTANTIATE_TEST_SUITE_P(LateSteps, ProVaultV5DeviceMigrationRerunTest,
                         ::testing::Values("backup-password", "api2/update-vault-data",
                                           "migrate-device-authentication-key"),
                         [](const ::testing::TestParamInfo<std::string>& step) {
                             std::string name;
                             for (char c : step.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

} // namespace pro_vault_v5_migration_tests
} // namespace lockwren::testing
