/*
 * Runs the credential, folder and add menus and the selection bar end to end, with two devices on
 * a fake server and a scripted user interface. A test sets the answers the interface will give,
 * starts an action with the dependencies built by the fixture, then checks the confirmations and
 * notices recorded and what the vault holds afterwards. Failures are produced in two ways: a
 * partner that refuses a deletion, or a fault injected on a request path. Actions started from a
 * menu or the bar finish later, so those tests process events before checking.
 */
#include "app/features/credentials/credential_menu_flows.h"
#include "app/features/credentials/credential_menus.h"
#include "app/features/credentials/selection_app_bar.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/l10n/app_localizations.h"
#include "core/model/element_id.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/support/event_loop.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::credential_menus {
namespace {

using app::BulkNotice;
using app::CredentialMenuEntry;
using app::bulk_doubles::CountingTarget;
using app::bulk_doubles::ScriptedMenuUi;
using Notices = std::vector<std::pair<QString, BulkNotice>>;

// A partner that refuses to delete the connector account of login "refused".
PartnerAccountDeletion refusingPartner()
{
    // The parameters are taken by value so that they live in the coroutine's own frame, and the
    // lambda captures nothing that could be gone when it resumes.
    return [](std::string, std::string login, std::string) -> QCoro::Task<DeletionStatus> {
        co_return login == "refused" ? DeletionStatus::denied : DeletionStatus::done;
    };
}

// Gives each test Ann's device, on which the menus act, and Bob's, the other side of a sharing.
// Both belong to the same fake server but to different sync vaults.
class PersoMenuTest : public ::testing::Test {
protected:
    // Ann and Bob must be contacts before a test can invite one into the other's shared vault.
    PersoMenuTest() { makeSharingContacts(ann, bob); }
    void TearDown() override
    {
        // Runs before the members are destroyed, so a synchronisation still under way can finish
        // while the server and the devices exist.
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
    }

    // Builds a fresh set for each action around the same vault, interface and selection. The two
    // flags are the answers to the questions asked before a share: whether devices are recent
    // enough, and whether a contact is confirmed.
    app::CredentialMenuDeps deps(bool upToDate = true, bool contact = true)
    {
        app::CredentialMenuDeps made;
        made.vault = vault;
        made.ui = ui;
        made.selection = selection;
        made.l10n = l10n.get();
        // Gives the same answer whatever version is asked about.
        made.seams.allDevicesUpToVersion = [upToDate](const std::string&) { return upToDate; };
        made.seams.hasConfirmedContact = [contact] { return contact; };
        // This name is what the interface is expected to offer when the user's own name is asked.
        made.seams.vaultName = [] { return QStringLiteral("Ann's vault"); };
        return made;
    }
    app::CredentialListsPtr lists() { return source.lists(); }
    // Reads the lists anew on each call, so it shows the vault after the last action. The
    // reference is built from the lists together with the element's address, which ties the
    // element to the lists that contain it. An index beyond the end throws.
    app::ElementRef account(std::size_t i = 0)
    {
        const auto now = lists();
        return app::ElementRef(now, &now->internetAccounts.at(i));
    }
    // Returns when the action's task has ended, so the notices can be checked right after it.
    void run(CredentialMenuEntry entry, app::ElementRef credential, app::CredentialMenuDeps with)
    {
        runTask(app::runCredentialAction(std::move(with), entry, std::move(credential)));
    }
    void createAccount(const std::string& name, const std::string& parent = "0_0")
    {
        runTask(ann.ops->createInternetAccount(name, {"https://mail.example"}, "me", "pw", std::nullopt,
                                               std::nullopt, parent));
    }
    // Bob's shared vault, which Ann receives without owning it.
    std::string bobsVault()
    {
        const auto bobs = runTask(bob.shares->createSharedVault("Bob's", "Bob"));
        // The root folder of a shared vault has the vault's id followed by "/0_0"; the invitation
        // is addressed to it.
        runTask(bob.shares->inviteConfirmedTrustedContactToShareVault(bobs + "/0_0",
                                                                      sharingRelationship(bob, ann)));
        // Ann learns of the invitation by synchronising; without this step her device would not
        // hold the vault yet.
        ann.fullSync();
        return ann.onlySharedVault();
    }

    // Declared first because both devices keep using it: members are destroyed in reverse order,
    // so the server outlives them.
    FakePersonalServer server;
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QStringLiteral("en"));
    std::shared_ptr<app::SelectedCredentials> selection = std::make_shared<app::SelectedCredentials>();
    std::shared_ptr<ScriptedMenuUi> ui = std::make_shared<ScriptedMenuUi>();
    // Uses Ann's own operations, so what a menu does is visible at once through the source below,
    // which reads the same vault.
    std::shared_ptr<app::CredentialMenuVault> vault =
        std::make_shared<app::PersoCredentialMenuVault>(ann.vault(), *ann.ops, *ann.moves, *ann.shares);
    app::PersoVaultContentSource source{ann.vault()};
};

