/*
 * Exercises the set of ticked credentials and the bulk move and deletion that run over it. The
 * fixture tests fill a selection, script the folder or the confirmation the user gives, run the
 * action with runTask, then compare the vault calls, the notices and what is left selected.
 * RecordingTarget takes the vault's place there and throws for chosen ids after a short
 * suspension. The last test sends a deletion through the personal vault's own target, wrapped to
 * count publications and synchronisations, against a fake server.
 */
#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/credential_lists_state.h"
#include "app/l10n/app_localizations.h"
#include "core/exceptions/core_exceptions.h"
#include "core/sync/sync_state.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace lockwren::app::selection_tests {
namespace {

using lockwren::app::bulk_doubles::CountingTarget;
using lockwren::app::bulk_doubles::ScriptedUi;

using lockwren::testing::runTask;

// Builds a new object at each call, so looking up code("c1", "A") after selecting another
// code("c1", "A") shows that the selection compares content, not pointers.
ElementRef code(std::string id, std::string name, std::string parent = "0_0", bool sharedAlone = false)
{
    return std::make_shared<const SecureCodeState>(std::move(id), std::move(name), std::move(parent),
                                                   sharedAlone, "1234", std::nullopt);
}

TEST(SelectedCredentials, ModesAndMembership)
{
    SelectedCredentials selection;
    int changes = 0;
    QObject::connect(&selection, &SelectedCredentials::changed, [&changes] { ++changes; });
    selection.unselect(*code("c1", "A"));
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_FALSE(selection.isSelected(*code("c1", "A")));
    // unselectAll turns the mode on with nothing ticked, while reset further down turns it off: an
    // empty selection and no selection mode are two different states.
    selection.unselectAll();
    EXPECT_TRUE(selection.selectionModeEnabled());
    EXPECT_EQ(selection.count(), 0u);
    selection.select(code("c1", "A"));
    selection.select(code("c2", "B"));
    // c1 a second time: once it is unselected below the count must be 1, for c2 alone. A duplicate
    // left behind would make it 2.
    selection.select(code("c1", "A"));
    EXPECT_TRUE(selection.isSelected(*code("c1", "A")));
    // Renamed or moved since it was ticked: not shown as ticked, still in the selection.
    EXPECT_FALSE(selection.isSelected(*code("c1", "A renamed")));
    EXPECT_FALSE(selection.isSelected(*code("c1", "A", "f1")));
    selection.unselect(*code("c1", "A"));
    EXPECT_EQ(selection.count(), 1u);
    EXPECT_FALSE(selection.isSelected(*code("c1", "A")));
    EXPECT_TRUE(selection.isSelected(*code("c2", "B")));
    selection.reset();
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_FALSE(selection.isSelected(*code("c2", "B")));
    // Seven mutating calls were made (unselect, unselectAll, three selects, unselect, reset) for
    // six signals, so the number pins down which calls may stay silent.
    EXPECT_EQ(changes, 6);
}

TEST(SelectedCredentials, SelectAllTakesWhatTheTreeShowsOutsideSharedFolders)
{
    // c1 lies in an ordinary folder, sv1/c2 inside a shared one, sv2/c3 is shared on its own at
    // the root, and c4 is a plain root element. Only sv1/c2 must stay out of every selectAll.
    auto lists = std::make_shared<CredentialLists>();
    lists->folders = {FolderState("f1", "Mine", "0_0", false, false),
                      FolderState("sv1/0_0", "Shared", "0_0", false, true)};
    lists->secureCodes = {SecureCodeState("c1", "Pin", "f1", false, "1", std::nullopt),
                          SecureCodeState("sv1/c2", "Shared pin", "sv1/0_0", false, "2", std::nullopt),
                          SecureCodeState("sv2/c3", "Alone", "0_0", true, "3", std::nullopt),
                          SecureCodeState("c4", "Door", "0_0", false, "4", std::nullopt)};
    SelectedCredentials selection;
    selection.select(code("c9", "Hidden"));
    // The filter "pin" matches c1 and sv1/c2, and the second is dropped for its shared folder. c9,
    // ticked before, goes too: selectAll replaces the selection instead of adding to it.
    selection.selectAll(buildRawFolderTree("Root", lists, {}, QStringLiteral("pin")));
    ASSERT_EQ(selection.count(), 1u);
    EXPECT_EQ(selection.value()->front()->id(), "c1");
    selection.selectAll(buildRawFolderTree("Root", lists, {}, {}));
    std::vector<std::string> ids;
    for (const auto& element : *selection.value())
        ids.push_back(element->id());
    // The order is the tree's: the root's own credentials by name (Alone, Door), then the content
    // of the folder Mine (Pin).
    EXPECT_EQ(ids, (std::vector<std::string>{"sv2/c3", "c4", "c1"}));
    selection.selectAll(buildRawFolderTree("Root", lists, {}, QStringLiteral("shared")));
    // Everything that matches "shared" lies in the shared folder, so nothing is taken, yet the
    // mode stays on with an empty selection.
    EXPECT_TRUE(selection.selectionModeEnabled());
    EXPECT_EQ(selection.count(), 0u);
}

// An orchestrator that records the calls and fails the elements it is told to.
class RecordingTarget : public CredentialBulkTarget {
public:
    // Calls are logged when they start, before any suspension, so the order here is the order of
    // starting and not of finishing.
    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::set<std::string> owned;
    int rebuilds = 0;

