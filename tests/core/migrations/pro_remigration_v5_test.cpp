/*
 * Checks what happens when old data is migrated again into a vault that was migrated before: only
 * what has no twin there may be added. Two tests call the comparing functions directly, one for
 * the vault's own items and one for shared items. RemigrationTest then runs remigrate through the
 * orchestrator against a fake server: its set-up stores the vault, the shared vault and the old
 * encrypted data, and unlocks before a run. RemigrationStops reuses that set-up, spoils one thing
 * per case and compares the outcome, the queued events and the marked items.
 */
#include "core/cryptography/v1/format_v1.h"
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/migrations/from_v5_to_v6/pro_remigration_v5.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "tests/core/features/pro_vault/pro_vault_fixture.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace lockwren::provaulttest {
namespace remigration_tests {

using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;
using testing::processEventsUntil;
using testing::RsaKeyPairV5;

// Passed in place of the current time, so the additions do not depend on the clock.
const DateTime kNow = DateTime::parse("2026-01-05T09:00:00.000");

// An internet account with one address, created on the fixed edit date.
LockWrenEvent webAccount(std::string id, std::string name, std::string url, std::string password)
{
    // Login, parent and date are the same for every account built here. A case that needs a
    // different login changes the item compared with it, not this one.
    return InternetAccountCreationEvent({.elId = std::move(id),
                                         .name = std::move(name),
                                         .urls = {std::move(url)},
                                         .login = "ann",
                                         .pwd = std::move(password),
                                         .note = std::nullopt,
                                         .totp = std::nullopt,
                                         .parentID = "0_0",
                                         .date = kEditDate});
}

// The vault document of every case: a folder "Clients" with "Archive" inside it, an account, a code
// and a partner account as the migration left them.
RawProVaultContent migratedDocument()
{
    RawProVaultContent document =
        RawProVaultContent::empty("device-1", LockWrenCryptographyV2::generateEncryptionKeyPair().publicKey(),
                                  LockWrenCryptographyV2::generateEncryptionKeyPair());
    // A braced list is evaluated from left to right, so the ids are fixed: Clients 1, Archive 2,
    // Mail 3, Alarm 4, Bank 5. Archive names its parent as "1" and the expectations below use "2"
    // and "6", so inserting or moving an element here changes them all.
    const std::vector<LockWrenEvent> events{
        FolderCreationEvent({.elId = document.nextElementID(), .name = "Clients", .parentID = "0_0"}),
        FolderCreationEvent({.elId = document.nextElementID(), .name = "Archive", .parentID = "1"}),
        webAccount(document.nextElementID(), "Mail", "https://mail.corp.test", "pw"),
        SecureCodeCreationEvent({.elId = document.nextElementID(),
                                 .name = "Alarm",
                                 .code = "1234",
                                 .parentID = "0_0",
                                 .note = {}}),
        ConnectorAccountCreationEvent({.elId = document.nextElementID(),
                                       .name = "Bank",
                                       .url = "https://bank.test",
                                       .login = "ann",
                                       .pwd = "pw",
                                       .note = std::nullopt,
                                       .parentID = "0_0",
                                       .date = kEditDate,
                                       .accountData = Json::array()})};
    // Applied in the order of the list, so the folder Clients exists before Archive refers to it.
    for (const LockWrenEvent& event : events)
        document.applyEvent(event);
    return document;
}

// Wraps a value the way the old lists store their entries. It serves the codes as well as the
// accounts.
Json account(const char* id, Json value)
{
    return {{"id", id}, {"value", std::move(value)}};
}

// What a document holds beyond `before`'s counter, one line per element: "<kind> <name> in <parent>".
Strings added(const RawProVaultContent& document, std::int64_t before)
{
    Strings lines;
    // Ids are text but are compared as numbers: "10" comes after "9", although it sorts before it
    // as a string.
    const auto isNew = [&](const std::string& id) { return std::stoll(id) > before; };
    for (const auto& folder : document.folderList())
        if (isNew(folder.id())) lines.push_back("folder " + folder.name() + " in " + folder.parentID());
    for (const auto& code : document.secureCodeList())
        if (isNew(code.id())) lines.push_back("code " + code.name() + " in " + code.parentID());
    for (const auto& web : document.internetAccountList())
        if (isNew(web.id())) lines.push_back("account " + web.name() + " in " + web.parentID());
    // The address is part of this line because a case checks that it was stored with its scheme.
    for (const auto& connector : document.connectorAccountList())
        if (isNew(connector.id()))
            lines.push_back("connector " + connector.name() + " " + connector.url() + " in " +
                            connector.parentID());
    return lines;
}

TEST(RemigrationAdditions, OnlyWhatTheVaultLacksIsAddedWithThePrefix)
{
    struct Case {
        const char* name;
        Json data;
        Strings added;
        // What a second run adds again.
        std::size_t again = 0;
    };
    const Json mailTwin = {
        {"displayedName", "Mail"}, {"url", "mail.corp.test"}, {"login", "ann"}, {"password", "pw"}};
    Json otherLogin = mailTwin;
    otherLogin["login"] = "boss";
    const Json bank = {{"isPartnerAccount", true},
                       {"displayedName", "Bank"},
                       {"url", "https://bank.test"},
                       {"login", "ann"},
                       {"password", "pw"}};
    Json bankWithoutScheme = bank;
    bankWithoutScheme["url"] = "bank.test";
    Json partnerWithoutUrl = bank;
    partnerWithoutUrl.erase("url");
    // The folder case in numbers: "Archive" is found as folder 2 although it lies inside Clients,
    // so c1 maps to it and no folder is made. "New" takes id 6 at the root, and the code takes 7
    // with parent 2. Codes and accounts get the prefix, new folders do not.
    const std::vector<Case> cases = {
        {"an account whose twin is in the vault", {{"accounts", Json::array({account("1", mailTwin)})}}, {}},
        {"an account whose login differs",
         {{"accounts", Json::array({account("1", otherLogin)})}},
         {"account [remigration] Mail in 0_0"}},
        {"a category named like a deep folder maps to it",
         {{"categories",
           Json::array({{{"id", "c1"}, {"value", "Archive"}}, {{"id", "c2"}, {"value", "New"}}})},
          {"singleCodes",
           Json::array({account("1", {{"categoryId", "c1"}, {"displayedName", "Safe"}, {"code", "77"}})})}},
         {"folder New in 0_0", "code [remigration] Safe in 2"}},
        {"a code without name",
         {{"singleCodes", Json::array({account("1", {{"code", "42"}}),
                                       account("2", {{"displayedName", "Alarm"}, {"code", "1234"}})})}},
         {"code [remigration] Code in 0_0"}},
        {"a code whose value changed",
         {{"singleCodes", Json::array({account("1", {{"displayedName", "Alarm"}, {"code", "9999"}})})}},
         {"code [remigration] Alarm in 0_0"}},
        {"a partner account as migrated", {{"accounts", Json::array({account("1", bank)})}}, {}},
        {"a partner account whose address text differs from the migrated one",
         {{"accounts", Json::array({account("1", bankWithoutScheme)})}},
         {"connector [remigration] Bank https://bank.test in 0_0"},
         1},
        {"a partner account without address",
         {{"accounts", Json::array({account("1", partnerWithoutUrl)})}},
         {}},
    };
    // Comes before the first migratedDocument(), which generates key pairs.
    runTask(LockWrenCryptographyV2::init());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawProVaultContent document = migratedDocument();
        const std::int64_t before = document.lastElementIndex();
        // Returns events without applying them, but already draws their ids from the document. The
        // counter therefore moves now, while the elements appear only once the events are applied
        // below.
        const RemigrationAdditionsV5 additions =
            remigrationAdditionsV5(PersoDataV5Json::fromMap(c.data), document, kNow);
        ASSERT_FALSE(additions.failure);
        // Each addition took the next id of the document's counter.
        EXPECT_EQ(document.lastElementIndex(), before + static_cast<std::int64_t>(additions.events.size()));
        for (const LockWrenEvent& event : additions.events)
            document.applyEvent(event);
        EXPECT_EQ(added(document, before), c.added);
        // Applied, they are twins: a second run adds nothing (but the partner account whose
        // address text never matches its normalised copy).
        const RemigrationAdditionsV5 again =
            remigrationAdditionsV5(PersoDataV5Json::fromMap(c.data), document, kNow);
        // The copies from the first run bear the prefix and still count as twins. Shared items
        // behave differently, as the next test shows.
        EXPECT_EQ(again.events.size(), c.again);
    }
}