// A credential is shared alone (after the question and the user's name) and taken back; both end
// with their notice and the vault shows each step.
TEST_F(PersoMenuTest, ACredentialIsSharedAloneThenUnshared)
{
    createAccount("Mail");
    // The scripted answer to the question for the user's name.
    ui->text = QStringLiteral("Ann");
    run(CredentialMenuEntry::share, account(), deps());
    ASSERT_EQ(ui->confirmations.size(), 1u);
    EXPECT_EQ(ui->confirmations[0].message,
              QStringLiteral("Are you sure you want to share this credential?"));
    EXPECT_EQ(ui->confirmations[0].warning, std::nullopt);
    // Each pair holds the question and the text offered as its default, here the vault name from
    // the dependencies.
    EXPECT_EQ(ui->textsAsked, (std::vector<std::pair<QString, QString>>{
                                  {"Your name to display for this shared credential", "Ann's vault"}}));
    EXPECT_EQ(ui->notices, (Notices{{"Credential successfully shared", BulkNotice::success}}));
    // Fetched again after the share, because a shared credential has another id; the unshare below
    // must be given this one.
    const auto shared = account();
    ASSERT_TRUE(shared->isOneElementSharedVault());
    EXPECT_TRUE(vault->amIOwner(shared->id()));

    // The notices are cleared so that the next check sees those of the unshare alone. The
    // confirmations are not, hence back() further down.
    ui->notices.clear();
    run(CredentialMenuEntry::unshare, shared, deps());
    EXPECT_EQ(ui->confirmations.back().title, QStringLiteral("Unshare this credential?"));
    EXPECT_TRUE(ui->confirmations.back().destructive);
    EXPECT_EQ(ui->notices, (Notices{{"Credential unshared", BulkNotice::success}}));
    const auto back = account();
    EXPECT_FALSE(back->isOneElementSharedVault());
    // The credential is an ordinary one again, with an id that no longer points into a shared
    // vault.
    EXPECT_FALSE(ElementIDX::isShared(back->id()));
    EXPECT_EQ(back->name(), "Mail");
    // Loading was shown for one step at a time, and the final zero proves that each start had its
    // end.
    EXPECT_EQ(ui->maxLoading, 1);
    EXPECT_EQ(ui->loading, 0);
}

// Before a share: the version warning replaces the question when a device is older, and a vault
// without an accepted contact stops before any name is asked; a refusal changes nothing.
TEST_F(PersoMenuTest, SharingIsStoppedByTheWarningOrWithoutAContact)
{
    createAccount("Mail");
    struct Case {
        const char* what;
        bool upToDate;
        bool contact;
        bool confirm;
        Notices notices;
    };
    // Each case fails one condition and meets the other, so it is clear which check stopped the
    // share.
    const std::vector<Case> cases{
        {"older device, cancelled", false, true, false, {}},
        {"no contact", true, false, true, {{"You must add a trusted contact first", BulkNotice::info}}},
    };
    // Replaces the content of the interface and not the pointer, which the fixture goes on sharing
    // with the dependencies.
    for (const auto& c : cases) {
        *ui = ScriptedMenuUi();
        ui->confirmAnswer = c.confirm;
        run(CredentialMenuEntry::share, account(), deps(c.upToDate, c.contact));
        // Exactly one confirmation also with an older device: the warning takes the place of the
        // usual question and is not added to it.
        ASSERT_EQ(ui->confirmations.size(), 1u) << c.what;
        if (!c.upToDate) {
            EXPECT_EQ(ui->confirmations[0].title, QStringLiteral("Warning")) << c.what;
            EXPECT_TRUE(ui->confirmations[0].warning->startsWith(
                QStringLiteral("Caution! This action WILL PREVENT")));
            EXPECT_EQ(ui->confirmations[0].confirmText, QStringLiteral("Continue anyway"));
        }
        EXPECT_TRUE(ui->textsAsked.empty()) << c.what;
        EXPECT_EQ(ui->notices, c.notices) << c.what;
        // Both counters are zero, so the flow stopped before it showed any loading.
        EXPECT_EQ(ui->loading + ui->maxLoading, 0) << c.what;
        EXPECT_FALSE(account()->isOneElementSharedVault()) << c.what;
    }
}

