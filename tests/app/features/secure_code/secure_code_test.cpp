/*
 * Checks the secure code rules as plain functions, then the creation and edition screens over a
 * real core that talks to a fake personal server. The fixture starts the core and the shell,
 * creates a vault, makes it the current one and opens its screen; each test then routes to a
 * screen and acts on its widgets. Results are read at three places: the widgets and toasts, the
 * vault's own lists, and the requests and events the server has counted. Focus, page changes and
 * synchronisation arrive through the event loop, so the tests wait for a state before they take a
 * count or press a key.
 */
#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/misc_views.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/features/secure_code/secure_code_rules.h"
#include "app/features/secure_code/secure_code_screens.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/routing/app_router.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "platform/runtime/service_locator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/folder_picking.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::secure_code_test {
namespace {

using app::SecureCodeEdits;
using app::SecureCodeFormValues;

// --- What an edition sends ---------------------------------------------------------------------------

TEST(SecureCodeRules, AnEditionSendsOnlyWhatDiffersAndTellsAnAbsentNoteFromAnEmptyOne)
{
    // The three stored codes differ in the note alone: a text, no note at all, and a note that is
    // an empty text. The form gives an empty string for both of the last two, so the stored side
    // decides whether saving it is a change.
    const SecureCodeState withNote("c1", "Door", "0_0", false, "1234", std::string("Back door"));
    const SecureCodeState withoutNote("c1", "Door", "0_0", false, "1234", std::nullopt);
    const SecureCodeState emptyNote("c1", "Door", "0_0", false, "1234", std::string());
    struct Case {
        const char* what;
        // A reference to one of the codes above, which must therefore outlive the table.
        const SecureCodeState& stored;
        SecureCodeFormValues submitted;
        SecureCodeEdits expected;
    };
    // A field left out of the expected edits means that it is not sent. Door with code 1234 saved
    // as Door with 9090 must give the code alone, while a folder changed from 0_0 to f9 must give
    // no edit at all.
    const std::vector<Case> cases{
        {"nothing changed", withNote, {"Door", "1234", "Back door", "0_0"}, {}},
        {"the code alone", emptyNote, {"Door", "9090", "", "0_0"}, {.code = "9090"}},
        {"the name alone", withNote, {"Gate", "1234", "Back door", "0_0"}, {.name = "Gate"}},
        {"every field",
         withNote,
         {"Gate", "9090", "Front", "0_0"},
         {.name = "Gate", .code = "9090", .note = std::optional<std::string>("Front")}},
        {"an absent note saved empty",
         withoutNote,
         {"Door", "1234", "", "0_0"},
         {.note = std::optional<std::string>("")}},
        {"a note emptied", withNote, {"Door", "1234", "", "0_0"}, {.note = std::optional<std::string>("")}},
        {"the folder is not edited here", emptyNote, {"Door", "1234", "", "f9"}, {}},
        {"a name differing by case", emptyNote, {"door", "1234", "", "0_0"}, {.name = "door"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SecureCodeEdits edits = app::secureCodeEdits(c.stored, c.submitted);
        EXPECT_EQ(edits, c.expected);
        // Ties none() to the default value: it must be true for the rows that expect {} and false
        // as soon as one field is set, even when that field is an empty note.
        EXPECT_EQ(edits.none(), c.expected == SecureCodeEdits{});
    }
}

TEST(SecureCodeRules, AnIdentifierNamesOneCodeOrFailsAndADuplicateIsReportedNotFatal)
{
    const std::vector<SecureCodeState> codes{
        SecureCodeState("c1", "Door", "0_0", false, "1234", std::nullopt),
        SecureCodeState("c2", "Bike", "0_0", false, "0000", std::nullopt),
        SecureCodeState("c2", "Bike again", "0_0", false, "1111", std::nullopt),
    };
    std::vector<std::string> reported;
    // The failure comes as an exception pointer, so it has to be thrown again here to read its
    // message.
    const auto report = [&reported](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            reported.emplace_back(e.what());
        }
    };
    EXPECT_EQ(app::secureCodeWithId(codes, "c1", report).code(), "1234");
    EXPECT_TRUE(reported.empty());
    // Two codes carry c2. The first in the list is returned, Bike and not Bike again, and the
    // lookup goes on after the report.
    EXPECT_EQ(app::secureCodeWithId(codes, "c2", report).name(), "Bike");
    EXPECT_EQ(reported, std::vector<std::string>{"Several codes with same ID c2"});
    try {
        app::secureCodeWithId(codes, "c3", report);
        // Reached when the lookup returns instead of throwing. ADD_FAILURE records the failure
        // without an exception, so the catch below does not hide it.
        ADD_FAILURE() << "no code c3";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No secure code with id c3");
    }
}

// --- The screens over a real core and the fake personal server ----------------------------------------

class OfflineConnectivity : public ConnectivitySource {
public:
    // The listener is dropped, so this source never tells the core of a change of connectivity.
    void listen(Listener) override {}
};

// Gives each test an open, empty personal vault named Home, with the shell in the language of the
// parameter. Expected texts are taken from l10n(), so the same test body holds in both languages.
class OpenPersoVault : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // The core must be initialised before the container is built on it, and the shell started
        // before its context can be used for a route.
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = personalServer.origin(),
                                 .proVaults = cheapProVaultFactory(installation.persistence)}));
        container = shellContainer(app::VaultServices{.core = &core, .biometry = biometry});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        // The index returned by the creation names this vault from here on: for the current vault
        // provider, for the content source and for the tests' own calls to the core.
        index = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        app::currentVaultProvider.set(*container, app::CurrentVault{false, index});
        app::go(app::VaultRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
        source = std::make_unique<app::PersoVaultContentSource>(core.personalVault(index));
    }
    void TearDown() override
    {
        // A synchronisation still running would use objects taken down below, so it has to end
        // first. Then the content source goes, the shell stops before the container it was started
        // on, and the core settles last.
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
        source.reset();
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    const app::ScreenContext& context() const { return harness.shell().context(); }
    const AppLocalizations& l10n() const { return harness.shell().l10n(); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    QString focusedName() const { return focused() ? focused()->objectName() : QString(); }
    // With no widget focused the key goes to the shell itself. type() has no such fallback, so a
    // test makes sure of the focus before it types.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : &harness.shell(), key); }
    // One key per turn of the event loop.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(focused(), c.toLatin1());
            QTest::qWait(1);
        }
    }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    bool waitForToast(const QString& text)
    {
        // The toasts are read again on each pass, so one that appears while waiting is found, even
        // among others.
        return processEventsUntil([&] {
            const auto shown = harness.toasts();
            return std::find(shown.begin(), shown.end(), text) != shown.end();
        });
    }
    // Adds up the events of all the vaults on the server, so the difference between two calls is
    // what was sent in between, whichever vault received it.
    std::size_t serverEvents()
    {
        std::size_t count = 0;
        for (const auto& [id, vault] : personalServer.state().vaults())
            count += vault.log.events.size();
        return count;
    }
    int uploads() const { return personalServer.requestCount("/api2/update-perso-vault-events"); }
    std::vector<SecureCodeState> codes() const { return source->lists()->secureCodes; }

    QuietProcess quiet;
    AppliedTheme look;
    // Must stay above installation, which asks it for its origin in its own initialiser; members
    // are built in the order of their declaration.
    FakePersonalServer personalServer;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<OfflineConnectivity>()};
    std::shared_ptr<ScriptedBiometry> biometry = std::make_shared<ScriptedBiometry>();
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // No vault until SetUp has created one.
    int index = -1;
    std::unique_ptr<app::PersoVaultContentSource> source;
};

