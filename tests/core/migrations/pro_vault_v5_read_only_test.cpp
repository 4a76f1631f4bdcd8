/*
 * Tests opening a professional vault of the previous version read-only, against a fake server, and
 * recovering its forgotten password. The fixture seeds the server user, the keychain map and the
 * encrypted data. A test then takes a list from vaultList() and a vault from authenticatedVault(),
 * and passes both to unlockProVaultV5ForReadOnly, which downloads the data and puts an engine in
 * the list. The helpers read the fixture's members when called, so a test changes the id, address
 * or keychain first. The reset tests extend this fixture to cover both the read-only vault and the
 * migration object.
 */
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_v5_read_only_opening.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/base64.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server_v5.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/test_device.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sodium.h>

#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lockwren::testing {
namespace pro_vault_v5_read_only_tests {

using Json = nlohmann::ordered_json;

// The server user, the encrypted data and the description built by entry() must agree on these
// three values, otherwise authentication fails before the behaviour under test is reached.
const std::string kBen = "ben@corp.test";
const std::string kBenPassword = "ben's previous password";
const std::string kBenDevice = "device-ben";

// A shared item as the previous version's server keeps it: its content sealed with a key of its
// own, that key sealed for the user's sharing key.
Json sharedItem(std::int64_t id, const char* type, const Json& content, const std::string& sharingPublicKey,
                Json extra = Json::object())
{
    // Both encryption calls below receive the base64 text of the 64 random bytes, not the bytes
    // themselves. Whoever opens encryptedAesKey therefore gets text, which then serves as the key
    // for aesEncryptedData.
    std::vector<std::uint8_t> key(64);
    randombytes_buf(key.data(), key.size());
    const std::string keyText = base64Encode(key);
    Json item{{"id", id},
              {"type", type},
              {"aesEncryptedData", v1::encryptToStringWithKey(content.dump(), keyText)},
              {"encryptedAesKey", v1::encryptToStringWithPublicKey(keyText, sharingPublicKey)}};
    // The extra fields stay in clear beside the encrypted content and are copied last, so one
    // named like a field above would replace it. Name, address, login and folder travel this way,
    // while password, note and code are encrypted.
    for (const auto& [name, value] : extra.items())
        item[name] = value;
    return item;
}

// The previous version's secret-key and password formats computed in-process too.
class ReadOnlyCryptoPlatform : public ProV5CryptoPlatform {
public:
    // The platform interface hands over raw key bytes but the v1 function takes base64 text, so
    // the key is encoded again. This gives the same form of key text that sharedItem encrypts
    // with.
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override
    {
        co_return v1::decryptStringWithKey(encryptedMessage, base64Encode(key));
    }
    QCoro::Task<DecryptionResult> decryptStringWithPassword(std::string encryptedMessage,
                                                            std::string password) override
    {
        co_return v1::decryptStringWithPassword(encryptedMessage, password);
    }
};

// Fixture for a user whose device, sharing and backup keys are three different pairs, so that
// using the wrong one fails instead of passing by chance. The server and the device key come from
// the base class.
class ProVaultV5ReadOnlyTest : public ProV5TestBase {
protected:
    // The sharing and password-backup keys of the previous version, distinct from the device key.
    static inline RsaKeyPairV5 sharingKey;
    static inline RsaKeyPairV5 backupKey;

    static void SetUpTestSuite()
    {
        ProV5TestBase::SetUpTestSuite();
        // Google Test runs this once per suite, and the derived reset fixture is a second suite.
        // The empty-key checks let it reuse the static pairs rather than generate RSA keys again.
        if (sharingKey.publicKey.empty()) sharingKey = makeRsaKeyPairV5();
        if (backupKey.publicKey.empty()) backupKey = makeRsaKeyPairV5();
    }

    void SetUp() override
    {
        ProV5TestBase::SetUp();
        // The reports are counted: the base's reporter only keeps log lines.
        ServiceLocator::global().reset();
        // Registration has to follow the reset, which empties the locator. The same reporter
        // object stays in reporter_, so tests can read what was reported.
        ServiceLocator::global().registerSingleton<ErrorReporter>(reporter_);
        ServiceLocator::global().registerAppVersion("6.2.1");
        LockwrenCorePlatform::setInstance(std::make_shared<ReadOnlyCryptoPlatform>());
        // The server gets the public half of the device key and the keychain the private half, so
        // the vault can answer the device challenge.
        server_.addUser(kBen, kBenPassword, kBenDevice, deviceKey.publicKey, 9);
        // A found item has no error, true and a value. It is stored under the id current at this
        // moment, "user3.devicePrivateKey", so a test that changes vaultId_ must store it again.
        keychain_[itemName("devicePrivateKey")] = KeychainGetResult{std::nullopt, true, deviceKey.privateKey};
        keychain_[itemName("passwordBackupPrivateKey")] =
            KeychainGetResult{std::nullopt, true, backupKey.privateKey};
        setData(exampleData());
    }

