/*
 * Drives the credential and folder menu actions over a professional vault and a fake server, then
 * checks the notices shown and the state left behind. In each test the vault opens on prepared
 * content, the menu dependencies are built around a scripted interface, and an action runs to its
 * end as a task. The scripted interface holds the answers a user would give and gathers notices,
 * so a test that runs several actions clears them in between. Refusals are armed on the fake
 * server just before the action that should meet them. Credentials are looked up again by fresh
 * reads, because sharing changes their ids.
 */
#include "app/features/credentials/credential_menu_flows.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/l10n/app_localizations.h"
#include "core/model/element_id.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace lockwren::provaulttest::credential_menus {
namespace {

using app::BulkNotice;
using app::CredentialMenuEntry;
using app::bulk_doubles::ScriptedMenuUi;
using Notices = std::vector<std::pair<QString, BulkNotice>>;

// What the menus work with over the professional vault, asking the scripted interface.
app::CredentialMenuDeps proMenuDeps(ProVaultOrchestrator& vault, std::shared_ptr<ScriptedMenuUi> ui,
                                    const AppLocalizations& l10n)
{
    // The interface is shared, so the test keeps its own pointer to script answers and read
    // notices. The localizations are only pointed to: the caller must keep them alive as long as
    // the returned dependencies, which each test does with a local variable.
    app::CredentialMenuDeps deps;
    deps.vault = std::make_shared<app::ProCredentialMenuVault>(vault);
    deps.ui = std::move(ui);
    deps.selection = std::make_shared<app::SelectedCredentials>();
    deps.l10n = &l10n;
    return deps;
}

// A secure code of a professional vault is shared alone without a name or a contact check, then
// taken back, against the fake professional server.
TEST_F(ProContentTest, AMenuSharesACredentialAloneAndUnsharesIt)
{
    // Applied before the vault is opened, so the code is already part of the content the
    // orchestrator starts from.
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1234", "0_0", std::nullopt}));
    openAlice();
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto ui = std::make_shared<ScriptedMenuUi>();
    app::CredentialMenuDeps deps = proMenuDeps(*orchestrator_, ui, *l10n);
    // Answers yes for any version asked, so the share action's outcome does not hang on which
    // devices the fake accounts have.
    deps.seams.allDevicesUpToVersion = [](const std::string&) { return true; };
    app::ProVaultContentSource source(*orchestrator_);
    // Reads the lists anew at each call, so the result shows the state after the last action. The
    // reference shares ownership of the whole lists object while pointing at its first code, which
    // keeps that code valid after the local variable is gone.
    const auto code = [&source] {
        const auto lists = source.lists();
        return app::ElementRef(lists, &lists->secureCodes.at(0));
    };

    runTask(app::runCredentialAction(deps, CredentialMenuEntry::share, code()));
    // No text was requested from the user: sharing a single credential goes ahead without asking
    // for a name.
    EXPECT_TRUE(ui->textsAsked.empty());
    EXPECT_EQ(ui->notices, (Notices{{"Credential successfully shared", BulkNotice::success}}));
    // Read again after sharing, since the reference passed to the action still describes the
    // unshared code. The assertion below stops the test before the shared vault list is indexed.
    const auto shared = code();
    ASSERT_TRUE(shared->isOneElementSharedVault());
    const std::int64_t id = orchestrator_->sharedVaultOrchestrators().at(0).first;
    // Splits the new id and joins it again with the shared vault's number. Getting the same id
    // back proves that the code now lies in that very vault and not merely in some shared one.
    EXPECT_EQ(shared->id(), stateID(id, ElementIDX::elementIDInSharedVault(shared->id())));
    EXPECT_TRUE(server_.sharedVaultExists(id));

    ui->notices.clear();
    // Takes the reference read after sharing, because unsharing has to find the credential by its
    // id in the shared vault.
    runTask(app::runCredentialAction(deps, CredentialMenuEntry::unshare, shared));
    EXPECT_EQ(ui->notices, (Notices{{"Credential unshared", BulkNotice::success}}));
    EXPECT_FALSE(server_.sharedVaultExists(id));
    // The code has to come back with an id of the own vault and keep its name, so the round trip
    // loses nothing although the shared vault is gone.
    EXPECT_FALSE(ElementIDX::isShared(code()->id()));
    EXPECT_EQ(code()->name(), "Door");
}

// The tab's single deletion, move and folder creation in a professional vault whose server refuses
// the write: the failure text shows, never a success.
TEST_F(ProContentTest, ARefusedWriteShowsTheFailureOfASingleDeletionMoveOrFolderCreation)
{
    // The folder is the destination of the move case; the code starts outside it, at "0_0".
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Work", "0_0"}));
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1234", "0_0", std::nullopt}));
    openAlice();
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto ui = std::make_shared<ScriptedMenuUi>();
    app::CredentialMenuDeps deps = proMenuDeps(*orchestrator_, ui, *l10n);
    app::ProVaultContentSource source(*orchestrator_);
    // Returns an empty reference when no code is left instead of letting at(0) throw. The return
    // type is spelled out because the two returns would not otherwise agree on one.
    const auto code = [&source]() -> app::ElementRef {
        const auto lists = source.lists();
        if (lists->secureCodes.empty()) return {};
        return app::ElementRef(lists, &lists->secureCodes.at(0));
    };
    const auto workId = [&source] {
        for (const auto& folder : source.lists()->folders)
            if (folder.name() == "Work") return folder.id();
        return std::string();
    };
    // The scripted answer to the question where to move. It differs from the code's present parent
    // "0_0", so the move is a real change that has to be written to the server and can be refused
    // there.
    ui->folder.emplace(workId(), "Work", "0_0", false, 0, std::vector<std::string>{});
    // A shared pointer of its own, copied into the creation closure below, so the orchestrator
    // lives at least as long as that closure.
    std::shared_ptr<ProVaultOrchestrator> vault = orchestrator_;
    app::FolderCreationDialog ask = [] {
        // The inner lambda is the coroutine and is called at once. It captures nothing, which
        // matters: captures live in the lambda object, and that temporary is gone by the time a
        // suspended coroutine would resume.
        return []() -> QCoro::Task<std::optional<app::NewFolder>> {
            co_return app::NewFolder{QStringLiteral("Team"), "0_0"};
        }();
    };
    app::FolderCreation create = [vault](std::string name, std::string parentId) {
        return vault->events().createFolder(std::move(name), std::move(parentId), GuardedFailure::alsoRaised);
    };

    // The action is stored as a function and not started while the table is built, so the code is
    // looked up only when its case runs, after the refusal has been armed.
    struct Case {
        const char* what;
        std::function<QCoro::Task<void>()> run;
        QString failure;
    };
    // Deletion comes last, so the move and the folder creation run while the code has not yet been
    // through any deletion.
    const std::vector<Case> cases{
        {"move", [&] { return app::runCredentialAction(deps, CredentialMenuEntry::move, code()); },
         "Cannot move code"},
        {"folder creation", [&] { return app::runFolderCreation(deps, ask, create); },
         "Cannot create folder"},
        {"deletion", [&] { return app::runCredentialAction(deps, CredentialMenuEntry::remove, code()); },
         "Cannot delete this credential"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->notices.clear();
        // Armed anew for each case, since it covers the next such request only; the creation after
        // the loop succeeds without any reset.
        server_.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
        runTask(c.run);
        // Comparing the whole list, not just its first entry, also rules out a success notice
        // shown before or after the failure.
        EXPECT_EQ(ui->notices, (Notices{{c.failure, BulkNotice::error}}));
    }
    // With the server taking the write again, the same creation says it succeeded.
    ui->notices.clear();
    // Uses the same dialog and creation function as the refused case, so the server's answer is
    // the only difference between the two results.
    runTask(app::runFolderCreation(deps, ask, create));
    EXPECT_EQ(ui->notices, (Notices{{"Folder created", BulkNotice::success}}));
}

// The folder menu's renaming, move and deletion in a professional vault whose server refuses the
// write, and a deletion whose connector account the partner refuses: the failure text shows, never
// a success.
TEST_F(ProContentTest, ARefusedFolderActionShowsItsFailure)
{
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Work", "0_0"}));
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Archive", "0_0"}));
    // The id is kept so that the connector account can be placed inside this folder. Deleting Bank
    // then involves the partner, while Work holds no account.
    const std::string bank = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({bank, "Bank", "0_0"}));
    document_->applyEvent(partnerAccount(document_->nextElementID(), bank));
    openAlice();
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto ui = std::make_shared<ScriptedMenuUi>();
    app::CredentialMenuDeps deps = proMenuDeps(*orchestrator_, ui, *l10n);
    app::ProVaultContentSource source(*orchestrator_);
    // Builds the display folder by hand with parent "0_0", not shared and with nothing below,
    // which fits the folders created above.
    const auto folder = [&source](const std::string& name) {
        for (const auto& shown : source.lists()->folders)
            if (shown.name() == name)
                return app::FolderForDisplay(shown.id(), name, "0_0", false, 0, std::vector<std::string>{});
        // Records the failure without leaving the lambda, which still has to return a folder.
        ADD_FAILURE() << "no folder " << name;
        return app::FolderForDisplay("", name, "0_0", false, 0, std::vector<std::string>{});
    };
    // Taken before the first action: a refused renaming may still show the new name.
    const app::FolderForDisplay work = folder("Work");
    const app::FolderForDisplay bankFolder = folder("Bank");
    // The scripted answers: the text is the new name for the renaming case and the folder is the
    // destination for the move case.
    ui->text = QStringLiteral("Office");
    ui->folder = folder("Archive");

    struct Case {
        const char* what;
        app::FolderMenuEntry entry;
        // Points at the local folders above, which outlive the table.
        const app::FolderForDisplay* folder;
        // Tells which side refuses. When true, the server rejects the vault write; when false, the
        // write is left alone and the partner's answer alone must stop the deletion.
        bool uploadRefused;
        QString failure;
    };
    const std::vector<Case> cases{
        {"renaming", app::FolderMenuEntry::rename, &work, true, "Cannot rename this folder"},
        {"move", app::FolderMenuEntry::move, &work, true, "Cannot move this folder"},
        {"deletion", app::FolderMenuEntry::remove, &work, true, "Cannot delete this folder"},
        {"deletion refused by the partner", app::FolderMenuEntry::remove, &bankFolder, false,
         "Cannot delete this folder"},
    };
    // Set for all cases, yet it bears only on the last one, as Bank is the only folder holding a
    // partner account.
    partnerAnswer_ = DeletionStatus::denied;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->notices.clear();
        if (c.uploadRefused)
            server_.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
        runTask(app::runFolderAction(deps, app::FolderMenuKind::folder, c.entry, *c.folder, false));
        EXPECT_EQ(ui->notices, (Notices{{c.failure, BulkNotice::error}}));
    }
    // The account is still in the document the server holds, so the refused deletion of Bank did
    // not drop it.
    EXPECT_EQ(serverDocument().connectorAccountList().size(), 1u);
}

