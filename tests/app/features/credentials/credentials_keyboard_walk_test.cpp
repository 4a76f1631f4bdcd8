// Keyboard only through the credentials tab and the internet account editor, over a real core: Tab
// from the control that has the keyboard on arrival reaches every control of the page and comes
// back, and each stop shows its focus. Run in a real window with
// `xvfb-run -a env QT_QPA_PLATFORM=xcb LOCKWREN_SHOTS_DIR=<dir> test_app_shell
// --gtest_filter='CredentialsKeyboardWalk.*'` to see each stop.

#include "app/app_shell.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/routing/app_router.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/keyboard_walk.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace lockwren::testing::credentials_keyboard_walk_test {
namespace {

// Drops its listener, so the core hears of no connectivity change while a walk is running.
class WalkConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Each test runs once per language. The members are declared in the order they depend on each
// other: the installation takes the server's origin, and the container and the harness are built
// on the core, so they are destroyed before it.
class CredentialsKeyboardWalk : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // Set before the core starts, so that a finished state left by an earlier test cannot
        // satisfy the settled() wait at the end of this method.
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
        container = shellContainer(
            app::VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        shell->resize(560, 900);
        // The index the core gave the new vault, kept because the operations, the content source
        // and the current vault all refer to the vault by it.
        index = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        // A folder, an account in it, and an account with two addresses and a note at the root.
        const auto operations = app::persoVaultOperations(core, index);
        runTask(operations->elements.createFolder("Work", "0_0"));
        // The id is known only once the folder exists, so it is read back. It is copied into a
        // string within this one expression, while the temporary source is still alive.
        const std::string folder =
            app::PersoVaultContentSource(core.personalVault(index)).lists()->folders.at(0).id();
        runTask(operations->elements.createInternetAccount("Intranet", {"https://intranet.example"}, "ann",
                                                           "Intr4net-Pass", std::nullopt, std::nullopt,
                                                           folder));
        // Two addresses and a note give the tile and the editor more controls to reach than
        // Intranet would.
        runTask(operations->elements.createInternetAccount(
            "Mail", {"https://mail.example", "https://webmail.example"}, "ann@mail.example", "M4il-Secret!",
            std::string("Recovery codes in the safe"), std::nullopt, "0_0"));
        // Chosen before the route opens, so that the vault screen comes up on the vault just
        // filled.
        app::currentVaultProvider.set(*container, app::CurrentVault{false, index});
        app::go(app::VaultRoute{}, shell->context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
        ASSERT_TRUE(settled());
    }
    // The order matters: settled() reads the container, so it runs before the reset, and the
    // harness, started on that container, stops before it goes.
    void TearDown() override
    {
        // The shell is still null when SetUp stopped at an earlier assertion.
        while (shell && shell->dialogCount() > 0)
            shell->closeDialog(shell->topDialog(), std::nullopt);
        settled();
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    // True once the synchronisation is over and the loading notifier is off as well; false if the
    // wait runs out first. Both are checked in the same turn, so one ending while the other starts
    // again does not count.
    bool settled()
    {
        return processEventsUntil([&] {
            return !synchronizationState().value().isSyncing() &&
                   !container->read(app::loadingNotifierProvider).loading;
        });
    }
    // Keeps the shots of the two languages apart: "generator" becomes "generator-fr" in French and
    // "generator-en" otherwise.
    QString shotPrefix(const char* name) const
    {
        return QString::fromLatin1(name) +
               (GetParam() == Language::fr ? QStringLiteral("-fr") : QStringLiteral("-en"));
    }
    app::CredentialsView* tab() const { return harness.find<app::CredentialsView>("credentialsView"); }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    LockWrenCore core{std::make_unique<WalkConnectivity>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Borrowed from the harness, and null until it has started.
    app::AppShell* shell = nullptr;
    int index = -1;
};

// The vault screen with an account's tile open: the bar, the tabs, the list, the tile's cards and the
// bottom bar.
TEST_P(CredentialsKeyboardWalk, TheCredentialsTabWithAnOpenAccount)
{
    app::CredentialsView* view = tab();
    ASSERT_NE(view, nullptr);
    // Three rows are the folder Work, Intranet inside it and Mail at the root, so the folder is
    // unfolded.
    ASSERT_TRUE(processEventsUntil([&] { return view->list()->model()->rowCount() == 3; }));
    // The core chose the ids, so Mail's row is found by its title.
    QString mail;
    for (const auto& row : view->list()->rows().rows())
        if (row.title == QStringLiteral("Mail")) mail = row.id;
    ASSERT_FALSE(mail.isEmpty());
    Q_EMIT view->list()->rowTapped(mail);
    ASSERT_TRUE(
        processEventsUntil([&] { return view->openTileContent() && view->openTileContent()->isVisible(); }));
    // The walk begins at the focused control, so there must be one before it starts.
    ASSERT_TRUE(processEventsUntil([] { return QApplication::focusWidget() != nullptr; }));
    const KeyboardWalk walk = walkKeyboard(shell->router().topPage(), 150, shotPrefix("credentials-tab"));
    // Compared with an empty text rather than tested as a condition, so that a failure prints the
    // faults themselves.
    EXPECT_EQ(walk.faults(), "");
    for (const char* control :
         {"footerSearch", "filterCredentialsButton", "copyLoginButton", "passwordCardEye",
          "copyPasswordButton", "passwordHistoryButton", "accountAddressChoice", "openAddressButton",
          "copyAddressButton", "seeNoteButton"})
        EXPECT_TRUE(walk.reached(QLatin1String(control))) << control;
    // The list is looked for by its pointer, unlike the controls above, which are looked for by
    // object name.
    EXPECT_TRUE(std::any_of(walk.stops.begin(), walk.stops.end(),
                            [&](const KeyboardStop& stop) { return stop.widget == view->list(); }));
}

// The creation screen with a second address and the note shown, then its generator sheet, and the
// edition screen of the account with two addresses.
TEST_P(CredentialsKeyboardWalk, TheAccountEditorAndItsGeneratorSheet)
{
    app::go(app::InternetAccountCreationRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    auto* form = harness.find<app::InternetAccountForm>("InternetAccountForm");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == form->nameField(); }));
    // The second address and the revealed note add controls that the list of names below expects,
    // such as removeUrlButton and accountNoteField.
    form->addAddressField(QStringLiteral("https://second.example"));
    form->revealNote();
    QTest::qWait(1);
    // Puts the keyboard back on the field that had it on arrival, wherever the added fields left
    // it.
    form->nameField()->setFocus();
    // Every website suggestion is a stop: the list has hundreds.
    KeyboardWalk walk = walkKeyboard(shell->router().topPage(), 1500, shotPrefix("account-new"));
    EXPECT_EQ(walk.faults(), "");
    for (const char* control :
         {"accountNameField", "accountLoginField", "accountPasswordField", "passwordEyeButton",
          "generatePasswordButton", "removeUrlButton", "accountNoteField", "saveAccountButton"})
        EXPECT_TRUE(walk.reached(QLatin1String(control))) << control;

    // The sheet is opened with Return on the focused button, so this step needs no mouse either.
    form->generatorButton()->setFocus();
    QTest::keyClick(form->generatorButton(), Qt::Key_Return);
    ASSERT_TRUE(harness.waitForDialog("passwordGeneratorSheet"));
    QWidget* sheet = shell->topDialog();
    // isAncestorOf() is false for a null widget, so the wait simply goes on while nothing has the
    // focus.
    ASSERT_TRUE(processEventsUntil([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }));
    walk = walkKeyboard(sheet, 60, shotPrefix("generator"));
    EXPECT_EQ(walk.faults(), "");
    for (const char* control :
         {"regenerateButton", "closeGeneratorButton", "withSpecialCharacters", "withoutSpecialCharacters",
          "numericPin", "easyToType", "lengthMinusButton", "lengthSlider", "lengthPlusButton"})
        EXPECT_TRUE(walk.reached(QLatin1String(control))) << control;
    // Gives the position of the first stop with that name, or the number of stops when there is
    // none. A missing plus button would therefore pass the order checks below, which is why the
    // names are checked with reached() first.
    const auto stopOf = [&](const char* name) {
        return std::find_if(walk.stops.begin(), walk.stops.end(),
                            [&](const KeyboardStop& stop) {
                                return stop.widget && stop.widget->objectName() == name;
                            }) -
               walk.stops.begin();
    };
    EXPECT_LT(stopOf("lengthMinusButton"), stopOf("lengthSlider")) << "as laid out";
    EXPECT_LT(stopOf("lengthSlider"), stopOf("lengthPlusButton")) << "as laid out";
    shell->closeDialog(sheet, std::nullopt);
    QTest::qWait(1);

    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    std::string mail;
    // The lists outlive the source that read them; the loop must not run over a temporary's member.
    const auto lists = app::PersoVaultContentSource(core.personalVault(index)).lists();
    for (const auto& account : lists->internetAccounts)
        if (account.name() == "Mail") mail = account.id();
    app::go(app::InternetAccountEditionRoute{QString::fromStdString(mail)}, shell->context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountEditionScreen"));
    // The edition screen has its own form, so the pointer to the creation form is replaced before
    // anything uses it.
    form = harness.find<app::InternetAccountForm>("InternetAccountForm");
    ASSERT_TRUE(processEventsUntil([&] { return form && form->isVisible() && QApplication::focusWidget(); }));
    walk = walkKeyboard(shell->router().topPage(), 150, shotPrefix("account-edition"));
    EXPECT_EQ(walk.faults(), "");
    // No revealNote() here: the account already has a note, so its field is expected from the
    // start.
    EXPECT_TRUE(walk.reached(QStringLiteral("accountNoteField")));
}

INSTANTIATE_TEST_SUITE_P(Languages, CredentialsKeyboardWalk, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::credentials_keyboard_walk_test