    // Builds the keychain name from the current vaultId_: id 3 and "devicePrivateKey" give
    // "user3.devicePrivateKey".
    std::string itemName(const char* suffix) const
    {
        return "user" + std::to_string(vaultId_) + "." + suffix;
    }

    // Replaces the stored data of kBen only. The text is encrypted with the same password that
    // authenticates, so one password both logs in and opens the download; tests that use another
    // address set their own data.
    void setData(const Json& data)
    {
        server_.setV5Data(kBen, v1::encryptToStringWithPassword(data.dump(), kBenPassword), "2024-05-01");
    }

    // Categories, codes, plain and partner accounts of the user's own data.
    static Json exampleData()
    {
        // Account a3 names category "42", which does not exist, and has no address or login, to
        // show what becomes of incomplete entries. Account a2 is a partner account and ends up in
        // a different list from a1. The sharing private key sits inside the encrypted data, so
        // shared items can be opened only after the user's own data.
        return {
            {"categories", Json::array({{{"id", "c1"}, {"value", "Perso"}}})},
            {"singleCodes",
             Json::array({{{"id", "s1"},
                           {"value", {{"displayedName", "Door"}, {"code", "1234"}, {"categoryId", "c1"}}}}})},
            {"accounts",
             Json::array({{{"id", "a1"},
                           {"value",
                            {{"displayedName", "Mail"},
                             {"url", "mail.example.com"},
                             {"login", "ben"},
                             {"password", "pw1"},
                             {"categoryId", "c1"}}}},
                          {{"id", "a2"},
                           {"value",
                            {{"isPartnerAccount", true},
                             {"displayedName", "Bank"},
                             {"url", "bank.example.com"},
                             {"login", "b"},
                             {"password", "pw2"}}}},
                          {{"id", "a3"}, {"value", {{"displayedName", "Lost"}, {"categoryId", "42"}}}}})},
            {"sharingKeyPair", {{"privateKey", sharingKey.privateKey}}}};
    }

    // Shared account 12 alone, 13 and 14 (already migrated) in shared folder 7, 15 with a folder
    // id but no folder name, code 16 alone.
    void addExampleSharedItems()
    {
        // Every item is encrypted for the public half of the key whose private half is in
        // exampleData(). With another key the shared items could not be opened.
        const auto& key = sharingKey.publicKey;
        server_.addSharedItem(kBen,
                              sharedItem(12, "ACCOUNT", {{"password", "p12"}, {"note", "n12"}}, key,
                                         {{"name", "Wiki"}, {"url", "wiki.corp.test"}, {"login", "l12"}}));
        // The encrypted content is an empty object, so this account has neither password nor note,
        // and its clear fields give no login or address. The opened account must show empty values
        // rather than fail.
        server_.addSharedItem(
            kBen, sharedItem(13, "ACCOUNT", Json::object(), key,
                             {{"name", "Bare"}, {"sharedFolderId", 7}, {"sharedFolderName", "Team"}}));
        // Being marked as migrated does not hide the item: it is expected in folder -7 next to
        // item 13.
        server_.addSharedItem(kBen, sharedItem(14, "ACCOUNT", {{"password", "p14"}}, key,
                                               {{"name", "Old"},
                                                {"sharedFolderId", 7},
                                                {"sharedFolderName", "Team"},
                                                {"isMigrated", true}}));
        // Without a name no folder can be shown for id 8, so the account is expected at the root,
        // under the id "psi_15".
        server_.addSharedItem(kBen, sharedItem(15, "ACCOUNT", {{"password", "p15"}}, key,
                                               {{"name", "Half"}, {"sharedFolderId", 8}}));
        server_.addSharedItem(kBen,
                              sharedItem(16, "SINGLE_CODE", {{"code", "9999"}}, key, {{"name", "Alarm"}}));
    }

    // Reads vaultId_ and email_ at the time of the call, so a test that changes either must do so
    // before it builds the vault. No configuration is set, which is why the opened vault shows the
    // address as its name.
    ProVaultPublicDescriptionV5 entry() const
    {
        ProVaultPublicDescriptionV5 description;
        description.id = vaultId_;
        description.deviceId = kBenDevice;
        description.email = email_;
        description.serverUrl = server_.serverUrl();
        return description;
    }

    ProVaultV5Services services()
    {
        ProVaultV5Services services;
        // The lookup captures the fixture and searches the map at each call, so an item replaced
        // later is seen by a vault already built. The vault must not use these services after the
        // fixture is gone. An unknown name gives a failed result, not an exception.
        services.keychain.getItem = [this](std::string key) -> QCoro::Task<KeychainGetResult> {
            const auto found = keychain_.find(key);
            co_return found == keychain_.end() ? KeychainGetResult{"missing", false, std::nullopt}
                                               : found->second;
        };
        services.challengeCostBounds = protest::cheapChallengeBounds();
        return services;
    }