    // An id without a slash belongs to the user's own vault and is writable. One such as "sv3/0_0"
    // needs an entry in `owned`.
    bool amIOwner(const std::string& id) const override
    {
        return id.find('/') == std::string::npos || owned.contains(id);
    }
    QCoro::Task<void> moveCredential(ElementRef element, std::string folderId) override
    {
        calls.push_back("move " + element->id() + " " + folderId);
        // Suspending between the log entry and the failure lets other operations start before this
        // one throws, as a real request would.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failing.contains(element->id())) throw VaultLockedException();
    }
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string elementId, std::string folderId) override
    {
        calls.push_back("moveSharedVault " + elementId + " " + folderId);
        co_return;
    }
    QCoro::Task<void> deleteCredential(ElementRef element) override
    {
        calls.push_back("delete " + element->id());
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failing.contains(element->id())) throw VaultLockedException();
    }
    // Rebuilds are counted apart from `calls`, so the expected call lists hold vault operations
    // and synchronisations alone.
    void rebuildState() override { ++rebuilds; }
    QCoro::Task<void> launchFullSynchro() override
    {
        calls.push_back("full sync");
        co_return;
    }
    QCoro::Task<void> launchOwnSynchroThenRefreshState() override
    {
        calls.push_back("own sync");
        co_return;
    }
};

FolderForDisplay folderRow(std::string id, bool sharedVault = false)
{
    return FolderForDisplay(std::move(id), "Dest", "0_0", sharedVault, 0, {});
}

// googletest builds a new fixture for each test, so selection, log and notices start empty. The
// English catalogue lets the tests compare notices and prompts as literal texts.
class BulkActionsTest : public ::testing::Test {
protected:
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QStringLiteral("en"));
    SelectedCredentials selection;
    RecordingTarget vault;
    ScriptedUi ui;
};

TEST_F(BulkActionsTest, MovesEveryCredentialThenSynchronisesOnce)
{
    selection.select(code("c1", "A"));
    // This element is itself a shared vault. It makes the picker refuse shared destinations and
    // goes through moveSharedVaultIntoFolder, while c1 goes through moveCredential.
    selection.select(code("sv1/c2", "B", "0_0", true));
    ui.folder = folderRow("f1");
    runTask(moveSelectedCredentials(selection, vault, ui, *l10n));
    // Waits for the third call, so that the check does not depend on the move task lasting until
    // the synchronisation has started.
    lockwren::testing::processEventsUntil([&] { return vault.calls.size() == 3; });
    EXPECT_EQ(ui.pickerAllowedShared, std::vector<bool>{false});
    EXPECT_EQ(vault.calls,
              (std::vector<std::string>{"move c1 f1", "moveSharedVault sv1/c2 f1", "full sync"}));
    // After a complete move the full synchronisation is enough and no separate rebuild is asked
    // for. The failed move in the next test has it the other way round.
    EXPECT_EQ(vault.rebuilds, 0);
    EXPECT_EQ(ui.notices,
              (std::vector<std::pair<QString, BulkNotice>>{{"Items moved", BulkNotice::success}}));
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_EQ(ui.loading, 0);
}

