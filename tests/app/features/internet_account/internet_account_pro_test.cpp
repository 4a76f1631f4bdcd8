// The internet account creation screen over a professional vault on the fake professional server: a
// creation whose upload is refused shows its failure and keeps the screen with what was typed. Its
// folder picker, in a personal and a professional vault, offers the shared vaults the user owns. The
// password history of another person's shared account restores nothing.
#include "app/components/lists/keyed_list_model.h"
#include "app/features/credentials/credential_list_view.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/internet_account/internet_account_screens.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/vault/perso_vault_operations.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/model/element_id.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/pro_shell_fixture.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>

#include <functional>
#include <map>

namespace lockwren::testing::internet_account_pro_test {
namespace {

const std::string kCarol = "carol@example.org";
const std::string kCarolPassword = "Correct-horse-battery-8";
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "Correct-horse-battery-6";

class ProAccountCreation : public ProShellTest {
protected:
    void SetUp() override
    {
        server.addUser(kCarol, kCarolPassword);
        startShell();
    }

    // The personal vault "Home", unlocked; its index.
    int homeVault()
    {
        return static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
    }
    app::InternetAccountForm* form() const
    {
        return harness.find<app::InternetAccountForm>("InternetAccountForm");
    }
    // Carol's vault, whose recipient Bob makes her of his shared vault "Guest" (filled by `fill` before
    // the invitation), unlocked after it; its index.
    int
    carolReceivingBobsGuest(const std::function<void(ProVaultOrchestrator& bob, std::int64_t guest)>& fill)
    {
        const int index = enrolledProVault(core, server, kCarol, kCarolPassword);
        server.addUser(kBob, kBobPassword);
        const auto bob = core.proVault(unlockedProVault(kBob, kBobPassword)).orchestrator();
        const std::int64_t guest = runTask(bob->sharing().createSharedFolder(std::string("Guest")));
        fill(*bob, guest);
        runTask(bob->sharing().inviteRecipientToSharedVault(guest, kCarol));
        EXPECT_TRUE(
            runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kCarolPassword)).empty());
        return index;
    }
};

TEST_F(ProAccountCreation, ARefusedUploadKeepsTheScreenAndShowsNoSuccess)
{
    showVault(unlockedProVault(kCarol, kCarolPassword));
    app::go(app::InternetAccountCreationRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return form() && form()->isVisible(); }));

    form()->nameField()->setText(QStringLiteral("Intranet"));
    form()->passwordField()->setText(QStringLiteral("Intra-Password-9"));
    server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    form()->nameField()->setFocus();
    QTest::keyClick(form()->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    QTest::qWait(100);
    EXPECT_FALSE(toastShown(harness.shell().context().l10n->connector_account_create_success()));
    EXPECT_EQ(harness.page(), QStringLiteral("InternetAccountCreationScreen"));
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->nameField()->text(), QStringLiteral("Intranet"));
}

// The folder picker of the creation screen in a personal (false) and a professional (true) vault, each
// with a folder of its own and a shared vault "Team" of its own; the professional one is also in Bob's
// shared vault "Guest", which it does not manage.
class AccountFolderPicker : public ProAccountCreation, public ::testing::WithParamInterface<bool> {
protected:
    // The vault, filled and shown.
    void openFilledVault()
    {
        if (!GetParam()) {
            const int index = homeVault();
            const auto operations = app::persoVaultOperations(core, index);
            runTask(operations->elements.createFolder("Work", "0_0", GuardedFailure::alsoRaised));
            runTask(operations->shares.createSharedVault("Team", "Home"));
            showVault(index, false);
            return;
        }
        // Carol's vault exists before Bob invites her; she opens it after.
        const int index = carolReceivingBobsGuest([](ProVaultOrchestrator&, std::int64_t) {});
        const auto carol = core.proVault(index).orchestrator();
        runTask(carol->events().createFolder("Work", "0_0", GuardedFailure::alsoRaised));
        runTask(carol->sharing().createSharedFolder(std::string("Team")));
        showVault(index);
    }
    // The open vault's folders by name.
    std::map<std::string, std::string> folderIds() const
    {
        std::map<std::string, std::string> ids;
        const app::CredentialListsPtr lists = app::openVaultContent(harness.shell().context())->lists();
        for (const auto& folder : lists->folders)
            ids[folder.name()] = folder.id();
        return ids;
    }
    QListView* pickerList() const
    {
        QWidget* dialog = harness.shell().topDialog();
        return dialog ? dialog->findChild<QListView*>(QStringLiteral("folderPickerList")) : nullptr;
    }
    // Whether the picker's row of `id` can be chosen.
    bool enabled(const std::string& id) const
    {
        const auto* model = qobject_cast<const KeyedListModel*>(pickerList()->model());
        const int row = model->rowOf(QString::fromStdString(id));
        EXPECT_GE(row, 0) << id;
        return row >= 0 && !model->rows()[row].extra.toMap().value(QStringLiteral("disabled")).toBool();
    }
};