    // Returns the vault neither initialised nor authenticated: the caller runs
    // initVaultForReadOnly before anything else.
    std::shared_ptr<ProVaultV5ReadOnly> vault()
    {
        return std::make_shared<ProVaultV5ReadOnly>(
            entry(), LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())), services());
    }

    // Initialised and authenticated with the password.
    std::shared_ptr<ProVaultV5ReadOnly> authenticatedVault()
    {
        // The order is fixed: initialise, ask for the challenges, then answer them with the
        // password. The data are not downloaded here but during the unlock.
        auto readOnly = vault();
        runTask(readOnly->initVaultForReadOnly());
        const auto challenge = runTask(readOnly->getProVaultChallengesV5());
        // An unknown user gives an empty result, not an exception. Throwing here stops the test
        // with a clear message instead of dereferencing an empty optional.
        if (!challenge) throw std::runtime_error("the server does not know the user");
        runTask(readOnly->tryAuthenticationWithMasterPassword(*challenge, kBenPassword));
        return readOnly;
    }

    // A vault list over a fresh installation, whose professional vaults are real orchestrators.
    std::unique_ptr<VaultListOrchestrator> vaultList()
    {
        auto dependencies = installation_.dependencies();
        // The factory is set before the dependencies are moved into the list. It is the same
        // factory_ that a test can use to create a listed vault.
        dependencies.pro.factory = factory_;
        auto list = std::make_unique<VaultListOrchestrator>(std::move(dependencies));
        runTask(list->fetchVaultList());
        return list;
    }

    // With id 3 the read-only index is -4 and the keychain names start with "user3.".
    std::int64_t vaultId_ = 3;
    std::string email_ = kBen;
    QTemporaryDir dir_;
    std::map<std::string, KeychainGetResult> keychain_;
    std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
    // Must stay declared before factory_, whose initialiser reads installation_.persistence:
    // members are initialised in declaration order.
    VaultListInstallation installation_{"https://127.0.0.1:1"};
    std::shared_ptr<ProVaultFactory> factory_ = std::make_shared<ProVaultFactory>(
        ProVaultSources{.persistence = installation_.persistence,
                        .offlineCache = makeProVaultOfflineCache(installation_.persistence)});
};

// Turns each record into one line such as "a1 in c1: Mail", so that a single comparison checks
// ids, parents, names and order together.
std::vector<std::string> idsAndParents(const auto& records)
{
    std::vector<std::string> lines;
    for (const auto& record : records)
        lines.push_back(record.id() + " in " + record.parentID() + ": " + record.name());
    return lines;
}

TEST_F(ProVaultV5ReadOnlyTest, OpensTheVaultReadOnlyWithItsOwnAndSharedItems)
{
    // The shared items have to be on the server before the unlock, because the single "get-data"
    // request brings them along with the user's own data.
    addExampleSharedItems();
    const auto list = vaultList();
    // Taken before the opening, to prove later that the published list did not change.
    const auto listed = list->value();
    const auto readOnly = authenticatedVault();
    const int index = runTask(unlockProVaultV5ForReadOnly(*list, readOnly));

    // The index is minus the id minus one: id 3 gives -4.
    EXPECT_EQ(index, -4);
    const auto engine = list->proVault(index).orchestrator();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->v5CompatMode());
    EXPECT_TRUE(list->proVault(index).isUnlocked());
    EXPECT_EQ(engine->description().email(), kBen);
    EXPECT_EQ(engine->description().config().bankName(), kBen);
    const RawProVaultContent& document = *engine->document();
    // A shared folder takes the negated server id, so folder 7 becomes -7 and cannot share an id
    // with a category. Items 13 and 14 both name it, yet it appears once. Folder 8 is absent
    // because it has no name.
    EXPECT_EQ(idsAndParents(document.folderList()),
              (std::vector<std::string>{"c1 in 0_0: Perso", "-7 in 0_0: Team"}));
    // A shared item outside any folder gets the prefix "psi_" and the root "0_0" as parent. The
    // user's own items come before the shared ones.
    EXPECT_EQ(idsAndParents(document.secureCodeList()),
              (std::vector<std::string>{"s1 in c1: Door", "psi_16 in 0_0: Alarm"}));
    // Account a3 falls back to the root since category "42" does not exist. Items 12 and 15 are at
    // the root with the prefix, while 13 and 14 keep their plain id inside folder -7. The checks
    // by position further down rely on this order.
    EXPECT_EQ(idsAndParents(document.internetAccountList()),
              (std::vector<std::string>{"a1 in c1: Mail", "a3 in 0_0: Lost", "psi_12 in 0_0: Wiki",
                                        "psi_15 in 0_0: Half", "13 in -7: Bare", "14 in -7: Old"}));
    EXPECT_EQ(idsAndParents(document.connectorAccountList()), (std::vector<std::string>{"a2 in 0_0: Bank"}));
    const auto& accounts = document.internetAccountList();
    EXPECT_EQ(accounts[0].urls(), (std::vector<std::string>{"https://mail.example.com"}));
    EXPECT_EQ(accounts[2].urls(), (std::vector<std::string>{"https://wiki.corp.test"}));
    // The login was in clear on the server and the password and note were encrypted, so these
    // three checks show that both parts were merged into one account.
    EXPECT_EQ(accounts[2].login(), "l12");
    EXPECT_EQ(accounts[2].password(), "p12");
    EXPECT_EQ(accounts[2].note(), std::optional<std::string>("n12"));
    // A shared account without login, password or address.
    EXPECT_TRUE(accounts[4].urls().empty());
    // Position 4 is item 13, whose missing fields become empty text.
    EXPECT_EQ(accounts[4].login(), "");
    EXPECT_EQ(accounts[4].password(), "");
    EXPECT_EQ(document.secureCodeList()[1].code(), "9999");
    EXPECT_EQ(document.connectorAccountList()[0].url(), "https://bank.example.com");
    EXPECT_TRUE(document.creditCardList().empty());
    EXPECT_TRUE(document.devicePasswordBackupPublicKeyList().empty());
    EXPECT_EQ(document.sharingKeyPair().publicKey(), "");

    // The vault is never listed, and the server heard only the challenges, the authentication and the
    // download, also once the vault is locked again.
    EXPECT_EQ(list->value(), listed);
    EXPECT_TRUE(list->rawVaultList().proVaultList().empty());
    // Locking comes before the count of operations so that a request sent by the lock would show
    // up in it.
    runTask(list->lockAll());
    EXPECT_FALSE(list->proVault(index).isUnlocked());
    EXPECT_EQ(server_.operations(),
              (std::vector<std::string>{"get-authentication-challenges", "authenticate", "get-data"}));
    EXPECT_TRUE(reporter_->reports.empty());
}