// With the keyboard alone: the name takes the keyboard on arrival, Enter on an empty form shows both
// errors and sends nothing, Tab goes to the code, Enter there creates the code (its note an empty
// text, at the root). The edition of the code alone then sends one edit and one synchronisation;
// an edition that changes nothing goes back at once and sends nothing.
TEST_P(OpenPersoVault, KeyboardOnlyCreationThenAnEditionOfTheCodeAlone)
{
    app::go(app::SecureCodeCreationRoute{}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeCreationScreen"));
    // The focus comes after the page is shown, so it is waited for and not read once.
    ASSERT_TRUE(processEventsUntil([&] { return focusedName() == QStringLiteral("secureCodeNameField"); }));
    EXPECT_EQ(find<QWidget>("parentFolderField"), nullptr) << "no folder but the root";
    // SetUp has already created a vault, so uploads are compared with this count and not with
    // zero.
    const int uploadsBefore = uploads();
    press(Qt::Key_Return);
    auto* nameError = find<QLabel>("secureCodeNameError");
    auto* codeError = find<QLabel>("secureCodeValueError");
    ASSERT_TRUE(nameError && codeError);
    EXPECT_TRUE(nameError->isVisible());
    EXPECT_TRUE(codeError->isVisible());
    EXPECT_EQ(nameError->text(), l10n().required_field());
    EXPECT_EQ(harness.page(), QStringLiteral("SecureCodeCreationScreen"));

    type(QStringLiteral("Door"));
    // The error goes as soon as the name is typed, before another attempt to save.
    EXPECT_FALSE(nameError->isVisible());
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("secureCodeValueField"));
    type(QStringLiteral("4821"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForToast(l10n().secure_code_create_success()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_EQ(codes().size(), 1u);
    const SecureCodeState created = codes().at(0);
    EXPECT_EQ(created.name(), "Door");
    EXPECT_EQ(created.code(), "4821");
    EXPECT_EQ(created.note(), std::optional<std::string>("")) << "an empty note text, not none";
    EXPECT_EQ(created.parentID(), "0_0");
    EXPECT_GT(uploads(), uploadsBefore) << "the creation is synchronised";
    // The creation's synchronisation must be over before the next counts are taken, or its upload
    // and events could be counted as the edit's.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));

    // The code alone.
    const std::size_t eventsBefore = serverEvents();
    const int uploadsBeforeEdit = uploads();
    app::go(app::SecureCodeEditionRoute{QString::fromStdString(created.id())}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeEditionScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return focusedName() == QStringLiteral("secureCodeNameField"); }));
    EXPECT_EQ(find<QLineEdit>("secureCodeNameField")->text(), QStringLiteral("Door"));
    EXPECT_TRUE(find<QPlainTextEdit>("secureCodeNoteField")->isHidden()) << "an empty note stays folded";
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("secureCodeValueField"));
    // Selects the whole old code, so that 9090 takes the place of 4821 and is not added to it.
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("9090"));
    // On to Save by Tab, and Enter on it.
    for (int i = 0; i < 10 && focusedName() != QStringLiteral("saveButton"); ++i)
        press(Qt::Key_Tab);
    // The loop above gives up after ten Tabs; this check then names the widget on which the
    // keyboard stopped.
    ASSERT_EQ(focusedName(), QStringLiteral("saveButton"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForToast(l10n().secure_code_edit_success()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return uploads() > uploadsBeforeEdit; }));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    // Leaves time for a second upload to show itself. Without the pause, the check for exactly one
    // could pass before a superfluous one arrived.
    QTest::qWait(50);
    EXPECT_EQ(uploads(), uploadsBeforeEdit + 1) << "one synchronisation";
    EXPECT_EQ(serverEvents(), eventsBefore + 1) << "one edit";
    ASSERT_EQ(codes().size(), 1u);
    EXPECT_EQ(codes().at(0).code(), "9090");
    EXPECT_EQ(codes().at(0).name(), "Door");
    EXPECT_EQ(codes().at(0).note(), std::optional<std::string>(""));

    // Nothing changed: straight back, nothing sent.
    app::go(app::SecureCodeEditionRoute{QString::fromStdString(created.id())}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeEditionScreen"));
    // Save is pressed with the form as it was loaded, so the comparison with the stored code finds
    // nothing to send.
    find<QPushButton>("saveButton")->click();
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    // An absence cannot be waited for, so the loop runs for a fixed time before the counts are
    // compared; they must still be those of the earlier edit, one upload and one event.
    QTest::qWait(100);
    EXPECT_EQ(uploads(), uploadsBeforeEdit + 1);
    EXPECT_EQ(serverEvents(), eventsBefore + 1);
    // The vault screen the screens went back to is the one below them: the vault stays open.
    EXPECT_EQ(harness.page(), QStringLiteral("VaultScreen"));
    EXPECT_TRUE(core.personalVault(index).value().isUnlocked());
}

