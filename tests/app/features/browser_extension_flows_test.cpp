// The browser authorisation screens and the browser's lock and unlock requests, through the route
// table and the window, with a browser played by a web-socket client over loopback.

#include "app/app_shell.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/desktop/desktop_window.h"
#include "app/features/links/external_links.h"
#include "app/features/links/link_pages.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/sync_state.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/browser_extension_channel/channel_test_client.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/loopback_http_server.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace lockwren::testing::browser_extension_flows {
namespace {

using namespace std::chrono_literals;
using app::CurrentVault;
using app::VaultServices;

// SetUp registers this password on the vault and the tests type it into the dialog, so both sides
// have to use this one constant for an unlock to succeed.
const std::string kPassword = "Tr0ub4dor&3-horse";

// The listener is dropped rather than stored, so the core never hears of a change of connectivity
// and a test cannot be disturbed by one.
class NoConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The authorization id and the name are fixed here: a test that follows this link must build its
// TestBrowser with the same "ext-1" and the same key, or the channel and the browser would not be
// talking about one set-up.
QUrl browserSetupLink(const std::string& key)
{
    QUrl link(QStringLiteral("lockwren://browser-setup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("authorizationId"), QStringLiteral("ext-1"));
    query.addQueryItem(QStringLiteral("name"), QStringLiteral("Edge"));
    // The value is percent-encoded by hand because QUrlQuery takes items in encoded form and
    // leaves a plus sign as it is. A key holding "a+b/c=" goes in as "a%2Bb%2Fc%3D", so no
    // character of it can be read as a separator or a space.
    query.addQueryItem(QStringLiteral("secretKey"),
                       QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key))));
    link.setQuery(query);
    return link;
}