// A single delete or move whose engine call fails shows only its error: no success follows it.
TEST_F(PersoMenuTest, ASingleDeleteOrMoveThatFailsShowsOnlyItsError)
{
    // A second set of operations on Ann's vault, differing by its partner. As the vault is the
    // same, lists() shows what these operations do.
    PersoVaultOperations operations(ann.vault(), ann.environment(), refusingPartner());
    auto refusing = std::make_shared<app::PersoCredentialMenuVault>(ann.vault(), operations.elements,
                                                                    operations.moves, operations.shares);
    runTask(operations.elements.createConnectorAccount(JsonObjectList(), "refused", "Bank", "cp",
                                                       "https://partner.example"));
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    createAccount("Mail");
    createAccount("Post");
    auto with = deps();
    with.vault = refusing;
    // Finds a credential by name outside the shared vaults. A copy moved into a shared vault is
    // skipped, so an empty reference means that the original is gone.
    const auto named = [this](const std::string& name) {
        const auto now = lists();
        for (const auto& item : now->internetAccounts)
            if (item.name() == name && !ElementIDX::isShared(item.id())) return app::ElementRef(now, &item);
        return app::ElementRef();
    };

    const auto now = lists();
    run(CredentialMenuEntry::remove, app::ElementRef(now, &now->connectorAccounts.at(0)), with);
    EXPECT_EQ(ui->confirmations.at(0).message, QStringLiteral("Delete this item?"));
    EXPECT_EQ(ui->notices, (Notices{{"Cannot delete this credential", BulkNotice::error}}));
    // The partner's refusal comes before anything is removed, so the connector account is still in
    // the vault.
    EXPECT_EQ(lists()->connectorAccounts.size(), 1u);

    ui->notices.clear();
    ui->folder = app::FolderForDisplay(team + "/0_0", "Team", "0_0", true, 0, {});
    // The same kind of move first succeeds with a working server, which shows that the later
    // failure comes from the fault and not from the setup.
    run(CredentialMenuEntry::move, named("Post"), with);
    EXPECT_EQ(ui->notices, (Notices{{"Account moved", BulkNotice::success}}));
    EXPECT_EQ(ann.sharedAccountNames(team), std::vector<std::string>{"Post"});

    // The shared vault's server drops every request: the copy is never confirmed, the original stays.
    ui->notices.clear();
    FakeFault dropped = FakeFault::drop();
    // A value of -1 keeps the fault in force until clearFaults, so a repeated request cannot get
    // through.
    dropped.times = -1;
    server.injectFault("/api2/get-shared-vault-events", dropped);
    run(CredentialMenuEntry::move, named("Mail"), with);
    // Lifted before the deletion below, which must run with a working server.
    server.clearFaults();
    EXPECT_EQ(ui->notices, (Notices{{"Cannot move account", BulkNotice::error}}));
    ASSERT_TRUE(named("Mail"));

    ui->notices.clear();
    // After the failed move the original is still an ordinary credential and can be deleted in the
    // usual way.
    run(CredentialMenuEntry::remove, named("Mail"), with);
    EXPECT_EQ(ui->notices, (Notices{{"Credential deleted", BulkNotice::success}}));
    EXPECT_FALSE(named("Mail"));
}

// A folder whose connector account the partner refuses to delete stays, and the menu shows the
// deletion's failure, never its success.
TEST_F(PersoMenuTest, AFolderDeletionThePartnerRefusesShowsItsFailure)
{
    PersoVaultOperations operations(ann.vault(), ann.environment(), refusingPartner());
    auto with = deps();
    with.vault = std::make_shared<app::PersoCredentialMenuVault>(ann.vault(), operations.elements,
                                                                 operations.moves, operations.shares);
    runTask(operations.elements.createFolder("Bank", "0_0"));
    runTask(operations.elements.createConnectorAccount(JsonObjectList(), "refused", "Bank link", "cp",
                                                       "https://partner.example"));
    // Copied as a string because the lists change with the move that follows.
    const std::string bank = lists()->folders.at(0).id();
    runTask(operations.elements.moveConnectorAccount(lists()->connectorAccounts.at(0).id(), bank, true));

    runTask(app::runFolderAction(with, app::FolderMenuKind::folder, app::FolderMenuEntry::remove,
                                 app::FolderForDisplay(bank, "Bank", "0_0", false, 0, {}), false));
    EXPECT_EQ(ui->notices, (Notices{{"Cannot delete this folder", BulkNotice::error}}));
    ASSERT_EQ(lists()->folders.size(), 1u);
    // The account also keeps its place in the folder; the refused deletion did not move it to the
    // root.
    EXPECT_EQ(lists()->connectorAccounts.at(0).parentID(), bank);
}