TEST_F(ProVaultV5ReadOnlyTest, EveryChangeIsRefusedAndTheDocumentStays)
{
    const auto list = vaultList();
    const int index = runTask(unlockProVaultV5ForReadOnly(*list, authenticatedVault()));
    const auto engine = list->proVault(index).orchestrator();
    // The whole document as text, so that a change to any field it contains would be noticed, not
    // only to the fields edited below.
    const std::string before = engine->document()->toJsonText();
    const auto alsoRaised = GuardedFailure::alsoRaised;
    // Covers edits, a deletion, a creation and calls that would need the server. The edits throw
    // directly; those returning a task go through runTask, so the exception reaches the caller
    // once the task has run.
    const std::vector<std::pair<const char*, std::function<void(ProVaultOrchestrator&)>>> changes = {
        {"edit a login", [](ProVaultOrchestrator& v) { v.events().editInternetAccountLogin("a1", "x"); }},
        {"rename a code", [](ProVaultOrchestrator& v) { v.events().editSecureCodeName("s1", "x"); }},
        {"delete an account",
         [&](ProVaultOrchestrator& v) {
             runTask(v.events().deleteInternetAccount("a1", true, true, alsoRaised));
         }},
        {"create a folder",
         [&](ProVaultOrchestrator& v) { runTask(v.events().createFolder("New", "0_0", alsoRaised)); }},
        {"synchronise", [](ProVaultOrchestrator& v) { runTask(v.launchProVaultSynchro()); }},
        {"change the password",
         [&](ProVaultOrchestrator& v) { runTask(v.updateMasterPassword("new password", alsoRaised)); }},
        {"ask for a reset", [](ProVaultOrchestrator& v) { runTask(v.requestPasswordReset()); }},
        {"fetch the website list", [](ProVaultOrchestrator& v) { runTask(v.getUrlList()); }},
    };
    // All changes run on one engine, so a refusal must also leave it usable for the next one. The
    // trace names the change that failed.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        EXPECT_THROW(change(*engine), V5CompatModeUnimplementedException);
    }
    EXPECT_EQ(engine->document()->toJsonText(), before);
    // A refused edit must not leave an event queued, or it could be sent later.
    EXPECT_TRUE(engine->pendingEvents().empty());
    // Only the requests of the opening are there: synchronisation, password change, reset and
    // website list were refused before anything was sent.
    EXPECT_EQ(server_.operations(),
              (std::vector<std::string>{"get-authentication-challenges", "authenticate", "get-data"}));
}