// With a folder besides the root the form offers the folder field; "Add a field" offers the note
// alone and gives way to the note field, which the created code keeps. A code that is not in the
// vault opens no form.
TEST_P(OpenPersoVault, TheNoteComesFromAddAFieldAndTheFolderFieldComesWithFolders)
{
    auto operations = app::persoVaultOperations(core, index);
    // One folder next to the root is enough for the form to show its folder field. It must exist
    // before the route is opened.
    runTask(operations->elements.createFolder("Work", "0_0"));
    app::go(app::SecureCodeCreationRoute{}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeCreationScreen"));
    EXPECT_NE(find<QWidget>("parentFolderField"), nullptr);
    auto* note = find<QPlainTextEdit>("secureCodeNoteField");
    auto* addField = find<AddFieldButton>("addFieldButton");
    ASSERT_TRUE(note && addField);
    EXPECT_TRUE(note->isHidden());
    // The note is the single entry offered, so index 0 below is the note.
    ASSERT_EQ(addField->menu()->actions().size(), 1);
    EXPECT_EQ(addField->menu()->actions().at(0)->text(), l10n().note());
    addField->menu()->actions().at(0)->trigger();
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(addField->isHidden());
    // type() sends its keys to whatever has the focus, so the note must have it first or the text
    // would land in another field.
    ASSERT_TRUE(processEventsUntil([&] { return note->hasFocus(); }));
    type(QStringLiteral("Blue gate"));
    find<QLineEdit>("secureCodeNameField")->setText(QStringLiteral("Gate"));
    find<QLineEdit>("secureCodeValueField")->setText(QStringLiteral("77"));
    find<QPushButton>("saveButton")->click();
    ASSERT_TRUE(waitForToast(l10n().secure_code_create_success()));
    ASSERT_EQ(codes().size(), 1u);
    EXPECT_EQ(codes().at(0).note(), std::optional<std::string>("Blue gate"));
    // The folder field was shown but not touched, so the code goes to the root and not to Work.
    EXPECT_EQ(codes().at(0).parentID(), "0_0");

    // Its edition shows the note at once, and no folder field.
    app::go(app::SecureCodeEditionRoute{QString::fromStdString(codes().at(0).id())}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeEditionScreen"));
    EXPECT_FALSE(find<QPlainTextEdit>("secureCodeNoteField")->isHidden());
    EXPECT_EQ(find<QPlainTextEdit>("secureCodeNoteField")->toPlainText(), QStringLiteral("Blue gate"));
    EXPECT_TRUE(find<QWidget>("addFieldButton")->isHidden());
    EXPECT_EQ(find<QWidget>("parentFolderField"), nullptr);

    // The page itself still opens for an unknown identifier; it holds the message in place of the
    // form.
    app::go(app::SecureCodeEditionRoute{QStringLiteral("no-such-code")}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeEditionScreen"));
    EXPECT_NE(find<QLabel>("secureCodeMissing"), nullptr);
    EXPECT_EQ(find<QWidget>("secureCodeForm"), nullptr);
}

// A creation that queued nothing (the shared vault chosen has no element id left for this vault) is
// reported as failed: the screen stays with what was typed and says nothing of a creation.
TEST_P(OpenPersoVault, ACreationThatQueuedNothingKeepsTheScreenWithWhatWasTyped)
{
    auto operations = app::persoVaultOperations(core, index);
    const std::string team = runTask(operations->shares.createSharedVault("Team", "Me"));
    // Raises the counter to its limit directly in the vault the core holds, so the next creation
    // in Team has no number left to take. It must be done after the shared vault exists and before
    // Save.
    findSharedVault(core.personalVault(index), team)->lastElementIndex = kMaxElementCounter;
    app::go(app::SecureCodeCreationRoute{}, context());
    ASSERT_TRUE(harness.waitForPage("SecureCodeCreationScreen"));
    auto* folderField = find<QToolButton>("parentFolderField");
    ASSERT_NE(folderField, nullptr);
    // The folder is named by the shared vault's identifier, a slash and 0_0, which is the root
    // inside that vault; the field then shows Team.
    ASSERT_TRUE(pickFolderFromField(harness.shell(), *folderField, team + "/0_0"));
    // The field names the folder once the form has taken it.
    ASSERT_TRUE(processEventsUntil([&] { return folderField->text() == QStringLiteral("Team"); }));
    find<QLineEdit>("secureCodeNameField")->setText(QStringLiteral("Safe"));
    find<QLineEdit>("secureCodeValueField")->setText(QStringLiteral("2468"));
    find<QPushButton>("saveButton")->click();
    // Waits for a toast of whatever text, since the test checks below that it is not the one for
    // success.
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }));
    // Checking after the synchronisation means that a code created late would still be seen in the
    // list.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    ASSERT_EQ(harness.page(), QStringLiteral("SecureCodeCreationScreen"));
    EXPECT_EQ(find<QLineEdit>("secureCodeNameField")->text(), QStringLiteral("Safe"));
    EXPECT_EQ(find<QLineEdit>("secureCodeValueField")->text(), QStringLiteral("2468"));
    const auto shown = harness.toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), l10n().secure_code_create_success()), 0);
    EXPECT_TRUE(codes().empty());
}