// Sharing, unsharing, leaving, deleting for all and placing a shared vault in a folder, from the
// credential and the folder menus, with the server refusing the step: the failure shows, never the
// success, and what was to go stays.
TEST_F(PersoMenuTest, ARefusedSharingStepShowsItsFailure)
{
    const std::string guest = bobsVault();
    runTask(bob.ops->createInternetAccount("Gift", {"https://gift.example"}, "bob", "pw", std::nullopt,
                                           std::nullopt, "0_0"));
    runTask(bob.moves->setupSharedVaultWithUniqueInternetAccount(bob.state()->internetAccounts().at(0).id(),
                                                                 "0_0", "Bob"));
    // The account's id is read again here, since turning it into a shared vault of its own has
    // changed it. Such a vault is invited to by the account's id, without the "/0_0" of a folder.
    runTask(bob.shares->inviteConfirmedTrustedContactToShareVault(bob.state()->internetAccounts().at(0).id(),
                                                                  sharingRelationship(bob, ann)));
    createAccount("Mail");
    createAccount("Alone");
    createAccount("Gone");
    runTask(ann.ops->createFolder("Work", "0_0"));
    // Accepts shared credentials as well, because most of the accounts looked up here are shared
    // alone. A missing name is recorded as a failure of the test.
    const auto named = [this](const std::string& name) {
        const auto now = lists();
        for (const auto& item : now->internetAccounts)
            if (item.name() == name) return app::ElementRef(now, &item);
        ADD_FAILURE() << "no account " << name;
        return app::ElementRef();
    };
    // Alone and Gone each become a shared vault holding one account, owned by Ann; the first is to
    // be unshared and the second deleted or moved.
    runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(named("Alone")->id(), "0_0", "Ann"));
    runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(named("Gone")->id(), "0_0", "Ann"));
    const std::string team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    // Brings in Bob's Gift, which Ann has been invited to but does not hold yet.
    ann.fullSync();
    std::string work;
    for (const auto& folder : ann.state()->folders())
        if (folder.name() == "Work") work = folder.id();
    const app::FolderForDisplay workFolder(work, "Work", "0_0", false, 0, {});
    const app::FolderForDisplay guestFolder(guest + "/0_0", "Bob's", "0_0", true, 0, {});
    const app::FolderForDisplay teamFolder(team + "/0_0", "Team", "0_0", true, 0, {});
    const std::size_t sharedVaults = ann.vault().sharedVaultOrchestrators().size();
    // Bob's vault, Gift, Alone, Gone and Team. The count is compared again at the end to prove
    // that none was added or removed.
    ASSERT_EQ(sharedVaults, 5u);
    ui->text = QStringLiteral("Ann");

    // Looks the credential up when the case runs and not when the table is built, so the action
    // receives the element as the vault holds it at that moment.
    const auto onCredential = [this, named](CredentialMenuEntry entry, std::string name) {
        return [this, named, entry, name] { run(entry, named(name), deps()); };
    };
    const auto onFolder = [this](app::FolderMenuEntry entry, const app::FolderForDisplay& folder) {
        return [this, entry, folder] {
            // The kind depends on ownership: Team belongs to Ann and can be deleted, while Bob's
            // vault can just be left.
            const auto kind = app::folderMenuKind(folder, vault->amIOwner(folder.id()));
            runTask(app::runFolderAction(deps(), kind, entry, folder, false));
        };
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* refused;
        QString failure; // the notice, or how it starts when it quotes the refused request
        bool quotesReason = false;
    };
    // The request each step cannot do without: creation for sharing, removal of a recipient for
    // unsharing, leaving and deleting, and the upload of the personal vault for moves, since a
    // shared vault's place among the folders is kept there.
    const char* creation = "/api2/create-shared-vault";
    const char* removal = "/api2/remove-recipient-from-shared-vault";
    const char* upload = "/api2/update-perso-vault-events";
    // Where the notice quotes the reason, the text given is its beginning. Sharing a folder has no
    // fixed beginning: the empty string matches any text, so that case rests on the quoted
    // request.
    const std::vector<Case> cases{
        {"share a credential", onCredential(CredentialMenuEntry::share, "Mail"), creation,
         "Cannot share credential"},
        {"unshare a credential", onCredential(CredentialMenuEntry::unshare, "Alone"), removal,
         "Cannot unshare credential: ", true},
        {"leave a credential", onCredential(CredentialMenuEntry::leave, "Gift"), removal,
         "Cannot unsubscribe"},
        {"delete a shared credential", onCredential(CredentialMenuEntry::remove, "Gone"), removal,
         "Cannot delete this shared credential: ", true},
        {"share a folder", onFolder(app::FolderMenuEntry::share, workFolder), creation, "", true},
        {"leave a shared folder", onFolder(app::FolderMenuEntry::leave, guestFolder), removal,
         "Cannot leave shared vault"},
        {"delete a shared folder", onFolder(app::FolderMenuEntry::remove, teamFolder), removal,
         "Cannot delete shared folder: ", true},
        {"move a shared folder", onFolder(app::FolderMenuEntry::move, teamFolder), upload,
         "Cannot move this folder"},
        {"move a credential shared alone", onCredential(CredentialMenuEntry::move, "Gone"), upload,
         "Cannot move account"},
    };
    // The destination of both moves. Team and Gone are in the root, so Work is a real change of
    // place and the upload is attempted.
    ui->folder = workFolder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->notices.clear();
        FakeFault refusal = FakeFault::withStatus(500, "Internal Server Error");
        // The refusal lasts for the whole case, so a retry by the engine cannot turn it into a
        // success.
        refusal.times = -1;
        server.injectFault(c.refused, refusal);
        c.act();
        // Lifted after each action, so one case's fault cannot cause the failure of the next.
        server.clearFaults();
        // One notice exactly: a success shown before or after the error would make it two.
        ASSERT_EQ(ui->notices.size(), 1u);
        const auto& [text, kind] = ui->notices[0];
        EXPECT_EQ(kind, BulkNotice::error);
        EXPECT_TRUE(text.startsWith(c.failure)) << text.toStdString();
        // The quoted reason must name the refused path, which proves that the failure came from
        // the intended request and not from an earlier one.
        EXPECT_TRUE(!c.quotesReason || text.contains(QString::fromUtf8(c.refused))) << text.toStdString();
    }
    EXPECT_EQ(ann.vault().sharedVaultOrchestrators().size(), sharedVaults);
    // The refused share left Mail as an ordinary credential, and Work below is still there after
    // its own refused share.
    EXPECT_FALSE(named("Mail")->isShared());
    const auto& folders = ann.state()->folders();
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.id() == work; }));
}