TEST_F(ProVaultV5ReadOnlyTest, ReadOnlyIndexesNeverMeetTheListsIndexes)
{
    struct Case {
        std::int64_t v5Id;
        std::optional<int> index;
    };
    // Held in 64 bits so that adding one for the last case does not overflow.
    const std::int64_t intMax = std::numeric_limits<int>::max();
    // The rule is minus the id minus one. The largest int, 2147483647, gives -2147483648, which
    // just fits, while one more gives -2147483649, which does not. An id of -1 would give 0, an
    // index the list uses itself, so negative ids are refused too.
    for (const auto& [v5Id, index] : std::vector<Case>{{0, -1},
                                                       {3, -4},
                                                       {intMax, std::numeric_limits<int>::min()},
                                                       {-1, std::nullopt},
                                                       {intMax + 1, std::nullopt}}) {
        SCOPED_TRACE(v5Id);
        if (index)
            EXPECT_EQ(readOnlyProVaultIndex(v5Id), *index);
        else
            EXPECT_THROW(readOnlyProVaultIndex(v5Id), std::out_of_range);
    }

    // A listed professional vault at index 0 stays while the previous-version vault 0 is opened,
    // twice: the second opening replaces the first.
    vaultId_ = 0;
    // SetUp stored the key under "user3."; with id 0 the vault looks for "user0.devicePrivateKey"
    // and could not answer the device challenge without this copy.
    keychain_[itemName("devicePrivateKey")] = KeychainGetResult{std::nullopt, true, deviceKey.privateKey};
    const auto list = vaultList();
    const ProVaultPublicDescription listedVault(0, "device-0", "carl@corp.test", ProVaultConfig("Corp"),
                                                "https://pro.corp.test",
                                                ProVaultDeviceMetadata("PC", "Linux", "6"));
    runTask(list->addProVault(factory_->create(listedVault)));
    // Handle and published value are taken after the listed vault is added and before any opening,
    // so that later differences can come only from the openings.
    const auto listedHandle = list->proVaultOrchestrators.at(0);
    const auto published = list->value();

    // Each opening takes a newly authenticated vault. Both arrive at index -1, next to the listed
    // vault at 0.
    const int first = runTask(unlockProVaultV5ForReadOnly(*list, authenticatedVault()));
    const auto firstEngine = list->proVault(first).orchestrator();
    const int second = runTask(unlockProVaultV5ForReadOnly(*list, authenticatedVault()));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    // Same index but another engine: the second opening replaced the first instead of returning
    // it.
    EXPECT_NE(list->proVault(second).orchestrator(), firstEngine);
    EXPECT_EQ(list->proVaultOrchestrators.at(0), listedHandle);
    // The listed vault keeps its normal mode, so the restriction belongs to the engine and not to
    // the list.
    EXPECT_FALSE(list->proVault(0).orchestrator()->v5CompatMode());
    EXPECT_EQ(list->value(), published);
    EXPECT_EQ(list->rawVaultList().proVaultList(), std::vector<ProVaultPublicDescription>{listedVault});
}

TEST_F(ProVaultV5ReadOnlyTest, APartnerAccountWithoutUrlIsLeftOutAndReportedOnce)
{
    Json data = exampleData();
    // Account a4 is a partner account with a name but no address, added to the two kinds of
    // account already in the example.
    data["accounts"].push_back(
        {{"id", "a4"}, {"value", {{"isPartnerAccount", true}, {"displayedName", "NoUrl"}}}});
    setData(data);
    const auto list = vaultList();
    const int index = runTask(unlockProVaultV5ForReadOnly(*list, authenticatedVault()));

    const auto engine = list->proVault(index).orchestrator();
    EXPECT_EQ(idsAndParents(engine->document()->connectorAccountList()),
              (std::vector<std::string>{"a2 in 0_0: Bank"}));
    // The two are a1 and a3: the account left out must not reappear among the ordinary ones.
    EXPECT_EQ(engine->document()->internetAccountList().size(), 2u);
    // The report may arrive through the event loop after the unlock has returned, so the test
    // waits for it. The size is then asserted before the first entry is read.
    processEventsUntil([&] { return !reporter_->reports.empty(); });
    ASSERT_EQ(reporter_->reports.size(), 1u);
    EXPECT_EQ(reporter_->reports[0], "1 partner account(s) without URL left out of the read-only vault");
}