TEST_F(BulkActionsTest, AFailedMoveKeepsTheSelectionAndShowsWhatMoved)
{
    selection.select(code("c1", "A"));
    selection.select(code("c2", "B"));
    selection.select(std::make_shared<const FolderState>("f9", "A folder", "0_0", false, false));
    vault.failing = {"c2"};
    ui.folder = folderRow("f1");
    runTask(moveSelectedCredentials(selection, vault, ui, *l10n));
    // Both moves started before the first ended; the folder refused on its own.
    EXPECT_EQ(vault.calls, (std::vector<std::string>{"move c1 f1", "move c2 f1"}));
    // One rebuild and no "full sync" in the calls: c1 did move, so the displayed state has to be
    // refreshed even though the action as a whole failed.
    EXPECT_EQ(vault.rebuilds, 1);
    EXPECT_EQ(ui.notices, (std::vector<std::pair<QString, BulkNotice>>{
                              {"Cannot move selected item(s)", BulkNotice::error}}));
    // All three stay ticked, including c1 which moved, so the selection is not trimmed to the
    // failures.
    EXPECT_EQ(selection.count(), 3u);
}

TEST_F(BulkActionsTest, AMoveStopsWithoutAFolderOrWithoutWriteAccess)
{
    selection.select(code("c1", "A"));
    // ui.folder is still unset, which acts as a picker closed without a choice: the picker was
    // asked, and nothing else follows. Shared destinations are allowed here because c1 is not
    // shared on its own.
    runTask(moveSelectedCredentials(selection, vault, ui, *l10n));
    EXPECT_EQ(ui.pickerAllowedShared, std::vector<bool>{true});
    ui.folder = folderRow("sv3/0_0", true);
    runTask(moveSelectedCredentials(selection, vault, ui, *l10n));
    EXPECT_TRUE(vault.calls.empty());
    EXPECT_EQ(ui.notices.back().first, QStringLiteral("You do not have write access to this shared vault"));
    // The same destination goes through once amIOwner answers true for it, which shows that
    // ownership alone blocked the run before.
    vault.owned = {"sv3/0_0"};
    runTask(moveSelectedCredentials(selection, vault, ui, *l10n));
    lockwren::testing::processEventsUntil([&] { return vault.calls.size() == 2; });
    EXPECT_EQ(vault.calls, (std::vector<std::string>{"move c1 sv3/0_0", "full sync"}));
}

TEST_F(BulkActionsTest, DeletionsReportEachFailureThenSynchroniseOnce)
{
    selection.select(code("c1", "First"));
    selection.select(code("c2", "Second"));
    selection.select(code("c3", "Third"));
    vault.failing = {"c2"};
    runTask(deleteSelectedCredentials(selection, vault, ui, *l10n));
    EXPECT_EQ(ui.prompts, std::vector<QString>{QStringLiteral("Delete these 3 items?")});
    // c2 fails between two deletions that succeed: c3 is still deleted, and the one
    // synchronisation comes after the three attempts.
    EXPECT_EQ(vault.calls, (std::vector<std::string>{"delete c1", "delete c2", "delete c3", "own sync"}));
    ASSERT_EQ(ui.notices.size(), 2u);
    // The success notice comes first, then the failure with the credential's name. Only the start
    // of that text is compared, since the failure's own message follows the line break.
    EXPECT_EQ(ui.notices[0], (std::pair<QString, BulkNotice>{"Items deleted", BulkNotice::success}));
    EXPECT_EQ(ui.notices[1].second, BulkNotice::error);
    EXPECT_TRUE(ui.notices[1].first.startsWith(QStringLiteral("Cannot delete credential Second:\n")));
    EXPECT_FALSE(selection.selectionModeEnabled());
}