// A move to the credential's own folder does nothing; into a shared vault Ann does not own, the
// write-access notice; out of one, the move-out notice. Nothing moves.
TEST_F(PersoMenuTest, RefusedMovesChangeNothing)
{
    const auto guest = bobsVault();
    createAccount("Mail");
    struct Case {
        const char* what;
        app::FolderForDisplay picked;
        Notices notices;
    };
    // Mail is in the root "0_0", so the first pick is the folder it is already in, and the second
    // is the root of Bob's vault.
    const std::vector<Case> cases{
        {"own folder", app::FolderForDisplay("0_0", "Root", "", false, 0, {}), {}},
        {"not owned",
         app::FolderForDisplay(guest + "/0_0", "Bob's", "0_0", true, 0, {}),
         {{"You do not have write access to this shared vault", BulkNotice::info}}},
    };
    for (const auto& c : cases) {
        ui->notices.clear();
        ui->folder = c.picked;
        run(CredentialMenuEntry::move, account(), deps());
        EXPECT_EQ(ui->notices, c.notices) << c.what;
        EXPECT_EQ(account()->parentID(), "0_0") << c.what;
        // The interface is not reset between the cases, so zero here covers the earlier case too:
        // the refusal is decided before any loading is shown.
        EXPECT_EQ(ui->maxLoading, 0) << c.what;
    }
    // The picker was told which folder holds the credential, here the root.
    EXPECT_EQ(ui->pickers.back(), (std::pair<bool, std::set<std::string>>{true, {"0_0"}}));
}

// On a folder inside a shared vault, Delete removes that folder and what it holds, not the shared
// vault; renaming to the same name does nothing.
TEST_F(PersoMenuTest, DeletingAFolderInsideASharedVaultDeletesThatFolderOnly)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    runTask(ann.ops->createFolder("Inner", team + "/0_0"));
    std::string inner;
    for (const auto& f : ann.state()->folders())
        if (f.name() == "Inner") inner = f.id();
    // A folder inside a shared vault has an id that begins with the vault's id and a slash; this
    // is what tells it from a personal folder.
    ASSERT_TRUE(inner.starts_with(team + "/"));
    // One item inside the folder and one beside it: the deletion must take the first and leave the
    // second.
    runTask(ann.ops->createSecureCode("Door", "1234", std::nullopt, inner));
    createAccount("Kept", team + "/0_0");
    const app::FolderForDisplay folder(inner, "Inner", team + "/0_0", false, 1, {});
    const auto kind = app::folderMenuKind(folder, vault->amIOwner(inner));
    // A folder inside a shared vault is of the same kind as the vault's root, so the kind alone
    // does not tell which of the two is to be deleted.
    ASSERT_EQ(kind, app::FolderMenuKind::sharedFolder);

    // The rename dialog answers with the present name, so there is nothing to change and no notice
    // to show.
    ui->text = QStringLiteral("Inner");
    runTask(app::runFolderAction(deps(), kind, app::FolderMenuEntry::rename, folder, false));
    EXPECT_TRUE(ui->notices.empty());

    runTask(app::runFolderAction(deps(), kind, app::FolderMenuEntry::remove, folder, false));
    ASSERT_EQ(ui->confirmations.size(), 1u);
    EXPECT_EQ(ui->confirmations[0].title, QStringLiteral("Delete this shared folder ?"));
    EXPECT_EQ(ui->confirmations[0].message,
              QStringLiteral("This folder and all its content will be deleted for all recipients."));
    EXPECT_EQ(ui->notices, (Notices{{"Folder and associated data deleted", BulkNotice::success}}));
    const auto& folders = ann.state()->folders();
    EXPECT_TRUE(std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.id() == inner; }));
    EXPECT_TRUE(ann.state()->secureCodes().empty());
    // The vault itself must survive; a deletion that took the shared vault for the folder would
    // fail here.
    ASSERT_NE(ann.shared(team), nullptr);
    EXPECT_EQ(ann.sharedAccountNames(team), std::vector<std::string>{"Kept"});
}