// Alice is the only manager of a shared vault, so the server refuses her leaving it: the folder
// menu shows the failure, never "Shared vault left", and the shared vault stays.
TEST_F(ProContentTest, ARefusedLeavingShowsItsFailure)
{
    const std::int64_t id = openAliceWithSharedVault(RawProSharedVaultContent::empty(), "Team");
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto ui = std::make_shared<ScriptedMenuUi>();
    app::CredentialMenuDeps deps = proMenuDeps(*orchestrator_, ui, *l10n);
    // Stands for the shared vault's root as shown in the own vault: the id joins the vault's
    // number with "0_0", the parent is the own root and the shared flag is set.
    const app::FolderForDisplay team(stateID(id, "0_0"), "Team", "0_0", true, 0, std::vector<std::string>{});

    runTask(app::runFolderAction(deps, app::FolderMenuKind::sharedFolder, app::FolderMenuEntry::leave, team,
                                 false));
    EXPECT_EQ(ui->notices, (Notices{{"Cannot leave shared vault", BulkNotice::error}}));
    // Checked on both sides: the server still counts one member, and the orchestrator still holds
    // the vault locally.
    EXPECT_EQ(server_.sharedVaultMembers(id).size(), 1u);
    EXPECT_EQ(orchestrator_->sharedVaultOrchestrators().size(), 1u);
}