TEST_F(ProVaultV5ReadOnlyTest, AFailedOpeningRegistersNothing)
{
    // The failure is compared as a prefix of the outcome, so "plain: " accepts any message of an
    // exception of that kind.
    struct Case {
        const char* name;
        std::function<void(FakeProServerV5&)> arrange;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"data the password does not open",
         [](FakeProServerV5& server) {
             // Only the data are encrypted with another password; the user still authenticates
             // with the right one. The failure therefore comes from opening the download, not from
             // the login.
             server.setV5Data(kBen, v1::encryptToStringWithPassword("{}", "another password"), "d");
         },
         "WrongMasterPasswordException"},
        {"data that are not an object",
         [](FakeProServerV5& server) {
             server.setV5Data(kBen, v1::encryptToStringWithPassword("[1]", kBenPassword), "d");
         },
         "plain: "},
        {"no data",
         [](FakeProServerV5& server) {
             // Only the download is refused, so the challenges and the authentication before it
             // still succeed.
             server.failNext("get-data", FakeProServerV5::refusal(404, Json::object()));
         },
         "ProServerNotFoundException"},
    };
    {
        // Before any authentication there is no password to open the data with.
        const auto list = vaultList();
        // Initialised but never authenticated. The exception must come before any request, which
        // the empty list of operations confirms.
        const auto unauthenticated = vault();
        runTask(unauthenticated->initVaultForReadOnly());
        EXPECT_EQ(protest::outcomeOf([&] { runTask(unlockProVaultV5ForReadOnly(*list, unauthenticated)); }),
                  "plain: Bug: applyTemporaryMigrationOnData called without being authenticated");
        EXPECT_TRUE(list->proVaultOrchestrators.empty());
        EXPECT_TRUE(server_.operations().empty());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts valid data back before the case spoils them, so no case inherits the data of the
        // one before.
        setData(exampleData());
        c.arrange(server_);
        // Clearing first makes the wait below depend on a report of this case and not on an
        // earlier one.
        reporter_->reports.clear();
        const auto list = vaultList();
        const auto readOnly = authenticatedVault();
        const std::string outcome =
            protest::outcomeOf([&] { runTask(unlockProVaultV5ForReadOnly(*list, readOnly)); });
        EXPECT_EQ(outcome.substr(0, c.failure.size()), c.failure) << outcome;
        // A vault whose opening failed must not stay in the list half built.
        EXPECT_TRUE(list->proVaultOrchestrators.empty());
        processEventsUntil([&] { return !reporter_->reports.empty(); });
        EXPECT_FALSE(reporter_->reports.empty());
    }
}

TEST_F(ProVaultV5ReadOnlyTest, ChallengesFollowANewAddressAndKeepThePreviousVaultUnlessTheUserAgrees)
{
    enum class Server { knows, moved, revoked, pending, unknown };
    // An outcome of "ok" means only that no exception was raised: the unknown user also gives
    // "ok", but without a challenge. The removal mode defaults to asking here, so just one case
    // spells it out.
    struct Case {
        const char* name;
        Server server;
        bool userAgrees;
        std::string outcome;
        bool entryKept;
        int confirmations;
        RevokedVaultRemoval removal = RevokedVaultRemoval::askedHere;
    };
    const std::vector<Case> cases = {
        {"new address", Server::moved, false, "ok", true, 0},
        {"revoked, kept", Server::revoked, false, "ProDeviceRevokedException", true, 1},
        {"revoked, removed", Server::revoked, true, "ProDeviceRevokedException", false, 1},
        // The caller asks once its dialog has gone: nothing is asked or removed here.
        {"revoked, left to the caller", Server::revoked, true, "ProDeviceRevokedException", true, 0,
         RevokedVaultRemoval::leftToCaller},
        {"pending authorisation", Server::pending, true, "PendingAuthorizationException", true, 0},
        {"unknown user", Server::unknown, false, "ok", true, 0},
    };
    int user = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        email_ = "case" + std::to_string(++user) + "@corp.test";
        const std::string newEmail = "moved" + std::to_string(user) + "@corp.test";
        if (c.server != Server::unknown)
            server_.addUser(email_, kBenPassword, kBenDevice, deviceKey.publicKey, 9);
        // This text is never decrypted: the test stops at the challenges, before any password or
        // download.
        if (c.server != Server::unknown) server_.setV5Data(email_, "formatP001-data", "d");
        if (c.server == Server::moved) server_.setNewEmailAddress(email_, newEmail);
        if (c.server == Server::revoked)
            server_.setDeviceState(email_, FakeProServerV5::DeviceState::revoked);
        if (c.server == Server::pending)
            server_.setDeviceState(email_, FakeProServerV5::DeviceState::pending);
        // The previous version's user file holds the same id and address as entry(), so the vault
        // can find its own entry in the list to update or remove it.
        writeV5Users(dir_.path(),
                     Json::array({{{"id", vaultId_},
                                   {"deviceId", kBenDevice},
                                   {"type", "PRO"},
                                   {"email", email_},
                                   {"config", {{"displayName", "Corp"}}},
                                   {"serverUrl", server_.serverUrl()},
                                   {"deviceMetadata",
                                    {{"deviceName", "PC"}, {"osVersion", "Linux"}, {"appVersion", "5.2"}}},
                                   {"oidcConfig", nullptr}}}));
        VaultListV5 previousList;
        // The sources must be set before the list is fetched. Deleting a keychain item does
        // nothing here, as the test looks only at the list entry.
        previousList.useSources({.files = LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())),
                                 .deleteKeychainItem = [](std::string) -> QCoro::Task<void> { co_return; }});
        runTask(previousList.fetchVaultList());
        ASSERT_EQ(previousList.value().size(), 1u);
        int confirmations = 0;
        // The services point to previousList and the callback to confirmations, both locals
        // declared before the vault, so they outlive it.
        auto withList = services();
        withList.vaultListV5 = &previousList;
        // Counts the questions as well as answering them, because a case where nothing should be
        // asked must be told apart from one where the user declined.
        withList.confirmLocalRemoval = [&confirmations, agrees = c.userAgrees]() -> QCoro::Task<bool> {
            ++confirmations;
            co_return agrees;
        };
        // Drops earlier requests so that the positions used below count from this case's first
        // request.
        server_.clearRequests();
        ProVaultV5ReadOnly readOnly(entry(), LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())),
                                    withList);
        runTask(readOnly.initVaultForReadOnly());
        std::optional<DeviceAndPasswordChallengeV5> challenge;
        EXPECT_EQ(
            protest::outcomeOf([&] { challenge = runTask(readOnly.getProVaultChallengesV5(c.removal)); }),
            c.outcome);
        // Only the moved user gets a challenge. The unknown user gets an empty result, and in the
        // other cases an exception leaves the optional empty.
        EXPECT_EQ(challenge.has_value(), c.server == Server::moved);
        // The entry disappears in a single case: the device is revoked, the vault asks here and
        // the user agrees.
        EXPECT_EQ(previousList.value().size(), c.entryKept ? 1u : 0u);
        EXPECT_EQ(confirmations, c.confirmations);
        // The rest concerns the new address only. The first request used the old address and the
        // second, at position 1, repeats it with the new one.
        if (c.server != Server::moved) continue;
        EXPECT_EQ(server_.operations(), (std::vector<std::string>{"get-authentication-challenges",
                                                                  "get-authentication-challenges"}));
        EXPECT_EQ(server_.body(1).at("userEmail"), newEmail);
        // The new address must reach both the vault's own description and the entry of the
        // previous list, otherwise the next start would ask with the old one.
        EXPECT_EQ(readOnly.descriptionV5().email, newEmail);
        EXPECT_EQ(std::get<ProVaultPublicDescriptionV5>(previousList.value().front()).email, newEmail);
    }
}