// The selection bar's move of three credentials into a shared folder Ann does not own: the
// write-access notice, nothing moved, the selection kept.
TEST_F(PersoMenuTest, TheBarRefusesToMoveThreeIntoASharedFolderNotOwned)
{
    const auto guest = bobsVault();
    createAccount("A");
    createAccount("B");
    createAccount("C");
    // Kept in a variable because the selected references are made from these lists.
    const auto before = lists();
    for (const auto& item : before->internetAccounts)
        selection->select(app::ElementRef(before, &item));
    auto target =
        std::make_shared<app::PersoCredentialBulkTarget>(ann.vault(), *ann.ops, *ann.moves, *ann.sync);
    // The second field, which supplies the shown tree, stays empty: moving needs the selection but
    // not the tree.
    app::SelectionAppBar bar({selection, {}, target, ui, l10n.get()});
    ui->folder = app::FolderForDisplay(guest + "/0_0", "Bob's", "0_0", true, 0, {});

    bar.action(app::SelectionAppBar::Button::move)->trigger();
    // Triggering the button just starts the move, so events are processed until a notice appears.
    ASSERT_TRUE(processEventsUntil([&] { return !ui->notices.empty(); }));
    EXPECT_EQ(ui->notices,
              (Notices{{"You do not have write access to this shared vault", BulkNotice::info}}));
    EXPECT_TRUE(ann.sharedAccountNames(guest).empty());
    // An item moved into a shared vault would have a shared id, so this check covers the three
    // credentials in Ann's own lists.
    for (const auto& item : lists()->internetAccounts)
        EXPECT_FALSE(ElementIDX::isShared(item.id()));
    // The selection stays as it was, so the user can pick another folder without selecting again.
    EXPECT_EQ(selection->count(), 3u);
}

// The bar's delete of three credentials, one of which its partner refuses: "Items deleted" and one
// error, a single synchronisation, and the mode ends.
TEST_F(PersoMenuTest, TheBarDeletesThreeWithOneFailing)
{
    // The bulk target further down is built on these operations, which is how the partner's
    // refusal reaches the bar.
    PersoVaultOperations operations(ann.vault(), ann.environment(), refusingPartner());
    runTask(operations.elements.createConnectorAccount(JsonObjectList(), "refused", "Bank", "cp",
                                                       "https://partner.example"));
    createAccount("A");
    createAccount("B");
    const auto before = lists();
    selection->select(app::ElementRef(before, &before->connectorAccounts.at(0)));
    for (const auto& item : before->internetAccounts)
        selection->select(app::ElementRef(before, &item));
    app::PersoCredentialBulkTarget inner(ann.vault(), operations.elements, operations.moves, operations.sync);
    int publications = 0;
    // Passes the calls on to the real target and counts the synchronisations on the way.
    auto target = std::make_shared<CountingTarget>(inner, publications);
    app::SelectionAppBar bar({selection, {}, target, ui, l10n.get()});
    ASSERT_TRUE(bar.action(app::SelectionAppBar::Button::remove)->isEnabled());

    bar.action(app::SelectionAppBar::Button::remove)->trigger();
    // The end of the selection mode is the signal to wait for: the checks that follow expect both
    // notices to be there by then.
    ASSERT_TRUE(processEventsUntil([&] { return !selection->selectionModeEnabled(); }));
    // The two deletions that worked share one notice, and the refused one is reported after it
    // under the credential's name.
    ASSERT_EQ(ui->notices.size(), 2u);
    EXPECT_EQ(ui->notices[0], (std::pair<QString, BulkNotice>{"Items deleted", BulkNotice::success}));
    EXPECT_EQ(ui->notices[1].second, BulkNotice::error);
    EXPECT_TRUE(ui->notices[1].first.startsWith(QStringLiteral("Cannot delete credential Bank")));
    // The three deletions are followed by one synchronisation together, not one each.
    EXPECT_EQ(target->syncs, 1);
    const auto left = lists();
    EXPECT_TRUE(left->internetAccounts.empty());
    EXPECT_EQ(left->connectorAccounts.size(), 1u);
}

