/*
 * Starts the desktop application inside the test process and checks its window, tray, links and
 * quit from launch to exit. The fixture's options() hands a DesktopApp its core, persistence, tray
 * answer and exit callback, so a quit raises a counter and the process lives on. Most tests run
 * startRoutine() to its end, act on the window or tray, then read the fixture's counters and
 * printed lines; what finishes later on the event loop is awaited with processEventsUntil. SetUp
 * and TearDown reset the process-wide state between tests. The quit sequence, close actions and
 * window geometry are also tested without a DesktopApp.
 */
#include "app/app_shell.h"
#include "app/components/widgets/misc_views.h"
#include "app/container/socket_server_strip.h"
#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_window.h"
#include "app/l10n/exception_messages.h"
#include "app/l10n/toolkit_texts.h"
#include "app/startup/start_providers.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/features/browser_extension_channel/browser_extension_channel.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/features/browser_extension_channel/channel_test_client.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"

#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren::testing::app_start_test {
namespace {

using app::AppShell;
using app::DesktopApp;

// Drops the listener it is given, so the core hears of no connectivity change through this source
// while a test runs.
class QuietConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The copy entry of a text field's own menu, found by the shortcut its text ends with.
QString textFieldCopyText()
{
    // A new field and menu are built on each call, so the text reflects the translation installed
    // at that moment and not one cached from an earlier call.
    QLineEdit field;
    // Qt hands the ownership of this menu to the caller, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    const QString copyKeys = QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText);
    // An action's text is its label, a tab and its shortcut: "&Copy\tCtrl+C" has "Ctrl+C" as
    // section 1, which is matched, and "&Copy" as section 0, which is returned. Matching on the
    // shortcut finds the entry in whatever language the label is.
    for (const QAction* action : menu->actions())
        if (action->text().section(u'\t', 1) == copyKeys) return action->text().section(u'\t', 0, 0);
    // No entry carried the copy shortcut. Callers can tell this from a translation because the
    // result is empty.
    return {};
}

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A start registers singletons in this process-wide locator, so leftovers of an earlier
        // test would make the next start fail.
        ServiceLocator::global().reset();
        // The sink is global to the process; the earlier one is kept here and put back in
        // TearDown.
        previousSink_ = setUnhandledFailureSink(nullptr);
        ErrorReporterSources sources;
        // Proxy, environment and device id get fixed answers, so the reporter's setup doesn't
        // depend on the machine that runs the tests.
        sources.proxySettings = []() -> QCoro::Task<std::optional<ProxySettings>> { co_return std::nullopt; };
        sources.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        sources.deviceId = []() -> QCoro::Task<std::string> { co_return "device"; };
        sources.reporterSettings.dsn = "";
        // Reports end up in `printed`, which is where printedReport() looks for them.
        sources.reporterSettings.print = [this](const std::string& line) { printed.push_back(line); };
        runTask(initializeErrorReporter(std::move(sources)));
        // Cleared so that a clipboard found after a start must have been set by that start.
        LockWrenCoreBrowserExtension::setClipboard(nullptr);
    }
    void TearDown() override
    {
        setUnhandledFailureSink(std::move(previousSink_));
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    // The options point into the fixture: `core` is passed by address and both callbacks capture
    // `this`, so a DesktopApp built from them must be gone before the fixture is. `trayHost` is
    // read when the callback is called, so a test sets it before the application asks.
    DesktopApp::Options options(std::shared_ptr<LocalPersistence> persistence, Language language)
    {
        return {.start = {.core = &core,
                          .environment = {.persistence = std::move(persistence)},
                          .language = language},
                .trayAvailable = [this] { return trayHost; },
                .exit = [this] { ++exits; }};
    }

    // Other lines may be printed too; just those that begin with the report prefix count.
    bool printedReport() const
    {
        return std::any_of(printed.begin(), printed.end(),
                           [](const std::string& line) { return line.starts_with("ERROR REPORT: "); });
    }

    VaultListInstallation installation{"http://127.0.0.1:" + std::to_string(closedLoopbackPort())};
    LockWrenCore core{std::make_unique<QuietConnectivity>()};
    std::vector<std::string> printed;
    bool trayHost = true;
    // Raised by the exit callback in place of ending the process. Tests wait for an exact value,
    // so a second exit would show as well.
    int exits = 0;
    UnhandledFailureSink previousSink_;
};

