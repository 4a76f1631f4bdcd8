/*
 * Drives the vault list screen in a real shell, over a real core whose server origin is a closed
 * loopback port, and checks what the user sees in English and in French. A test may first prepare
 * state in the fixture (vaults, platform, the previous version's list, a pending link), then calls
 * start(), which builds the provider container from that state and opens the shell. Input then
 * goes in as key presses, clicks, route changes, links or browser-extension events, and results
 * are read from the widgets, the container and the core. Much of this finishes on later turns of
 * the event loop, so waits stand between the steps. TearDown goes the other way: widgets, then
 * container, then vaults.
 */
#include "app/app_shell.h"
#include "app/components/dialogs.h"
#include "app/desktop/desktop_window.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_listeners.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback_http_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::vault_list_home_test {
namespace {

using namespace std::chrono_literals;
using app::PlatformName;

// Drops the listener it is given, so the core never hears of a connectivity change from here and
// no test depends on the network state of the machine.
class SilentConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Null when no widget of the application has the keyboard; press() and tabTo() allow for that,
// while tests that dereference the result directly rely on a page or dialog having taken the
// focus.
QWidget* focusedWidget()
{
    return QApplication::focusWidget();
}

// The home screen in a shell over a real core: what it shows beside the tiles, and the links and
// browser-extension requests it handles while it is mounted.
class VaultListHome : public ::testing::TestWithParam<Language> {
protected:
    // Only the core is initialised here. The shell waits for start(), so that a test can still
    // create vaults, choose the platform or queue a link before the first list page is built.
    void SetUp() override
    {
        runTask(
            core.initialize({.persistence = installation.persistence, .personalServerOrigin = closedOrigin}));
    }
    void TearDown() override
    {
        // The order matters: the widgets go while the container they read from still exists, and
        // the container goes while the core, the event stream and the link listener it points to
        // are still alive. The vaults are locked last, and the final wait lets the event loop run
        // what these steps left pending before the members are destroyed.
        harness.stop();
        container.reset();
        runTask(core.vaultListOrchestrator().lockAll());
        QTest::qWait(50);
    }

    // The shell, with what the test set: the integrity warning, the platform, the streams.
    void start()
    {
        // The container gets the addresses of fixture members and the values of warnAboutIntegrity
        // and platform, so a test sets those two before it calls start().
        container = shellContainer(app::VaultServices{.core = &core},
                                   {app::showJailbreakWarningProvider.overrideWithValue(warnAboutIntegrity),
                                    app::runningPlatformProvider.overrideWithValue(platform),
                                    app::extensionEventStreamProvider.overrideWithValue(&requests),
                                    app::appLinksListenerProvider.overrideWithValue(&linkListener)});
        // ASSERT_TRUE can stand here because the function returns void; shell is set only once the
        // harness has started.
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
    }

