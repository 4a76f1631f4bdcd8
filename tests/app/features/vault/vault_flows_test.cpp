/*
 * Drives the app's real window through the vault flows with simulated keys and clicks, from the
 * vault list to creating, unlocking, locking and losing a vault, against fake servers and a
 * scripted biometry. The fixture starts a core on a temporary installation, builds a provider
 * container over it and opens the shell on that container; teardown takes them down in the reverse
 * order. Tests act on the window or straight on the core, then turn the event loop until the
 * expected page, dialog or state appears. Time-dependent code reads the fixture's `now`, so tests
 * move the clock by hand instead of waiting. Each test runs once in English and once in French.
 */
#include "app/app_shell.h"
#include "app/features/app_update/app_update_check.h"
#include "app/features/app_update/app_update_dialog.h"
#include "app/features/devices/device_list_providers.h"
#include "app/features/vault/auto_lock.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault/vault_screen.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/features/vault_list/vault_list_screen.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "app/visibility/app_visibility.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/exceptions/handle_exception.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/failure_origin.h"
#include "core/sync/sync_state.h"
#include "core/utils/date_time.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/accessible_walk.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/stall_probe.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

namespace lockwren::testing::vault_flows_test {
namespace {

using namespace std::chrono_literals;
using app::AppShell;
using app::CurrentVault;
using app::VaultServices;
using Clock = std::chrono::system_clock;

const std::string kAlice = "alice@example.org";
// Used both for the account on the fake server and for the vault data made in enrolProVault, so
// that typing it in the dialog opens the vault.
const std::string kProPassword = "Correct-horse-battery-9";

// Drops the listener it is given, so the core hears nothing from the machine's own network. A test
// that needs to be online reports it through core.connectivity().
class QuietConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Null when no widget of the application has the keyboard focus. tabTo and press allow for that;
// code that uses the result directly relies on a page or dialog having taken the focus.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// The members are declared in the order they depend on each other: the installation needs the
// personal server's origin, and the container and the shell are built over the core in SetUp.
// Moving one changes the order of construction and destruction.
class VaultFlows : public ::testing::TestWithParam<Language> {
protected:
    // The core is initialised before the container that hands it out, and the container exists
    // before the shell that reads from it. The probe starts last, so the start of the application
    // is not counted as a stall.
    void SetUp() override
    {
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = personalServer.origin(),
                                 .proVaults = cheapProVaultFactory(installation.persistence)}));
        // The clock is a lambda that reads `now` at each call, not a copy of the time. Adding
        // seconds to `now` in a test therefore moves the time of the code under test at once.
        container = shellContainer(
            VaultServices{.core = &core, .clock = [this] { return now; }, .biometry = biometry});
        // A failure here leaves SetUp before `shell` is set. GoogleTest then skips the test body
        // but still calls TearDown.
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        probe.start();
    }
    void TearDown() override
    {
        // What the user waited for never froze the window (Argon2 included: it runs on workers).
        reportLongestStall(probe);
        // The shell goes first because it was started on the container, and the container goes
        // before the core it refers to. Destroying the container earlier would leave open pages
        // reading from it.
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    QString page() const { return harness.page(); }
    bool waitForPage(const char* name, int timeoutMs = 20000) { return harness.waitForPage(name, timeoutMs); }
    bool waitForDialog(const char* name, int timeoutMs = 20000)
    {
        return harness.waitForDialog(name, timeoutMs);
    }
    // Looks the tile up again on every turn, since the list can be rebuilt while waiting and a
    // kept pointer would then be stale. A tile that exists but is still hidden does not count.
    bool waitForTile(const char* name)
    {
        return processEventsUntil([&] {
            auto* tile = find<QPushButton>(name);
            return tile && tile->isVisible();
        });
    }
    bool idle() { return harness.idle(*container); }

    // Tabs through the window until the named widget has the keyboard focus.
    bool tabTo(const QString& name)
    {
        // The focus is checked before each key, so a widget that already has it is accepted
        // without a Tab. At most 60 keys are sent, and the check after the loop covers where the
        // last one led.
        for (int i = 0; i < 60; ++i) {
            if (focused() && focused()->objectName() == name) return true;
            press(Qt::Key_Tab);
        }
        if (focused() && focused()->objectName() == name) return true;
        std::string seen;
        // The widget was not reached: eight more Tabs record the names and classes the focus
        // passes through, which shows in the failure message whether it is caught in a loop or
        // skips the widget.
        for (int i = 0; i < 8; ++i) {
            seen += (focused()
                         ? focused()->objectName().toStdString() + "/" + focused()->metaObject()->className()
                         : std::string("none")) +
                    " ";
            QTest::keyClick(focused() ? focused() : shell, Qt::Key_Tab);
        }
        ADD_FAILURE() << "focus went through: " << seen;
        return false;
    }
    // Without a focused widget the key goes to the window itself, so that a first Tab or Escape
    // still has somewhere to arrive.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : shell, key); }
    // Has no fallback to the window: a field must hold the focus, by tabTo or because the page
    // gives it on arrival.
    void type(const QString& text) { QTest::keyClicks(focused(), text); }

    // Does something only when LOCKWREN_PHASES is set: prints the probe's figure for the stretch
    // just ended and starts the probe again, so a long stall can be placed between two marks.
    void mark(const char* name)
    {
        if (qEnvironmentVariableIsSet("LOCKWREN_PHASES")) {
            std::cerr << name << " " << probe.stop().count() << " ms\n";
            probe.start();
        }
    }
    // Also serves as a phase mark, with or without a picture. Pictures are saved only when
    // LOCKWREN_SHOTS_DIR is set; otherwise it returns before the wait, so ordinary runs lose no
    // time to it.
    void shot(const QString& name)
    {
        if (qEnvironmentVariableIsSet("LOCKWREN_PHASES")) {
            std::cerr << name.toStdString() << " " << probe.stop().count() << " ms\n";
            probe.start();
        }
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(250); // animations settle
        QDir().mkpath(QString::fromLocal8Bit(dir));
        // The language leads the file name so that the two runs of a test do not overwrite each
        // other's pictures, as in en-08-wrong-password.png and fr-08-wrong-password.png.
        const QString language = GetParam() == Language::fr ? QStringLiteral("fr") : QStringLiteral("en");
        shell->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/%1-%2.png").arg(language, name));
    }

    // The window as a screen reader reaches it: every actionable object named, the roles of
    // `roles` as given, tabs and dialogs as such. Prints the figures of the screen.
    void expectAccessible(const char* screen, const std::map<QString, QAccessible::Role>& roles = {})
    {
        // Lets the event loop run once, so that posted show and layout events are handled before
        // the tree is read.
        QTest::qWait(1);
        const auto nodes = walkAccessibleTree(shell);
        const auto counts = countActionable(nodes);
        std::cerr << "accessible " << screen << ": " << counts.actionable << " actionable, " << counts.unnamed
                  << " unnamed\n";
        std::string faults;
        // The faults are gathered into one string and compared with an empty one, so a single
        // failure lists them together with the whole tree.
        for (const auto& fault : accessibilityFaults(nodes, roles))
            faults += fault + "\n";
        EXPECT_EQ(faults, "") << screen << "\n" << describeAccessibleTree(nodes);
    }
    QString accessibleName(QWidget* widget) const
    {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    }

    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    // Null when the page on top is not a vault screen, so callers first wait for the page. The
    // pointer must not be kept across a lock, which replaces the page.
    app::VaultScreen* vaultScreen() const
    {
        return qobject_cast<app::VaultScreen*>(shell->router().topPage());
    }

    // A professional vault of alice on the fake server, with its first data, locked.
    int enrolProVault(FakeProServer& server)
    {
        // The device has to be authorised before the first request: only then does
        // getProVaultChallenges answer with the DeviceChallenge that createProVaultData needs.
        // With another answer std::get throws and the test ends there.
        server.setEnrolment(FakeProServer::Enrolment::authorized);
        VaultListOrchestrator& list = core.vaultListOrchestrator();
        const auto enrolment =
            runTask(initNonValidatedProVault(list, kAlice, server.serverUrl(), ProVaultConfig("Acme")));
        const auto index = enrolment.vaultIndex;
        const auto first = runTask(getProVaultChallenges(list, index));
        runTask(createProVaultData(list, index, kProPassword, std::get<DeviceChallenge>(first)));
        // The vault is locked after its creation so that the next step is a true unlock with the
        // password, and locked again at the end so that the caller finds it as a user would on the
        // list.
        runTask(list.lockAll());
        // An unlock leaves the offline copy when the organisation allows one.
        runTask(unlockProVaultWithPassword(list, index, kProPassword));
        runTask(list.lockAll());
        return static_cast<int>(index);
    }

    // The personal server answers: a new vault registers there and its synchronisations run, as
    // for a user online.
    QuietProcess quiet;
    AppliedTheme look;
    // Declared before the installation, whose initialiser asks for this server's origin.
    FakePersonalServer personalServer;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<QuietConnectivity>()};
    // Shared with the container, so a test can set the password the prompt gives, or count the
    // prompts, after the shell has started. With no password set the unlock falls through to the
    // dialog.
    std::shared_ptr<ScriptedBiometry> biometry = std::make_shared<ScriptedBiometry>();
    // Cut to whole seconds so that countdown texts come out exact: a retry date 75 s ahead is
    // shown as 1'15", with no fraction that could round it to another second.
    Clock::time_point now = std::chrono::floor<std::chrono::seconds>(Clock::now());
    // Held by pointer so that TearDown can destroy it at a chosen moment, between stopping the
    // shell and settling the core.
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Belongs to the harness; usable from the end of SetUp until harness.stop().
    AppShell* shell = nullptr;
    test::StallProbe probe;
};