// The forgotten-password operations of either object that holds a previous-version vault.
struct ResetSubject {
    // Either this member is set, or the two below are. Members are destroyed in reverse order, so
    // migrationReset goes before the migration object it was built on.
    std::shared_ptr<ProVaultV5ReadOnly> readOnly;
    std::unique_ptr<ProVaultV5> migration;
    std::unique_ptr<ProVaultV5ForgottenPassword> migrationReset;
    // Owns nothing: it points to the read-only vault or to migrationReset. Both live on the heap,
    // so returning the struct by value leaves the pointer valid as long as the struct is kept.
    ProVaultV5ForgottenPasswordInterface* operations = nullptr;
};

// Adds a password backup on the server, encrypted for the key whose private half the keychain
// holds as "passwordBackupPrivateKey".
class ProVaultV5ResetTest : public ProVaultV5ReadOnlyTest {
protected:
    void SetUp() override
    {
        ProVaultV5ReadOnlyTest::SetUp();
        // Runs after the base setup, which creates the user this backup belongs to.
        server_.setV5PasswordBackup(kBen,
                                    v1::encryptToStringWithPublicKey(kBenPassword, backupKey.publicKey));
    }

    // Builds either object initialised but not authenticated, since a user who forgot the password
    // cannot log in. The read-only vault offers the reset operations itself; the migration needs a
    // separate object built on top of it.
    ResetSubject subject(bool readOnly)
    {
        ResetSubject subject;
        if (readOnly) {
            subject.readOnly = vault();
            runTask(subject.readOnly->initVaultForReadOnly());
            subject.operations = subject.readOnly.get();
        } else {
            subject.migration = std::make_unique<ProVaultV5>(
                entry(), LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())), services());
            runTask(subject.migration->initVaultForDeviceAndDataMigration());
            subject.migrationReset = std::make_unique<ProVaultV5ForgottenPassword>(*subject.migration);
            subject.operations = subject.migrationReset.get();
        }
        return subject;
    }
};

TEST_F(ProVaultV5ResetTest, TwoSignedRequestsThenThePasswordInGuardedMemory)
{
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only opening" : "migration");
        // Starts the count again for each round, so that positions 0 to 3 below are the four
        // requests of this round.
        server_.clearRequests();
        const auto reset = subject(readOnly);
        EXPECT_EQ(runTask(reset.operations->requestPasswordReset()), PasswordResetRequestStatus::mailSent);
        const auto code = server_.mailedResetCode(kBen);
        ASSERT_TRUE(code);
        // The backup is decrypted on the device with the keychain's private key. The result must
        // be the original password and lie in guarded memory, not in an ordinary string.
        const SecretBytes password = runTask(reset.operations->verifyResetTokenV5(*code));
        EXPECT_TRUE(password.holds(kBenPassword));
        EXPECT_TRUE(inGuardedMemory(password.data(), password.size()));
        // Each operation answers the server's device challenge once, before any session exists.
        EXPECT_EQ(server_.operations(),
                  (std::vector<std::string>{"request-password-reset", "request-password-reset",
                                            "get-password-backup", "get-password-backup"}));
        for (std::size_t i = 0; i < 4; ++i) {
            // Requests come in pairs: positions 0 and 2 go out without an answer to the device
            // challenge, and 1 and 3 repeat them with it.
            EXPECT_EQ(server_.body(i).contains("deviceChallengeResponse"), i % 2 == 1) << i;
            EXPECT_TRUE(server_.body(i).at("deviceSession").is_null()) << i;
        }
        // Position 3 is the answered "get-password-backup", the request that has to carry the
        // user's code.
        EXPECT_EQ(server_.body(3).at("resetToken"), *code);
    }
}