// The bar's title and buttons follow the selection; select all takes what the shown tree holds
// outside shared folders, dropping what it hides.
TEST(SelectionAppBarView, FollowsTheSelectionAndSelectsWhatIsShown)
{
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto selection = std::make_shared<app::SelectedCredentials>();
    auto tree = std::make_shared<app::FolderTree>(app::FolderTree::initRoot("Root"));
    // Three places a credential can have: the user's own, shared alone but shown in the root, and
    // inside a shared folder, with a parent id in the vault sv2.
    const auto own = std::make_shared<const SecureCodeState>("1", "Door", "0_0", false, "1", std::nullopt);
    const auto alone =
        std::make_shared<const SecureCodeState>("sv1/2", "Gate", "0_0", true, "2", std::nullopt);
    const auto inFolder =
        std::make_shared<const SecureCodeState>("sv2/3", "Safe", "sv2/0_0", false, "3", std::nullopt);
    tree->elements = {own, alone, inFolder};
    // No target and no interface are given, so this test triggers just the buttons that change the
    // selection and leaves move and delete alone.
    app::SelectionAppBar bar({selection, [tree] { return tree; }, nullptr, nullptr, l10n.get()});
    auto* title = bar.findChild<QLabel*>(QStringLiteral("selectionTitle"));
    using B = app::SelectionAppBar::Button;

    selection->unselectAll();
    EXPECT_EQ(title->text(), QStringLiteral("0 selected"));
    // With nothing selected, leaving and selecting all remain possible, while the buttons that
    // need a selection are off.
    for (const auto& [button, enabled] : std::vector<std::pair<B, bool>>{{B::exit, true},
                                                                         {B::unselectAll, false},
                                                                         {B::selectAll, true},
                                                                         {B::move, false},
                                                                         {B::remove, false}})
        EXPECT_EQ(bar.action(button)->isEnabled(), enabled) << static_cast<int>(button);

    // Selected but not part of the shown tree, as when a filter hides a credential after it was
    // picked.
    selection->select(
        std::make_shared<const SecureCodeState>("9", "Hidden", "0_0", false, "9", std::nullopt));
    bar.action(B::selectAll)->trigger();
    // Select all replaces the selection and does not add to it: Hidden is dropped. Gate is taken
    // although it is shared, because its parent is the root; Safe is left out because its parent
    // is in a shared vault.
    EXPECT_EQ(selection->value(), (std::vector<app::ElementRef>{own, alone}));
    EXPECT_EQ(title->text(), QStringLiteral("2 selected"));
    // A credential shared alone may be moved with others, so the two buttons react differently to
    // the same selection.
    EXPECT_TRUE(bar.action(B::move)->isEnabled());
    EXPECT_FALSE(bar.action(B::remove)->isEnabled())
        << "a credential shared alone is not deleted from the bar";

    // Unselecting empties the selection but stays in the mode; leaving the mode takes the exit
    // button.
    bar.action(B::unselectAll)->trigger();
    EXPECT_TRUE(selection->selectionModeEnabled());
    bar.action(B::exit)->trigger();
    EXPECT_FALSE(selection->selectionModeEnabled());
}

// The add menu's shared folder in a personal vault is created once the vault holds it: a
// synchronisation that failed after that (the vault's upload dropped) still says so, and the vault
// shows the shared folder once.
TEST_F(PersoMenuTest, ASharedFolderHeldBeforeItsSynchronisationFailedIsReportedCreated)
{
    // The fixture creates its vault with exactly this type, so the cast holds as long as that
    // member is not built otherwise.
    auto* perso = static_cast<app::PersoCredentialMenuVault*>(vault.get());
    app::SharedFolderCreation create = [perso](std::string name, std::string displayName) {
        return perso->createSharedFolder(std::move(name), std::move(displayName));
    };
    ui->text = QStringLiteral("Team");
    // The fault hits the upload of the personal vault and not the creation of the shared one, so
    // the folder exists by the time the synchronisation fails.
    server.injectFault("/api2/update-perso-vault-events", FakeFault::drop());
    runTask(app::runSharedFolderCreation(deps(), create));
    EXPECT_EQ(ui->notices, (Notices{{"Shared vault created", BulkNotice::success}}));
    const auto& folders = ann.state()->folders();
    // Exactly one: reporting the failure as a success must not hide a folder that was lost or
    // created twice.
    EXPECT_EQ(std::count_if(folders.begin(), folders.end(), [](const auto& f) { return f.name() == "Team"; }),
              1);
}

} // namespace
} // namespace lockwren::testing::credential_menus