// Each test gets a fresh core, a channel listening on loopback and a shown window, and runs once
// per language. The window side is driven through the harness and the keyboard, the browser side
// through a TestBrowser, and both meet in the one channel held here. Members are destroyed in
// reverse order of declaration, so the core goes before the installation whose persistence it was
// given.
class BrowserExtensionFlows : public ::testing::TestWithParam<Language> {
protected:
    // The order matters: the channel is made first because the core is initialised with it, the
    // container needs the core, and the shell needs the container. A fatal failure here makes
    // GoogleTest skip the test body, though TearDown still runs.
    void SetUp() override
    {
        // The fixture keeps its own pointer to the channel the core uses as its socket server, so
        // tests can read the port in use, the authorised clients, and generate codes directly.
        channel = LockWrenCoreBrowserExtension::makeChannel(core, installation.persistence, {.ports = ports});
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = closedOrigin,
                                 .proVaults = cheapProVaultFactory(installation.persistence),
                                 .socketServer = channel}));
        // Initialisation may return before the channel has published the port it uses. Waiting for
        // it here means that a later scan of the ports has something to find.
        ASSERT_TRUE(processEventsUntil([&] { return channel->value().usedPort.has_value(); }));
        // Linux has no biometry: the unlock flows go straight to the password dialog.
        container =
            shellContainer(VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        window = std::make_unique<app::DesktopWindow>([] { return true; });
        shell = new app::AppShell(*container, GetParam(), 5s);
        harness.watch(shell);
        window->setRootView(shell);
        window->resize(520, 760);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The index of the new vault is what the tests use everywhere to name it: in route
        // locations, in the vaultId of browser requests and in the row names of the chooser.
        home = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        runTask(registerPassword(core.personalVault(home), kPassword));
        // Whatever creating the vault and registering its password left open is closed here, so a
        // test starts from a locked vault and an unlock it observes is its own doing.
        runTask(core.vaultListOrchestrator().lockAll());
    }
    // The window goes before the container, because its shell was built on that container. Only
    // then are the vaults locked and the core left to settle.
    void TearDown() override
    {
        window.reset();
        container.reset();
        runTask(core.vaultListOrchestrator().lockAll());
        // The result is ignored on purpose of tidying up only: a synchronisation still running
        // after 1500 ms does not fail the test.
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); }, 1500);
        // The event loop runs a little longer so that work already queued can finish while the
        // core and the channel still exist.
        QTest::qWait(50);
    }

    bool french() const { return GetParam() == Language::fr; }
    QString page() const { return harness.page(); }
    bool waitForPage(const char* name) { return harness.waitForPage(name); }
    bool waitForDialog(const char* name) { return harness.waitForDialog(name); }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Without a focused widget the key goes to the shell, so Escape still reaches the page when
    // nothing on it has the focus.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : shell, key); }
    // The focus is looked up again for each character and events are processed in between, so text
    // follows the focus if it moves. Unlike press there is no fallback: a widget must have the
    // focus before the call.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClicks(focused(), QString(c));
            QApplication::processEvents();
        }
    }
    // Doubles as a check that the widget can be reached by keyboard alone. The focus is tested
    // before each Tab, so a widget already focused costs no key, and the last line covers the
    // fortieth press.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 40; ++i) {
            if (focused() && focused()->objectName() == name) return true;
            press(Qt::Key_Tab);
            QApplication::processEvents();
        }
        return focused() && focused()->objectName() == name;
    }
    std::vector<QString> toasts() const { return harness.toasts(); }
    // Does nothing unless LOCKWREN_SHOTS_DIR is set, so ordinary runs neither wait nor write. With
    // it set, "22-browser-setup" in French is saved as "fr-22-browser-setup.png" in that folder,
    // which is created when needed.
    void shot(const QString& name)
    {
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(250);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString language = french() ? QStringLiteral("fr") : QStringLiteral("en");
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/%1-%2.png").arg(language, name));
    }

    // The browser authorised the way the channel does it, without the screens.
    void authorise(extension::TestBrowser& browser)
    {
        // The code is generated for the browser's own id and key, the same values it encrypts
        // with, and for the home vault. The vault itself is not unlocked by this.
        const auto [code, signal] =
            channel->generateSetupCode("Edge", browser.authorizationId, browser.key, home);
        // The scan has to come before the first call, as it is what connects the browser to one of
        // the channel's ports.
        ASSERT_TRUE(browser.scan(ports));
        ASSERT_EQ(browser.call(1, Json{{"request", "verifySetupCode"}, {"code", code}}),
                  Json({{"isVerified", true}}));
    }

    // The answer to a request sent now, read once `whileWaiting` has driven the window.
    template <typename F> Json answerTo(extension::TestBrowser& browser, const Json& request, F whileWaiting)
    {
        static std::int64_t requestId = 100;
        // Sending does not wait for the answer. An unlock is answered only after the user has
        // dealt with the dialog, so the window has to be driven between the sending and the
        // reading.
        browser.sendEncrypted(++requestId, request);
        whileWaiting();
        const auto frame = browser.nextAnswer(20000);
        // A missing answer becomes a plain string, which equals no expected object, so the
        // caller's comparison fails and prints the reason.
        if (!frame) return Json("no answer");
        // An answer that was not encrypted is returned as received, so it differs from the
        // decrypted content a test expects and shows up whole in the failure message.
        if (frame->contains("encryptedResponse")) return browser.open(*frame, "encryptedResponse");
        return *frame;
    }

    QuietProcess quiet;
    AppliedTheme look;
    // The channel is offered this list and the browser scans the same list, which is how the two
    // find each other without a fixed port number.
    std::vector<std::uint16_t> ports = extension::freeLoopbackPorts(2);
    extension::InProcessCrypto crypto;
    // Declared before the installation, which is constructed from it. Its port is a closed
    // loopback one, so requests to the personal server stay on this machine.
    std::string closedOrigin = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    VaultListInstallation installation{closedOrigin};
    LockWrenCore core{std::make_unique<NoConnectivity>()};
    std::shared_ptr<BrowserExtensionChannel> channel;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<app::DesktopWindow> window;
    // Created with new and handed to the window through setRootView; the fixture never deletes it.
    app::AppShell* shell = nullptr;
    ShellHarness harness;
    int home = 0;
    links::AppLinksListener listener;
};

