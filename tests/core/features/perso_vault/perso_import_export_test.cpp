/*
 * Checks the CSV import and export of a personal vault by running them against a fake server and
 * comparing the resulting content and event log. One fixture drives a real sync device: an import
 * queues creation events, synchronises, and leaves the outcome in the global synchronisation
 * state, which the tests read next to the vault's own state. The other fixture fills a vault
 * directly from JSON events, without the server, to look at which elements an export selects and
 * in what order. A round trip ties both directions together by importing one vault's export into a
 * second vault.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/exports/csv_format.h"
#include "core/features/perso_vault/perso_import_export_methods.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/core/features/perso_vault/replay_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren::testing::persocsv {
namespace {

constexpr const char* kCSVUploadPath = "/api2/update-perso-vault-events";

// The vault's accounts and codes as the export sees them: one line each, with the folder path.
std::vector<std::string> contentLines(const PersoVaultStateUnlocked& state)
{
    // Accounts come before codes whatever their order in the CSV, so a code from the second row
    // still ends up last in an expected list. Each URL is followed by ";", which keeps two URLs
    // distinguishable from one, and an absent note shows as "-", unlike an empty login or
    // password.
    std::vector<std::string> lines;
    for (const auto& a : state.internetAccounts()) {
        std::string urls;
        for (const auto& url : a.urls())
            urls += url + ";";
        lines.push_back("IA " + a.name() + "|" + urls + "|" + a.login() + "|" + a.password() + "|" +
                        opt(a.note()) + "|" + generatePath(a.parentID(), state.folders()));
    }
    for (const auto& c : state.secureCodes())
        lines.push_back("SC " + c.name() + "|" + c.code() + "|" + opt(c.note()) + "|" +
                        generatePath(c.parentID(), state.folders()));
    return lines;
}

// The members are built in declaration order and each uses the ones above it: the identity is
// registered on the server, the device joins with that identity, and the CSV methods hold the
// device's operations and synchroniser. Reordering them would use objects not yet constructed.
class PersoImportExportTest : public ::testing::Test {
protected:
    FakePersonalServer server;
    SharedIdentity identity = registerSyncVault(server);
    SyncDevice device{server, identity, 2};
    PersoImportExportMethods csv{*device.ops, *device.sync};

    // Needs an unlocked vault, since the unlocked state is dereferenced without a check. The tests
    // call it again after each change instead of keeping the reference.
    const PersoVaultStateUnlocked& state() { return *device.vault().value().unlockedState(); }
    // The events are ordered by server index, so the last key is the highest. The log must hold at
    // least one event, because rbegin() of an empty map can't be dereferenced.
    std::int64_t lastIndex() { return device.content().eventList.events.rbegin()->first; }
    // The kinds of the events the server accepted after `index`, in server order.
    std::vector<std::string> uploadedAfter(std::int64_t index)
    {
        // upper_bound skips `index` itself, so passing the value of lastIndex() taken before an
        // action gives just the events added since.
        std::vector<std::string> kinds;
        const auto& log = device.content().eventList.events;
        for (auto it = log.upper_bound(index); it != log.end(); ++it)
            kinds.emplace_back(it->second.kindName());
        return kinds;
    }
};

TEST_F(PersoImportExportTest, ImportQueuesTheFoldersThenOneCreationPerRowAndSynchronises)
{
    // Work exists before the import, so the file should add one folder, Sub, although three rows
    // name a path under Work.
    runTask(device.ops->createFolder("Work", "0_0"));
    const auto before = lastIndex();
    // Each row covers a case: a password with blanks to trim; a row without URL, which becomes a
    // secure code with the password column as its code; a row without name, which takes host and
    // port from its URL; a blank line, which is skipped; and a row with only a name, URL and
    // folder.
    runTask(csv.importDataFromCSV("name,url,username,password,note,folder\n"
                                  "Mail,https://m.example,me, pw ,,Work\n"
                                  "Door,,,1234,front,Work/Sub\n"
                                  ",https://h.example:8443/x,x,y,,\n"
                                  "\n"
                                  "Other,https://o.example,,,,Work/Sub\n"));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_TRUE(device.content().eventQueue.empty());
    EXPECT_EQ(uploadedAfter(before),
              (std::vector<std::string>{"createFolder", "createInternetAccount", "createSecureCode",
                                        "createInternetAccount", "createInternetAccount"}));
    EXPECT_EQ(contentLines(state()), (std::vector<std::string>{
                                         "IA Mail|https://m.example;|me|pw|-|Work",
                                         "IA h.example:8443|https://h.example:8443/x;|x|y|-|",
                                         "IA Other|https://o.example;|||-|Work/Sub",
                                         "SC Door|1234|front|Work/Sub",
                                     }));
    // One folder Work (reused) with one Sub inside.
    EXPECT_EQ(state().folders().size(), 2u);
    // Ids follow the queue order: the folder first.
    const auto& log = device.content().eventList.events;
    // The first event after `before` is the folder and the next one the first row's account.
    // as<>() gives null for another kind, hence the ASSERT before either pointer is used.
    const auto* sub = log.upper_bound(before)->second.as<FolderCreationEvent>();
    const auto* mail = std::next(log.upper_bound(before))->second.as<InternetAccountCreationEvent>();
    ASSERT_TRUE(sub && mail);
    EXPECT_EQ(mail->parentID(), state().folders()[0].id());
    // substr(2) drops the part up to the underscore, which works while the device prefix is a
    // single digit. The rest is compared as a number, because as text "10" would sort before "9".
    EXPECT_LT(std::stoi(sub->elId().substr(2)), std::stoi(mail->elId().substr(2)));
}

TEST_F(PersoImportExportTest, ALockedVaultOrAnUnreadableFileIsToldToTheCallerAndQueuesNothing)
{
    // Synchronising first and then clearing the recorded requests means that an upload seen at the
    // end could only come from the refused imports.
    device.syncNow();
    server.clearRequests();
    device.lock();
    EXPECT_THROW(runTask(csv.importDataFromCSV("name,url\nA,https://a")), VaultLockedException);
    EXPECT_THROW(runTask(csv.generateExport()), VaultLockedException);
    EXPECT_EQ(device.device.reporter->reports.size(), 1u); // the export's failure
    device.unlock();
    // An empty text and a header without rows both count as empty. The wrong format cases are a
    // header lacking the url column, and a row with two fields under a header of three.
    EXPECT_THROW(runTask(csv.importDataFromCSV("")), CSVEmptyException);
    EXPECT_THROW(runTask(csv.importDataFromCSV("name,url\n")), CSVEmptyException);
    EXPECT_THROW(runTask(csv.importDataFromCSV("name\nA")), CSVWrongFormatException);
    EXPECT_THROW(runTask(csv.importDataFromCSV("name,url,username\nA,https://a")), CSVWrongFormatException);
    EXPECT_TRUE(device.content().eventQueue.empty());
    for (const auto& request : server.requests())
        EXPECT_NE(request.path, kCSVUploadPath);
}

TEST_F(PersoImportExportTest, AFailedSynchronisationKeepsTheImportQueuedAndShown)
{
    device.syncNow();
    // The upload is answered with a 500, yet the import itself must return normally: the failure
    // shows only in the synchronisation state.
    server.injectFault(kCSVUploadPath, FakeFault::errorWord("server_error", 500, "Internal Server Error"));
    runTask(csv.importDataFromCSV("name,url,folder\nMail,https://m.example,Work\n"));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    // One creation for the folder Work and one for the account. They stay queued for a later
    // synchronisation, and the displayed state already includes them.
    EXPECT_EQ(device.content().eventQueue.size(), 2u);
    EXPECT_EQ(contentLines(state()), std::vector<std::string>{"IA Mail|https://m.example;|||-|Work"});
}

TEST_F(PersoImportExportTest, ExportThenImportIntoAnotherVaultGivesTheSameContent)
{
    auto& ops = *device.ops;
    runTask(ops.createFolder("Dossier é", "0_0"));
    // The new folder is expected at the end of the list, so its id is read right after the
    // creation, before another folder is added.
    const auto top = state().folders().back().id();
    runTask(ops.createFolder("Sous, \"dossier\"", top));
    const auto sub = state().folders().back().id();
    // The values are chosen to strain the CSV quoting: commas, quotes and line breaks inside
    // fields, a folder name with a comma, two URLs in one column, and blanks at the edges.
    runTask(ops.createInternetAccount("Banque", {"https://a.example", "https://b.example/x?y=1"}, "moi",
                                      " edge spaces ", "note\r\nwith, commas; and \"quotes\"", std::nullopt,
                                      sub));
    runTask(ops.createInternetAccount("Mail ✉", {"https://mail.example"}, "me@example.org",
                                      "cr\rlf\ncrlf\r\n", std::nullopt, std::nullopt, top));
    runTask(ops.createInternetAccount("Root", {"https://root.example"}, "", "密码 🔑;,\"", " spaced note ",
                                      std::nullopt, "0_0"));
    // The leading zeros must survive, so the code has to travel as text: " 0042 " comes back as
    // "0042".
    runTask(ops.createSecureCode("Digicode", " 0042 ", "porte\nd'entrée", sub));
    // The card has no row in the export; the last check of the test confirms that none reaches the
    // other vault.
    runTask(
        ops.createCreditCard("4970101234567890", "Card", std::nullopt, DateTime::nowLocal(), "Me", "75001"));
    const std::string text = runTask(csv.generateExport());
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBFname,url,username,password,note,folder\r\n"));

    const SharedIdentity otherIdentity = registerSyncVault(server);
    SyncDevice other{server, otherIdentity, 1};
    PersoImportExportMethods otherCsv{*other.ops, *other.sync};
    runTask(otherCsv.importDataFromCSV(text));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    // The same content, each value trimmed of surrounding blanks by the reader.
    EXPECT_EQ(contentLines(*other.vault().value().unlockedState()),
              (std::vector<std::string>{
                  "IA Banque|https://a.example;https://b.example/x?y=1;|moi|edge spaces|"
                  "note\r\nwith, commas; and \"quotes\"|Dossier é/Sous, \"dossier\"",
                  "IA Mail ✉|https://mail.example;|me@example.org|cr\rlf\ncrlf|-|Dossier é",
                  "IA Root|https://root.example;||密码 🔑;,\"|spaced note|",
                  "SC Digicode|0042|porte\nd'entrée|Dossier é/Sous, \"dossier\"",
              }));
    // Three rows name a path under the first folder, two of them the same subfolder, yet each
    // folder is created once.
    EXPECT_EQ(other.vault().value().unlockedState()->folders().size(), 2u);
    EXPECT_TRUE(other.vault().value().unlockedState()->creditCards().empty());
}

// A vault with its own elements, a shared vault it owns (1_5) and one it does not own (1_6), and two
// folders that two devices moved into each other.
class PersoExportSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keys are assigned in the order of the JSON array, so an event must follow those it
        // refers to: the move of 1_7 into 1_8 comes after both creations and closes the loop.
        RawPersoVaultContent content;
        std::int64_t index = 0;
        for (auto& event : eventsFrom(R"([
            {"T":"createFolder","elId":"1_1","name":"Work","parentID":"0_0"},
            {"T":"createInternetAccount","elId":"1_2","name":"Own","urls":["https://own.example"],"login":"me",
             "pwd":"p1","parentID":"1_1"},
            {"T":"createSecureCode","elId":"1_3","name":"Pin","code":"1234","parentID":"0_0"},
            {"T":"createSharedVault","elId":"1_5","serverId":"s5","secretKey":"k"},
            {"T":"createSharedVault","elId":"1_6","serverId":"s6","secretKey":"k"},
            {"T":"createFolder","elId":"1_7","name":"P","parentID":"0_0"},
            {"T":"createFolder","elId":"1_8","name":"Q","parentID":"1_7"},
            {"T":"moveFolder","elId":"1_7","parentID":"1_8"},
            {"T":"createInternetAccount","elId":"1_9","name":"Cycled","urls":[],"login":"c","pwd":"p2",
             "parentID":"1_7"}])"))
            content.eventList.events.emplace(index++, std::move(event));
        vault.setRawContent(std::move(content));
        // Each shared vault has its own event log, numbered from 0 again, and is attached to the
        // personal vault under the id that its createSharedVault event uses.
        const auto shared = [&](const char* id, const char* events) {
            auto orchestrator = std::make_shared<PersoSharedVaultOrchestrator>(id);
            std::int64_t at = 0;
            for (auto& event : eventsFrom(events))
                orchestrator->eventList.events.emplace(at++, std::move(event));
            vault.sharedVaultOrchestrators().push_back(orchestrator);
        };
        shared("1_5", R"([{"T":"sharedVaultEditName","name":"Family"},
            {"T":"createInternetAccount","elId":"2_1_1","name":"Shared","urls":["https://s.example"],"login":"",
             "pwd":"p3","parentID":"0_0"},
            {"T":"createSecureCode","elId":"2_1_2","name":"Shared pin","code":"9","parentID":"0_0"}])");
        shared("1_6", R"([{"T":"sharedVaultEditName","name":"Theirs"},
            {"T":"createInternetAccount","elId":"3_1_1","name":"Not mine","urls":[],"login":"x","pwd":"p4",
             "parentID":"0_0"}])");
        // Runs last, once the raw content and both shared logs are in place, so that the state is
        // computed from all of them.
        vault.rebuildFullState();
    }

    TestDevice device;
    PersoVaultOrchestrator& vault = device.persoVault(1);
    PersoVaultSync sync{vault, device.api()};
    PersoEventMethods ops{sync, {}};
};

TEST_F(PersoExportSelectionTest, OwnElementsAndThoseOfOwnedSharedVaultsAccountsFirst)
{
    // The predicate accepts the vault's own ids and those under 1_5, so the element of 1_6 is left
    // out.
    PersoImportExportMethods csv(ops, sync, [](const std::string& id) {
        return !ElementIDX::isShared(id) || ElementIDX::parentSharedVaultID(id) == "1_5";
    });
    // Own elements precede shared ones within each group, and a shared element takes its vault's
    // name as folder. For Cycled the path starts at P, goes up to Q, and stops where P would come
    // again, giving "Q/P". No line break follows the last row.
    EXPECT_EQ(runTask(csv.generateExport()), "\xEF\xBB\xBF"
                                             "name,url,username,password,note,folder\r\n"
                                             "Own,https://own.example,me,p1,,Work\r\n"
                                             "Cycled,,c,p2,,Q/P\r\n"
                                             "Shared,https://s.example,,p3,,Family\r\n"
                                             "Pin,,,1234,,\r\n"
                                             "Shared pin,,,9,,Family");
    // Without an ownership check, only the vault's own elements.
    PersoImportExportMethods ownOnly(ops, sync);
    const std::string text = runTask(ownOnly.generateExport());
    // Searching for "Shared" covers both elements of 1_5, as both names begin with it. Finding
    // Cycled shows that the own elements are still exported.
    EXPECT_EQ(text.find("Shared"), std::string::npos);
    EXPECT_NE(text.find("Cycled"), std::string::npos);
}

} // namespace
} // namespace lockwren::testing::persocsv
