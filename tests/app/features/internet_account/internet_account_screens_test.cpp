// The internet account creation and edition screens over a real core and the fake personal server,
// driven as a user would: the keyboard through the form, the website suggestions, the generator
// sheet and the folder picker.

#include "app/app_shell.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/contacts/contact_operations.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/internet_account/internet_account_screens.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/internet_account/password_generator_sheet.h"
#include "app/features/links/external_links.h"
#include "app/features/vault/current_vault.h"
#include "app/routing/app_router.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/folder_picking.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::internet_account_screens_test {
namespace {

using app::CurrentVault;
using app::VaultServices;

// Request path whose uploads the fake server counts. The count is taken before the action under
// test and compared after it, so uploads made while preparing the vault do not weigh on the
// result.
const char* const kUpload = "/api2/update-perso-vault-events";

// Drops the listener it is given, so no change of connectivity ever reaches the core through it
// during a test.
class AccountsConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Each test starts on the vault screen of a new personal vault named "Home", in the language given
// as parameter. The tests act through the widgets and then read two sides: the vault as the core
// holds it, and the events and requests the fake server received.
class AccountScreens : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // This state is reached through a free function and not through the core, so it can
        // outlive one test. Starting from syncing means that a wait for the end of a
        // synchronisation cannot pass on a value left by the test before.
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
        container =
            shellContainer(VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        // A fatal failure in SetUp makes googletest skip the test body but still run TearDown. The
        // shell can be taken from the harness only once it has started.
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        // The index given at creation is how the core finds the vault again: vault() passes it to
        // personalVault() at each call.
        index = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        // The current vault is set before the route to it is followed, so the vault page is built
        // with "Home" as the current vault.
        app::currentVaultProvider.set(*container, CurrentVault{false, index});
        app::go(app::VaultRoute{}, shell->context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    }
    void TearDown() override
    {
        // Lets a running synchronisation finish while the shell and the container still exist. The
        // result is not checked, so a wait that runs out does not stop the cleaning up. The shell
        // then goes before the container it was started on, and the core, a member, outlives both.
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    // Texts come from the running shell, so an expected toast or menu entry is in the same
    // language as the screen.
    const AppLocalizations& l10n() const { return *shell->context().l10n; }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // The focused widget is looked up at each press, because the previous key may have moved the
    // focus. With no focus the key goes to the shell.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : shell, key); }
    void type(const QString& text)
    {
        // One character at a time, with the events processed in between, so the form reacts to
        // each keystroke as it would to a user. Unlike press(), there is no fallback to the shell:
        // a widget must hold the focus.
        for (const QChar c : text) {
            QTest::keyClicks(focused(), QString(c));
            QCoreApplication::processEvents();
        }
    }
    bool tabTo(const QString& name)
    {
        QStringList passed;
        // The focus is checked before each Tab, so a field already focused returns at once, and
        // the bound lets 60 focus positions be checked before giving up. The names passed are kept
        // to show in the failure where the focus went. ADD_FAILURE does not stop the test, hence
        // the returned value that callers assert.
        for (int i = 0; i < 60; ++i) {
            if (focused() && focused()->objectName() == name) return true;
            passed << (focused() ? QString::fromLatin1(focused()->metaObject()->className()) + u':' +
                                       focused()->objectName()
                                 : QStringLiteral("none"));
            press(Qt::Key_Tab);
        }
        ADD_FAILURE() << "no focus on " << name.toStdString() << " after " << passed.join(u' ').toStdString();
        return false;
    }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    app::InternetAccountForm* form() const { return find<app::InternetAccountForm>("InternetAccountForm"); }
    PersoVaultOrchestrator& vault() { return core.personalVault(index); }
    std::shared_ptr<PersoVaultOperations> operations()
    {
        return app::currentPersoVaultOperations(shell->context());
    }
    std::vector<InternetAccountState> accounts()
    {
        // Returns a copy read from a new content source, so the result is a snapshot: call it
        // again after an action to see its effect.
        return app::PersoVaultContentSource(vault()).lists()->internetAccounts;
    }
    std::size_t serverEvents()
    {
        // Adds up the events of every vault on the server, not only of "Home". Tests compare it
        // with an earlier count, or with the vault's own total when "Home" is the only vault they
        // made.
        std::size_t count = 0;
        for (const auto& [id, stored] : server.state().vaults())
            count += stored.log.events.size();
        return count;
    }
    bool settled()
    {
        // Both conditions must hold at the same moment: no synchronisation running and no loading
        // shown. The returned value tells whether that happened, so callers assert it before they
        // read counts or state.
        return processEventsUntil([&] {
            return !synchronizationState().value().isSyncing() &&
                   !container->read(app::loadingNotifierProvider).loading;
        });
    }
    bool showsToast(const QString& text)
    {
        // Waits for a toast with exactly this text, whatever other toasts are shown beside it.
        return processEventsUntil([&] {
            const auto shown = harness.toasts();
            return std::find(shown.begin(), shown.end(), text) != shown.end();
        });
    }
    // An account made through the engine, synchronised.
    std::string seedAccount(std::optional<std::string> totp)
    {
        // Goes straight to the operations, without the form, so that edition tests do not depend
        // on the creation screen. The tests compare against these literal values, so changing one
        // here means changing their expectations too.
        runTask(operations()->elements.createInternetAccount("Mail", {"https://mail.example"},
                                                             "me@mail.example", "old-Password-1",
                                                             std::string("a note"), totp, "0_0"));
        // Everything queued so far reaches the server before the test counts.
        for (int i = 0; i < 2; ++i) {
            runTask(operations()->sync.launchFullSynchro());
            // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void
            // and this one returns the id.
            EXPECT_TRUE(settled());
        }
        // Takes the first account, which is the seeded one only while the vault had none before.
        // On an empty list at() throws instead of reading out of range.
        return accounts().at(0).id();
    }
    // The folder chosen in the form's picker, and confirmed.
    void pickFolder(const std::string& folderId)
    {
        auto* folderField = find<QToolButton>("folderField");
        ASSERT_NE(folderField, nullptr) << "the vault has a folder";
        ASSERT_TRUE(pickFolderFromField(*shell, *folderField, folderId));
        // The choice counts as made once the form itself reports the folder, since that is the
        // value a save will use.
        ASSERT_TRUE(processEventsUntil([&] { return form()->parentID() == folderId; }));
    }
    void openEdition(const std::string& id)
    {
        app::go(app::InternetAccountEditionRoute{QString::fromStdString(id)}, shell->context());
        ASSERT_TRUE(harness.waitForPage("InternetAccountEditionScreen"));
        // Waits for the form as well as the page, since form() gives null until the form can be
        // found and the tests use it without checking.
        ASSERT_TRUE(processEventsUntil([&] { return form() && form()->isVisible(); }));
    }

    // The order of these members matters, as they are destroyed in reverse: the installation is
    // built from the server's origin, and the container holds services that point to the core, so
    // each must come after what it uses.
    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    LockWrenCore core{std::make_unique<AccountsConnectivity>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Borrowed from the harness, not owned: usable from harness.start() until harness.stop().
    app::AppShell* shell = nullptr;
    // Stays at -1 until SetUp has created the vault; vault() must not be called before that.
    int index = -1;
};

// From a website suggestion, with a generated password of a length set by the buttons, in a folder
// picked in the picker: one creation, uploaded once.
TEST_P(AccountScreens, CreatesFromASuggestionWithAGeneratedPasswordInAPickedFolder)
{
    runTask(operations()->elements.createFolder("Work", "0_0"));
    ASSERT_TRUE(settled());
    const std::string folderId = app::PersoVaultContentSource(vault()).lists()->folders.at(0).id();
    // Counted once the folder has settled, so that the folder's own event is not taken for one of
    // the account's.
    const std::size_t eventsBefore = serverEvents();
    const int uploadsBefore = server.requestCount(kUpload);

    app::go(app::InternetAccountCreationRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return focused() == form()->nameField(); }));
    // A name that matches nothing must hide the whole row of suggestions; clearing the field then
    // has to bring the row back.
    type(QStringLiteral("zzz-no-such-site"));
    EXPECT_TRUE(form()->websiteRow()->isHidden()) << "no suggestion matches";
    form()->nameField()->clear();
    ASSERT_TRUE(processEventsUntil([&] { return form()->websiteRow()->isVisible(); }));
    auto* suggestion = form()->websiteRow()->findChild<QPushButton*>(QStringLiteral("websiteSuggestion"));
    ASSERT_NE(suggestion, nullptr);
    // Copied before the click, to be compared with the name field now and with the stored account
    // at the end.
    const QString suggested = suggestion->text();
    suggestion->click();
    EXPECT_EQ(form()->nameField()->text(), suggested);
    // The click on a suggestion must fill the address as well as the name.
    const QString storedAddress = form()->addressFields().at(0)->text();
    EXPECT_FALSE(storedAddress.isEmpty());

    form()->generatorButton()->click();
    ASSERT_TRUE(harness.waitForDialog("passwordGeneratorSheet"));
    QWidget* sheet = shell->topDialog();
    auto* length = sheet->findChild<QLabel*>(QStringLiteral("generatorLength"));
    EXPECT_EQ(length->text(), QStringLiteral("16"));
    // Each click adds one character: 16, then 17, then 18. The generated password is measured
    // against that last figure.
    sheet->findChild<QToolButton*>(QStringLiteral("lengthPlusButton"))->click();
    sheet->findChild<QToolButton*>(QStringLiteral("lengthPlusButton"))->click();
    EXPECT_EQ(length->text(), QStringLiteral("18"));
    sheet->findChild<QPushButton*>(QStringLiteral("withoutSpecialCharacters"))->click();
    // Picking a row both closes the sheet and fills the password field, so the wait covers the two
    // together.
    ASSERT_TRUE(processEventsUntil(
        [&] { return shell->dialogCount() == 0 && !form()->passwordField()->text().isEmpty(); }));
    const QString generated = form()->passwordField()->text();
    EXPECT_EQ(generated.size(), 18);
    EXPECT_EQ(form()->passwordField()->echoMode(), QLineEdit::Normal) << "a generated password is shown";
    ASSERT_TRUE(settled());

    pickFolder(folderId);

    // Return is sent to the focused widget, so the focus is put back in a field of the form, where
    // Return submits.
    form()->nameField()->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    EXPECT_TRUE(showsToast(l10n().connector_account_create_success()));
    ASSERT_TRUE(settled());
    const auto created = accounts();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(QString::fromStdString(created[0].name()), suggested);
    EXPECT_EQ(QString::fromStdString(created[0].password()), generated);
    EXPECT_EQ(created[0].parentID(), folderId);
    EXPECT_EQ(created[0].urls().size(), 1u);
    EXPECT_EQ(created[0].note(), std::nullopt);
    // Name, address, password and folder travel in a single creation event, sent in a single
    // upload request.
    EXPECT_EQ(serverEvents(), eventsBefore + 1);
    EXPECT_EQ(server.requestCount(kUpload), uploadsBefore + 1);
}

// A creation that queued nothing (the shared vault chosen has no element id left for this vault) is
// reported as failed: the screen stays with what was typed, the generated password included, and
// says nothing of a creation.
TEST_P(AccountScreens, ACreationThatQueuedNothingKeepsTheScreenWithWhatWasTyped)
{
    const std::string team = runTask(operations()->shares.createSharedVault("Team", "Me"));
    ASSERT_TRUE(settled());
    // Sets the shared vault's counter to its highest value in the core's own data, so the next
    // element created there finds no id left.
    findSharedVault(vault(), team)->lastElementIndex = kMaxElementCounter;

    app::go(app::InternetAccountCreationRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return focused() == form()->nameField(); }));
    type(QStringLiteral("Bank"));
    form()->passwordField()->setText(QStringLiteral("Generated-Password-7"));
    // A folder inside a shared vault is named by the vault's id, a slash and the folder's id in
    // it; "0_0" is also the parent of an account created without picking a folder.
    pickFolder(team + "/0_0");
    form()->nameField()->setFocus();
    press(Qt::Key_Return);
    // Waits for any toast, since the text of the failure is not what is tested. The success text
    // is then checked to be absent from all those shown.
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }));
    ASSERT_TRUE(settled());
    // The page is read after everything has settled, so that a late return to the vault screen
    // would be caught.
    ASSERT_EQ(harness.page(), QStringLiteral("InternetAccountCreationScreen"));
    EXPECT_EQ(form()->nameField()->text(), QStringLiteral("Bank"));
    EXPECT_EQ(form()->passwordField()->text(), QStringLiteral("Generated-Password-7"));
    const auto shown = harness.toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), l10n().connector_account_create_success()), 0);
    EXPECT_TRUE(accounts().empty());
    EXPECT_TRUE(form()->saveButton()->isEnabled()) << "the screen is not left busy";
}

