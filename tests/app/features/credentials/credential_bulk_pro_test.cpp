/*
 * Runs the same bulk operations against the professional vault, where a move or deletion edits a
 * document kept on a fake server. The tests put credentials into the document first, open Alice's
 * vault on it, select from the lists the content source shows, and run the operation through a
 * bulk target on her orchestrator. Results are read on both sides: the notices and lists the user
 * would see, and the documents or requests the server holds. The order of setup matters, since
 * request logs are cleared and publication counters connected only once the vault is ready.
 */
#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/l10n/app_localizations.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <functional>

namespace lockwren::provaulttest::bulk {
namespace {

using app::bulk_doubles::CountingTarget;
using app::bulk_doubles::ScriptedUi;

// Adds a selection, a scripted interface and the English texts to the vault fixture; each test
// gets fresh ones.
class ProBulkActionsTest : public ProContentTest {
protected:
    // Every credential the vault shows, selected.
    void selectAll(const app::CredentialListsPtr& lists)
    {
        // Goes by reference because the selection keeps the address of the element inside the
        // lists, together with a share in the lists that keeps it alive.
        for (const auto& account : lists->internetAccounts)
            selection.select(app::ElementRef(lists, &account));
        for (const auto& code : lists->secureCodes)
            selection.select(app::ElementRef(lists, &code));
    }

    // Turns the number of a shared folder into the state id of its root and wraps it as the
    // picker's answer, marked as shared.
    static app::FolderForDisplay sharedRoot(std::int64_t id)
    {
        return app::FolderForDisplay(stateID(id, "0_0"), "Shared", "0_0", true, 0, {});
    }

    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QStringLiteral("en"));
    app::SelectedCredentials selection;
    ScriptedUi ui;
};

// A colleague's shared folder that Alice does not manage is refused: nothing moves.
TEST_F(ProBulkActionsTest, RefusesASharedFolderNotManaged)
{
    // Applied before the vault is opened, so that the first state Alice sees already contains the
    // code.
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1234", "0_0", std::nullopt}));
    openAlice();
    const auto bob = openBob();
    const std::int64_t bobs = runTask(bob->sharing().createSharedFolder(std::string("Bob's")));
    runTask(bob->sharing().inviteRecipientToSharedVault(bobs, kAlice));
    // Alice's vault was open before the invitation, so it has to load its data again for Bob's
    // folder to appear; the next line stops the test if it did not.
    runTask(orchestrator_->initVaultData(false));
    ASSERT_TRUE(find(state(orchestrator_).folders, stateID(bobs, "0_0")));

    app::ProVaultContentSource source(*orchestrator_);
    selectAll(source.lists());
    app::ProCredentialBulkTarget pro(*orchestrator_);
    EXPECT_FALSE(pro.amIOwner(stateID(bobs, "0_0")));
    // Setup has already made requests, so the log is emptied here to leave only those of the move.
    server_.clearRequests();
    ui.folder = sharedRoot(bobs);
    runTask(app::moveSelectedCredentials(selection, pro, ui, *l10n));
    EXPECT_EQ(ui.notices, (std::vector<std::pair<QString, app::BulkNotice>>{
                              {"You do not have write access to this shared vault", app::BulkNotice::info}}));
    // The refusal comes before any operation is sent, so there is nothing to undo on the server.
    EXPECT_TRUE(server_.operations().empty());
    EXPECT_EQ(selection.count(), 1u);
}

// Alice's own shared folder takes her credentials (copied there, deleted from her vault); the state
// is published by the one synchronisation that follows.
TEST_F(ProBulkActionsTest, MovesIntoAManagedSharedFolderWithOneSynchronisation)
{
    document_->applyEvent(InternetAccountCreationEvent({document_->nextElementID(),
                                                        "Mail",
                                                        {"https://mail.example.org"},
                                                        "me",
                                                        "pw",
                                                        std::nullopt,
                                                        std::nullopt,
                                                        "0_0",
                                                        kEditDate}));
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1234", "0_0", std::nullopt}));
    openAlice();
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(team);

    app::ProVaultContentSource source(*orchestrator_);
    selectAll(source.lists());
    // With fewer than two elements the checks for a single synchronisation would prove little.
    ASSERT_EQ(selection.count(), 2u);
    app::ProCredentialBulkTarget pro(*orchestrator_);
    int publications = 0;
    QObject::connect(&source, &app::VaultContentSource::changed, [&publications] { ++publications; });
    // Wraps the real target and watches the counter above by reference; the counter starts at 0
    // here because the signal was connected after the setup.
    CountingTarget target(pro, publications);
    ui.folder = sharedRoot(team);
    runTask(app::moveSelectedCredentials(selection, target, ui, *l10n));
    // Waits for the synchronisation to end before the server documents and the lists are read.
    lockwren::testing::processEventsUntil([&] { return !synchronizationState().value().isSyncing(); });
    // Zero means that copying and deleting published no state in between, which would have shown a
    // half-finished move; -1 would mean that no synchronisation was launched.
    EXPECT_EQ(target.publicationsBeforeSync, 0);
    EXPECT_EQ(target.syncs, 1);
    EXPECT_EQ(ui.notices,
              (std::vector<std::pair<QString, app::BulkNotice>>{{"Items moved", app::BulkNotice::success}}));
    EXPECT_FALSE(selection.selectionModeEnabled());
    const auto own = serverDocument();
    // The server is asked as well as the screen: the own document must have lost both elements and
    // the shared one must hold each of them once.
    EXPECT_TRUE(own.internetAccountList().empty() && own.secureCodeList().empty());
    const auto shared = serverSharedDocument(team);
    EXPECT_EQ(shared.internetAccountList().size(), 1u);
    EXPECT_EQ(shared.secureCodeList().size(), 1u);
    // A single account whose parent is the shared root shows that the original and its copy are
    // not listed side by side.
    ASSERT_EQ(source.lists()->internetAccounts.size(), 1u);
    EXPECT_EQ(source.lists()->internetAccounts[0].parentID(), stateID(team, "0_0"));
}

// The deletion of two credentials: one upload of the own document and the mode ends.
TEST_F(ProBulkActionsTest, DeletesWithOneUpload)
{
    for (const char* name : {"One", "Two", "Three"})
        document_->applyEvent(
            SecureCodeCreationEvent({document_->nextElementID(), name, "1", "0_0", std::nullopt}));
    openAlice();
    app::ProVaultContentSource source(*orchestrator_);
    const auto lists = source.lists();
    // The first and third codes are selected, leaving the middle one, so removing the wrong
    // element, or a neighbour after positions shift, would be noticed at the end.
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(0)));
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(2)));
    server_.clearRequests();
    app::ProCredentialBulkTarget pro(*orchestrator_);
    runTask(app::deleteSelectedCredentials(selection, pro, ui, *l10n));
    // Both deletions travel in one upload of the document; two uploads would mean that each was
    // sent separately.
    EXPECT_EQ(count("update-vault-data"), 1u);
    // When every deletion goes through, no notice is shown here, and the end of selection mode is
    // the visible result.
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_EQ(serverDocument().secureCodeList().size(), 1u);
    ASSERT_EQ(source.lists()->secureCodes.size(), 1u);
    // The first snapshot still holds all three codes, so its middle entry can be compared with the
    // one left.
    EXPECT_EQ(source.lists()->secureCodes[0].id(), lists->secureCodes.at(1).id());
}