TEST_F(AppStartTest, StartShowsTheShellWithTheSuppliedValues)
{
    // Read from the persistence before the start, so the ids below are compared with the stored
    // one and not with a value the application supplied itself.
    const std::string deviceId = runTask(installation.persistence->deviceId.get());
    DesktopApp desktop(options(installation.persistence, Language::fr));
    runTask(desktop.startRoutine());

    ASSERT_FALSE(desktop.root().startFailed());
    // The cast gives null if the window shows another view, such as the start-error view that a
    // failed start puts in the same place.
    auto* shell = qobject_cast<AppShell*>(desktop.window().rootView());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell, desktop.root().shell());
    EXPECT_TRUE(desktop.window().isVisible());
    EXPECT_EQ(desktop.root().deviceId(), deviceId);
    // The browsers' "copyPassword" has the toolkit's clipboard.
    EXPECT_NE(LockWrenCoreBrowserExtension::clipboard(), nullptr);

    auto& container = *desktop.root().container();
    EXPECT_EQ(container.read(app::deviceUuidProvider), deviceId);
    EXPECT_FALSE(container.read(app::isJailbrokenProvider));
    EXPECT_FALSE(container.read(app::showJailbreakWarningProvider));
    EXPECT_FALSE(printedReport());

    // The tray's one entry, in the catalogue's language.
    ASSERT_NE(desktop.tray(), nullptr);
    const auto entries = desktop.tray()->menu().actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front()->text(), QStringLiteral("Quitter"));
    EXPECT_EQ(desktop.tray()->icon().toolTip(), QStringLiteral("LockWren"));
}

// Links of this launch and of later ones reach the dispatcher's listener once the shell runs.
TEST_F(AppStartTest, ForwardedLinksReachTheLinkDispatcherOnceTheShellRuns)
{
    DesktopApp desktop(options(installation.persistence, Language::en));
    int changes = 0;
    QObject::connect(&desktop.appLinks(), &links::AppLinksListener::pendingLinkChanged, [&] { ++changes; });
    const QUrl early(QStringLiteral("lockwren:///browser-setup?name=Edge"));
    // Opened before the start, the link has no shell to go to: it waits in pendingLinks() and the
    // listener knows nothing of it yet.
    desktop.openAppLink(early);
    EXPECT_FALSE(desktop.appLinks().pendingLink().has_value());
    ASSERT_EQ(desktop.pendingLinks().size(), 1u);

    runTask(desktop.startRoutine());
    ASSERT_FALSE(desktop.root().startFailed());
    // The start has emptied the queue into the listener, so the link is held in one place, not
    // two.
    EXPECT_TRUE(desktop.pendingLinks().empty());
    EXPECT_EQ(desktop.appLinks().pendingLink(), early);

    // Serves as a source of signals here: linkReceived is emitted by hand below, as if a second
    // launch had forwarded its link.
    app::SingleInstance instance(QStringLiteral("unused"));
    desktop.listenForLaterLaunches(instance);
    const QUrl later(QStringLiteral("lockwren:///contact?code=ABC"));
    // Minimised first, otherwise the checks below would pass even if the link left the window
    // alone.
    desktop.window().showMinimized();
    Q_EMIT instance.linkReceived(later);
    EXPECT_EQ(desktop.appLinks().pendingLink(), later);
    // The link brings the window forward.
    EXPECT_TRUE(desktop.window().isVisible());
    EXPECT_FALSE(desktop.window().isMinimized());
    // One change for the early link and one for the later one. The count is read before the wait
    // below, in which the vault list clears the pending link.
    EXPECT_EQ(changes, 2);
    // The vault list takes the waiting link (this one, of no known kind, is dropped).
    EXPECT_TRUE(processEventsUntil([&] { return !desktop.appLinks().pendingLink().has_value(); }));
}