// Sharing a credential or a folder, unsharing a credential, deleting a shared credential or a shared
// folder and placing a shared one in a folder, with the server refusing the step: the failure shows,
// never the success, and no shared vault is made or lost.
TEST_F(ProContentTest, ARefusedSharingStepShowsItsFailure)
{
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Work", "0_0"}));
    // One code for each starting state: Door stays unshared, Safe is shared alone to be unshared,
    // and Gate is shared alone to be deleted and moved.
    for (const char* name : {"Door", "Safe", "Gate"})
        document_->applyEvent(
            SecureCodeCreationEvent({document_->nextElementID(), name, "1234", "0_0", std::nullopt}));
    const std::int64_t team = openAliceWithSharedVault(RawProSharedVaultContent::empty(), "Team");
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto ui = std::make_shared<ScriptedMenuUi>();
    app::CredentialMenuDeps deps = proMenuDeps(*orchestrator_, ui, *l10n);
    deps.seams.allDevicesUpToVersion = [](const std::string&) { return true; };
    app::ProVaultContentSource source(*orchestrator_);
    // Looks codes up by name, as sharing Safe and Gate gives them new ids while their names stay.
    const auto code = [&source](const std::string& name) {
        const auto lists = source.lists();
        for (const auto& item : lists->secureCodes)
            if (item.name() == name) return app::ElementRef(lists, &item);
        ADD_FAILURE() << "no code " << name;
        return app::ElementRef();
    };
    const auto folderNamed = [&source](const std::string& name) {
        for (const auto& shown : source.lists()->folders)
            if (shown.name() == name) return shown.id();
        return std::string();
    };
    // Shared directly through the orchestrator, before any refusal is armed, so the cases below
    // begin with two credentials already shared alone.
    runTask(orchestrator_->events().setupSharedVaultWithUniqueSecureCode(code("Safe")->id(), "0_0"));
    runTask(orchestrator_->events().setupSharedVaultWithUniqueSecureCode(code("Gate")->id(), "0_0"));
    std::vector<std::int64_t> sharedVaults;
    for (const auto& shared : orchestrator_->sharedVaultOrchestrators())
        sharedVaults.push_back(shared.first);
    // Team plus the vaults of Safe and Gate make three. The ids are noted now so that the end of
    // the test can look for the very same vaults.
    ASSERT_EQ(sharedVaults.size(), 3u);
    const app::FolderForDisplay work(folderNamed("Work"), "Work", "0_0", false, 0,
                                     std::vector<std::string>{});
    const app::FolderForDisplay teamFolder(stateID(team, "0_0"), "Team", "0_0", true, 0,
                                           std::vector<std::string>{});

    // The returned closure outlives this call's parameters, so the entry and the name are copied
    // into it. The rest is captured by reference to the test's locals. The code is looked up when
    // the case runs.
    const auto onCredential = [&](CredentialMenuEntry entry, std::string name) {
        return [&, entry, name] { return app::runCredentialAction(deps, entry, code(name)); };
    };
    const auto onFolder = [&](app::FolderMenuKind kind, app::FolderMenuEntry entry,
                              const app::FolderForDisplay& folder) {
        // Copies the folder too, since the parameter is a reference.
        return [&, kind, entry, folder] { return app::runFolderAction(deps, kind, entry, folder, false); };
    };
    struct Case {
        const char* what;
        std::function<QCoro::Task<void>()> run;
        // Name of the server request to refuse. Moving something shared fails on
        // "update-vault-data", not on a shared vault request, because its place is part of the
        // user's own vault.
        const char* refused;
        QString failure; // the notice, or how it starts when it gives the reason
    };
    const std::vector<Case> cases{
        {"share a credential", onCredential(CredentialMenuEntry::share, "Door"), "create-shared-vault",
         "Cannot share credential"},
        {"unshare a credential", onCredential(CredentialMenuEntry::unshare, "Safe"), "delete-shared-vault",
         "Cannot unshare credential: "},
        {"delete a shared credential", onCredential(CredentialMenuEntry::remove, "Gate"),
         "delete-shared-vault", "Cannot delete this shared credential: "},
        {"share a folder", onFolder(app::FolderMenuKind::folder, app::FolderMenuEntry::share, work),
         "create-shared-vault", ""},
        {"delete a shared folder",
         onFolder(app::FolderMenuKind::sharedFolder, app::FolderMenuEntry::remove, teamFolder),
         "delete-shared-vault", "Cannot delete shared folder: "},
        {"move a shared folder",
         onFolder(app::FolderMenuKind::sharedFolder, app::FolderMenuEntry::move, teamFolder),
         "update-vault-data", "Cannot move this folder"},
        {"move a credential shared alone", onCredential(CredentialMenuEntry::move, "Gate"),
         "update-vault-data", "Cannot move code"},
    };
    // Destination of both move cases. Team and Gate lie at "0_0", so moving them into Work is a
    // real change.
    ui->folder = work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->notices.clear();
        server_.failNext(c.refused, FakeProServer::refusal(500, {{"error", "unavailable"}}));
        runTask(c.run);
        // Exactly one notice, asserted because the next line indexes it.
        ASSERT_EQ(ui->notices.size(), 1u);
        const auto& [text, kind] = ui->notices[0];
        EXPECT_EQ(kind, BulkNotice::error) << text.toStdString();
        EXPECT_TRUE(text.startsWith(c.failure)) << text.toStdString();
    }
    for (const std::int64_t id : sharedVaults)
        EXPECT_TRUE(server_.sharedVaultExists(id)) << id;
    // The loop above shows that no earlier vault was lost; the equal count shows that the refused
    // share cases left no additional one behind.
    EXPECT_EQ(orchestrator_->sharedVaultOrchestrators().size(), sharedVaults.size());
    EXPECT_FALSE(code("Door")->isShared());
    EXPECT_FALSE(folderNamed("Work").empty());
}

} // namespace
} // namespace lockwren::provaulttest::credential_menus