// A move whose copy the shared vault's server refuses, and a deletion the partner refuses: the
// failure notice, never a success, and the selection stays for another try.
TEST_F(ProBulkActionsTest, ARefusedMoveOrDeletionShowsItsErrorAndKeepsTheSelection)
{
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1234", "0_0", std::nullopt}));
    document_->applyEvent(partnerAccount(document_->nextElementID(), "0_0"));
    openAlice();
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    partnerAnswer_ = DeletionStatus::denied;
    app::ProVaultContentSource source(*orchestrator_);
    app::ProCredentialBulkTarget pro(*orchestrator_);
    ui.folder = sharedRoot(team);

    // The element is chosen by a function and not stored, because each case has to select from the
    // lists current at its turn. The operation is a function too, so that it starts only once the
    // selection is ready.
    struct Case {
        const char* what;
        std::function<app::ElementRef(const app::CredentialListsPtr&)> element;
        std::function<QCoro::Task<void>()> run;
        QString failure;
    };
    const std::vector<Case> cases{
        {"move, the copy refused",
         [](const app::CredentialListsPtr& lists) {
             return app::ElementRef(lists, &lists->secureCodes.at(0));
         },
         [&] {
             // Armed inside the run, immediately before the move, so that no earlier request can
             // use up the refusal.
             server_.failNext("update-shared-vault-data",
                              FakeProServer::refusal(500, {{"error", "unavailable"}}));
             return app::moveSelectedCredentials(selection, pro, ui, *l10n);
         },
         "Cannot move selected item(s)"},
        {"deletion, the partner refusing",
         [](const app::CredentialListsPtr& lists) {
             return app::ElementRef(lists, &lists->connectorAccounts.at(0));
         },
         [&] { return app::deleteSelectedCredentials(selection, pro, ui, *l10n); },
         "Cannot delete selected item(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.notices.clear();
        // The case before leaves its element selected, which is the very thing it checks, so the
        // next one must start by clearing it.
        selection.unselectAll();
        const auto lists = source.lists();
        // Kept in a local so that the same element can be looked up in the selection after the
        // failure.
        const app::ElementRef element = c.element(lists);
        selection.select(element);
        runTask(c.run);
        // Lets a synchronisation that may still be running finish, so that it cannot reach into
        // the checks or the next case.
        lockwren::testing::processEventsUntil([&] { return !synchronizationState().value().isSyncing(); });
        EXPECT_EQ(ui.notices,
                  (std::vector<std::pair<QString, app::BulkNotice>>{{c.failure, app::BulkNotice::error}}));
        EXPECT_TRUE(selection.selectionModeEnabled());
        EXPECT_TRUE(selection.isSelected(*element));
    }
    // Checked once after both cases: the refused copy did not cost the original code, and the
    // refused deletion left the partner account in the document.
    EXPECT_EQ(serverDocument().secureCodeList().size(), 1u);
    EXPECT_EQ(serverDocument().connectorAccountList().size(), 1u);
}

} // namespace
} // namespace lockwren::provaulttest::bulk