// The strip shows on the desktop while the server has no port, and only there.
TEST_F(AppStartTest, TheSocketFailureStripFollowsTheBrowserExtensionServer)
{
    EXPECT_TRUE(app::socketServerFailed(true, LockWrenSocketServerState::none()));
    EXPECT_FALSE(app::socketServerFailed(false, LockWrenSocketServerState::none()));
    EXPECT_FALSE(app::socketServerFailed(true, LockWrenSocketServerState{.usedPort = 49281}));

    // Port 0 lets the system choose a free port, which this server then holds. As it is the one
    // port the channel may try, the channel cannot bind.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    int busyPorts = 0;
    auto persistence = installation.persistence;
    // The first argument is an aliasing shared_ptr: it points at the socketClients member but
    // shares ownership of the whole persistence, so the member stays alive as long as the channel
    // needs it.
    auto channel = std::make_shared<BrowserExtensionChannel>(
        std::shared_ptr<AuthorizationSocketClientsPersistor>(persistence, &persistence->socketClients),
        [](Json) -> QCoro::Task<std::shared_ptr<const std::string>> { co_return sharedWipedText("{}"); },
        BrowserExtensionChannelOptions{.ports = {occupant.serverPort()},
                                       .console = [&](const std::string&) { ++busyPorts; }});
    auto opts = options(persistence, Language::en);
    opts.start.environment.socketServer = channel;
    // Held by pointer so that the test can destroy the application halfway, while the channel
    // lives on.
    auto desktop = std::make_unique<DesktopApp>(std::move(opts));
    runTask(desktop->startRoutine());
    ASSERT_FALSE(desktop->root().startFailed());
    auto* strip = desktop->root().shell()->findChild<QWidget*>(QStringLiteral("socketFailureStrip"));
    ASSERT_NE(strip, nullptr);
    // The channel writes a console line when its port is taken, and the callback counts it. The
    // strip is checked after that line, when the failure is known.
    ASSERT_TRUE(processEventsUntil([&] { return busyPorts == 1; }, 5000));
    EXPECT_FALSE(channel->value().usedPort.has_value());
    EXPECT_TRUE(strip->isVisible());

    // A bound port takes the strip away.
    channel->publish(channel->value().copyWith(std::nullopt, 49281));
    // The port number was published by hand and nothing is bound to it: the strip follows the
    // channel's value alone.
    EXPECT_FALSE(strip->isVisible());

    // The channel outlives the window: it stops telling a screen that is gone.
    const auto observers = channel->observerCount();
    // The observer count is taken just before the application goes, so a lower count afterwards
    // shows that its screens unsubscribed.
    desktop.reset();
    EXPECT_LT(channel->observerCount(), observers);
    // An observer left behind would now be called on a destroyed widget; the test passes if this
    // publish reaches none.
    channel->publish(LockWrenSocketServerState::none());
}

TEST_F(AppStartTest, SuppliedValuesFailUnlessTheStartSuppliedThem)
{
    // A container without overrides, unlike the one a start builds, so each read falls through to
    // the provider's own failure.
    state::ProviderContainer bare;
    const std::vector<std::pair<std::function<void()>, std::string>> reads{
        {[&] { bare.read(app::isJailbrokenProvider); },
         "[isJailbrokenProvider] should be overriden in provider scope"},
        {[&] { bare.read(app::showJailbreakWarningProvider); },
         "[showJailbreakWarningProvider] should be overriden in provider scope"},
        {[&] { bare.read(app::deviceUuidProvider); },
         "[deviceUuidProvider] should be overriden in provider scope"},
    };
    for (const auto& [read, message] : reads) {
        SCOPED_TRACE(message);
        try {
            read();
            // Reached when the read returns normally. An exception of another type isn't caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no failure";
        } catch (const state::UnimplementedProviderError& error) {
            // The text is compared letter by letter, its spelling included, so rewording the
            // providers' message means changing this table too.
            EXPECT_EQ(error.what(), message);
        }
    }
    // Of the three pairs checked, (true, false) is the one that offers the warning: a true second
    // argument suppresses it, and a false first one gives no cause for it.
    EXPECT_TRUE(app::shouldOfferJailbreakWarning(true, false));
    EXPECT_FALSE(app::shouldOfferJailbreakWarning(true, true));
    EXPECT_FALSE(app::shouldOfferJailbreakWarning(false, false));
}

TEST_F(AppStartTest, AnUnreadableFilesFolderShowsTheStartErrorInTheCatalogueLanguage)
{
    // A files folder that is a plain file cannot be read, whoever runs the test.
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("files"));
    {
        QFile file(notAFolder);
        // Opening for writing creates the file, and the end of the block closes it, so the path
        // exists as a plain file before the persistence uses it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const Language language : {Language::en, Language::fr}) {
        SCOPED_TRACE(static_cast<int>(language));
        // Without this, the report printed in the English round would satisfy the check in the
        // French one.
        printed.clear();
        auto persistence = std::make_shared<LocalPersistence>(
            LockWrenFiles(LockWrenFiles::fixedDirectory(notAFolder)), makeInMemorySecretProtector(), nullptr);
        DesktopApp desktop(options(persistence, language));
        runTask(desktop.startRoutine());

        EXPECT_TRUE(desktop.root().startFailed());
        // A failed start leaves neither container nor tray, so code that runs after a start must
        // check startFailed() before using them.
        EXPECT_EQ(desktop.root().container(), nullptr);
        EXPECT_EQ(desktop.tray(), nullptr);
        auto* view = qobject_cast<AppStartErrorView*>(desktop.window().rootView());
        ASSERT_NE(view, nullptr);
        const auto l10n = makeAppLocalizations(language);
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("startErrorMessage"))->text(),
                  appStartErrorMessage(*l10n));
        EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("startErrorDetail"))->text().isEmpty());
        // The reporter is not switched on yet: the failure is printed, not sent.
        EXPECT_TRUE(printedReport());
        EXPECT_TRUE(desktop.window().isVisible());
    }
}