// The credentials tab's setup takes the open vault's operations from the core it shows, not from the
// process-wide service locator: with no client in the locator, the rows still get their menus and the add
// menu's folder creation reaches this vault.
TEST_P(OpenPersoVault, TheTabsSetupTakesTheVaultsOperationsFromItsCore)
{
    // Removed once SetUp is over, so the core and the shell have already started; it is the setup
    // built on the next line that must do without the client.
    ServiceLocator::global().unregister<LockWrenApi>();
    app::CredentialsTabSetup setup = app::credentialsTabSetupFor(context(), false);
    ASSERT_NE(setup.menuVault, nullptr);
    ASSERT_NE(setup.bulkTarget, nullptr);
    ASSERT_TRUE(setup.createFolder);
    // The creation returns a task, so it has to be run to its end before the folders are read.
    runTask([&] { return setup.createFolder("Work", "0_0"); });
    const auto folders = source->lists()->folders;
    EXPECT_TRUE(
        std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f.name() == "Work"; }));
}

// The menus' compatibility warning reads the open vault's devices: this one runs this build's version.
TEST_P(OpenPersoVault, TheMenusReadTheVersionsOfTheVaultsDevices)
{
    const app::CredentialsTabSetup setup = app::credentialsTabSetupFor(context(), false);
    ASSERT_TRUE(setup.seams.allDevicesUpToVersion);
    // The vault has this one device. It is up to its own version, but not up to 999.0.0, so the
    // answer depends on the version asked for.
    EXPECT_TRUE(setup.seams.allDevicesUpToVersion(build::kAppVersion));
    EXPECT_FALSE(setup.seams.allDevicesUpToVersion("999.0.0"));
}

// The rows' accesses read the recipients of the open vault's shared vaults (one, the user, while unknown).
TEST_P(OpenPersoVault, TheRowsReadTheRecipientsOfTheSharedVaults)
{
    const app::CredentialsTabSetup setup = app::credentialsTabSetupFor(context(), false);
    ASSERT_TRUE(setup.seams.sharedVaultRecipientAmount);
    // The part before the slash names the shared vault. No vault here is called unknown, so the
    // fallback of 1 is what comes back.
    EXPECT_EQ(setup.seams.sharedVaultRecipientAmount("unknown/0_1"), 1);
}

// Runs each test of the fixture twice, with a new server, core and shell each time.
INSTANTIATE_TEST_SUITE_P(Languages, OpenPersoVault, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::secure_code_test