TEST_P(AccountFolderPicker, OffersTheOwnSharedVaultsAndCreatesTheAccountInOne)
{
    openFilledVault();
    const auto ids = folderIds();
    ASSERT_EQ(ids.size(), GetParam() ? 3u : 2u);
    const std::string team = ids.at("Team");
    ASSERT_TRUE(ElementIDX::isShared(team));
    app::go(app::InternetAccountCreationRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return form() && form()->isVisible(); }));

    auto* field = harness.find<QToolButton>("folderField");
    ASSERT_NE(field, nullptr);
    field->click();
    ASSERT_TRUE(processEventsUntil([&] { return pickerList() != nullptr; }));
    const std::map<std::string, bool> expected{{"Work", true}, {"Team", true}, {"Guest", false}};
    for (const auto& [name, id] : ids) {
        SCOPED_TRACE(name);
        EXPECT_EQ(enabled(id), expected.at(name));
    }

    const int before = harness.shell().dialogCount();
    const auto* model = qobject_cast<const KeyedListModel*>(pickerList()->model());
    Q_EMIT pickerList()->activated(model->index(model->rowOf(QString::fromStdString(team))));
    ASSERT_TRUE(processEventsUntil([&] { return harness.shell().dialogCount() > before; }));
    QTest::mouseClick(harness.shell().topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return harness.shell().dialogCount() == 0 && form()->parentID() == team; }));

    form()->nameField()->setText(QStringLiteral("Intranet"));
    form()->passwordField()->setText(QStringLiteral("Intra-Password-9"));
    form()->nameField()->setFocus();
    QTest::keyClick(form()->nameField(), Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    const app::CredentialListsPtr lists = app::openVaultContent(harness.shell().context())->lists();
    ASSERT_EQ(lists->internetAccounts.size(), 1u);
    EXPECT_EQ(lists->internetAccounts[0].name(), "Intranet");
    EXPECT_EQ(lists->internetAccounts[0].parentID(), team);
}

INSTANTIATE_TEST_SUITE_P(PersonalAndProfessional, AccountFolderPicker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             return kind.param ? "professional" : "personal";
                         });

// The open vault receives, without owning (personal) or managing (professional) it, another person's
// shared vault holding "Mail", whose password that person changed once.
class RecipientPasswordHistory : public ProAccountCreation, public ::testing::WithParamInterface<bool> {
protected:
    void openReceivingVault()
    {
        if (!GetParam()) {
            const int index = homeVault();
            const auto operations = app::persoVaultOperations(core, index);
            const std::string code =
                runTask(operations->contacts.generateTrustedContactInvitation("Home", "Ann", std::nullopt))
                    .physicalTransferCodes;
            auto contact = runTask(ann.contacts->retrieveContactDataFromPairingCode(code));
            runTask(ann.contacts->acceptTrustedContactRelationship(contact, "Home"));
            runTask(operations->sync.launchFullSynchro());
            const std::string team = runTask(ann.shares->createSharedVault("Team", "Ann"));
            runTask(ann.ops->createInternetAccount("Mail", {"https://mail.example"}, "me", "old-Password-1",
                                                   std::nullopt, std::nullopt, team + "/0_0"));
            runTask(ann.ops->editInternetAccountPassword(accountId(ann.state()->internetAccounts()),
                                                         "new-Password-2"));
            runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                          contact.contactRelationshipID));
            ann.fullSync();
            // The invitation, then the shared vault's content.
            for (int i = 0; i < 2; ++i)
                runTask(operations->sync.launchFullSynchro());
            showVault(index, false);
            return;
        }
        const int index = carolReceivingBobsGuest([](ProVaultOrchestrator& bob, std::int64_t guest) {
            runTask(bob.events().createInternetAccount(
                "Mail", {"https://mail.example"}, "me", "old-Password-1", std::nullopt, std::nullopt,
                std::to_string(guest) + "/0_0", GuardedFailure::alsoRaised));
            bob.events().editInternetAccountPassword(accountId(bob.value().asUnlocked()->internetAccounts),
                                                     "new-Password-2");
            runTask(bob.launchFullSynchro());
        });
        showVault(index);
    }
    static std::string accountId(const std::vector<InternetAccountState>& accounts)
    {
        for (const auto& account : accounts)
            if (account.name() == "Mail") return account.id();
        ADD_FAILURE() << "no account Mail";
        return {};
    }

    SharingDevice ann{personalServer, registerSyncVault(personalServer), 1, "Ann"};
};

// The history stays readable; no entry can be restored (the edit would reach every recipient).
TEST_P(RecipientPasswordHistory, ShowsTheHistoryWithoutRestore)
{
    openReceivingVault();
    const app::CredentialListsPtr lists = app::openVaultContent(harness.shell().context())->lists();
    const std::string id = accountId(lists->internetAccounts);
    ASSERT_TRUE(ElementIDX::isShared(id));
    auto* view = harness.find<app::CredentialsView>("credentialsView");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(
        processEventsUntil([&] { return view->shownElement(QString::fromStdString(id)) != nullptr; }));
    if (!view->openTileContent()) Q_EMIT view->list()->rowTapped(QString::fromStdString(id));
    ASSERT_TRUE(
        processEventsUntil([&] { return view->openTileContent() && view->openTileContent()->isVisible(); }));
    auto* history = view->openTileContent()->findChild<QToolButton*>(QStringLiteral("passwordHistoryButton"));
    ASSERT_NE(history, nullptr);
    history->click();
    ASSERT_TRUE(harness.waitForPage("PasswordHistory"));
    QWidget* page = harness.shell().router().topPage();
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("historyTile")).size(), 2);
    for (const auto* restore : page->findChildren<QToolButton*>(QStringLiteral("restoreButton")))
        EXPECT_FALSE(restore->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(PersonalAndProfessional, RecipientPasswordHistory, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             return kind.param ? "professional" : "personal";
                         });

} // namespace
} // namespace lockwren::testing::internet_account_pro_test