// Uses the keyboard alone, from an empty list to a vault that is created, given a password, locked
// and opened again. The order matters throughout: each step starts from the page and the focus
// that the previous one left.
TEST_P(VaultFlows, KeyboardOnlyCreateLockAndUnlockAPersonalVault)
{
    const bool french = GetParam() == Language::fr;
    ASSERT_TRUE(waitForPage("VaultListScreen")) << page().toStdString();
    EXPECT_NE(find<QLabel>("welcomeText"), nullptr);
    shot(QStringLiteral("01-empty-vault-list"));
    expectAccessible("vault list");
    for (const auto& node : walkAccessibleTree(shell)) // hidden, out of the tree
        EXPECT_NE(node.objectName, QStringLiteral("migrateButton"));

    // Add a vault -> personal -> new virgin vault.
    ASSERT_TRUE(tabTo(QStringLiteral("addVaultButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreateVaultScreen")) << page().toStdString() << " " << shell->dialogCount();
    shot(QStringLiteral("02-vault-type-choice"));
    expectAccessible("creation choice", {{QStringLiteral("choiceGroup"), QAccessible::Grouping},
                                         {QStringLiteral("personalChoiceRadio"), QAccessible::RadioButton},
                                         {QStringLiteral("proChoiceRadio"), QAccessible::RadioButton}});
    // The radio buttons are left untouched, so this also checks that the personal vault is the
    // choice made beforehand. The next page relies in the same way on the new virgin vault being
    // preselected.
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePersoVaultScreen"));
    mark("persoShown");
    expectAccessible("new personal vault",
                     {{QStringLiteral("choiceGroup"), QAccessible::Grouping},
                      {QStringLiteral("virginChoiceRadio"), QAccessible::RadioButton},
                      {QStringLiteral("syncChoiceRadio"), QAccessible::RadioButton},
                      {QStringLiteral("recoverChoiceRadio"), QAccessible::RadioButton}});
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    mark("tabbed");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreateVirginVaultScreen"));
    mark("virginShown");
    EXPECT_EQ(focused()->objectName(), QStringLiteral("vaultNameField")); // on arrival
    // Returns at once, as the field has the focus already. The step stays valid if the focus on
    // arrival changes; only the check above would then fail.
    ASSERT_TRUE(tabTo(QStringLiteral("vaultNameField")));
    type(QStringLiteral("Home"));
    EXPECT_FALSE(find<QPushButton>("primaryButton")->isEnabled()); // terms not accepted yet
    // The name alone must not be enough. Space ticks the box as a user would, and the button has
    // to follow from that without leaving the page.
    ASSERT_TRUE(tabTo(QStringLiteral("termsCheckBox")));
    press(Qt::Key_Space);
    ASSERT_TRUE(find<QPushButton>("primaryButton")->isEnabled());
    shot(QStringLiteral("03-new-personal-vault"));
    expectAccessible("name and terms", {{QStringLiteral("termsCheckBox"), QAccessible::CheckBox},
                                        {QStringLiteral("termsLink"), QAccessible::Link},
                                        {QStringLiteral("privacyPolicyTile"), QAccessible::Link}});
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    press(Qt::Key_Return);

    // The vault screen offers a password.
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    mark("created");
    shot(QStringLiteral("03-password-offer"));
    expectAccessible("password locking", {{QStringLiteral("confirmationDialog"), QAccessible::Dialog}});
    EXPECT_EQ(page(), QStringLiteral("VaultScreen"));
    // The vault was made through the screens, so its index is not returned to the test; the record
    // of the open vault gives it.
    const int index = container->read(app::currentVaultProvider).vaultIndex;
    EXPECT_EQ(QString::fromStdString(core.personalVault(index).description().name()), QStringLiteral("Home"));
    EXPECT_TRUE(processEventsUntil( // the default action, once the busy overlay is gone
        [&] { return focused() && focused()->objectName() == QStringLiteral("confirmButton"); }, 5000));
    ASSERT_TRUE(tabTo(QStringLiteral("confirmButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    mark("createPasswordShown");
    EXPECT_EQ(focused()->objectName(), QStringLiteral("passwordField")); // on arrival
    ASSERT_TRUE(tabTo(QStringLiteral("passwordField")));
    type(QStringLiteral("Tr0ub4dor&3-horse"));
    ASSERT_TRUE(tabTo(QStringLiteral("repeatField")));
    QTest::qWait(1);
    auto* meter = find<QWidget>("strengthMeter");
    // The meter's place is taken while the mismatch line is still hidden, to be compared once it
    // shows. The page must not jump under the user while typing.
    const int meterTop = meter->y();
    // Shares "Tr0ub4" with the password and departs from it at the "x". The mismatch is told at
    // that key, before the whole password has been typed.
    type(QStringLiteral("Tr0ub4x"));
    auto* mismatch = find<QLabel>("mismatchMessage");
    EXPECT_TRUE(mismatch->isVisible());
    QTest::qWait(1);
    EXPECT_EQ(meter->y(), meterTop); // the mismatch line had its place already
    EXPECT_EQ(mismatch->text(), french ? QStringLiteral("Les mots de passe saisis sont différents")
                                       : QStringLiteral("The entered passwords are different"));
    EXPECT_FALSE(find<QPushButton>("willNotForgetButton")->isEnabled());
    // The new vault registered at the server: no failure was reported on the way.
    for (const auto* toast : shell->notifications().shownToasts())
        EXPECT_NE(toast->type(), app::NotificationType::error) << toast->message().toStdString();
    shot(QStringLiteral("04-create-password-mismatch"));
    expectAccessible("create password", {{QStringLiteral("mismatchMessage"), QAccessible::AlertMessage}});
    EXPECT_EQ(accessibleName(find<QWidget>("pageTitle")),
              french ? QStringLiteral("Définir un mot de passe maître")
                     : QStringLiteral("Define a master password"));
    // Removes the "x" and leaves "Tr0ub4", a prefix of the password, which counts as unfinished
    // and not as different. Typing "dor&3-horse" after it completes "Tr0ub4dor&3-horse", and the
    // button becomes enabled.
    press(Qt::Key_Backspace);
    EXPECT_FALSE(mismatch->isVisible()); // a prefix again
    type(QStringLiteral("dor&3-horse"));
    EXPECT_TRUE(find<QPushButton>("willNotForgetButton")->isEnabled());
    shot(QStringLiteral("05-create-password-meter"));
    // The meter's level as text.
    const QString level = QAccessible::queryAccessibleInterface(meter)->child(0)->text(QAccessible::Name);
    // The test accepts any of the three levels, in the language of the run, so a change in how
    // strength is rated does not break it; an empty or untranslated text does.
    const QStringList levels =
        french ? QStringList{QStringLiteral("Faible"), QStringLiteral("Fort"), QStringLiteral("Très fort")}
               : QStringList{QStringLiteral("Weak"), QStringLiteral("Strong"), QStringLiteral("Very strong")};
    EXPECT_TRUE(levels.contains(level)) << level.toStdString();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    ASSERT_TRUE(idle());
    // The page can show before the password is registered in the core. Locking before that would
    // leave a vault that opens without one, and the dialog expected below would not come.
    ASSERT_TRUE(processEventsUntil([&] { return hasPassword(core.personalVault(index)); }));
    shot(QStringLiteral("06-vault-screen"));
    expectAccessible("open vault", {{QStringLiteral("tab_credentials"), QAccessible::PageTab},
                                    {QStringLiteral("tab_devices"), QAccessible::PageTab}});

    // Lock, then back in with the keyboard.
    ASSERT_TRUE(processEventsUntil([&] { return find<QToolButton>("lockButton")->isEnabled(); }));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tabTo(QStringLiteral("lockButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The change of page and the lock of the vault are separate events, so both are waited for
    // before the list's text "locked" is relied on.
    ASSERT_TRUE(processEventsUntil([&] { return core.personalVault(index).value().isLocked(); }));
    shot(QStringLiteral("07-vault-list"));
    ASSERT_TRUE(waitForTile("PersoVaultButton"));
    // The settings and back, by the keyboard alone.
    ASSERT_TRUE(tabTo(QStringLiteral("globalSettingsButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("SettingsScreen"));
    EXPECT_NE(focused()->objectName(), QStringLiteral("settingsBackButton"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    ASSERT_TRUE(waitForTile("PersoVaultButton"));
    ASSERT_TRUE(tabTo(QStringLiteral("vaultMenuButton")));
    shot(QStringLiteral("07b-tile-menu-focus"));
    expectAccessible("vault list with a vault",
                     {{QStringLiteral("VaultListView"), QAccessible::List},
                      {QStringLiteral("PersoVaultButton"), QAccessible::ListItem}});
    EXPECT_EQ(accessibleName(find<QWidget>("PersoVaultButton")),
              french ? QStringLiteral("Home, verrouillé") : QStringLiteral("Home, locked"));
    // Biometry is tried first; it has no password to give in this test, so the dialog follows
    // without any message about it.
    ASSERT_TRUE(tabTo(QStringLiteral("PersoVaultButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    EXPECT_EQ(biometry->prompts, 1); // biometry first, silently refused
    EXPECT_EQ(focused()->objectName(), QStringLiteral("passwordField"));
    QTest::qWait(1);
    // The dialog's place is kept before the wrong password is sent, so that the appearance of the
    // error line can be shown to move or resize nothing.
    const QRect dialogPlace = shell->topDialog()->geometry();
    type(QStringLiteral("not the password"));
    press(Qt::Key_Return);
    auto* error = inDialog<QLabel>("passwordError");
    // The check of the password runs on a worker, so the error comes some turns of the event loop
    // after the key.
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    QTest::qWait(1);
    EXPECT_EQ(shell->topDialog()->geometry(), dialogPlace); // the error's line was kept for it
    EXPECT_EQ(error->text(),
              french ? QStringLiteral("Mot de passe erroné") : QStringLiteral("Wrong password"));
    shot(QStringLiteral("08-wrong-password"));
    expectAccessible("unlock prompt", {{QStringLiteral("passwordDialog"), QAccessible::Dialog},
                                       {QStringLiteral("passwordError"), QAccessible::AlertMessage}});
    // The refused text stays in the field to be corrected. Without clearing it, the right password
    // would be added to the end of the wrong one.
    inDialog<QLineEdit>("passwordField")->clear();
    type(QStringLiteral("Tr0ub4dor&3-horse"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_TRUE(core.personalVault(index).value().isUnlocked());
    // The first member tells a professional vault from a personal one; an index alone would not
    // identify the vault.
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{false, index}));
}

// Goes through two delays on one vault: 0 with the window minimised, then 30 s with the window
// hidden, once shown again in time and once not.
TEST_P(VaultFlows, AutoLockByMinimisingAndByHidingToTheTray)
{
    const auto created = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    const int index = static_cast<int>(created.index());
    app::AppVisibility visibility(*shell);
    // The test links the window's visibility to the provider itself. Without this link, hiding or
    // minimising the window would not reach the auto-lock.
    QObject::connect(&visibility, &app::AppVisibility::changed, shell,
                     [this](bool visible) { app::appVisibleProvider.set(*container, visible); });
    // Used for both rounds: the first one leaves the vault locked. The vault has no password, so
    // it can be unlocked again without a dialog before the screen is opened.
    const auto open = [&] {
        if (core.personalVault(index).value().isLocked())
            runTask(authWithoutPassword(core.personalVault(index)));
        app::currentVaultProvider.set(*container, CurrentVault{false, index});
        app::go(app::VaultRoute{}, shell->context());
        return waitForPage("VaultScreen");
    };
    // Delay 0 (stored for the open vault): minimised, the vault locks on the next turn.
    ASSERT_TRUE(open());
    // Set after the vault is opened, because the notifier stores the delay for the vault that is
    // open at that moment.
    runTask(app::autoLockDelayProvider.notifier(*container).set(0));
    shell->showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return core.personalVault(index).value().isLocked(); }, 3000));
    shell->showNormal();
    ASSERT_TRUE(waitForPage("VaultListScreen"));

    // Delay 30 on the injected clock, hidden to the tray.
    ASSERT_TRUE(open());
    runTask(app::autoLockDelayProvider.notifier(*container).set(30));
    shell->hide();
    // The clock may only be moved once the delay is running. Moved earlier, the delay would be
    // counted from the later time and 29 s would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return vaultScreen()->autoLock().pending(); }));
    // One second short of the delay: the check made by hand must leave the vault open, and showing
    // the window must then cancel the wait.
    now += 29s;
    vaultScreen()->autoLock().check();
    shell->show();
    ASSERT_TRUE(processEventsUntil([&] { return !vaultScreen()->autoLock().pending(); }));
    EXPECT_TRUE(core.personalVault(index).value().isUnlocked()); // back in time
    // Hidden again, the delay starts afresh. Counted from the first hiding, this is second 29, so
    // the lock is due at 59; the 31 s added below lead to 60.
    shell->hide();
    ASSERT_TRUE(processEventsUntil([&] { return vaultScreen()->autoLock().pending(); }));
    now += 31s;
    // No check is called by hand this time: the auto-lock has to notice the elapsed delay by
    // itself, within the three seconds allowed here.
    ASSERT_TRUE(processEventsUntil([&] { return core.personalVault(index).value().isLocked(); }, 3000));
    shell->show();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
}

// A slow unlock that ends while the window is in the tray builds the vault screen there, before
// the vault's own delay (stored at an earlier opening) is read.
TEST_P(VaultFlows, AVaultOpenedWhileHiddenToTheTrayLocksAfterTheDelay)
{
    const auto created = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    const int index = static_cast<int>(created.index());
    app::AppVisibility visibility(*shell);
    QObject::connect(&visibility, &app::AppVisibility::changed, shell,
                     [this](bool visible) { app::appVisibleProvider.set(*container, visible); });
    // Written straight to the storage and not through the provider, so that the vault screen has
    // to read the value itself, as after an earlier opening.
    runTask(installation.persistence->lockDelay.setAutolockDelayInSeconds(index, 30));
    app::currentVaultProvider.set(*container, CurrentVault{false, index});
    shell->hide();
    // The window has to count as hidden before the vault screen exists. Otherwise the screen would
    // see the change itself, which is the ordinary case of the test above.
    ASSERT_FALSE(container->read(app::appVisibleProvider));

    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(processEventsUntil([&] { return page() == QStringLiteral("VaultScreen"); }));
    EXPECT_TRUE(vaultScreen()->autoLock().pending());
    // Past the stored 30 s but far from the default of 1800 s. The lock therefore shows that the
    // stored delay replaced the default although the wait had begun before it was read.
    now += 31s;
    ASSERT_TRUE(processEventsUntil([&] { return core.personalVault(index).value().isLocked(); }, 3000));
    shell->show();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
}

// Follows the refusal from the first wrong password to the end of the block, on the injected
// clock: 75 s are announced, 5 s are left after 70, and after 76 the dialog can be used again.
TEST_P(VaultFlows, ProfessionalUnlockCountsDownABlockedAccountToItsEnd)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // Set after the enrolment, whose own unlock has to succeed undisturbed. One wrong password is
    // then enough to block the account.
    server.setBlockAfterFailures(1);
    // The date is taken from the injected clock and not the real one, because the dialog counts
    // down against `now`. It is sent to the client as text in the server's format.
    const auto retryMicros =
        std::chrono::duration_cast<std::chrono::microseconds>((now + 75s).time_since_epoch());
    server.setNextRetryDate(DateTime::fromMicrosecondsSinceEpoch(retryMicros.count(), true).toIsoString());
    ASSERT_TRUE(waitForTile("ProVaultButton"));
    ASSERT_TRUE(tabTo(QStringLiteral("ProVaultButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    EXPECT_NE(inDialog<QLabel>("vaultNameLine"), nullptr);
    type(QStringLiteral("wrong"));
    // This first attempt fails as an ordinary wrong password. The block shows at the next one,
    // which is refused although its password is right.
    press(Qt::Key_Return);
    auto* error = inDialog<QLabel>("passwordError");
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    // The next attempt is refused until the server's date.
    inDialog<QLineEdit>("passwordField")->clear();
    type(QString::fromStdString(kProPassword));
    press(Qt::Key_Return);
    auto* countdown = inDialog<QLabel>("nextRetryTimer");
    ASSERT_TRUE(processEventsUntil([&] { return countdown->isVisible(); }));
    const QString prefix = GetParam() == Language::fr
                               ? QStringLiteral("Trop de tentatives erronées, réessayez dans ")
                               : QStringLiteral("Too many attempts, retry in ");
    // 75 s are written as minutes and seconds, 1'15". Below a minute the minutes are left out, as
    // the 5" further down shows.
    EXPECT_EQ(countdown->text(), prefix + QStringLiteral("1'15\""));
    EXPECT_FALSE(inDialog<QPushButton>("continueButton")->isEnabled());
    shot(QStringLiteral("09-pro-countdown"));
    now += 70s;
    ASSERT_TRUE(
        processEventsUntil([&] { return countdown->text() == prefix + QStringLiteral("5\""); }, 3000));
    // 76 s in total, one past the server's date. The button must come back without any action by
    // the user.
    now += 6s;
    ASSERT_TRUE(
        processEventsUntil([&] { return inDialog<QPushButton>("continueButton")->isEnabled(); }, 3000));
    EXPECT_FALSE(countdown->isVisible());
    // Unblocked: the right password opens the vault.
    server.setBlockAfterFailures(0);
    // The right password typed before is still in the field, so Return is enough to send it again.
    // The focus is set by hand because the key goes to whichever widget has it.
    QWidget* field = inDialog<QLineEdit>("passwordField");
    field->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{true, index}));
}

// The enrolment is left pending, so there is no vault data to unlock yet. Pressing the tile must
// lead to the confirmation page and not to a password that could open nothing.
TEST_P(VaultFlows, ProfessionalPendingAuthorisationLeadsToTheEmailConfirmation)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    server.setEnrolment(FakeProServer::Enrolment::pending);
    runTask(initNonValidatedProVault(core.vaultListOrchestrator(), kAlice, server.serverUrl(),
                                     ProVaultConfig("Acme")));
    ASSERT_TRUE(waitForTile("ProVaultButton"));
    ASSERT_TRUE(tabTo(QStringLiteral("ProVaultButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("EmailConfirmationScreen"));
}

TEST_P(VaultFlows, ProfessionalOfflineUnlockWithTheServerStopped)
{
    // Held in an optional so that the server can be destroyed in the middle of the test, while the
    // application goes on running.
    std::optional<FakeProServer> server(std::in_place);
    server->addUser(kAlice, kProPassword);
    // Has to be allowed before enrolProVault, since the unlock made there is the one that leaves
    // the offline copy.
    server->setAllowedOffline(true);
    const int index = enrolProVault(*server);
    // Checked while the server still runs: if the copy were missing, the failure would show here
    // and not as an unlock that fails for an unclear reason.
    EXPECT_TRUE(
        runTask(core.vaultListOrchestrator().dependencies().pro.offlineCache->hasOfflineCache(index)));
    server.reset();
    ASSERT_TRUE(waitForTile("ProVaultButton"));
    ASSERT_TRUE(tabTo(QStringLiteral("ProVaultButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    EXPECT_FALSE(shell->notifications().shownToasts().empty()); // the failed request said why
    type(QString::fromStdString(kProPassword));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_TRUE(find<QLabel>("offlineBanner")->isVisible());
    shot(QStringLiteral("10-pro-offline"));
}

// Biometry hands over a password that is no longer the right one. The user is simply asked for the
// current one, with no error message, as nothing was typed wrongly.
TEST_P(VaultFlows, AStalePasswordFromBiometryOffersTheDialog)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    enrolProVault(server);
    biometry->proPassword = "an old password";
    ASSERT_TRUE(waitForTile("ProVaultButton"));
    ASSERT_TRUE(tabTo(QStringLiteral("ProVaultButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    EXPECT_TRUE(shell->notifications().shownToasts().empty());
    type(QString::fromStdString(kProPassword));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultScreen"));
}

// Opens two dialogs over the vault screen: one that belongs to the vault and one that concerns the
// whole application. The lock must close the first, with no answer, and keep the second on top of
// the list.
TEST_P(VaultFlows, ALockClosesTheVaultsDialogsButNotAForcedUpdateAndShowsTheList)
{
    const auto created = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    const int index = static_cast<int>(created.index());
    app::currentVaultProvider.set(*container, CurrentVault{false, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // The outer optional is empty while the dialog is open; the inner one is empty when it closed
    // without a password. The two levels tell "still waiting" from "dismissed".
    std::optional<std::optional<SecretBytes>> answer;
    EXPECT_EQ(runTask(installation.persistence->lockDelay.getAutolockDelayInSeconds(index)), 1800);
    fireAndForget([&]() -> QCoro::Task<void> {
        app::PasswordDialogOptions options;
        options.title = QStringLiteral("t");
        answer = co_await app::showPasswordDialog(shell->context(), std::move(options));
    });
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    // The periodic check finds this version below the minimum meanwhile.
    const auto updateClosed = std::make_shared<bool>(false);
    // The coroutine holds the flag through its own shared pointer, so it can still set it if an
    // assertion has already ended the test body.
    fireAndForget([dialogs = shell->context().dialogs(), updateClosed]() -> QCoro::Task<void> {
        app::AppUpdateVerdict verdict{QStringLiteral("6.2.1"), QStringLiteral("6.2.5"), true};
        app::UpdateAction nothing;
        auto showing = app::showAppUpdateDialog(dialogs, std::move(verdict), std::move(nothing));
        co_await std::move(showing);
        *updateClosed = true;
    });
    ASSERT_TRUE(waitForDialog("appUpdateDialog"));
    // The lock is made on the vault itself and not by its button, so the screen and the dialogs
    // have to react to the change of state.
    runTask(core.personalVault(index).lock());
    ASSERT_TRUE(processEventsUntil([&] { return page() == QStringLiteral("VaultListScreen"); }));
    ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    // Gives a closing that was merely posted the time to happen; checked at once, the update
    // dialog could seem to have stayed.
    QTest::qWait(1);
    EXPECT_FALSE(*updateClosed);
    EXPECT_EQ(shell->dialogCount(), 1);
    ASSERT_TRUE(shell->topDialog());
    EXPECT_EQ(shell->topDialog()->objectName(), QStringLiteral("appUpdateDialog"));
    // The dialog is closed by the test so that the coroutine waiting for it ends before the shell
    // is stopped.
    shell->closeDialog(shell->topDialog(), std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return *updateClosed; }));
}

// What a field holds, and whether an undo could bring text back, when its dialog closes.
class FieldAtClose : public QObject {
public:
    // Watches a single field, so the filter need not ask which object an event is for. Qt forgets
    // the filter when this object is destroyed, at the end of each round of the test.
    explicit FieldAtClose(QLineEdit* field) : field_(field) { field->installEventFilter(this); }
    std::optional<QString> text;
    bool undoable = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The field still exists while its hide event is delivered, so its content can be read
        // here; after the dialog is gone it could not. Later hide events are ignored, so the first
        // state is kept.
        if (event->type() == QEvent::Hide && !text) {
            text = field_->text();
            undoable = field_->isUndoAvailable();
        }
        // The event is only observed: returning true would keep it from the field.
        return false;
    }

private:
    QLineEdit* field_;
};

// Runs the dialog once without a check and once with one that refuses the first password. Both
// times the field must be empty when it closes, with nothing to undo, and the answer must lie in
// guarded memory.
TEST_P(VaultFlows, ThePasswordDialogHandsThePasswordOverInGuardedMemoryAndKeepsNoText)
{
    const QString right = QStringLiteral("Quiet-Harbour-58-Lamp");
    const QString refused = QStringLiteral("not the password");
    struct Case {
        const char* name;
        bool checked; // a check refuses the first password, then accepts the right one
    };
    for (const Case c : {Case{"no check", false}, Case{"check", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<SecretBytes>> answer;
        fireAndForget([&]() -> QCoro::Task<void> {
            app::PasswordDialogOptions options;
            options.title = QStringLiteral("t");
            if (c.checked) {
                using Failure = std::shared_ptr<const LockWrenCoreException>;
                // The check receives the password as SecretBytes, as the caller of the dialog
                // does. It keeps its own copy of the expected text, as it runs later than this
                // block.
                options.onCheckPassword = [right](SecretBytes password) -> QCoro::Task<Failure> {
                    // A null failure means the password is accepted; anything else keeps the
                    // dialog open and shows the error.
                    Failure failure;
                    if (!password.holds(right.toStdString()))
                        failure = handleException(
                            std::make_exception_ptr(WrongMasterPasswordException(ExceptionError::stack())));
                    co_return failure;
                };
            }
            answer = co_await app::showPasswordDialog(shell->context(), std::move(options));
        });
        ASSERT_TRUE(waitForDialog("passwordDialog"));
        auto* field = inDialog<QLineEdit>("passwordField");
        FieldAtClose atClose(field);
        if (c.checked) {
            type(refused);
            press(Qt::Key_Return);
            ASSERT_TRUE(processEventsUntil([&] { return inDialog<QLabel>("passwordError")->isVisible(); }));
            EXPECT_EQ(field->text(), refused); // given back to be corrected
            // setText also discards the field's undo history, so what is found at closing comes
            // from the right password typed next and not from this refused one.
            field->setText(QString());
        }
        type(right);
        press(Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        // Without a value the field was never hidden, and the two checks after it would say
        // nothing about the closing.
        ASSERT_TRUE(atClose.text.has_value());
        EXPECT_TRUE(atClose.text->isEmpty());
        EXPECT_FALSE(atClose.undoable);
        ASSERT_TRUE(answer->has_value());
        EXPECT_TRUE((*answer)->holds(right.toStdString()));
        // Holding the right text is not enough: the bytes handed to the caller must themselves lie
        // in guarded memory, not in an ordinary copy.
        EXPECT_TRUE(inGuardedMemory((*answer)->data(), (*answer)->size()));
    }
}

// The server revokes the device while its vault is open. The next synchronisation must remove the
// vault from the list, show the list and tell the user the reason a single time.
TEST_P(VaultFlows, ARevokedDeviceRemovesTheVaultItsSynchronisationNamedOnce)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    VaultListOrchestrator& list = core.vaultListOrchestrator();
    runTask(unlockProVaultWithPassword(list, index, kProPassword));
    app::currentVaultProvider.set(*container, CurrentVault{true, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // The button may be built some turns after the page shows, so its existence is waited for
    // before its state is read.
    ASSERT_TRUE(processEventsUntil([&] { return find<QAbstractButton>("SyncButton") != nullptr; }));
    core.connectivity().onConnectivityReport(ConnectivityKind::wifi); // online: the button can be pressed
    ASSERT_TRUE(processEventsUntil([&] { return find<QAbstractButton>("SyncButton")->isEnabled(); }));
    const auto deviceId = list.proVault(index).description().deviceId();
    // Both changes are made before the button is pressed, so that the synchronisation it starts is
    // the one that meets the revocation.
    server.setDeviceStatus(kAlice, deviceId, FakeProServer::DeviceStatus::revoked);
    server.expireSessions();
    ASSERT_TRUE(tabTo(QStringLiteral("SyncButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return list.value().empty(); }));
    // The failed state outlives the vault that caused it. Its error carries the vault's index,
    // which is how the removal finds the right vault even if another one is open by then.
    ASSERT_TRUE(synchronizationState().value().isFailure());
    EXPECT_EQ(proVaultOfFailure(synchronizationState().value().error()), index);
    const QString revoked = GetParam() == Language::fr ? QStringLiteral("Votre appareil a été révoqué.")
                                                       : QStringLiteral("Your device was revoked.");
    const auto toasts = shell->notifications().shownToasts();
    // The failure both removes the vault and changes the page; neither may add a second message to
    // the one naming the revocation.
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.front()->message(), revoked);
}

// The device list is not part of what a synchronisation returns to this test, so the fetches are
// counted by the times its provider goes into the loading state.
TEST_P(VaultFlows, PressingSyncOnAProfessionalVaultFetchesItsDeviceListAgain)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kProPassword));
    app::currentVaultProvider.set(*container, CurrentVault{true, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    core.connectivity().onConnectivityReport(ConnectivityKind::wifi);
    ASSERT_TRUE(processEventsUntil([&] {
        auto* button = find<QAbstractButton>("SyncButton");
        return button && button->isEnabled();
    }));
    QObject deviceList;
    int fetches = 0;
    // isLoading() adds 1 for a fetch that begins and 0 for the data that ends it, so the total is
    // the number of fetches begun.
    container->watch(app::proDeviceListProvider, &deviceList,
                     [&](const auto& devices) { fetches += devices.isLoading(); });
    // The first fetch has to be over before the button is pressed; otherwise a second start could
    // not be told from the first.
    ASSERT_TRUE(processEventsUntil([&] { return !container->read(app::proDeviceListProvider).isLoading(); }));
    ASSERT_EQ(fetches, 1);
    ASSERT_TRUE(tabTo(QStringLiteral("SyncButton")));
    press(Qt::Key_Space);
    // Read right after the key, without turning the event loop: the fetch has to begin with the
    // press itself and not once the synchronisation is done.
    EXPECT_EQ(fetches, 2);
}

TEST_P(VaultFlows, TheSystemBackLocksTheProfessionalVaultBeforeTheScreenCloses)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kProPassword));
    app::currentVaultProvider.set(*container, CurrentVault{true, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // A vault whose orchestrator is gone counts as locked, since nothing is left that could be
    // open.
    const auto isLocked = [&] {
        const auto vault = core.proVault(index).orchestrator();
        return !vault || vault->value().isLocked();
    };
    std::optional<bool> lockedWhenClosed;
    // The state is taken at the very moment the page is destroyed. Read after the list has
    // appeared, it would also be locked if the lock had come too late.
    QObject::connect(shell->router().topPage(), &QObject::destroyed, [&] { lockedWhenClosed = isLocked(); });
    // Sent to the window and not to the focused widget, as the back of the system concerns the
    // page and not a field in it.
    QTest::keyClick(shell, Qt::Key_Escape);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return lockedWhenClosed.has_value(); }));
    EXPECT_TRUE(*lockedWhenClosed);
}

// The screen stays usable while the server ends the session: whatever the user opened meanwhile
// goes with it, and the vault list shows.
TEST_P(VaultFlows, TheSystemBackLeavesWhatWasOpenedWhileTheServerEndedTheSession)
{
    // Each case opens something over the vault screen and returns whether it appeared, so that the
    // test fails there and not later if nothing was opened.
    struct Case {
        const char* name;
        std::function<bool()> openOver;
    };
    const Case cases[] = {
        {"the vault settings",
         [&] {
             find<QToolButton>("vaultSettingsButton")->click();
             return waitForPage("VaultSettingsScreen");
         }},
        {"a dialog",
         [&] {
             fireAndForget([context = shell->context()]() -> QCoro::Task<void> {
                 app::PasswordDialogOptions options;
                 options.title = QStringLiteral("t");
                 co_await app::showPasswordDialog(context, std::move(options));
             });
             return waitForDialog("passwordDialog");
         }},
    };
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vault is unlocked in each round because the one before ends with it locked.
        runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kProPassword));
        app::currentVaultProvider.set(*container, CurrentVault{true, index});
        app::go(app::VaultRoute{}, shell->context());
        ASSERT_TRUE(waitForPage("VaultScreen"));
        // The server keeps the answer to the next "disconnect" back. Once arrived() is true the
        // session is being ended, and until release() the screen stays as the user sees it
        // meanwhile: that is when the case opens its page or dialog.
        const auto disconnect = server.holdNext("disconnect");
        QTest::keyClick(shell, Qt::Key_Escape);
        ASSERT_TRUE(processEventsUntil([&] { return disconnect->arrived(); }));
        ASSERT_TRUE(c.openOver());
        disconnect->release();
        ASSERT_TRUE(waitForPage("VaultListScreen"));
        EXPECT_TRUE(core.proVault(index).orchestrator()->value().isLocked());
    }
}

// The same label is kept and read again after the rename, so the open screen has to update it in
// place. The dialog of the next unlock must use the new name as well.
TEST_P(VaultFlows, TheVaultTitleFollowsARename)
{
    const int index =
        static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
    app::currentVaultProvider.set(*container, CurrentVault{false, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    auto* title = find<QLabel>("vaultTitle");
    EXPECT_EQ(title->text(), "Home");
    runTask(core.vaultListOrchestrator().editPersoVaultName(index, "Family"));
    ASSERT_TRUE(processEventsUntil([&] { return title->text() == "Family"; }));

    // So does the password dialog of its next unlock.
    runTask(registerPassword(core.personalVault(index), "family password"));
    runTask(core.vaultListOrchestrator().lockAll());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    std::optional<bool> unlocked;
    fireAndForget([&]() -> QCoro::Task<void> {
        // Goes straight to the way by password, so the dialog opens without trying biometry first.
        // Cancelling it ends the unlock with false.
        unlocked = co_await app::unlockPersoVaultWithPassword(shell->context(), index, {});
    });
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    EXPECT_EQ(inDialog<QLabel>("vaultNameLine")->text(), "Family");
    inDialog<QPushButton>("cancelButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return unlocked.has_value(); }));
    EXPECT_FALSE(*unlocked);
}

// The count runs over the seven taps: three are silent, the fourth shows a toast, and the seventh
// unlocks the settings. A toast replaces the one before, so there is never a pile of them.
TEST_P(VaultFlows, SevenTapsOnTheVersionUnlockTheHiddenSettingsWithOneToastPerTap)
{
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    auto* version = find<QLabel>("versionLine");
    ASSERT_TRUE(processEventsUntil([&] { return !version->text().isEmpty(); }));
    // The events are processed after each click, so that a toast is there before the next tap or
    // check.
    const auto tap = [&] {
        QTest::mouseClick(version, Qt::LeftButton);
        QApplication::processEvents();
    };
    const auto toastTexts = [&] {
        std::vector<QString> texts;
        for (auto* toast : shell->notifications().shownToasts())
            texts.push_back(toast->message());
        return texts;
    };
    for (int i = 0; i < 3; ++i)
        tap();
    EXPECT_TRUE(toastTexts().empty());
    // The fourth tap, the first one that tells the user anything.
    tap();
    const bool french = GetParam() == Language::fr;
    ASSERT_EQ(toastTexts().size(), 1u);
    // The list rebuilds (a new vault): the count is not told again.
    QPointer<app::LockWrenToast> shown = shell->notifications().shownToasts().front();
    runTask(core.vaultListOrchestrator().createPersoVault("New"));
    ASSERT_TRUE(waitForTile("PersoVaultButton"));
    EXPECT_EQ(shell->notifications().shownToasts().size(), 1u);
    // The guarded pointer would be null if the toast had been deleted. The same toast must still
    // stand, not a new one with the same text.
    EXPECT_TRUE(shown);
    EXPECT_FALSE(find<QPushButton>("migrateButton")->isVisible());
    // Taps five to seven. The count has to survive the rebuild of the list; started again from
    // zero, these three would be silent.
    tap();
    tap();
    tap();
    ASSERT_EQ(toastTexts().size(), 1u);
    EXPECT_EQ(toastTexts().front(), french ? QStringLiteral("Paramètres cachés débloqués")
                                           : QStringLiteral("Hidden settings unlocked"));
    EXPECT_TRUE(container->read(app::hiddenSettingsUnlockedProvider));
    EXPECT_TRUE(find<QPushButton>("migrateButton")->isVisible());
}

TEST_P(VaultFlows, AProfessionalVaultInCompatibilityModeIsReadOnly)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kProPassword));
    // Set before the screen opens, so the banner and the missing actions are checked as the screen
    // is first built.
    core.proVault(index).orchestrator()->setV5CompatMode(true);
    synchronizationState().setValue(SyncState::syncing());
    app::currentVaultProvider.set(*container, CurrentVault{true, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_TRUE(find<QLabel>("compatModeBanner")->isVisible());
    // The two checks differ on purpose: the sync button is not built at all, whereas the payment
    // tab exists but is hidden.
    EXPECT_EQ(find<QAbstractButton>("SyncButton"), nullptr);
    EXPECT_FALSE(find<QToolButton>("tab_payment")->isVisible());
    EXPECT_TRUE(find<QToolButton>("lockButton")->isEnabled()); // even while a synchronisation runs
    EXPECT_EQ(find<QToolButton>("tab_contacts"), nullptr);     // professional vaults have no contacts
    // Ends the syncing state set by hand above, as no running synchronisation stands behind it to
    // do so.
    synchronizationState().setValue(SyncState::success());
}

// One vault has no password and the other has one kept behind biometry. The counts of prompts and
// dialogs show that a more intrusive way is not tried once a quieter one has opened the vault.
TEST_P(VaultFlows, PersonalUnlockTriesTheLeastIntrusiveWayFirst)
{
    VaultListOrchestrator& list = core.vaultListOrchestrator();
    const int open = static_cast<int>(runTask(list.createPersoVault("Open")).index());
    const int guarded = static_cast<int>(runTask(list.createPersoVault("Guarded")).index());
    runTask(registerPassword(core.personalVault(guarded), "guarded password"));
    runTask(list.lockAll());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // Runs the unlock to its end before returning. Should a dialog open, nobody would answer it,
    // so these cases have to end without one.
    const auto unlock = [&](int index) {
        return runTask([&]() -> QCoro::Task<bool> {
            co_return co_await app::unlockPersoVault(shell->context(), index);
        });
    };
    // Without a password: neither the prompt nor the dialog.
    EXPECT_TRUE(unlock(open));
    EXPECT_EQ(biometry->prompts, 0);
    EXPECT_EQ(shell->dialogCount(), 0);
    // With one kept behind biometry: the prompt alone.
    biometry->persoPassword = "guarded password";
    EXPECT_TRUE(unlock(guarded));
    EXPECT_EQ(biometry->prompts, 1);
    EXPECT_EQ(shell->dialogCount(), 0);
    EXPECT_TRUE(core.personalVault(guarded).value().isUnlocked());
}

TEST_P(VaultFlows, AnUnlockWhoseCallingPageWasReplacedOpensNothingOverTheNewPage)
{
    VaultListOrchestrator& list = core.vaultListOrchestrator();
    const int guarded = static_cast<int>(runTask(list.createPersoVault("Guarded")).index());
    runTask(registerPassword(core.personalVault(guarded), "guarded password"));
    runTask(list.lockAll());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The scope is made while the vault list is on top and so stands for that page. Made after the
    // push below, it would stand for the settings and the unlock would go on.
    const app::UnlockOptions options{
        .caller = app::PageScope(shell->context().router->topPage(), shell->context())};
    // The user has left for another page by the time the vault was tried without a password.
    fireAndForget(app::push(app::SettingsRoute{}, shell->context()));
    ASSERT_TRUE(waitForPage("SettingsScreen"));
    std::optional<bool> unlocked;
    fireAndForget([&]() -> QCoro::Task<void> {
        unlocked = co_await app::unlockPersoVault(shell->context(), guarded, options);
    });
    ASSERT_TRUE(processEventsUntil([&] { return unlocked.has_value(); }));
    // The vault has a password, so the silent try cannot open it. With the calling page no longer
    // on top the unlock ends there, with no prompt, dialog or message over the settings.
    EXPECT_FALSE(*unlocked);
    EXPECT_EQ(biometry->prompts, 0);
    EXPECT_EQ(shell->dialogCount(), 0);
    EXPECT_TRUE(shell->notifications().shownToasts().empty());
}

TEST_P(VaultFlows, AListRebuildKeepsTheKeyboardOnTheSameVault)
{
    VaultListOrchestrator& list = core.vaultListOrchestrator();
    runTask(list.createPersoVault("A"));
    const int b = static_cast<int>(runTask(list.createPersoVault("B")).index());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The focus lies on the button inside a tile, and the tile's name holds the vault's index, so
    // the name of the parent tells which vault has the keyboard. A focused but hidden widget gives
    // an empty name.
    const auto focusedTile = [&]() -> QString {
        QWidget* focus = focused();
        QWidget* tile = focus ? focus->parentWidget() : nullptr;
        return tile && focus->isVisible() ? tile->objectName() : QString();
    };
    const QString tileB = QStringLiteral("vaultTile_%1").arg(b);
    ASSERT_TRUE(
        processEventsUntil([&] { return find<app::VaultTile>(tileB.toLatin1().constData()) != nullptr; }));
    find<app::VaultTile>(tileB.toLatin1().constData())->button()->setFocus();
    ASSERT_EQ(focusedTile(), tileB);
    runTask(list.createPersoVault("C"));
    // Three tiles mean that the rebuild for the new vault is done. Compared earlier, the old list
    // would pass without having been rebuilt.
    ASSERT_TRUE(processEventsUntil([&] { return shell->findChildren<app::VaultTile*>().size() == 3; }));
    EXPECT_EQ(focusedTile(), tileB);
}

// Switches the record of the open vault and checks what follows it: the auto-lock delay, the
// personal vault's state and whether there is a password.
TEST_P(VaultFlows, TheOpenVaultRecordAndWhatItsProvidersFollow)
{
    // No vault is open yet: the index is -1.
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{false, -1}));
    const int a = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("A")).index());
    const int b = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("B")).index());
    // The default at once, the stored value when it has been read.
    const auto delayBecomes = [&](int index, std::int64_t expected) {
        app::currentVaultProvider.set(*container, CurrentVault{false, index});
        // Even for a vault with a stored delay, the first read after the switch gives the default
        // of 1800 s, since the storage is read in the background. Going back to vault a therefore
        // gives 1800 at once and 60 a little later.
        EXPECT_EQ(container->read(app::autoLockDelayProvider), 1800);
        return processEventsUntil([&] { return container->read(app::autoLockDelayProvider) == expected; },
                                  3000);
    };
    EXPECT_TRUE(delayBecomes(a, 1800)); // nothing stored: the desktop's default
    // Stored for the vault opened just before, a. The 3600 set further down goes to b, and the
    // return to a shows that the two are kept apart.
    runTask(app::autoLockDelayProvider.notifier(*container).set(60));
    EXPECT_TRUE(delayBecomes(b, 1800));
    runTask(app::autoLockDelayProvider.notifier(*container).set(3600));
    EXPECT_TRUE(delayBecomes(a, 60));
    EXPECT_TRUE(delayBecomes(b, 3600));
    EXPECT_EQ(runTask(installation.persistence->lockDelay.getAutolockDelayInSeconds(a)), 60);

    // The personal state follows the open vault only.
    QObject owner;
    int locked = 0;
    // Adds 1 for a state that is locked and 0 for one that is not, so the sum counts the locked
    // states announced.
    container->listen(app::persoVaultProvider, &owner,
                      [&](const PersoVaultState& state) { locked += state.isLocked(); });
    app::currentVaultProvider.set(*container, CurrentVault{false, a});
    EXPECT_TRUE(container->read(app::persoVaultProvider).isUnlocked());
    EXPECT_FALSE(container->read(app::passwordEnabledProvider)); // a vault without a password
    app::currentVaultProvider.set(*container, CurrentVault{false, b});
    // Set back to zero after the switch, so that only what the two locks below announce is
    // counted: nothing for a, which is no longer open, and one for b.
    locked = 0;
    runTask(core.personalVault(a).lock());
    EXPECT_EQ(locked, 0);
    runTask(core.personalVault(b).lock());
    EXPECT_EQ(locked, 1);
    // Any professional vault has a password.
    app::currentVaultProvider.set(*container, CurrentVault{true, 42});
    // No vault has the index 42 here, so the answer follows from the vault being professional and
    // not from looking it up. The personal state reads as locked meanwhile, so nothing personal
    // shows as open.
    EXPECT_TRUE(container->read(app::passwordEnabledProvider));
    EXPECT_TRUE(container->read(app::persoVaultProvider).isLocked());
}

// Gives each test a readable ending, as in VaultFlows.TheVaultTitleFollowsARename/French.
// GoogleTest wants these names to be unique, so a further language needs its own name here.
INSTANTIATE_TEST_SUITE_P(Languages, VaultFlows, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::vault_flows_test