// Follows one browser through its whole life: link, choice of vault, password, code, list,
// revocation. The steps build on each other, so the waits for pages are fatal assertions.
TEST_P(BrowserExtensionFlows, SetUpFromTheLinkToTheListOfAuthorisedBrowsers)
{
    extension::TestBrowser browser("ext-1", extension::newBrowserKey(),
                                   QStringLiteral("chrome-extension://abc"));
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // What the vault list does with the pending link.
    const QUrl link = browserSetupLink(browser.key);
    // Started without waiting for its end, which leaves the test free to drive the pages the link
    // opens.
    fireAndForget(app::handleAppLink(shell->context(), listener, link, shell));
    ASSERT_TRUE(waitForPage("ChooseVaultToUnlock"));
    EXPECT_TRUE(shell->router().location().startsWith(QStringLiteral("/choose-vault-for-deep-link?")));
    // The location is plain text that the router keeps, so the key must travel beside it and not
    // in it.
    EXPECT_FALSE(shell->router().location().contains(QStringLiteral("secretKey")));
    shot(QStringLiteral("21-choose-vault"));

    ASSERT_TRUE(tabTo(QStringLiteral("chooseVaultRow_%1").arg(home)));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    type(QString::fromStdString(kPassword));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("BrowserSetupScreen"));
    // Authenticated, and still locked.
    EXPECT_TRUE(core.personalVault(home).value().isLocked());
    // The location carries the name, the authorization id and the vault index, but not the key.
    // With home at 1 it ends in "Edge/ext-1/-/1".
    EXPECT_EQ(shell->router().location(), QStringLiteral("/browser-setup/Edge/ext-1/-/%1").arg(home));
    // The code is taken from the label, as a user would read it, and passed to the browser below.
    // That ties what the page shows to what the channel accepts.
    const QString code = find<QLabel>("browserSetupCode")->text();
    EXPECT_EQ(code.size(), 6);
    EXPECT_EQ(find<QLabel>("browserSetupCode")->textInteractionFlags(), Qt::NoTextInteraction);
    shot(QStringLiteral("22-browser-setup"));

    ASSERT_TRUE(browser.scan(ports));
    EXPECT_EQ(browser.call(1, Json{{"request", "verifySetupCode"}, {"code", code.toStdString()}}),
              Json({{"isVerified", true}}));
    // Nothing is pressed to get here: the browser's successful verification alone moves the window
    // from the code to the list.
    ASSERT_TRUE(waitForPage("BrowserExtensionListScreen"));
    EXPECT_EQ(shell->router().location(), QStringLiteral("/settings/browser-extension"));
    // The whole list of toasts is compared, so a second or an unexpected message would fail as
    // well.
    EXPECT_EQ(toasts(), std::vector<QString>{french() ? QStringLiteral("Navigateur autorisé avec succès")
                                                      : QStringLiteral("Browser successfully authorized")});
    // The authorised browsers are rows of one list, found by their authorization id.
    auto* browsers = qobject_cast<KeyedListModel*>(find<QListView>("browsersList")->model());
    ASSERT_NE(browsers, nullptr);
    ASSERT_EQ(browsers->rowOf(QStringLiteral("ext-1")), 0);
    EXPECT_TRUE(browsers->rows()[0].subtitle.endsWith(QStringLiteral("\"Home\"")));
    EXPECT_TRUE(
        find<QLabel>("browsersUsedPort")->text().contains(QString::number(*channel->value().usedPort)));
    shot(QStringLiteral("23-authorised-browsers"));

    // Without a browser to open it, the download page's address is shown instead.
    auto previousLauncher = app::setUrlLauncher([](const QUrl&) { return false; });
    find<QPushButton>("browsersDownloadButton")->click();
    // The launcher is shared by the whole process, so the previous one is put back straight after
    // the click and later code does not meet the failing one.
    app::setUrlLauncher(std::move(previousLauncher));
    const QString told = french() ? QString::fromUtf8("Impossible d'ouvrir la page de téléchargement\u00a0:\n"
                                                      "https://lockwren.com/fr/download/")
                                  : QStringLiteral("Unable to open the download page:\n"
                                                   "https://lockwren.com/en/download/");
    // Because the list is compared whole, this holds only once the earlier success message has
    // gone and the new one stands alone.
    EXPECT_TRUE(processEventsUntil([&] { return toasts() == std::vector<QString>{told}; }));

    // Revoked from its row: asked first, then the row goes and the browser, which has spoken since, is
    // told.
    const Json content = browser.call(2, Json{{"request", "getVaultListContent"}});
    // This request needs an authorised browser, so an ordinary answer shows that the authorisation
    // works before it is revoked. The content is printed on failure.
    EXPECT_FALSE(content.contains("frame") || content.contains("error")) << content.dump();
    ASSERT_TRUE(tabTo(QStringLiteral("browsersList")));
    press(Qt::Key_Delete);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    EXPECT_EQ(inDialog<QLabel>("dialogMessage")->text(),
              french()
                  ? QStringLiteral("Ce navigateur n'aura plus l'autorisation d'accéder à vos coffres-forts.")
                  : QStringLiteral("This browser will no longer be allowed to access your vaults."));
    inDialog<QPushButton>("confirmButton")->click();
    // The row goes only after the revocation has run, so the test waits for it; rowOf gives a
    // negative number for an id that is not in the list.
    ASSERT_TRUE(processEventsUntil([&] { return browsers->rowOf(QStringLiteral("ext-1")) < 0; }, 20000));
    // Only the last toast is compared, since the message about the download page may still be
    // showing.
    EXPECT_EQ(toasts().back(),
              french() ? QStringLiteral("Navigateur révoqué") : QStringLiteral("Browser revoked"));
    // The browser gets this without having asked, so it is read as a push and not as the answer to
    // a request.
    EXPECT_EQ(browser.nextPush(), Json({{"msgFromApp", "revoked"}}));
    ASSERT_TRUE(find<QLabel>("browsersEmpty") != nullptr);
    EXPECT_FALSE(find<QLabel>("browsersEmpty")->isHidden());

    // Back goes to the settings the list sits under.
    ASSERT_TRUE(tabTo(QStringLiteral("browsersBack")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("SettingsScreen"));
}