TEST_F(ProVaultV5ResetTest, ARefusedCodeRaisesTheServersRefusal)
{
    // The code is a function and not a text because the expired case needs the code that was
    // mailed, which exists only after the request.
    struct Case {
        const char* name;
        bool needsApproval;
        bool request;
        std::function<std::string(FakeProServerV5&, const std::string&)> code;
        std::string outcome;
    };
    const auto typed = [](FakeProServerV5&, const std::string&) { return std::string("000000"); };
    const std::vector<Case> cases = {
        {"wrong code", false, true, typed, "PasswordResetRequestBadTokenException"},
        {"not approved yet", true, true, typed, "PasswordResetRequestNotYetAuthorizedException"},
        {"no request", false, false, typed, "PasswordResetRequestNotFoundException"},
        {"expired code", false, true,
         [](FakeProServerV5& server, const std::string& email) {
             // The mailed code is the right one, but the next answer is a successful reply whose
             // body says "expired". The refusal must thus be read from the body and not from the
             // status.
             server.failNext("get-password-backup", FakeProServerV5::ok({{"error", "expired"}}));
             return server.mailedResetCode(email).value_or("none");
         },
         "PasswordResetRequestExpiredTokenException"},
    };
    int user = 0;
    for (const bool readOnly : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(readOnly ? "read-only opening, " : "migration, ") + c.name);
            // A user of its own per case: no earlier request is left on the server.
            email_ = "user" + std::to_string(++user) + "@corp.test";
            server_.addUser(email_, kBenPassword, kBenDevice, deviceKey.publicKey, 9);
            // The setup gave a backup to kBen only, so each new user needs one. The keychain needs
            // no change, as its names depend on the vault id and not on the address.
            server_.setV5PasswordBackup(
                email_, v1::encryptToStringWithPublicKey(kBenPassword, backupKey.publicKey), c.needsApproval);
            const auto reset = subject(readOnly);
            if (c.request) {
                // A user who needs approval gets no mail yet: the request is pending until an
                // administrator agrees, and a code typed before that is refused as not yet
                // authorised.
                EXPECT_EQ(runTask(reset.operations->requestPasswordReset()),
                          c.needsApproval ? PasswordResetRequestStatus::pendingAdminCheck
                                          : PasswordResetRequestStatus::mailSent);
            }
            // Evaluated after the request, once the mailed code can exist. In the expired case
            // this call also prepares the server's next answer, so it must come before the
            // verification.
            const std::string code = c.code(server_, email_);
            EXPECT_EQ(protest::outcomeOf([&] { runTask(reset.operations->verifyResetTokenV5(code)); }),
                      c.outcome);
        }
    }
}

TEST_F(ProVaultV5ResetTest, WithoutABackupKeyNothingIsAsked)
{
    // The message is compared in full, so the French text has to match the thrown one exactly.
    // Both operations raise the same one.
    const std::string missing = "UnhandledException: La clé privée de backup n'a pas pu être récupérée.";
    struct Case {
        const char* name;
        bool readOnly;
        KeychainGetResult backup;
    };
    // A keychain that has no such item and one that finds the item but gives no value must end the
    // same way. The second form is also checked on the migration.
    for (const auto& c :
         std::vector<Case>{{"read-only, no item", true, {"missing", false, std::nullopt}},
                           {"read-only, no value", true, {std::nullopt, true, std::nullopt}},
                           {"migration, no value", false, {std::nullopt, true, std::nullopt}}}) {
        SCOPED_TRACE(c.name);
        // Replaces the key stored by SetUp before the vault is built, so no part of the vault can
        // have read the good one.
        keychain_[itemName("passwordBackupPrivateKey")] = c.backup;
        server_.clearRequests();
        const auto reset = subject(c.readOnly);
        EXPECT_EQ(protest::outcomeOf([&] { runTask(reset.operations->requestPasswordReset()); }), missing);
        EXPECT_EQ(protest::outcomeOf([&] { runTask(reset.operations->verifyResetTokenV5("123456")); }),
                  missing);
        // The key is checked before the first request: without it the backup could not be
        // decrypted, so no mail or approval is asked for in vain.
        EXPECT_TRUE(server_.operations().empty());
    }
}

} // namespace pro_vault_v5_read_only_tests
} // namespace lockwren::testing