// Only the password changes: only a password edit is sent, then a synchronisation brings the server
// level with the vault; the stored one-time secret and every other field stay as they were.
TEST_P(AccountScreens, EditingOnlyThePasswordSendsOneEditAndKeepsTheStoredSecret)
{
    const std::string id = seedAccount(std::string("JBSWY3DPEHPK3PXP"));
    // Taken after seedAccount has synchronised, so any event beyond this number comes from the
    // edition.
    const std::size_t localBefore = vault().allVaultEvents().size();
    openEdition(id);
    EXPECT_EQ(form()->nameField()->text(), QStringLiteral("Mail"));
    form()->passwordField()->setFocus();
    // With the whole text selected, the first character typed replaces the stored password;
    // without it the typing would mix with "old-Password-1".
    form()->passwordField()->selectAll();
    type(QStringLiteral("new-Password-2"));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    EXPECT_TRUE(showsToast(l10n().account_edit_success()));
    // The full synchronisation the edition starts brings the server level with the vault.
    ASSERT_TRUE(processEventsUntil([&] { return serverEvents() == vault().allVaultEvents().size(); }));
    ASSERT_TRUE(settled());
    // One password edit was added (the edition sends no other field, and never the secret), and
    // the vault screen it returned to kept the vault open.
    const auto events = vault().allVaultEvents();
    // The exact count catches an edition that also sends unchanged fields, which the final state
    // alone would not show.
    ASSERT_EQ(events.size(), localBefore + 1);
    EXPECT_EQ(events.back().kindName(), "editInternetAccountPassword");
    // The raw content must still be there after the return to the vault screen: leaving the
    // edition does not close the vault.
    EXPECT_NE(vault().rawContent(), nullptr);
    const InternetAccountState edited = accounts().at(0);
    EXPECT_EQ(edited.password(), "new-Password-2");
    EXPECT_EQ(edited.totp(), std::optional<std::string>("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(edited.login(), "me@mail.example");
    EXPECT_EQ(edited.note(), std::optional<std::string>("a note"));
    EXPECT_EQ(edited.urls(), std::vector<std::string>{"https://mail.example"});
}

// Saving without a change makes no call and shows nothing.
TEST_P(AccountScreens, SavingAnUnchangedAccountOnlyLeaves)
{
    const std::string id = seedAccount(std::nullopt);
    const std::size_t eventsBefore = serverEvents();
    const int uploadsBefore = server.requestCount(kUpload);
    openEdition(id);
    form()->saveButton()->click();
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    // The absence of a toast or an upload cannot be waited for as a condition, so a short fixed
    // time is left for one to appear.
    QTest::qWait(50);
    EXPECT_TRUE(harness.toasts().empty());
    EXPECT_EQ(serverEvents(), eventsBefore);
    EXPECT_EQ(server.requestCount(kUpload), uploadsBefore);
}

// With the keyboard only: every field is reached with Tab, the note comes from the add menu, Enter
// in a field submits; a lone empty address is stored as none, never "https://".
TEST_P(AccountScreens, KeyboardOnlyThroughTheFormAndALoneEmptyAddressIsNone)
{
    app::go(app::InternetAccountCreationRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return focused() == form()->nameField(); }));
    type(QStringLiteral("Forum"));
    ASSERT_TRUE(tabTo(QStringLiteral("accountLoginField")));
    type(QStringLiteral("me@forum.example"));
    ASSERT_TRUE(tabTo(QStringLiteral("accountPasswordField")));
    type(QStringLiteral("Tr0ub4dor&3-horse"));
    // Each search starts from where the last one stopped, and ending on the name field shows that
    // Tab goes round the form and comes back to its start.
    for (const char* control : {"passwordEyeButton", "generatePasswordButton", "accountUrlField",
                                "addFieldButton", "saveAccountButton", "accountNameField"})
        ASSERT_TRUE(tabTo(QString::fromLatin1(control)));
    // "Add a field", then "Note", from the keyboard.
    ASSERT_TRUE(tabTo(QStringLiteral("addFieldButton")));
    press(Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil(
        [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Moves down until "Note" is the active entry, four times at most. The menu may have no active
    // entry at first, so that is tested before its text is read.
    for (int i = 0; i < 4 && !(menu->activeAction() && menu->activeAction()->text() == l10n().note()); ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // Offscreen, the window is not made active again once its popup closes (a platform's window
    // manager does it): give it back the activation the keys need.
    shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell));
    // Adding the note must also move the focus into it, since the text that follows is typed with
    // no click.
    ASSERT_TRUE(processEventsUntil([&] { return focused() == form()->noteField(); }));
    type(QStringLiteral("hi"));
    // Leaves the note before submitting, so that Return is pressed in the login field. Tab has to
    // go past the end of the form to get there.
    ASSERT_TRUE(tabTo(QStringLiteral("accountLoginField")));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(settled());
    const auto created = accounts();
    ASSERT_EQ(created.size(), 1u);
    // The address field was only passed through with Tab, and nothing was typed in it.
    EXPECT_TRUE(created[0].urls().empty());
    EXPECT_EQ(created[0].login(), "me@forum.example");
    EXPECT_EQ(created[0].note(), std::optional<std::string>("hi"));
    EXPECT_EQ(created[0].parentID(), "0_0");
    EXPECT_EQ(created[0].totp(), std::nullopt);
}

// The tile of an account opened from its row in the credentials tab.
app::InternetAccountTileContent* openTile(ShellHarness& harness, const std::string& id)
{
    auto* view = harness.find<app::CredentialsView>("credentialsView");
    if (!view) {
        ADD_FAILURE() << "no credentials tab";
        return nullptr;
    }
    // The row appears only once the list has taken in the new state. The result of the wait is
    // left aside because the next line reports a missing row with its id.
    processEventsUntil([&] { return view->shownElement(QString::fromStdString(id)) != nullptr; });
    EXPECT_TRUE(view->shownElement(QString::fromStdString(id))) << "no row " << id;
    // A lone credential is unfolded by the list itself; any other opens with a tap.
    if (!view->openTileContent()) Q_EMIT view->list()->rowTapped(QString::fromStdString(id));
    processEventsUntil([&] { return view->openTileContent() && view->openTileContent()->isVisible(); });
    // Gives null when no tile opened or when it belongs to another kind of element, so callers
    // assert the result before going on.
    return qobject_cast<app::InternetAccountTileContent*>(view->openTileContent());
}

// An address of another scheme is shown but never handed to the launcher; a web address is opened
// (the site cannot be reached: without credentials).
TEST_P(AccountScreens, AccountLinksOpenOnlyWebAddresses)
{
    // Shared with the launcher's lambda, which keeps its own hold on the list for as long as it is
    // installed.
    auto launched = std::make_shared<std::vector<QUrl>>();
    // setUrlLauncher returns the launcher it replaces, and this guard puts it back on leaving the
    // test, including when an ASSERT returns early. Otherwise later tests would go on using the
    // recording one.
    struct LauncherBack {
        app::UrlLauncher previous;
        ~LauncherBack() { app::setUrlLauncher(std::move(previous)); }
    } back{app::setUrlLauncher([launched](const QUrl& url) {
        launched->push_back(url);
        return true;
    })};
    // The order of the addresses gives the indexes used below: 0 and 1 are the refused schemes, 2
    // is the web address.
    runTask(operations()->elements.createInternetAccount(
        "Odd", {"javascript:alert(document.cookie)", "file:///etc/passwd", "https://127.0.0.1:1/login"}, "me",
        "pw", std::nullopt, std::nullopt, "0_0"));
    ASSERT_TRUE(settled());
    const std::string id = accounts().at(0).id();
    ASSERT_NE(openTile(harness, id), nullptr);
    // Picks an address in the tile's drop-down and opens it (the tile is read afresh each time: a
    // new state of the vault rebuilds it).
    const auto openAt = [&](int index) {
        auto* view = harness.find<app::CredentialsView>("credentialsView");
        QWidget* tile = view ? view->openTileContent() : nullptr;
        auto* choice = tile ? tile->findChild<QComboBox*>(QStringLiteral("accountAddressChoice")) : nullptr;
        ASSERT_NE(choice, nullptr) << "several addresses: a drop-down";
        choice->setCurrentIndex(index);
        tile->findChild<QToolButton*>(QStringLiteral("openAddressButton"))->click();
    };
    for (int i : {0, 1}) {
        openAt(i);
        // The launcher is expected to stay unused, so there is nothing to wait for but a short
        // time before settling.
        QTest::qWait(20);
        ASSERT_TRUE(settled());
    }
    EXPECT_TRUE(launched->empty());
    openAt(2);
    ASSERT_TRUE(processEventsUntil([&] { return !launched->empty(); }));
    ASSERT_TRUE(settled());
    // Exactly one launch in all: the two refused addresses did not reach the launcher late, and
    // the web address was opened once.
    ASSERT_EQ(launched->size(), 1u);
    EXPECT_EQ(launched->front(), QUrl(QStringLiteral("https://127.0.0.1:1/login")));
}

// The history lists the account's passwords oldest first; the current one cannot be restored.
// Restoring the previous one edits the password once, synchronises, closes the page and the tile
// shows it.
TEST_P(AccountScreens, RestoresThePreviousPasswordFromTheHistory)
{
    const std::string id = seedAccount(std::nullopt);
    runTask(operations()->elements.editInternetAccountPassword(id, "new-Password-2"));
    runTask(operations()->sync.launchFullSynchro());
    ASSERT_TRUE(settled());
    ASSERT_EQ(accounts().at(0).password(), "new-Password-2");
    // Counted after the second password has been synchronised, so the restoration alone accounts
    // for the one event expected at the end.
    const std::size_t eventsBefore = serverEvents();

    ASSERT_NE(openTile(harness, id), nullptr);
    // Read afresh: a new state of the vault rebuilds the tile.
    ASSERT_TRUE(settled());
    QWidget* tile = harness.find<app::CredentialsView>("credentialsView")->openTileContent();
    ASSERT_NE(tile, nullptr);
    // The password is masked with one asterisk per character: "new-Password-2" has 14.
    EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("shownPassword"))->text(), QString(14, u'*'));
    tile->findChild<QToolButton*>(QStringLiteral("passwordHistoryButton"))->click();
    ASSERT_TRUE(harness.waitForPage("PasswordHistory"));
    QWidget* page = shell->router().topPage();
    const auto rows = page->findChildren<QWidget*>(QStringLiteral("historyTile"));
    // One row for the seeded password and one for the edit. Row 0 is therefore "old-Password-1"
    // and row 1 the current password, whose button is present but disabled.
    ASSERT_EQ(rows.size(), 2);
    const auto restores = page->findChildren<QToolButton*>(QStringLiteral("restoreButton"));
    ASSERT_EQ(restores.size(), 2);
    EXPECT_TRUE(restores[0]->isEnabled());
    EXPECT_FALSE(restores[1]->isEnabled()) << "the current password";
    restores[0]->click();
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    EXPECT_TRUE(showsToast(l10n().account_edit_success()));
    ASSERT_TRUE(processEventsUntil([&] { return serverEvents() == eventsBefore + 1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts().at(0).password(), "old-Password-1");
}

// The holder follows the published lists; a doubled id gives the first account and one report per
// reading; an unknown id gives none.
TEST(InternetAccountHolderTest, FollowsTheListsAndReportsADoubledId)
{
    const auto lists = [](std::vector<std::string> logins) {
        auto made = std::make_shared<app::CredentialLists>();
        for (const std::string& login : logins)
            made->internetAccounts.emplace_back("1_1", "Mail", "0_0", false, std::vector<std::string>{},
                                                login, "", std::nullopt, std::nullopt);
        return app::CredentialListsPtr(made);
    };
    // Each login given to the helper makes an account with the same id, "1_1", so two logins
    // produce the doubled id and an empty list the unknown one.
    FixtureVaultContent source(lists({"first"}));
    std::vector<std::string> reports;
    app::InternetAccountHolder holder(source, "1_1", [&](std::exception_ptr failure) {
        try {
            // The failure arrives as an exception_ptr, and its text can be read only by throwing
            // it again and catching it.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            reports.emplace_back(e.what());
        }
    });
    int changes = 0;
    QObject::connect(&holder, &app::InternetAccountHolder::changed, [&] { ++changes; });
    ASSERT_TRUE(holder.value());
    EXPECT_EQ(holder.value()->login(), "first");
    EXPECT_TRUE(reports.empty());
    source.set(lists({"one", "two"}));
    // Checked without processing events: the holder must signal during set() itself, once per
    // published list.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(holder.value());
    EXPECT_EQ(holder.value()->login(), "one");
    // value() has been called twice since the doubled lists came in, yet there is one report: it
    // is tied to reading the lists, not to asking for the value.
    EXPECT_EQ(reports, std::vector<std::string>{"Several accounts with same ID 1_1"});
    source.set(lists({}));
    EXPECT_FALSE(holder.value());
}

TEST(PasswordGeneratorCard, LengthStaysWithinBoundsAndThePinFollowsOnlyRegenerate)
{
    // The card shows generated texts as soon as it is made, so the cryptography is initialised
    // before it.
    runTask(LockWrenCryptographyV2::init());
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    std::optional<QString> chosen;
    bool closed = false;
    std::unique_ptr<QWidget> card(app::makePasswordGeneratorCard(
        *l10n, [&](QString text) { chosen = text; }, [&] { closed = true; }));
    // The generated text is in a label inside the row's button, and is looked up at each call
    // because the length and the regenerate button change it.
    const auto text = [&](const char* row) {
        return card->findChild<QPushButton*>(QLatin1String(row))
            ->findChild<QLabel*>(QStringLiteral("generatedText"))
            ->text();
    };
    auto* length = card->findChild<QLabel*>(QStringLiteral("generatorLength"));
    EXPECT_EQ(length->text(), QStringLiteral("16"));
    for (const char* row : {"withSpecialCharacters", "withoutSpecialCharacters", "easyToType"})
        EXPECT_EQ(text(row).size(), 16) << row;
    const QString pin = text("numericPin");
    // The PIN has six digits whatever the chosen length, 16 at this point.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(pin).hasMatch());

    auto* minus = card->findChild<QToolButton*>(QStringLiteral("lengthMinusButton"));
    auto* plus = card->findChild<QToolButton*>(QStringLiteral("lengthPlusButton"));
    // Eight clicks take 16 down to 8; the other twelve must leave it there.
    for (int i = 0; i < 20; ++i)
        minus->click();
    EXPECT_EQ(length->text(), QStringLiteral("8"));
    EXPECT_EQ(text("easyToType").size(), 8);
    // From 8, twenty-two clicks reach 30 and the last eight change nothing.
    for (int i = 0; i < 30; ++i)
        plus->click();
    EXPECT_EQ(length->text(), QStringLiteral("30"));
    minus->click();
    EXPECT_EQ(length->text(), QStringLiteral("29")) << "the buttons reach odd lengths";
    auto* slider = card->findChild<QSlider*>(QStringLiteral("lengthSlider"));
    // 21 is brought down to 20, whereas the buttons have just stopped at 29.
    slider->setValue(21);
    EXPECT_EQ(length->text(), QStringLiteral("20")) << "the slider gives even lengths only";
    EXPECT_EQ(text("numericPin"), pin) << "the length leaves the PIN";
    bool pinChanged = false;
    // A new random PIN may happen to equal the old one, so up to five draws are allowed before the
    // button is held to do nothing.
    for (int i = 0; i < 5 && !pinChanged; ++i) {
        card->findChild<QToolButton*>(QStringLiteral("regenerateButton"))->click();
        pinChanged = text("numericPin") != pin;
    }
    EXPECT_TRUE(pinChanged);
    card->findChild<QPushButton*>(QStringLiteral("numericPin"))->click();
    // What the callback receives must be the text shown at the moment of the click, not the PIN
    // read at the start.
    EXPECT_EQ(chosen, text("numericPin"));
    card->findChild<QToolButton*>(QStringLiteral("closeGeneratorButton"))->click();
    EXPECT_TRUE(closed);
}

// Under the theme (whose buttons are made for one line of text), every choice of the sheet shows its
// title and its text whole, in both languages.
TEST(PasswordGeneratorCard, EveryChoiceShowsItsTitleAndTextWhole)
{
    // Applied before the card is made, so that the rows are measured with the theme's button
    // style.
    AppliedTheme look;
    runTask(LockWrenCryptographyV2::init());
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        const auto l10n = lookupAppLocalizations(QString::fromLatin1(language));
        std::unique_ptr<QWidget> card(app::makePasswordGeneratorCard(
            *l10n, [](QString) {}, [] {}));
        // The width is fixed and the height is the one the card asks for, so a row cut short comes
        // from the card's own layout.
        card->resize(420, card->sizeHint().height());
        card->show();
        // The positions and sizes compared below are settled once the window is shown and laid
        // out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        for (const char* name :
             {"withSpecialCharacters", "withoutSpecialCharacters", "numericPin", "easyToType"}) {
            auto* row = card->findChild<QPushButton*>(QLatin1String(name));
            ASSERT_NE(row, nullptr) << name;
            const auto labels = row->findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 2) << name;
            for (const QLabel* label : labels) {
                // A label lower than the height it asks for has part of its text cut off.
                EXPECT_GE(label->height(), label->sizeHint().height())
                    << name << ": " << label->text().toStdString();
                // A label can have its full height and still stick out of the button, which would
                // clip it, so its place is checked too.
                EXPECT_TRUE(row->rect().contains(label->geometry()))
                    << name << ": " << label->text().toStdString();
            }
        }
    }
}

// Every TEST_P above runs once in English and once in French; the plain TEST cases are not
// concerned and set their own language where they need one.
INSTANTIATE_TEST_SUITE_P(Languages, AccountScreens, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::internet_account_screens_test