// Address and password equal those of the accounts in the shared vault below, so name, login and
// the migrated flag alone decide whether there is a twin.
DecryptedSharedItemV5 sharedAccount(std::string name, std::string login, bool migrated)
{
    return {.type = ProSharedItemTypeV5::account,
            .id = 41,
            .name = std::move(name),
            .isMigrated = migrated,
            .url = "https://wiki.corp.test",
            .login = std::move(login),
            .password = "secret"};
}

TEST(RemigrationSharedItems, AMigratedItemWithATwinStaysTheOthersComeBackPrefixed)
{
    RawProSharedVaultContent shared = RawProSharedVaultContent::empty(true);
    shared.applyEvent(webAccount("1", "Wiki", "https://wiki.corp.test", "secret"));
    // Stands for an item made again by an earlier run. Its prefix is part of the compared name, so
    // an old item called "Intranet" does not find it.
    shared.applyEvent(webAccount("2", "[Remigration] Intranet", "https://wiki.corp.test", "secret"));
    shared.applyEvent(SecureCodeCreationEvent(
        {.elId = "3", .name = "Door", .code = "0000", .parentID = "0_0", .note = {}}));
    // Holds pointers only: shared has to outlive the list and every call that uses it.
    const std::vector<const RawProSharedVaultContent*> existing{&shared};
    struct Case {
        const char* name;
        DecryptedSharedItemV5 item;
        Strings kept;
    };
    DecryptedSharedItemV5 door{
        .type = ProSharedItemTypeV5::singleCode, .id = 52, .name = "Door", .isMigrated = true};
    door.code = "0000";
    // Copied after the code was set, so the two items differ in that value alone.
    DecryptedSharedItemV5 otherDoor = door;
    otherDoor.code = "1111";
    // An absent address is a difference, not a wildcard: the item comes back although name, login
    // and password agree.
    DecryptedSharedItemV5 noAddress = sharedAccount("Wiki", "ann", true);
    noAddress.url.reset();
    const std::vector<Case> cases = {
        {"migrated, with a twin", sharedAccount("Wiki", "ann", true), {}},
        {"migrated, the login differs", sharedAccount("Wiki", "bob", true), {"[Remigration] Wiki"}},
        {"not migrated, even with a twin", sharedAccount("Wiki", "ann", false), {"[Remigration] Wiki"}},
        {"re-created by an earlier remigration: its prefixed twin does not match",
         sharedAccount("Intranet", "ann", true),
         {"[Remigration] Intranet"}},
        {"migrated, without address while the twin has one", noAddress, {"[Remigration] Wiki"}},
        {"a code with its twin", door, {}},
        {"a code whose value differs", otherDoor, {"[Remigration] Door"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One item goes in at a time, so the result is either empty or holds that item under its
        // new name.
        const std::vector<DecryptedSharedItemV5> kept = sharedItemsToRemigrate({c.item}, existing);
        Strings names;
        for (const auto& item : kept) {
            names.push_back(item.name);
            // The flag is cleared even where the item came in as migrated, as with "bob": an item
            // that comes back is to be migrated once more.
            EXPECT_FALSE(item.isMigrated);
        }
        EXPECT_EQ(names, c.kept);
    }
}

// Records the log lines and the failures reported.
class RecordingReporter : public ErrorReporter {
public:
    Strings lines;
    Strings reports;
    // The settings are ignored, but the start routine still has to be awaited, or whatever it
    // starts would not run.
    QCoro::Task<void> initialize(AppFlavor, StartRoutine start, std::string, std::string) override
    {
        co_await start();
    }
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr failure) override
    {
        // Kept as text so that a failing case can print what was reported.
        reports.push_back(describeFailure(failure));
        co_return "id";
    }
    QCoro::Task<void> addLog(std::string line) override
    {
        lines.push_back(std::move(line));
        co_return;
    }
};

// Alice's vault, migrated and unlocked, with a shared vault "Team" holding the twin of item 51. The
// server keeps her previous data: a category, a code, an account and four shared items she manages
// (41 alone and kept in the category, 51 and 52 in the shared folder "Team", 51 already migrated),
// and one she does not manage (61).
class RemigrationTest : public ProVaultOrchestratorTest {
public:
    using ProVaultOrchestratorTest::orchestrator_;
    using ProVaultOrchestratorTest::server_;

    // One pair serves all tests. Its public half encrypts the item keys in sharedItem, and its
    // private half lies in the old document, so a run can read the shared items only after it has
    // opened that document.
    static inline RsaKeyPairV5 sharingKey;

    static void SetUpTestSuite()
    {
        // Runs once for each suite, and RemigrationStops inherits it. The check keeps the first
        // pair and so avoids generating an RSA key again.
        if (sharingKey.publicKey.empty()) sharingKey = testing::makeRsaKeyPairV5();
    }

    void SetUp() override
    {
        ProVaultOrchestratorTest::SetUp();
        // The log lines and reports are looked at here.
        ServiceLocator::global().reset();
        // The recorder is in place before the vault is created and unlocked, so a report made
        // during the set-up would show up in the tests too.
        ServiceLocator::global().registerSingleton<ErrorReporter>(recorder_);
        ServiceLocator::global().registerAppVersion("6.2.1");
        LockwrenCorePlatform::setInstance(std::make_shared<testing::ProV5CryptoPlatform>());
        document_.emplace(migratedDocument());
        createVault();
        RawProSharedVaultContent team = RawProSharedVaultContent::empty();
        // The password has to be "secret-Wiki", because sharedItem builds its passwords as
        // "secret-" plus the name. That makes this account the twin of item 51.
        team.applyEvent(webAccount(team.nextElementID(), "Wiki", "https://wiki.corp.test", "secret-Wiki"));
        teamId_ = createSharedVault(team, "Team");
        keepPreviousData(kPassword, sharedItems());
        // Folder 9 is the one items 51 and 52 lie in, with Alice as its manager.
        server_.setKeptFolderContacts(9, Json::array({{{"id", server_.recipientIdOf(kAlice)},
                                                       {"is_folder_manager", true},
                                                       {"sharing_public_key", "x"},
                                                       {"email", kAlice}}}));
        ASSERT_TRUE(unlockOnline().empty());
    }

    // Replaces what the server keeps for Alice, so a case can call it again after the set-up. The
    // password locks the old document only, not the vault itself. Without a value for items, the
    // server has no shared items at all.
    void keepPreviousData(const std::string& password, std::optional<Json> items)
    {
        // Set against migratedDocument: "Archive" and the code "Alarm" are already there, "Later"
        // and the nameless code are not, and Mail counts as new because its password is "pw2"
        // instead of "pw". The last entry files shared item 41 under category 10, that is, in
        // "Archive".
        const Json document = {
            {"categories",
             Json::array({{{"id", "10"}, {"value", "Archive"}}, {{"id", "11"}, {"value", "Later"}}})},
            {"singleCodes", Json::array({account("1", {{"displayedName", "Alarm"}, {"code", "1234"}}),
                                         account("2", {{"categoryId", "11"}, {"code", "42"}})})},
            {"accounts", Json::array({account("1", {{"displayedName", "Mail"},
                                                    {"url", "mail.corp.test"},
                                                    {"login", "ann"},
                                                    {"password", "pw2"}})})},
            {"sharingKeyPair", {{"publicKey", sharingKey.publicKey}, {"privateKey", sharingKey.privateKey}}},
            {"proSharedItemsPrivateData",
             Json::array({{{"id", "p"}, {"value", {{"remoteId", 41}, {"categoryId", "10"}}}}})}};
        server_.setKeptV5Data(kAlice, v1::encryptToStringWithPassword(document.dump(), password),
                              std::move(items));
    }

    // Encrypts in two layers: the password with a key made for this item, and that key with the
    // public sharing key. Reading an item therefore means decrypting the key first.
    static Json sharedItem(std::int64_t id, const std::string& name, std::optional<std::int64_t> folderId,
                           bool manager, bool migrated)
    {
        const std::vector<std::uint8_t> key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
        // The generated key is written twice in a row, so the key handed to the v1 format is
        // double its length.
        std::vector<std::uint8_t> key512(key.begin(), key.end());
        key512.insert(key512.end(), key.begin(), key.end());
        const std::string keyText = base64Encode(key512);
        const Json content = {{"password", "secret-" + name}};
        // Folder id and folder name are both set or both null, since they depend on the same
        // argument.
        Json item = {{"id", id},
                     {"type", "ACCOUNT"},
                     {"name", name},
                     {"url", "https://wiki.corp.test"},
                     {"login", "ann"},
                     {"isManager", manager},
                     {"aesEncryptedData", v1::encryptToStringWithKey(content.dump(), keyText)},
                     {"encryptedAesKey", v1::encryptToStringWithPublicKey(keyText, sharingKey.publicKey)},
                     {"sharedFolderId", folderId ? Json(*folderId) : Json(nullptr)},
                     {"sharedFolderName", folderId ? Json("Team") : Json(nullptr)},
                     {"isMigrated", migrated}};
        return item;
    }

    // 51 is migrated and has its twin, 52 lies in the same folder but is not migrated, 41 stands
    // alone, and 61 is not hers to manage. Keys are generated anew on each call.
    static Json sharedItems()
    {
        return Json::array({sharedItem(41, "Intranet", std::nullopt, true, false),
                            sharedItem(51, "Wiki", 9, true, true), sharedItem(52, "Door", 9, true, false),
                            sharedItem(61, "Not mine", std::nullopt, false, false)});
    }

    RemigrationOutcome run()
    {
        const RemigrationOutcome outcome = runTask(remigrate(orchestrator_));
        // Reports reach the reporter without the run waiting for them.
        processEventsUntil([&] { return recorder_->reports.size() >= expectedReports_; }, 5000);
        return outcome;
    }

    // Shared vault name -> how many bear it.
    std::map<std::string, int> sharedVaultNames() const
    {
        std::map<std::string, int> names;
        // Looks up the ids one by one from 1 to 20, so a shared vault with a higher id would not
        // be counted.
        for (std::int64_t id = 1; id <= 20; ++id)
            if (const auto name = server_.sharedVaultName(id)) ++names[*name];
        return names;
    }

    std::shared_ptr<RecordingReporter> recorder_ = std::make_shared<RecordingReporter>();
    // Exists before SetUp replaces the platform instance.
    testing::PlatformInstanceGuard platformGuard_;
    std::int64_t teamId_ = 0;
    // How many reports run() waits for. At 0 its condition holds from the start; a case that
    // expects a report has to raise this before calling run(), or it may look too early.
    std::size_t expectedReports_ = 0;
};

TEST_F(RemigrationTest, AddsWhatIsMissingMakesSharedVaultsAgainAndMarksTheItems)
{
    const std::int64_t before = serverDocument().lastElementIndex();
    EXPECT_EQ(run(), RemigrationOutcome::completed);
    // Nothing is left in the queue, so the additions have already reached the server when the run
    // returns.
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    const RawProVaultContent uploaded = serverDocument();
    // The vault ended at id 5, so "Later" becomes 6, the code 7 with parent 6, and the account 8.
    EXPECT_EQ(added(uploaded, before), (Strings{"folder Later in 0_0", "code [remigration] Code in 6",
                                                "account [remigration] Mail in 0_0"}));
    // 51 has its twin in "Team"; the others (the one she does not manage aside) come back prefixed,
    // 41 placed in the folder of its category, which the vault already had.
    EXPECT_EQ(sharedVaultNames(), (std::map<std::string, int>{{"Team", 2}, {"[Remigration] Intranet", 1}}));
    // 51 was marked before the run, 41 and 52 are marked by it, and 61 stays out because she does
    // not manage it.
    EXPECT_EQ(server_.markedSharedItems(kAlice), (std::set<std::int64_t>{41, 51, 52}));
    ASSERT_TRUE(uploaded.sharedVaultParentMap());
    const auto& placements = *uploaded.sharedVaultParentMap();
    // Item 41 alone has a category, and category 10 is folder "2", the existing "Archive". The
    // second "Team" gets no placement.
    ASSERT_EQ(placements.size(), 1U);
    EXPECT_EQ(placements.front().second, "2");
    EXPECT_TRUE(std::ranges::find(recorder_->lines, "proVaultRemigrate decryption OK") !=
                recorder_->lines.end());
    EXPECT_TRUE(recorder_->reports.empty());
    // The published state shows the additions.
    const auto* state = orchestrator_->value().asUnlocked();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(std::ranges::any_of(state->internetAccounts,
                                    [](const auto& a) { return a.name() == "[remigration] Mail"; }));

    // Again: nothing more for the vault's own items; shared items whose twins now bear the prefix
    // are made again.
    const std::int64_t second = serverDocument().lastElementIndex();
    // The additions of the first run are now twins despite their prefix, so the counter has
    // nothing new above it.
    EXPECT_EQ(run(), RemigrationOutcome::completed);
    EXPECT_EQ(added(serverDocument(), second), Strings{});
}

struct StopCase {
    const char* name;
    // Runs after the whole set-up and just before the run, so it can undo or replace anything
    // arranged there.
    std::function<void(RemigrationTest&)> arrange;
    RemigrationOutcome outcome;
    // Events still queued in the orchestrator when the run is over.
    std::size_t pending;
    // Items migrated on the server afterwards (51 was before).
    std::set<std::int64_t> migrated;
    const char* logLine;
    // Whether the error reporter heard of it (the server client reports a refusal of its own too).
    bool reported;
};

// Each case starts from a vault whose remigration would succeed, so the one thing changed by
// arrange explains the outcome.
class RemigrationStops : public RemigrationTest, public ::testing::WithParamInterface<StopCase> {};

// Works on the fixture from outside its class hierarchy, so orchestrator_ and server_ have to be
// public in RemigrationTest.
struct StopCases {
    // Shared items alone are not enough: without the old document there is nothing to remigrate.
    static void noData(RemigrationTest& t)
    {
        t.server_.setKeptV5Data(kAlice, std::nullopt, RemigrationTest::sharedItems());
    }
    // The vault is already unlocked with its own password. Only the old document resists, which
    // must end as a wrong password and not as a failure.
    static void otherPassword(RemigrationTest& t)
    {
        t.keepPreviousData("another password", RemigrationTest::sharedItems());
    }
    static void noSharedVault(RemigrationTest& t)
    {
        t.server_.failNext("create-shared-vault", FakeProServer::refusal(500, Json::object()));
    }
    static void noSharedItems(RemigrationTest& t) { t.keepPreviousData(kPassword, std::nullopt); }
    // The upload is refused three times in a row, and the run is still expected to complete with
    // its events left in the queue.
    static void noUpload(RemigrationTest& t)
    {
        t.server_.failNext("update-vault-data", FakeProServer::refusal(500, Json::object()), 3);
    }
    // Undoes the unlocking of the set-up, so the run fails before it gets to the old data and logs
    // nothing about decryption.
    static void locked(RemigrationTest& t) { runTask(t.orchestrator_->lock()); }
};

// When the shared vault is refused, the folder, the code and the account are already queued, which
// makes 3; a run that gets past that step has queued a fourth event. A refused upload does not
// stop the marking, so 41 and 52 join 51 there. Without shared items the set is empty, because not
// even 51 is on the server.
const std::vector<StopCase> kStopCases = {
    {"NoPreviousData", &StopCases::noData, RemigrationOutcome::nothingToRemigrate, 0, {51}, nullptr, false},
    {"PasswordDoesNotOpenThem",
     &StopCases::otherPassword,
     RemigrationOutcome::wrongPassword,
     0,
     {51},
     "proVaultRemigrate bad password",
     false},
    {"SharedVaultRefused",
     &StopCases::noSharedVault,
     RemigrationOutcome::failed,
     3,
     {51},
     "proVaultRemigrate decryption OK",
     true},
    {"NoSharedItems",
     &StopCases::noSharedItems,
     RemigrationOutcome::completed,
     0,
     {},
     "proVaultRemigrate decryption OK",
     false},
    {"UploadRefused",
     &StopCases::noUpload,
     RemigrationOutcome::completed,
     4,
     {41, 51, 52},
     "proVaultRemigrate decryption OK",
     true},
    {"VaultLocked", &StopCases::locked, RemigrationOutcome::failed, 0, {51}, nullptr, true},
};

TEST_P(RemigrationStops, WithoutChangeOrReportedKeepingWhatWasQueued)
{
    const StopCase& c = GetParam();
    c.arrange(*this);
    // Forgets the requests of the set-up and of arrange, so the operations read below belong to
    // the run alone.
    server_.clearRequests();
    expectedReports_ = c.reported ? 1 : 0;
    EXPECT_EQ(run(), c.outcome);
    EXPECT_EQ(orchestrator_->pendingEvents().size(), c.pending);
    EXPECT_EQ(server_.markedSharedItems(kAlice), c.migrated);
    if (c.logLine) {
        EXPECT_TRUE(std::ranges::find(recorder_->lines, c.logLine) != recorder_->lines.end());
    }
    EXPECT_EQ(!recorder_->reports.empty(), c.reported) << ::testing::PrintToString(recorder_->reports);
    const Strings operations = server_.operations();
    const std::string mark = "/mark-all-migrated-shared-items";
    if (c.outcome != RemigrationOutcome::completed) {
        // A run that stopped must not mark anything: a marked item would count as migrated
        // although it was not made again.
        EXPECT_EQ(std::ranges::count(operations, mark), 0);
        return;
    }
    // The run ends by marking the ids it migrated (none without shared items).
    const auto last = std::ranges::find(operations.rbegin(), operations.rend(), mark);
    ASSERT_NE(last, operations.rend());
    // Turns the reverse position into a forward index: with 5 operations and the mark as the last
    // one, rend - last is 5 and the index is 4.
    const Json body = server_.body(static_cast<std::size_t>(operations.rend() - last - 1));
    // The request names 41 and 52 only, since 51 was marked before. Without shared items it is
    // still sent, with an empty list.
    EXPECT_EQ(body.at("itemIds").size(), c.migrated.empty() ? 0U : 2U);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemigrationStops, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs distinct names, which is why the cases are called
                             // "NoSharedItems" and not described in words.
                             return std::string(param.param.name);
                         });

} // namespace remigration_tests
} // namespace lockwren::provaulttest