    bool french() const { return GetParam() == Language::fr; }
    QString page() const { return harness.page(); }
    bool waitForPage(const char* name) { return harness.waitForPage(name, 10000); }
    bool waitForDialog(const char* name) { return harness.waitForDialog(name, 10000); }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    // Looks before each press, so a control that already has the focus costs no Tab. The check
    // after the loop covers the fortieth press; false means that the control was not met within 40
    // stops.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 40; ++i) {
            if (focusedWidget() && focusedWidget()->objectName() == name) return true;
            press(Qt::Key_Tab);
        }
        return focusedWidget() && focusedWidget()->objectName() == name;
    }
    // The target is looked up at each call, so a series of presses follows the focus as it moves.
    // With no focused widget the key goes to the shell itself.
    void press(Qt::Key key) { QTest::keyClick(focusedWidget() ? focusedWidget() : shell, key); }
    std::vector<QString> toasts() const { return harness.toasts(); }
    // Does nothing unless LOCKWREN_SHOTS_DIR is set, so an ordinary run does not pay for the 250
    // ms wait. The language leads the file name, as in "fr-11-integrity-warning.png", which keeps
    // the two runs of a test from overwriting each other.
    void shot(const QString& name)
    {
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(250);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shell->grab().save(
            QString::fromLocal8Bit(dir) +
            QStringLiteral("/%1-%2.png").arg(french() ? QStringLiteral("fr") : QStringLiteral("en"), name));
    }
    // Runs the creation to its end and returns the new vault's index, the number that
    // personalVault(), CurrentVault and the browser-extension requests take.
    int createPersoVault(const std::string& name)
    {
        return static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault(name)).index());
    }

    QuietProcess quiet;
    AppliedTheme look;
    // Members are built in the order written and destroyed in reverse, so this order is part of
    // the fixture: installation takes closedOrigin, core takes previousVersion, and container
    // comes after the core, stream and listener it points to. Nothing listens on the port, so a
    // request to the server fails at the connection.
    std::string closedOrigin = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    VaultListInstallation installation{closedOrigin};
    // Shared with the core, so a test can call setValue() before start() or while the list is on
    // screen and have the core's view of the previous version change with it.
    std::shared_ptr<VaultListV5> previousVersion = std::make_shared<VaultListV5>();
    LockWrenCore core{std::make_unique<SilentConnectivity>(), previousVersion};
    BrowserExtensionEventStream requests;
    links::AppLinksListener linkListener;
    bool warnAboutIntegrity = false;
    // On Linux the list makes no migration offer, so by default no dialog covers the page; the
    // tests of the offer choose Windows or macOS.
    PlatformName platform = PlatformName::linux;
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    app::AppShell* shell = nullptr;
};

// The hasBeenMigrated flags keep their defaults, which makes this a vault still to be migrated;
// the test of the migration entry later replaces it with the same id and name and the three flags
// set.
const VaultDescriptionV5 kWaitingPersonal = PersoVaultPublicDescriptionV5{.id = 3, .name = "Home"};