TEST_F(BulkActionsTest, DeletionOfOneOrOfNothing)
{
    selection.select(code("c1", "Only"));
    ui.confirm = false;
    runTask(deleteSelectedCredentials(selection, vault, ui, *l10n));
    EXPECT_EQ(ui.prompts, std::vector<QString>{QStringLiteral("Delete this item?")});
    EXPECT_TRUE(vault.calls.empty());
    ui.confirm = true;
    vault.failing = {"c1"};
    // With nothing deleted there is a single general error instead of one per credential, and the
    // mode stays on so that the user can try again.
    runTask(deleteSelectedCredentials(selection, vault, ui, *l10n));
    EXPECT_EQ(ui.notices, (std::vector<std::pair<QString, BulkNotice>>{
                              {"Cannot delete selected item(s)", BulkNotice::error}}));
    EXPECT_TRUE(selection.selectionModeEnabled());
    vault.failing.clear();
    ui.notices.clear();
    runTask(deleteSelectedCredentials(selection, vault, ui, *l10n));
    // A deletion that succeeds completely shows no notice. "Items deleted" appeared above next to
    // a failure, to tell the user that the rest went through.
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_EQ(vault.calls.back(), "own sync");
    EXPECT_FALSE(selection.selectionModeEnabled());
}

// Against the personal engine and its server: 500 of 10,000 accounts deleted through the bulk
// deletion give one published state and one upload, and the mode ends.
TEST(BulkActionsPersonalVault, DeletesFiveHundredOfTenThousandWithOneRebuildAndOneSync)
{
    using namespace lockwren::testing;
    FakePersonalServer server;
    const SharedIdentity identity = registerSyncVault(server);
    SyncDevice device(server, identity, 2);
    auto& vault = device.vault();
    for (int i = 0; i < 10000; ++i)
        vault.addEvent(InternetAccountCreationEvent({.elId = "2_" + std::to_string(i + 1),
                                                     .name = "Account " + std::to_string(i),
                                                     .urls = {},
                                                     .login = "me",
                                                     .pwd = "pw" + std::to_string(i % 700),
                                                     .note = std::nullopt,
                                                     .totp = std::nullopt,
                                                     .parentID = "0_0",
                                                     .date = DateTime::nowLocal()}));
    // Large uploads: generous deadlines for slow (sanitizer) builds.
    runTask(device.sync->launchDeviceSynchro(), 60000);
    // Adding events does not by itself bring the accounts into the state read below, so it is
    // rebuilt before the size check.
    vault.rebuildFullState();
    ASSERT_EQ(vault.value().unlockedState()->internetAccounts().size(), 10000u);

    PersoVaultContentSource source(vault);
    // A fixed strength keeps password scoring out of a test about state and synchronisation.
    CredentialListsState lists(source, [](const InternetAccountState&, int) { return Strength::strong; });
    SelectedCredentials selection;
    const auto all = lists.lists();
    for (int i = 0; i < 10000; i += 20)
        selection.select(ElementRef(all, &all->internetAccounts[static_cast<std::size_t>(i)]));
    ASSERT_EQ(selection.count(), 500u);

    // Connected after the set-up, so the thousands of creations and the rebuild above do not
    // count.
    int publications = 0;
    QObject::connect(&source, &VaultContentSource::changed, [&publications] { ++publications; });
    const int uploadsBefore = server.requestCount("/api2/update-perso-vault-events");
    PersoCredentialBulkTarget perso(vault, *device.ops, *device.sync);
    CountingTarget target(perso, publications);
    ScriptedUi ui;
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    runTask(deleteSelectedCredentials(selection, target, ui, *l10n), 60000);

    // The deletions only queued; the one synchronisation published the state once.
    EXPECT_EQ(target.publicationsBeforeSync, 0);
    EXPECT_EQ(target.syncs, 1);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(server.requestCount("/api2/update-perso-vault-events") - uploadsBefore, 1);
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_EQ(lists.lists()->internetAccounts.size(), 9500u);
    // An empty queue shows that the deletions reached the server and are not waiting for a later
    // synchronisation.
    EXPECT_TRUE(device.content().eventQueue.empty());
}

} // namespace
} // namespace lockwren::app::selection_tests