// The toolkit's own texts (a text field's menu, the file dialog) are in the catalogue's language,
// under the shell as under the start-error view, while the application runs. A fixture per row: a
// second start in one fails on the singletons the first registered.
struct ToolkitTextsCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and made of
    // letters, digits or underscores.
    const char* name;
    Language language;
    // Chooses the files folder: a plain file in its place makes the start fail and brings up the
    // start-error view.
    bool startFails;
};

class ToolkitTextsAtStart : public AppStartTest, public ::testing::WithParamInterface<ToolkitTextsCase> {};

TEST_P(ToolkitTextsAtStart, AreInTheCatalogueLanguage)
{
    // Without this file the toolkit has no French to show and the French rows would fail for a
    // reason outside the application. The check comes before the row is read, so the English row
    // is skipped as well.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_fr.qm")))
        GTEST_SKIP() << "the toolkit's French translation (Debian's qt6-translations-l10n) is not installed";
    const ToolkitTextsCase& c = GetParam();
    QTemporaryDir dir;
    auto persistence = installation.persistence;
    if (c.startFails) {
        // A files folder that is a plain file cannot be read.
        const QString notAFolder = dir.filePath(QStringLiteral("files"));
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        persistence = std::make_shared<LocalPersistence>(
            LockWrenFiles(LockWrenFiles::fixedDirectory(notAFolder)), makeInMemorySecretProtector(), nullptr);
    }
    {
        // Lives in its own block, so that the last check of the test runs after the application is
        // destroyed.
        DesktopApp desktop(options(persistence, c.language));
        runTask(desktop.startRoutine());
        EXPECT_EQ(desktop.root().startFailed(), c.startFails);
        const QString copy = textFieldCopyText();
        if (c.language == Language::en) {
            EXPECT_EQ(copy, QStringLiteral("&Copy"));
        } else {
            // An empty text means that no menu entry matched the shortcut. It would also differ
            // from "&Copy", so the next check alone would let it pass.
            EXPECT_FALSE(copy.isEmpty());
            EXPECT_NE(copy, QStringLiteral("&Copy"));
        }
    }
    // They end with the application.
    EXPECT_EQ(textFieldCopyText(), QStringLiteral("&Copy"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolkitTextsAtStart,
                         ::testing::Values(ToolkitTextsCase{"EnglishShell", Language::en, false},
                                           ToolkitTextsCase{"FrenchShell", Language::fr, false},
                                           ToolkitTextsCase{"FrenchStartError", Language::fr, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Without the toolkit's French translation its texts stay English, and the start is told so.
TEST(ToolkitTexts, WithoutTheToolkitsTranslationItsTextsStayEnglish)
{
    // Given below as the translations folder, so no translation is found there, even on a machine
    // that has the toolkit's French installed.
    const QTemporaryDir empty;
    struct Case {
        Language language;
        // English needs no translation file and so reports nothing missing; French reports it.
        bool missing;
    };
    for (const Case c : {Case{Language::en, false}, Case{Language::fr, true}}) {
        SCOPED_TRACE(static_cast<int>(c.language));
        // Kept in a variable because its effect must last through the checks below.
        const ToolkitTexts texts(c.language, empty.path());
        EXPECT_EQ(texts.missing(), c.missing);
        EXPECT_EQ(textFieldCopyText(), QStringLiteral("&Copy"));
    }
}

TEST_F(AppStartTest, ClosingHidesToTheTrayAndTheTrayBringsTheWindowBack)
{
    DesktopApp desktop(options(installation.persistence, Language::en));
    runTask(desktop.startRoutine());
    ASSERT_NE(desktop.visibility(), nullptr);
    EXPECT_TRUE(desktop.visibility()->visible());
    EXPECT_EQ(desktop.tray()->menu().actions().front()->text(), QStringLiteral("Quit"));

    desktop.window().close();
    EXPECT_TRUE(desktop.window().isHidden());
    EXPECT_FALSE(desktop.visibility()->visible());
    // Closing to the tray is not a quit: the exit callback stays untouched.
    EXPECT_EQ(exits, 0);

    // Emitted by hand, as the platform does when the user clicks the icon.
    Q_EMIT desktop.tray()->icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(desktop.window().isVisible());
    EXPECT_TRUE(desktop.visibility()->visible());
    // The same shell is still in place: hiding kept the view, and coming back did not rebuild it.
    EXPECT_EQ(desktop.window().rootView(), desktop.root().shell());
}

TEST_F(AppStartTest, WithoutATrayHostClosingMinimisesAndClosingAgainQuits)
{
    trayHost = false;
    DesktopApp desktop(options(installation.persistence, Language::en));
    runTask(desktop.startRoutine());
    std::vector<bool> seen;
    QObject::connect(desktop.visibility(), &app::AppVisibility::changed,
                     [&](bool visible) { seen.push_back(visible); });

    // With no tray to come back from, hiding would leave the user without a way to the window, so
    // the first close minimises.
    desktop.window().close();
    EXPECT_TRUE(desktop.window().isMinimized());
    EXPECT_FALSE(desktop.visibility()->visible());
    desktop.window().bringBack();
    EXPECT_TRUE(desktop.visibility()->visible());
    // The exact list shows one signal per change: false at the close, true at the return, and no
    // repeats.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(exits, 0);

    desktop.window().showMinimized();
    // The window is already minimised, so this close quits: closeActionFor(false, false, true) is
    // CloseAction::quit, as the table in CloseActions has it.
    desktop.window().close();
    ASSERT_TRUE(processEventsUntil([&] { return exits == 1; }, 5000));
    EXPECT_TRUE(desktop.window().isHidden());
}

TEST_F(AppStartTest, QuitFromTheTrayLocksAnOpenVaultBeforeTheApplicationEnds)
{
    auto opts = options(installation.persistence, Language::en);
    bool lockedAtExit = false;
    // The exit callback goes into the options before the application exists, so it reaches it
    // through this pointer, which is set before anything can quit.
    DesktopApp* running = nullptr;
    opts.exit = [&] {
        ++exits;
        // Read inside the callback, at the moment of exit. A check made after the wait could not
        // tell a lock before the exit from one after it.
        lockedAtExit = running->root().core().personalVault(1).value().isLocked();
    };
    DesktopApp desktop(std::move(opts));
    running = &desktop;
    runTask(desktop.startRoutine());
    runTask(desktop.root().core().vaultListOrchestrator().createPersoVault("Home"));
    // Makes sure that there is an open vault to lock; otherwise the final check would prove
    // nothing.
    ASSERT_TRUE(desktop.root().core().personalVault(1).value().isUnlocked());

    desktop.tray()->menu().actions().front()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return exits == 1; }, 10000));
    EXPECT_TRUE(lockedAtExit);
    EXPECT_TRUE(desktop.window().isHidden());
}

TEST_F(AppStartTest, QuitWaitsForEveryVaultToLockBeforeExiting)
{
    app::DesktopWindow window([] { return true; });
    window.show();
    // Holds the locking open until succeed(), so the state in the middle of a quit can be
    // examined.
    Gate locking;
    int locks = 0;
    auto lockEveryVault = [&]() -> QCoro::Task<void> {
        ++locks;
        co_await locking.wait();
    };
    app::QuitSequence quit(window, lockEveryVault, [this] { ++exits; });
    fireAndForget(quit.run());
    // A second quit while the first still waits must neither lock again nor exit again.
    fireAndForget(quit.run());
    // Gives the event loop a turn, so that an exit that didn't wait for the locks would show in
    // the counts below.
    QTest::qWait(1);
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(window.isVisible());

    locking.succeed();
    ASSERT_TRUE(processEventsUntil([&] { return exits == 1; }, 5000));
    EXPECT_TRUE(window.isHidden());
    EXPECT_EQ(locks, 1);
}

// From the quit's start, while the vaults lock, later launches are no longer taken by this instance.
TEST_F(AppStartTest, TheQuitEndsTheInstanceBeforeTheVaultsLock)
{
    app::DesktopWindow window([] { return true; });
    app::SingleInstance instance(QStringLiteral("unused"));
    Gate locking;
    auto lockEveryVault = [&]() -> QCoro::Task<void> {
        // Checked when the locking begins, which proves the order: the instance ends first, then
        // the vaults lock.
        EXPECT_TRUE(instance.ending());
        co_await locking.wait();
    };
    app::QuitSequence quit(window, lockEveryVault, [this] { ++exits; });
    // Must come before run(), which is when the sequence tells the instance that it is ending.
    quit.setInstance(instance);
    fireAndForget(quit.run());
    EXPECT_TRUE(instance.ending());
    locking.succeed();
    ASSERT_TRUE(processEventsUntil([&] { return exits == 1; }, 5000));

    // The application's quit tells the instance whose launches it listens to.
    DesktopApp desktop(options(installation.persistence, Language::en));
    app::SingleInstance later(QStringLiteral("unused"));
    desktop.listenForLaterLaunches(later);
    desktop.quit();
    // Two, since the quit sequence above has already raised the same counter once.
    ASSERT_TRUE(processEventsUntil([&] { return exits == 2; }, 5000));
    EXPECT_TRUE(later.ending());
}

TEST_F(AppStartTest, AFailedLockIsReportedAndTheApplicationStillEnds)
{
    app::DesktopWindow window([] { return true; });
    auto lockEveryVault = []() -> QCoro::Task<void> {
        throw std::runtime_error("write failed");
        // Not reached, but it makes the lambda a coroutine: the exception then travels in the task
        // and surfaces where the task is awaited, not at the call.
        co_return;
    };
    app::QuitSequence quit(window, lockEveryVault, [this] { ++exits; });
    // Would rethrow if the sequence let the lock's failure through, so returning normally is part
    // of what is tested.
    runTask(quit.run());
    EXPECT_EQ(exits, 1);
    ASSERT_TRUE(processEventsUntil([&] { return printedReport(); }, 5000));
}

TEST_F(AppStartTest, CloseActions)
{
    using app::CloseAction;
    struct Case {
        bool quitting, tray, minimized;
        CloseAction expected;
    };
    // Quitting wins over the tray. With a tray, a close hides whether or not the window is
    // minimised; without one, the first close minimises and the close of a minimised window quits.
    const Case cases[] = {
        {false, true, false, CloseAction::hideToTray}, {false, true, true, CloseAction::hideToTray},
        {false, false, false, CloseAction::minimize},  {false, false, true, CloseAction::quit},
        {true, true, false, CloseAction::quit},        {true, false, false, CloseAction::quit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::closeActionFor(c.quitting, c.tray, c.minimized), c.expected)
            << c.quitting << c.tray << c.minimized;
    // Either flag being set is enough to make the application count as not visible.
    EXPECT_TRUE(app::isAppVisible(false, false));
    EXPECT_FALSE(app::isAppVisible(true, false));
    EXPECT_FALSE(app::isAppVisible(false, true));
}

// The window opens inside the screen's available geometry, title bar included, whatever the
// screen's size and scale (a scale of 2 halves the logical geometry).
TEST(InitialWindowGeometry, FitsTheAvailableScreenAndCentresOnIt)
{
    struct Case {
        const char* name;
        QRect available;
        QRect expected;
    };
    // A small screen limits the size: 800 x 600 leaves 800 - 16 = 784 by 600 - 48 = 552, placed at
    // (8, 40). A larger one gets 1024 x 720, centred: on the second screen x is 1920 + (1920 -
    // 1024) / 2 = 2368 and y is 28 + (1052 - 720) / 2 = 194.
    const Case cases[] = {
        {"800 x 600", QRect(0, 0, 800, 600), QRect(8, 40, 784, 552)},
        {"1280 x 800", QRect(0, 0, 1280, 800), QRect(128, 40, 1024, 720)},
        {"1280 x 800 at scale 2", QRect(0, 0, 640, 400), QRect(8, 40, 624, 352)},
        {"a second screen under a top panel", QRect(1920, 28, 1920, 1052), QRect(2368, 194, 1024, 720)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect window = app::initialWindowGeometry(c.available);
        // For 800 x 600 the widened rectangle is exactly (0, 0, 800, 600): touching the edges
        // still counts as contained.
        EXPECT_EQ(window, c.expected);
        // Borders of 8 and a title bar of 32 stay on the screen.
        EXPECT_TRUE(c.available.contains(window.adjusted(-8, -40, 8, 8)));
    }
}

} // namespace
} // namespace lockwren::testing::app_start_test