TEST_P(BrowserExtensionFlows, LeavingTheSetUpAsksAndOnlyALeaveCancelsIt)
{
    extension::TestBrowser browser("ext-1", extension::newBrowserKey(),
                                   QStringLiteral("chrome-extension://abc"));
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    auto pending = container->read(app::pendingBrowserSetupProvider);
    // The key is kept before navigating, because the route carries only the name, the id and the
    // vault index, and the page needs the key for its set-up.
    pending->keep({QStringLiteral("Edge"), QStringLiteral("ext-1"), browser.key});
    app::go(
        app::BrowserSetupRoute{QStringLiteral("Edge"), QStringLiteral("ext-1"), QStringLiteral("-"), home},
        shell->context());
    ASSERT_TRUE(waitForPage("BrowserSetupScreen"));
    // Copied now, because the label goes with the page and the code is tried again after leaving.
    const std::string code = find<QLabel>("browserSetupCode")->text().toStdString();

    // The system back asks; staying keeps the page and its set-up.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    const auto* message = inDialog<QLabel>("dialogMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), french() ? QStringLiteral("Si vous quittez cette page, la configuration du "
                                                         "navigateur sera annulée.")
                                        : QStringLiteral("If you leave this page, the browser setup will be "
                                                         "cancelled."));
    shot(QStringLiteral("24-leave-setup"));
    // Escape closes the dialog as a refusal to leave, so the same page must be there afterwards.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitForPage("BrowserSetupScreen"));

    // The page's back button, then leave: the set-up ends and the code no longer verifies.
    ASSERT_TRUE(tabTo(QStringLiteral("browserSetupBack")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    auto* leave = inDialog<QPushButton>("confirmButton");
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->text(), french() ? QStringLiteral("QUITTER LA PAGE") : QStringLiteral("LEAVE PAGE"));
    leave->click();
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // The channel still listens after the cancellation. A successful scan shows that the refusal
    // below concerns the code and not a lost connection.
    ASSERT_TRUE(browser.scan(ports));
    // Only the positive answer is ruled out; the exact form of the refusal is left open.
    EXPECT_NE(browser.call(1, Json{{"request", "verifySetupCode"}, {"code", code}}),
              Json({{"isVerified", true}}));
    EXPECT_TRUE(channel->value().authorizedSocketClients.empty());
}

