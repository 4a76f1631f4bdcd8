/*
 * Tests CSV import and export for a professional vault, against the fixture's test server. An
 * import is followed from the CSV text to the document read back from the server, and an export
 * from the own document and shared vaults to the exact text produced. Refusals are checked by
 * exception type, pending events and the count of failures reported. The vault is created on the
 * server before it is unlocked, and what the unlock should load is put there first. The last test
 * calls the item collection directly, with no server or fixture.
 */
#include "tests/core/features/pro_vault/pro_vault_fixture.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_import_export_methods.h"

#include <sodium.h>

namespace lockwren::provaulttest {
namespace {

using ::testing::ElementsAre;

// Flattens each record to "id:name@parent", so that one comparison covers numbering, order and
// placement: "5:A@2" is element 5, named A, inside folder 2.
template <class Record> std::vector<std::string> placed(const std::vector<Record>& records)
{
    std::vector<std::string> found;
    for (const auto& record : records)
        found.push_back(record.id() + ":" + record.name() + "@" + record.parentID());
    return found;
}

// The login stays empty and the optional fields unset, which is why the username and note columns
// are blank in the expected export rows.
InternetAccountCreationEvent account(std::string id, std::string name, std::string url, std::string password,
                                     std::string parentID)
{
    return InternetAccountCreationEvent({std::move(id),
                                         std::move(name),
                                         {std::move(url)},
                                         "",
                                         std::move(password),
                                         std::nullopt,
                                         std::nullopt,
                                         std::move(parentID),
                                         kEditDate});
}

SecureCodeCreationEvent secureCode(std::string id, std::string name, std::string code, std::string parentID)
{
    return SecureCodeCreationEvent(
        {std::move(id), std::move(name), std::move(code), std::move(parentID), std::nullopt});
}

class ProImportExportTest : public ProVaultOrchestratorTest {
protected:
    // Built on first use and then reused, so it is bound to `orchestrator_` as it stands at the
    // first call; a test that replaced the orchestrator afterwards would still be using the former
    // one.
    ProImportExportMethods& csv()
    {
        if (!csv_) csv_ = std::make_unique<ProImportExportMethods>(orchestrator_, reporter_);
        return *csv_;
    }
    std::unique_ptr<ProImportExportMethods> csv_;
};

TEST_F(ProImportExportTest, ImportCreatesTheMissingFoldersThenTheItemsInTheOwnDocument)
{
    // Takes id 1, so the import has an existing "Work" to reuse and starts numbering at 2.
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Work", "0_0"}));
    createVault();
    createSharedVault(RawProSharedVaultContent::empty(), "Mail"); // a shared vault at the root is no folder
    unlockOnline();

    // The rows cover two folders under an existing one, a code without url, a row with all fields
    // empty, and a row with neither name nor folder. "Mail" appears both under "Work" and at the
    // root, so folders must be matched by their whole path.
    runTask(csv().importDataFromCSV("name,url,username,password,note,folder\n"
                                    "A,https://a, me , pw ,,Work/Mail\n"
                                    "B,https://b,me,pw,,Work/Bank\n"
                                    "C,,,code,n,Mail\n"
                                    ",,,,,\n"
                                    ",https://e,x,,,\n"));
    // By the time the import task ends its events have been uploaded, so the server's document can
    // be read without another synchronisation.
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    const auto server = serverDocument();
    // The folders are numbered before any item: 2 to 4 go to the missing ones, in the order the
    // rows first need them, and 5 to 8 to the items in row order. The empty row uses up no id.
    EXPECT_THAT(placed(server.folderList()), ElementsAre("1:Work@0_0", "2:Mail@1", "3:Bank@1", "4:Mail@0_0"));
    EXPECT_THAT(placed(server.internetAccountList()), ElementsAre("5:A@2", "6:B@3", "8:@0_0"));
    EXPECT_THAT(placed(server.secureCodeList()), ElementsAre("7:C@4"));
    const auto& a = server.internetAccountList()[0];
    // The spaces around " me " and " pw " in the file are trimmed, and an empty note is stored as
    // absent rather than as an empty string.
    EXPECT_EQ(a.login(), "me");
    EXPECT_EQ(a.password(), "pw");
    EXPECT_EQ(a.note(), std::nullopt);
    EXPECT_EQ(server.secureCodeList()[0].note(), "n");
    const auto* state = orchestrator_->value().asUnlocked();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->internetAccounts.size(), 3u);
}

TEST_F(ProImportExportTest, RefusalsAndUnreadableFilesReachTheCallerAndQueueNothing)
{
    createVault();
    // Obtained while the vault is still locked, so the same object is checked locked, in V5
    // compatibility mode and unlocked.
    ProImportExportMethods& methods = csv();
    EXPECT_THROW(runTask(methods.importDataFromCSV("name,url\nA,https://a")), VaultLockedException);
    EXPECT_THROW(runTask(methods.generateExport()), VaultLockedException);
    unlockOnline();
    orchestrator_->setV5CompatMode(true);
    EXPECT_THROW(runTask(methods.importDataFromCSV("name,url\nA,https://a")),
                 V5CompatModeUnimplementedException);
    EXPECT_THROW(runTask(methods.generateExport()), V5CompatModeUnimplementedException);
    orchestrator_->setV5CompatMode(false);
    // These two reach the parser because the vault is now unlocked and out of compatibility mode:
    // a text with no content and a header lacking needed columns fail with different exceptions.
    EXPECT_THROW(runTask(methods.importDataFromCSV("")), CSVEmptyException);
    EXPECT_THROW(runTask(methods.importDataFromCSV("name\nA")), CSVWrongFormatException);
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    // Refused imports only throw, while a refused export is also reported.
    EXPECT_EQ(reporter_->reports, 2); // the two refused exports
}

TEST_F(ProImportExportTest, AnExportIsRefusedWhenTheOrganisationDoesNotAllowIt)
{
    // Set before the unlock, after which the orchestrator reflects the server's answer.
    server_.setAllowedToExport(false);
    createVault();
    unlockOnline();
    EXPECT_FALSE(orchestrator_->allowedToExport());
    EXPECT_THROW(runTask(csv().generateExport()), ExportNotAllowedError);
    EXPECT_EQ(reporter_->reports, 1);
}

TEST_F(ProImportExportTest, ExportHoldsTheOwnItemsThenThoseOfTheManagedSharedVaults)
{
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Work", "0_0"}));
    document_->applyEvent(account(document_->nextElementID(), "Own", "https://own", "p1", "1"));
    document_->applyEvent(secureCode(document_->nextElementID(), "Door", "1234", "0_0"));
    createVault();
    auto team = RawProSharedVaultContent::empty();
    team.applyEvent(account(team.nextElementID(), "Team mail", "https://team", "p2", "0_0"));
    // Kept because the folder's id is needed again as the parent of "Team pin", whose own id comes
    // from a later call.
    const auto inner = team.nextElementID();
    team.applyEvent(FolderCreationEvent({inner, "Inner", "0_0"}));
    team.applyEvent(secureCode(team.nextElementID(), "Team pin", "9", inner));
    createSharedVault(team, "Team");
    auto solo = RawProSharedVaultContent::empty(true);
    solo.applyEvent(account(solo.nextElementID(), "Solo", "https://solo", "p3", "0_0"));
    const auto soloId = createSharedVault(solo, "Solo");
    // The shared vault's id exists only once the server has created it, so its placement in folder
    // 1 is added afterwards and the document uploaded again before the unlock.
    document_->applyEvent(SharedVaultMoveToFolder({std::to_string(soloId), "1"}));
    uploadFromOtherDevice(*document_);
    unlockOnline();

    // The text starts with a UTF-8 byte order mark and has CRLF between rows but none after the
    // last. A code goes in the password column. The vault "Team" becomes the top folder of its
    // items, giving "Team/Inner", whereas the one-element vault adds no level: "Solo" is listed
    // directly under "Work".
    EXPECT_EQ(runTask(csv().generateExport()), "\xEF\xBB\xBF"
                                               "name,url,username,password,note,folder\r\n"
                                               "Own,https://own,,p1,,Work\r\n"
                                               "Door,,,1234,,\r\n"
                                               "Team mail,https://team,,p2,,Team\r\n"
                                               "Team pin,,,9,,Team/Inner\r\n"
                                               "Solo,https://solo,,p3,,Work");
    EXPECT_EQ(reporter_->reports, 0);
}

TEST(ProCSVExportItems, SkipsUnmanagedSharedVaultsAndPlacesOneElementItems)
{
    // No fixture runs here, so libsodium is initialised by the test itself; a result of 1 means it
    // already was, and only a negative one is a failure.
    ASSERT_GE(sodium_init(), 0);
    auto document = RawProVaultContent::empty("device", "key", Base64KeyPair("pub", "priv"));
    document.applyEvent(account(document.nextElementID(), "Own", "https://own", "p", "0_0"));
    // Places shared vault 12 in folder 4. The document has no such folder, and the parent id is
    // still expected to come through unchanged.
    document.applyEvent(SharedVaultMoveToFolder({"12", "4"}));
    const auto sharedVault = [](std::int64_t id, bool manager, bool oneElement, const char* name) {
        auto content = RawProSharedVaultContent::empty(oneElement);
        content.applyEvent(account(content.nextElementID(), name, "https://s", "p", "0_0"));
        return std::make_shared<ProSharedVaultOrchestrator>(id, name, manager, "t", "k", SecretBytes(32),
                                                            std::move(content));
    };
    const ProVaultOrchestrator::SharedVaultMap sharedVaults = {
        {10, sharedVault(10, false, false, "Not managed")},
        {11, sharedVault(11, true, true, "One element, unplaced")},
        {12, sharedVault(12, true, true, "One element, in 4")},
        {13, sharedVault(13, true, false, "Managed")},
    };
    std::vector<std::string> items;
    for (const auto& item : proCSVExportItems(document, sharedVaults))
        items.push_back(
            std::visit([](const auto& record) { return record.name() + "@" + record.parentID(); }, item));
    // Vault 10 is left out as it is not managed. One-element vaults give their item the place
    // recorded for the vault, or the root "0_0" when there is none, as for 11. Vault 13 is an
    // ordinary one, so its item keeps its inner parent behind the prefix "sv13/", which keeps the
    // vault's folder ids apart from those of the own document.
    EXPECT_THAT(items, ElementsAre("Own@0_0", "One element, unplaced@0_0", "One element, in 4@4",
                                   "Managed@sv13/0_0"));
}

} // namespace
} // namespace lockwren::provaulttest