namespace lockwren::testing::credential_menus {
namespace {

// Writes a separator as "--", so one comparison covers the texts, their order and the place of the
// divider.
QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    for (const auto* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// A row's menu lists its entries in order, the destructive one after a divider; a row without a
// menu gets none; a chosen entry runs its action.
TEST_F(PersoMenuTest, TheMenusListTheirEntriesAndRunThem)
{
    const auto guest = bobsVault();
    createAccount("Mail");
    QWidget parent;
    auto* menu = app::showCredentialActionMenu(&parent, account(), QPoint(0, 0), deps());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entryTexts(menu), (QStringList{"Edit", "Move to folder", "Select", "Share", "--", "Delete"}));
    // Entries are found by object name, which does not change with the language as their text
    // does.
    menu->findChild<QAction*>(QStringLiteral("selectEntry"))->trigger();
    menu->findChild<QAction*>(QStringLiteral("editEntry"))->trigger();
    // The edit runs as a task and may finish later, so its result is waited for before the
    // selection and the edited id are checked.
    ASSERT_TRUE(processEventsUntil([&] { return !ui->editions.empty(); }));
    EXPECT_TRUE(selection->isSelected(*account()));
    EXPECT_EQ(ui->editions, std::vector<std::string>{account()->id()});
    menu->close();

    // A code inside Bob's shared vault, which Ann receives but does not own, so there is no action
    // to offer on it.
    const auto received = std::make_shared<const SecureCodeState>(guest + "/9", "Safe", guest + "/0_0", false,
                                                                  "1", std::nullopt);
    EXPECT_EQ(app::showCredentialActionMenu(&parent, received, QPoint(0, 0), deps()), nullptr);

    const app::FolderTree shown = app::FolderTree::initRoot("Root");
    auto* folderMenu =
        app::showFolderMenu(&parent, app::FolderForDisplay(guest + "/0_0", "Bob's", "0_0", true, 0, {}),
                            QPoint(0, 0), deps(), shown);
    ASSERT_NE(folderMenu, nullptr);
    // As a recipient Ann may place the shared folder among her own or leave the vault; deleting it
    // is not offered.
    EXPECT_EQ(entryTexts(folderMenu), (QStringList{"Move to folder", "--", "Leave shared vault"}));
    folderMenu->close();
}

// The add menu's creations: a folder where the dialog says; a shared folder only with a confirmed
// contact, after its name and the user's name (the vault's name offered); a cancel creates nothing.
TEST_F(PersoMenuTest, TheAddMenuCreatesAFolderAndASharedFolder)
{
    createAccount("Mail");
    // Stands in for the dialog with a fixed answer. The inner lambda captures nothing, because a
    // coroutine does not keep the captures of a temporary lambda alive.
    app::FolderCreationDialog ask = [] {
        return []() -> QCoro::Task<std::optional<app::NewFolder>> {
            co_return app::NewFolder{QStringLiteral("Work"), "0_0"};
        }();
    };
    app::FolderCreation create = [this](std::string name, std::string parentId) {
        return ann.ops->createFolder(std::move(name), std::move(parentId));
    };
    runTask(app::runFolderCreation(deps(), ask, create));
    EXPECT_EQ(ui->notices, (Notices{{"Folder created", BulkNotice::success}}));
    const auto& folders = ann.state()->folders();
    EXPECT_TRUE(
        std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f.name() == "Work"; }));

    std::vector<std::pair<std::string, std::string>> shared;
    // Records the request in the outer function and returns an empty task, so this test sees what
    // would be created without creating a shared vault.
    app::SharedFolderCreation share = [&shared](std::string name, std::string displayName) {
        shared.emplace_back(std::move(name), std::move(displayName));
        return []() -> QCoro::Task<void> { co_return; }();
    };
    struct Case {
        const char* what;
        bool contact;
        std::optional<QString> typed;
        // How many texts the flow asks for before it stops: none without a contact, one when the
        // first is cancelled, two when it goes through.
        std::size_t questions;
        Notices notices;
    };
    // The list of recorded creations is not cleared between cases, so the one that creates must
    // stay last: the others expect it to be empty.
    const std::vector<Case> cases{
        {"no contact",
         false,
         QStringLiteral("Team"),
         0,
         {{"You must add a trusted contact first", BulkNotice::info}}},
        {"cancelled", true, std::nullopt, 1, {}},
        {"created", true, QStringLiteral("Team"), 2, {{"Shared vault created", BulkNotice::success}}},
    };
    for (const auto& c : cases) {
        *ui = ScriptedMenuUi();
        // One scripted answer serves both questions, which is why the creation is recorded with
        // "Team" as the folder's name and as the user's.
        ui->text = c.typed;
        runTask(app::runSharedFolderCreation(deps(true, c.contact), share));
        // Stops the test on a wrong count, since the checks below index the questions.
        ASSERT_EQ(ui->textsAsked.size(), c.questions) << c.what;
        EXPECT_EQ(ui->notices, c.notices) << c.what;
        if (c.questions == 2) {
            // The folder's name is asked with no default, whereas the user's name below starts
            // from the vault's name.
            EXPECT_EQ(ui->textsAsked[0], (std::pair<QString, QString>{"Shared folder name", ""}));
            EXPECT_EQ(ui->textsAsked[1].second, QStringLiteral("Ann's vault"));
            EXPECT_EQ(shared, (std::vector<std::pair<std::string, std::string>>{{"Team", "Team"}}));
        } else {
            EXPECT_TRUE(shared.empty()) << c.what;
        }
    }
}

} // namespace
} // namespace lockwren::testing::credential_menus