// One browser sends three requests in turn: an unlock that is cancelled, an unlock that succeeds
// at the second password, and a lock. Each starts from the state the previous one left.
TEST_P(BrowserExtensionFlows, AnUnlockRequestAsksForThePasswordInFrontAndAnswers)
{
    extension::TestBrowser browser("ext-1", extension::newBrowserKey(),
                                   QStringLiteral("chrome-extension://abc"));
    authorise(browser);
    // Minimised (hidden to the tray is the window's own test: the offscreen platform does not tell a
    // hidden window's activation again).
    window->showMinimized();
    const Json unlock = {{"request", "unlockVault"}, {"vaultId", home}};

    // Cancelled at the dialog: the browser hears "contract_error", every vault stays locked.
    const Json cancelled = answerTo(browser, unlock, [&] {
        ASSERT_TRUE(waitForDialog("passwordDialog"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        // Activation arrives through the event loop, so it is waited for and not read at once.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        inDialog<QPushButton>("cancelButton")->click();
    });
    EXPECT_EQ(cancelled, Json({{"error", "contract_error"}}));
    EXPECT_TRUE(core.personalVault(home).value().isLocked());

    // A wrong password is told in the dialog; the right one opens the vault and answers.
    const Json unlocked = answerTo(browser, unlock, [&] {
        ASSERT_TRUE(waitForDialog("passwordDialog"));
        // An inactive window has no focus widget, and typing goes to the focused one, so the
        // window must be active before the first character.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        type(QStringLiteral("not the password"));
        press(Qt::Key_Return);
        auto* error = inDialog<QLabel>("passwordError");
        // The error label exists from the start but is hidden, so its visibility, not its
        // presence, tells that the password has been checked.
        ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }, 20000));
        EXPECT_EQ(error->text(),
                  french() ? QStringLiteral("Mot de passe erroné") : QStringLiteral("Wrong password"));
        shot(QStringLiteral("25-unlock-request-wrong-password"));
        // The wrong text has to go first, or the right password would be appended to it. Clearing
        // does not move the focus, so the typing that follows still lands in the field.
        inDialog<QLineEdit>("passwordField")->clear();
        type(QString::fromStdString(kPassword));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForPage("VaultScreen"));
    });
    // Success is an empty object: the answer carries no vault data, only the absence of an error.
    EXPECT_EQ(unlocked, Json::object());
    EXPECT_TRUE(core.personalVault(home).value().isUnlocked());
    // Unlocking for the browser also makes this the current vault of the app, so the window and
    // the core agree on what is open.
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{false, home}));

    // A lock request locks it and shows the vault list.
    EXPECT_EQ(answerTo(browser, Json{{"request", "lockVault"}, {"vaultId", home}},
                       [&] { ASSERT_TRUE(waitForPage("VaultListScreen")); }),
              Json::object());
    EXPECT_TRUE(core.personalVault(home).value().isLocked());
}

TEST_P(BrowserExtensionFlows, AProfessionalVaultWhoseSetUpIsUnfinishedIsNotUnlockedAndTheBrowserHears)
{
    FakeProServer server;
    server.addUser("alice@example.org", "Correct-horse-battery-9");
    // The state of the enrolment is set on the server before the vault is created; the vault is
    // then left in its unvalidated state, which is what the unlock request runs into.
    server.setEnrolment(FakeProServer::Enrolment::authorized);
    const auto enrolment = runTask(initNonValidatedProVault(core.vaultListOrchestrator(), "alice@example.org",
                                                            server.serverUrl(), ProVaultConfig("Acme")));
    extension::TestBrowser browser("ext-1", extension::newBrowserKey(),
                                   QStringLiteral("chrome-extension://abc"));
    authorise(browser);
    // The toast is the only visible sign of the refusal, so it is what the wait looks for. The
    // wait's own result is dropped, as the toasts are compared just below.
    const Json answer = answerTo(browser, Json{{"request", "unlockVault"}, {"vaultId", enrolment.vaultIndex}},
                                 [&] { processEventsUntil([&] { return !toasts().empty(); }, 20000); });
    // The browser gets the same error as for a cancelled dialog; the reason is shown only to the
    // user.
    EXPECT_EQ(answer, Json({{"error", "contract_error"}}));
    EXPECT_EQ(toasts(),
              std::vector<QString>{french() ? QStringLiteral("La configuration de ce coffre-fort n'est "
                                                             "pas encore terminée.")
                                            : QStringLiteral("The setup of this PRO vault is not "
                                                             "finished yet.")});
    // The refusal comes before any password is asked for, so no dialog may be left open.
    EXPECT_EQ(shell->dialogCount(), 0);
}

// Needs no language, core or shell, so it stands outside the fixture with a window of its own.
TEST(DesktopWindowForward, ComesBackUnMinimisedInItsStateAndActive)
{
    app::DesktopWindow window([] { return true; });
    window.resize(400, 300);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Minimising adds a state to the maximised one and does not replace it, and hiding comes on
    // top. Bringing the window back must undo the last two and leave the first.
    window.showMinimized();
    window.hide();
    window.bringBack();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Every TEST_P above runs twice, and the suffix tells the runs apart in reports, such as
// "SetUpFromTheLinkToTheListOfAuthorisedBrowsers/French".
INSTANTIATE_TEST_SUITE_P(Languages, BrowserExtensionFlows, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::browser_extension_flows