// No server answers (its port is closed): what the user reads is the catalogue's network failure
// in the interface language, never the network library's English text; and a password change,
// whose synchronisation cannot reach the server, leaves the synchronisation failed.
TEST_P(VaultListHome, OfflineCreationAndUnlockShowTheNetworkFailureOfTheCatalogue)
{
    const QString expected =
        french() ? QString::fromUtf8("Impossible d'enregistrer le coffre-fort : Une erreur "
                                     "réseau inattendue est survenue.")
                 : QStringLiteral("Cannot register vault: An unexpected network error occurred.");
    std::vector<QString> errors;
    // Gathers the distinct error messages at each poll instead of looking once, so a toast that
    // goes away between polls is still remembered. It succeeds on an exact match with expected;
    // the other messages stay in errors for the failure output and for the check on their wording.
    // A second use needs errors cleared first, or the earlier match would satisfy it at once.
    const auto errorShown = [&] {
        return processEventsUntil([&] {
            for (auto* toast : shell->notifications().shownToasts())
                if (toast->type() == app::NotificationType::error &&
                    std::find(errors.begin(), errors.end(), toast->message()) == errors.end())
                    errors.push_back(toast->message());
            return std::find(errors.begin(), errors.end(), expected) != errors.end();
        });
    };
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // Where the program opens its window on this screen.
    shell->setGeometry(app::initialWindowGeometry(QGuiApplication::primaryScreen()->availableGeometry()));
    shot(QStringLiteral("15-window-on-the-screen"));
    app::go(app::CreateVirginVaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("CreateVirginVaultScreen"));
    find<QLineEdit>("vaultNameField")->setText(QStringLiteral("Home"));
    find<QCheckBox>("termsCheckBox")->setChecked(true);
    find<QPushButton>("primaryButton")->click();
    ASSERT_TRUE(errorShown()) << (errors.empty() ? std::string("no error") : errors.back().toStdString());
    shot(QStringLiteral("16-offline-creation"));

    // Locked, then opened again from its tile.
    const int index = container->read(app::currentVaultProvider).vaultIndex;
    // The creation's synchronisation has to be over before the vaults are locked, so that its
    // outcome does not mix with what the unlock shows next.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    runTask(core.vaultListOrchestrator().lockAll());
    app::go(app::VaultListRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // Clearing errors alone would not do: a creation toast still on display would be collected
    // again at the next poll and pass for the unlock's own failure.
    shell->notifications().info(QStringLiteral("-")); // clears the creation's toasts
    errors.clear();
    // The page can be there before its tiles, so the button is awaited separately before it is
    // clicked.
    ASSERT_TRUE(processEventsUntil([&] { return find<QPushButton>("PersoVaultButton") != nullptr; }));
    find<QPushButton>("PersoVaultButton")->click();
    // The vault has no password yet, so the click opens it without a dialog, and the missing
    // server does not prevent the unlock; the network failure is only reported beside it.
    ASSERT_TRUE(processEventsUntil([&] { return page() == QStringLiteral("VaultScreen"); }));
    ASSERT_TRUE(errorShown());
    shot(QStringLiteral("17-offline-unlock"));
    for (const auto& text : errors)
        EXPECT_FALSE(text.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << text.toStdString();

    // The password change ends with a device synchronisation that cannot reach the server.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    // The synchronisation was idle just before this call, so the state read after the next wait
    // belongs to the password change and not to the unlock.
    runTask(registerPassword(core.personalVault(index), "Tr0ub4dor&3-horse"));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    const SyncState after = synchronizationState().value();
    ASSERT_TRUE(after.isFailure());
    EXPECT_TRUE(transportFailureDetail(after.error()).has_value());
    // The password stays registered on this device although the synchronisation that followed it
    // failed.
    EXPECT_TRUE(hasPassword(core.personalVault(index)));
}

// Both dialogs have a reason to appear here: the warning is on, and a vault waits for migration on
// Windows. A dialog count of 1 shows that the warning is not stacked on the offer.
TEST_P(VaultListHome, TheIntegrityWarningWinsOverTheMigrationOfferAndCanBeSilenced)
{
    warnAboutIntegrity = true;
    platform = PlatformName::windows;
    previousVersion->setValue({kWaitingPersonal});
    start();
    ASSERT_TRUE(waitForDialog("jailbreakWarning"));
    EXPECT_EQ(shell->dialogCount(), 1);
    EXPECT_TRUE(find<QPushButton>("migrateButton")->isVisible()); // the entry stays
    shot(QStringLiteral("11-integrity-warning"));
    // The whole dialog is worked from the keyboard: Space ticks the box, then Space on the
    // continue button closes the dialog and applies the choice.
    ASSERT_TRUE(tabTo(QStringLiteral("jailbreakDoNotWarnAgain")));
    press(Qt::Key_Space);
    ASSERT_TRUE(inDialog<QCheckBox>("jailbreakDoNotWarnAgain")->isChecked());
    ASSERT_TRUE(tabTo(QStringLiteral("jailbreakContinueButton")));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The provider has changed by the time the page is back, while the stored choice is polled
    // because its write may finish later. Both matter: one silences the running program, the other
    // the next start.
    EXPECT_FALSE(container->read(app::showJailbreakWarningProvider));
    EXPECT_TRUE(processEventsUntil(
        [&] { return runTask(installation.persistence->jailbreakWarning.shouldNotShowJailbreakWarning()); }));
    // The offer does not follow on this display.
    QTest::qWait(50);
    EXPECT_EQ(shell->dialogCount(), 0);
}

// A waiting professional vault on macOS brings the offer just as a personal one does on Windows.
// Refusing it closes the dialog but keeps the migrate button, so the user can still migrate later.
TEST_P(VaultListHome, CancellingTheMigrationOfferLeavesTheList)
{
    platform = PlatformName::macOS;
    previousVersion->setValue({ProVaultPublicDescriptionV5{.id = 4}});
    start();
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    ASSERT_TRUE(tabTo(QStringLiteral("cancelButton")));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    EXPECT_TRUE(find<QPushButton>("migrateButton")->isVisible());
}

TEST_P(VaultListHome, TheMigrationOfferAndEntryLeadToTheMigrationScreen)
{
    platform = PlatformName::windows;
    previousVersion->setValue({kWaitingPersonal});
    start();
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    EXPECT_EQ(inDialog<QLabel>("dialogTitle")->text(),
              french() ? QStringLiteral("Migration depuis LockWren version 5 ou 6")
                       : QStringLiteral("Migration from LockWren version 5 or 6"));
    EXPECT_EQ(inDialog<QPushButton>("confirmButton")->text(),
              french() ? QStringLiteral("MIGRER MAINTENANT") : QStringLiteral("MIGRATE NOW"));
    shot(QStringLiteral("12-migration-offer"));
    ASSERT_TRUE(tabTo(QStringLiteral("confirmButton")));
    press(Qt::Key_Space);
    // Confirming goes straight to the migration page, the same one that the entry on the list
    // opens further down.
    ASSERT_TRUE(waitForPage("MigrateFromV5Screen"));

    // A list page built anew for another location does not offer again (nor does anything open for
    // an initial professional vault index that names no vault); the entry remains, reached with the
    // keyboard.
    app::go(app::VaultListRoute{.initialProVaultIndex = 404}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    QTest::qWait(50);
    EXPECT_EQ(shell->dialogCount(), 0);
    shot(QStringLiteral("15-migration-entry"));
    ASSERT_TRUE(tabTo(QStringLiteral("migrateButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("MigrateFromV5Screen"));

    // Migrated meanwhile: the entry goes.
    app::go(app::VaultListRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The list is already mounted when the value changes. The check follows with no turn of the
    // event loop between, so the button has to hide within setValue() itself.
    previousVersion->setValue({PersoVaultPublicDescriptionV5{.id = 3,
                                                             .name = "Home",
                                                             .hasBeenMigrated = true,
                                                             .hasBeenReMigrated = true,
                                                             .hasBeenReReMigrated = true}});
    EXPECT_FALSE(find<QPushButton>("migrateButton")->isVisible());
}

// The platform stays Linux, so the waiting vault alone brings neither the offer nor the entry.
TEST_P(VaultListHome, NothingIsOfferedWherePreviousVersionNeverRan)
{
    previousVersion->setValue({kWaitingPersonal});
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // An absence cannot be polled for, so the event loop runs for a fixed time in which a late
    // dialog would have opened.
    QTest::qWait(50);
    EXPECT_EQ(shell->dialogCount(), 0);
    EXPECT_FALSE(find<QPushButton>("migrateButton")->isVisible());
    // Unlocking the hidden settings shows the entry even on this platform, and on the mounted page
    // at once, with no wait before the check.
    app::hiddenSettingsUnlockedProvider.set(*container, true);
    EXPECT_TRUE(find<QPushButton>("migrateButton")->isVisible());
}

TEST_P(VaultListHome, TheDuplicatedVaultsMessageStandsAboveTheVersion)
{
    // One vault alone must not bring the message; it appears only after "Home (recovered)" has
    // joined "Home" below.
    createPersoVault("Home");
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    auto* version = find<QLabel>("versionLine");
    auto* message = find<QLabel>("duplicatedVaultsMessage");
    // The version text arrives after the page. Waiting for it also gives the message time to
    // appear wrongly before its absence is checked.
    ASSERT_TRUE(processEventsUntil([&] { return !version->text().isEmpty(); }));
    EXPECT_FALSE(message->isVisible());
    createPersoVault("Home (recovered)");
    ASSERT_TRUE(processEventsUntil([&] { return message->isVisible(); }));
    EXPECT_TRUE(message->text().startsWith(french() ? QStringLiteral("Suite à la remigration")
                                                    : QStringLiteral("Following the remigration")));
    EXPECT_TRUE(message->text().contains(supportEmailAddress()));
    EXPECT_LT(message->geometry().bottom(), version->geometry().top());
    shot(QStringLiteral("13-duplicated-vaults"));

    // The version line takes taps from the keyboard too, until the hidden settings are unlocked.
    ASSERT_TRUE(tabTo(QStringLiteral("versionWithHiddenActions")));
    // Seven presses are enough to unlock the hidden settings. After that the line has nothing more
    // to give and leaves the Tab order, which the NoFocus check below confirms.
    for (int tap = 0; tap < 7; ++tap)
        press(Qt::Key_Return);
    EXPECT_TRUE(container->read(app::hiddenSettingsUnlockedProvider));
    EXPECT_EQ(find<QWidget>("versionWithHiddenActions")->focusPolicy(), Qt::NoFocus);
}

// Goes through three moments for a link: before any list exists, with the list on top, and with
// the list covered by an open vault.
TEST_P(VaultListHome, LinksAreHandledOnceWhileTheListIsMounted)
{
    // A link that came before the list: handled when it appears.
    linkListener.receive(QUrl(QStringLiteral("lockwren://pro-setup?url=https%3A%2F%2Fpro.corp.test")));
    start();
    ASSERT_TRUE(waitForPage("CreateProVaultScreen"));
    EXPECT_FALSE(linkListener.pendingLink().has_value());
    EXPECT_EQ(shell->router().location(), app::routes::location(app::CreateProVaultRoute{
                                              .url = QStringLiteral("https://pro.corp.test")}));

    app::go(app::VaultListRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The last group of this code has 7 characters where the accepted link further down has 8, 8
    // and 8, so it is refused with a toast. Comparing the whole list of toasts also proves that
    // the link was handled once, and a refused link is consumed like a good one.
    linkListener.receive(QUrl(QStringLiteral("lockwren://contact-protocol?code=ABCDEFGH-ABCDEFGH-ABCDEFG")));
    ASSERT_TRUE(processEventsUntil([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts(), std::vector<QString>{french() ? QStringLiteral("Format incorrect")
                                                      : QStringLiteral("Invalid format")});
    EXPECT_FALSE(linkListener.pendingLink().has_value());
    shot(QStringLiteral("14-link-invalid-format"));

    // With a vault open, the list underneath still takes the link; the vault stays as it is.
    const int index = createPersoVault("Home");
    // VaultRoute carries no index, so the provider has to name the vault before the navigation.
    app::currentVaultProvider.set(*container, app::CurrentVault{false, index});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    linkListener.receive(QUrl(QStringLiteral("lockwren://device-protocol?code=AAAAAAAA-BBBBBBBB-CCCCCCCC")));
    ASSERT_TRUE(waitForPage("VaultPairingScreen"));
    // Taking the link to the pairing page must not lock the vault that was open above the list.
    EXPECT_TRUE(core.personalVault(index).value().isUnlocked());
}

TEST_P(VaultListHome, BrowserRequestsUnlockAndLockThroughTheNewestList)
{
    const int open = createPersoVault("Open");
    const int guarded = createPersoVault("Guarded");
    runTask(registerPassword(core.personalVault(guarded), "guarded password"));
    // Both vaults have to start locked, or the unlock request would have nothing to do and the
    // guarded one would not ask for its password.
    runTask(core.vaultListOrchestrator().lockAll());
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // A second list built while the first still waits for its deletion takes the requests over.
    app::go(app::VaultListRoute{.initialProVaultIndex = 404}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));

    // The completer is held by pointer, so the answer given to the event placed on the stream can
    // be read from this local one.
    auto unlock = BrowserExtensionEvent::unlockVaultRequest(open);
    requests.add(unlock);
    // isDone() is true for success and failure alike, so a refused request ends the wait at once
    // and the next line reports it, instead of the wait running to its limit.
    ASSERT_TRUE(processEventsUntil([&] { return unlock.unlockCompleter->isDone(); }));
    EXPECT_TRUE(unlock.unlockCompleter->isCompleted());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(container->read(app::currentVaultProvider), (app::CurrentVault{false, open}));

    // A lock request answers through the same unlockCompleter member. Locking the vault on display
    // also brings the user back to the list.
    auto lock = BrowserExtensionEvent::lockVaultRequest(open);
    requests.add(lock);
    ASSERT_TRUE(processEventsUntil([&] { return lock.unlockCompleter->isDone(); }));
    EXPECT_TRUE(lock.unlockCompleter->isCompleted());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    EXPECT_TRUE(core.personalVault(open).value().isLocked());

    // A request that comes while the password dialog waits closes it: the first one is cancelled.
    auto asking = BrowserExtensionEvent::unlockVaultRequest(guarded);
    requests.add(asking);
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    // Index 99 names no vault, so this request fails as well, yet its arrival is enough to close
    // the dialog. Both completers must end, since a request left without an answer would keep its
    // sender waiting.
    auto unknown = BrowserExtensionEvent::lockVaultRequest(99);
    requests.add(unknown);
    ASSERT_TRUE(processEventsUntil(
        [&] { return asking.unlockCompleter->isDone() && unknown.unlockCompleter->isDone(); }));
    EXPECT_TRUE(asking.unlockCompleter->isFailed());
    EXPECT_TRUE(unknown.unlockCompleter->isFailed());
    EXPECT_EQ(shell->dialogCount(), 0);
    EXPECT_TRUE(core.personalVault(guarded).value().isLocked());
}

// Where the keyboard is as each page appears: never on a control that leaves the page, so that an
// Enter typed as it appears does not leave it.
TEST_P(VaultListHome, EachPageGivesTheKeyboardToItsFirstControlOnArrival)
{
    struct Arrival {
        const char* location;
        const char* page;
        const char* focused; // objectName of the focused control; empty: the page itself
    };
    const Arrival arrivals[] = {
        {"/create", "CreateVaultScreen", "personalChoiceRadio"},
        {"/create/perso", "CreatePersoVaultScreen", "virginChoiceRadio"},
        {"/create/perso/virgin", "CreateVirginVaultScreen", "vaultNameField"},
        {"/import", "ImportCredentialsScreen", "chooseCsvButton"},
        {"/", "VaultListScreen", "PersoVaultButton"},
    };
    // The "/" row expects the focus on a vault tile, which needs at least one vault to exist.
    createPersoVault("Home");
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.location);
        shell->router().go(QString::fromLatin1(arrival.location));
        ASSERT_TRUE(waitForPage(arrival.page)) << page().toStdString();
        QWidget* focus = focusedWidget();
        ASSERT_NE(focus, nullptr);
        // An empty name in the table stands for the page itself, whose objectName is what page()
        // returns.
        EXPECT_EQ(focus->objectName(), *arrival.focused ? QString::fromLatin1(arrival.focused) : page());
        // A widget that does not define the property yields an invalid QVariant, which reads as
        // false, so only controls marked as leaving the page fail here.
        EXPECT_FALSE(focus->property("leavesPage").toBool());
    }
    // Enter as the wizard's second page appears keeps the wizard open (it closed it when the close
    // cross had the keyboard).
    shell->router().go(QStringLiteral("/create/perso"));
    ASSERT_TRUE(waitForPage("CreatePersoVaultScreen"));
    press(Qt::Key_Return);
    // Time for a wrong page change to take place; without it the check would pass simply because
    // nothing had run yet.
    QTest::qWait(20);
    EXPECT_EQ(page(), QStringLiteral("CreatePersoVaultScreen"));
}

TEST_P(VaultListHome, EnterPressesTheFocusedDialogButtonAndElseTheDefaultOne)
{
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    struct Case {
        const char* name;
        bool destructive;
        int tabs;      // Tab presses after the dialog opened
        bool expected; // the dialog's answer to Enter
    };
    // An ordinary dialog starts on confirm, so Enter gives true, and one Tab moves to cancel, so
    // Enter gives false. A destructive one starts on cancel, so the same two key sequences give
    // false and then true.
    const Case cases[] = {
        {"confirm on arrival", false, 0, true},
        {"cancel reached by Tab", false, 1, false},
        {"a deletion starts on cancel", true, 0, false},
        {"a deletion confirmed on its button", true, 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::optional<bool> answer;
        // The error colour on the confirm label is the only difference between the two kinds of
        // dialog here, and it is what moves the initial focus to cancel.
        const app::DialogLabel confirm{QStringLiteral("Define"),
                                       test.destructive ? std::optional<QColor>(theme::error) : std::nullopt};
        // The coroutine takes what it needs as parameters, because those live in its frame,
        // whereas captures would live in the lambda, a temporary gone after this statement while
        // the dialog is still open. The result is a reference to a local variable, so the loop
        // waits for the answer before leaving the scope.
        fireAndForget([](app::DialogContext context, app::DialogLabel label,
                         std::optional<bool>& result) -> QCoro::Task<void> {
            auto asking = app::showConfirmationDialog(context, {QStringLiteral("Cancel"), std::nullopt},
                                                      QStringLiteral("Message"), std::move(label));
            result = co_await std::move(asking);
        }(shell->context().dialogs(), confirm, answer));
        ASSERT_TRUE(waitForDialog("confirmationDialog"));
        EXPECT_EQ(focusedWidget()->objectName(),
                  test.destructive ? QStringLiteral("cancelButton") : QStringLiteral("confirmButton"));
        for (int i = 0; i < test.tabs; ++i)
            press(Qt::Key_Tab);
        press(Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, test.expected);
        // Gives the event loop another turn before the next dialog with the same object name is
        // opened and looked for.
        QTest::qWait(1);
    }

    // The migration warning runs Continue on Enter; its text entry saves from the field.
    std::optional<bool> migrate;
    fireAndForget([](app::DialogContext context, std::optional<bool>& result) -> QCoro::Task<void> {
        auto asking = app::migrationWarning(context);
        result = co_await std::move(asking);
    }(shell->context().dialogs(), migrate));
    ASSERT_TRUE(waitForDialog("migrationWarningDialog"));
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return migrate.has_value(); }));
    EXPECT_TRUE(*migrate);
    QTest::qWait(1);
    // The outer optional stays empty until the coroutine has finished; the inner one is the
    // dialog's own answer, which may be no text. A single level could not tell "not answered yet"
    // from "answered without a text".
    std::optional<std::optional<QString>> typed;
    fireAndForget(
        [](app::DialogContext context, std::optional<std::optional<QString>>& answer) -> QCoro::Task<void> {
            auto asking = app::showTextEditionDialog(context, QStringLiteral("Name"));
            answer = co_await std::move(asking);
        }(shell->context().dialogs(), typed));
    ASSERT_TRUE(waitForDialog("textEditionDialog"));
    EXPECT_EQ(focusedWidget()->objectName(), QStringLiteral("textField"));
    // The key is sent without Shift, so the field receives a lower-case "a", the value expected
    // below.
    QTest::keyClick(focusedWidget(), Qt::Key_A);
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return typed.has_value(); }));
    EXPECT_EQ(*typed, std::optional<QString>(QStringLiteral("a")));
    QTest::qWait(1);
    // The keyboard is back on the page the dialogs were opened over.
    EXPECT_TRUE(shell->router().topPage()->isAncestorOf(focusedWidget()));
}

TEST_P(VaultListHome, TabGoesThroughTheTilesFirstThenAddThenTheCorner)
{
    createPersoVault("Home");
    createPersoVault("Work");
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The tiles top to bottom, each with its menu.
    QWidget* page = shell->router().topPage();
    auto tiles = page->findChildren<QPushButton*>(QStringLiteral("PersoVaultButton"));
    ASSERT_EQ(tiles.size(), 2);
    // findChildren() follows the object tree, which need not match the layout, so the tiles are
    // sorted by their height within the page before the Tab order is compared with them.
    std::sort(tiles.begin(), tiles.end(), [page](QWidget* a, QWidget* b) {
        return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
    });
    // Two vaults give five stops: tile, menu, tile, menu, add. The first has the focus on arrival,
    // so four Tabs visit the rest.
    std::vector<QWidget*> expected;
    for (QPushButton* tile : tiles) {
        expected.push_back(tile);
        expected.push_back(tile->findChild<QToolButton*>(QStringLiteral("vaultMenuButton")));
    }
    expected.push_back(find<QPushButton>("addVaultButton"));
    EXPECT_EQ(focusedWidget(), expected.front());
    for (std::size_t i = 1; i < expected.size(); ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusedWidget(), expected[i]) << i << " " << focusedWidget()->objectName().toStdString();
    }
    // Then the version line and the corner's settings button, after the page's own controls.
    bool reached = false;
    // The stops between the add button and the settings button are not pinned down; up to three
    // Tabs may be needed, as the version line can take one of them.
    for (int i = 0; i < 3 && !reached; ++i) {
        press(Qt::Key_Tab);
        reached = focusedWidget()->objectName() == QStringLiteral("globalSettingsButton");
    }
    EXPECT_TRUE(reached);
}

// Every page with a way back shows the same back control, and it leaves the page.
TEST_P(VaultListHome, PagesShowOneBackControlThatLeavesThem)
{
    struct Back {
        const char* location;
        const char* page;
        const char* button;
        const char* title; // the placeholder's title, English then French
        const char* titleFr;
        const char* returnsTo;
    };
    // Empty titles mean that the title is not checked for that page. The last row is opened from
    // the vault list, yet its back button leads to the settings, so the return follows the place
    // of the page in the routes and not the page shown before.
    const Back pages[] = {
        {"/settings", "SettingsScreen", "settingsBackButton", "", "", "VaultListScreen"},
        {"/import", "ImportCredentialsScreen", "importBackButton", "Import my credentials",
         "Importer mes identifiants", "VaultListScreen"},
        {"/settings/browser-extension", "BrowserExtensionListScreen", "browsersBack", "", "",
         "SettingsScreen"},
    };
    start();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    for (const Back& back : pages) {
        SCOPED_TRACE(back.location);
        shell->router().go(QString::fromLatin1(back.location));
        ASSERT_TRUE(processEventsUntil([&] { return page() == QLatin1String(back.page); }))
            << page().toStdString();
        auto* button = find<QToolButton>(back.button);
        ASSERT_NE(button, nullptr);
        // The same property that the arrival test requires to be unset on the control that gets
        // the focus.
        EXPECT_TRUE(button->property("leavesPage").toBool());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->size(), QSize(40, 40));
        EXPECT_EQ(button->accessibleName(), french() ? QStringLiteral("Retour") : QStringLiteral("Back"));
        if (*back.title) {
            EXPECT_EQ(find<QLabel>("pageTitle")->text(),
                      QString::fromUtf8(french() ? back.titleFr : back.title));
        }
        // A real click at the button's centre, so the test also needs the button to be enabled and
        // reachable by the mouse, not merely present.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitForPage(back.returnsTo)) << page().toStdString();
    }
}

// Runs each TEST_P above once per language; GetParam() gives that language to start() and
// french().
INSTANTIATE_TEST_SUITE_P(Languages, VaultListHome, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             // The returned word ends the test's name, as in
                             // "Languages/VaultListHome.LinksAreHandledOnceWhileTheListIsMounted/French",
                             // so one language can be chosen with a filter. GoogleTest accepts
                             // only letters, digits and underscores here, and the names must
                             // differ between parameters.
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::vault_list_home_test
