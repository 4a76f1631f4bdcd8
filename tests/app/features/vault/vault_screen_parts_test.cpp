/*
 * Runs the vault screen, the autofill vault list and the settings screen in a live shell, over a
 * core whose vaults belong to the test. The fixture sets up the core once per test; start() then
 * lays a provider container and a shell over it and stop() removes them, so one test can run
 * several sessions on the same vaults. A test prepares vaults, navigates by route, key or click,
 * turns the event loop until a page, dialog or state appears, and reads the widgets by object
 * name. The synchronisation state is shared by the whole process, so teardown puts it back to
 * success.
 */
#include "app/app_shell.h"
#include "app/components/widgets/tiles.h"
#include "app/features/android_autofill/android_autofill_pages.h"
#include "app/features/contacts/contact_list_providers.h"
#include "app/features/credentials/credential_menus.h"
#include "app/features/credentials/selection_providers.h"
#include "app/features/devices/device_list_providers.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_screen.h"
#include "app/features/vault/vault_screen_views.h"
#include "app/features/vault/vault_tabs.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/pro_vault/pro_migration_cleanup.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "core/utils/http/proxied_request.h"
#include "platform/channel/method_channel.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/fake_autofill_service.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/loopback_http_server.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::vault_screen_parts_test {
namespace {

using namespace std::chrono_literals;
using app::AppShell;
using app::CurrentVault;
using app::VaultServices;
using app::VaultTab;

// The one professional user of these tests. The same address and password serve for adding the
// user to the fake server, for enrolment and for unlocking, so they have to change together.
const std::string kAlice = "alice@example.org";
const std::string kProPassword = "Correct-horse-battery-9";

// Drops the listener it is given, so the core hears of no connection change from this source
// during a test.
class SilentConnectivity : public ConnectivitySource {
public:
    // The listener is let go at once; nothing here could call it later.
    void listen(Listener) override {}
};

// What a session of the shell can vary. With the defaults it is in English, on a device that is
// not rooted, with no warning due; designated initialisers let a test name just what it changes.
struct StartOptions {
    Language language = Language::en;
    bool rooted = false;
    // Kept apart from `rooted`: each overrides a provider of its own, so the warning can be due on
    // a device that does not count as rooted.
    bool warningDue = false;
};

// Owns the core, its installation and at most one running shell session. Vaults live in the core
// and so outlast stop(); widgets and provider values do not, and pointers to them must be fetched
// again after the next start().
class VaultScreenParts : public ::testing::Test {
protected:
    // Prepares the core but shows nothing: a test first creates its vaults or changes `biometry`,
    // then calls start().
    void SetUp() override
    {
        // The origin is the one the installation was built with, a loopback address, so personal
        // vaults depend on no outside host.
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = closedOrigin,
                                 .proVaults = cheapProVaultFactory(installation.persistence)}));
        // The views are completed here because start() passes them to the container as a value.
        // Only the biometry offer is replaced, by a counter that finishes at once, so opening a
        // screen never waits for an answer to it.
        views = app::placeholderVaultScreenViews();
        views.biometryOnboarding = [this](app::ScreenContext) -> QCoro::Task<void> {
            ++biometryOffers;
            co_return;
        };
    }
    void TearDown() override
    {
        // Also reached by tests that have stopped their last session themselves: `shell` is then
        // null and the dialogs are skipped. The shell has to be gone before the core is left to
        // settle.
        stop();
        settleAfterShell(core);
        // A test may leave the shared state at syncing, for instance by failing halfway; the next
        // one would then find its lock button disabled.
        synchronizationState().setValue(SyncState::success());
    }

    // Begins a session over the existing core. The assertion on the harness leaves this method
    // only, so `shell` stays null if the window does not come up.
    void start(StartOptions options = {})
    {
        // Remembered for shot(), which puts the language in the picture's name.
        language = options.language;
        // The overrides replace what would depend on the device: its integrity, its identifier and
        // the platform's autofill channel. That channel speaks through `messenger`, on which
        // `native` is built, so what the app sends to the platform can be read in `native.calls`.
        container = shellContainer(VaultServices{.core = &core, .biometry = biometry},
                                   {app::isJailbrokenProvider.overrideWithValue(options.rooted),
                                    app::showJailbreakWarningProvider.overrideWithValue(options.warningDue),
                                    app::deviceUuidProvider.overrideWithValue("device-7"),
                                    app::vaultScreenViewsProvider.overrideWithValue(views),
                                    app::androidAutofillChannelProvider.overrideWithValue(
                                        std::make_shared<app::AndroidAutofillResponseChannel>(messenger))});
        ASSERT_TRUE(harness.start(*container, options.language));
        shell = &harness.shell();
    }
    // Ends the session from the outside in: dialogs, shell, then the container the shell reads
    // from. It may be called twice in a row, and start() may follow it.
    void stop()
    {
        // Dialogs are closed from the top down with no answer, as if cancelled. The turn of the
        // event loop after them lets code that awaited an answer finish while the shell and the
        // container still exist.
        if (shell)
            while (shell->dialogCount() > 0)
                shell->closeDialog(shell->topDialog(), std::nullopt);
        QTest::qWait(1);
        harness.stop();
        // Cleared with the harness, so that a second stop() does not ask a window that is gone for
        // its dialogs.
        shell = nullptr;
        container.reset();
        QTest::qWait(1);
    }

    QString page() const { return harness.page(); }
    bool waitForPage(const char* name, int timeoutMs = 20000) { return harness.waitForPage(name, timeoutMs); }
    bool waitForDialog(const char* name, int timeoutMs = 20000)
    {
        return harness.waitForDialog(name, timeoutMs);
    }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    std::vector<QString> toasts() const { return harness.toasts(); }
    // Requires the vault screen to be the top page: on another page the cast gives null, which is
    // used unchecked.
    VaultTab vaultScreenTab() const
    {
        return qobject_cast<app::VaultScreen*>(shell->router().topPage())->selectedTab();
    }
    // Looks the segment up by its object name, "tab_" and the tab's name, as in "tab_payment". A
    // tab without a segment reads as no badge, so a false result does not prove that the segment
    // is there.
    bool badge(VaultTab tab) const
    {
        auto* segment = find<app::VaultTabSegment>((std::string("tab_") + app::vaultTabName(tab)).c_str());
        return segment && segment->warning();
    }
    // Sends the key where a user's would go, to the focused widget, and to the shell itself while
    // nothing has the focus.
    void press(Qt::Key key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
        QTest::keyClick(target, key);
    }
    // Walks the focus with Tab as a keyboard user would, so success also proves that the control
    // can be reached that way. If the control already has the focus, no key is sent.
    bool tabTo(const QString& name)
    {
        // The limit keeps a control outside the focus order from looping for ever. The name is
        // checked before each of the 60 presses, and the last return checks where the sixtieth
        // led.
        for (int i = 0; i < 60; ++i) {
            if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name) return true;
            press(Qt::Key_Tab);
        }
        return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name;
    }
    // Saves a picture named by language and subject, such as "en-vault-duplicates.png". Without
    // the variable it returns before the wait, so ordinary runs lose no time here.
    void shot(const QString& name)
    {
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        // Gives the window time to finish laying out and painting before it is grabbed.
        QTest::qWait(250);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QString prefix = language == Language::fr ? QStringLiteral("fr") : QStringLiteral("en");
        shell->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/%1-%2.png").arg(prefix, name));
    }

    // Creates a vault with a name and no password, and returns its index in the list. Tests that
    // need it locked call lockAll() afterwards.
    int personalVault(const std::string& name)
    {
        return static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault(name)).index());
    }
    // Sets the current vault before navigating, so that the screen is built for this vault and not
    // for the one before. It does not wait: the caller follows with waitForPage() or
    // waitForDialog(). A professional vault has to be unlocked first.
    void openVaultScreen(bool isPro, int index, bool isPairing = false)
    {
        app::currentVaultProvider.set(*container, CurrentVault{isPro, index});
        app::go(app::VaultRoute{false, isPairing}, shell->context());
    }
    // A professional vault of alice on the fake server, with its first data, locked.
    int enrolProVault(FakeProServer& server)
    {
        // Set before the enrolment, because the steps below go on as for an authorised device.
        server.setEnrolment(FakeProServer::Enrolment::authorized);
        VaultListOrchestrator& list = core.vaultListOrchestrator();
        const auto enrolment =
            runTask(initNonValidatedProVault(list, kAlice, server.serverUrl(), ProVaultConfig("Acme")));
        const auto index = enrolment.vaultIndex;
        const auto first = runTask(getProVaultChallenges(list, index));
        // std::get accepts a device challenge only. Any other outcome of the previous step throws
        // here, which stops the test at the enrolment rather than later on the screen.
        runTask(createProVaultData(list, index, kProPassword, std::get<DeviceChallenge>(first)));
        // Locks the whole list, personal vaults created earlier included. Tests that want a
        // personal vault open create it after this call or authenticate again.
        runTask(list.lockAll());
        return static_cast<int>(index);
    }
    // Needed again after each visit to the vault screen, since the screen locks its vault as it
    // goes.
    std::shared_ptr<ProVaultOrchestrator> unlockedProVault(int index)
    {
        runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kProPassword));
        return core.proVault(index).orchestrator();
    }
    // Names sorted, so a comparison does not depend on the order in which the state keeps the
    // accounts. A locked vault gives an empty list, so waiting for {"Mail"} cannot succeed on a
    // vault that has locked meanwhile.
    static std::vector<std::string> accountNames(const ProVaultOrchestrator& vault)
    {
        std::vector<std::string> names;
        if (const auto* state = vault.value().asUnlocked())
            for (const auto& account : state->internetAccounts)
                names.push_back(account.name());
        std::sort(names.begin(), names.end());
        return names;
    }

    QuietProcess quiet;
    AppliedTheme look;
    // Declared before `installation`, which is built from it: members are initialised in the order
    // of their declaration.
    std::string closedOrigin = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    VaultListInstallation installation{closedOrigin};
    // Takes ownership of the connectivity source, whose silence leaves the tests in charge of what
    // changes.
    LockWrenCore core{std::make_unique<SilentConnectivity>()};
    // Shared with the container, so a test can change `available` through this pointer.
    std::shared_ptr<ScriptedBiometry> biometry = std::make_shared<ScriptedBiometry>();
    // Comes before `native`, which is built on it and therefore has to be destroyed first.
    channel::BinaryMessenger messenger;
    FakeAutofillService native{messenger};
    app::VaultScreenViews views;
    // Counts the calls of the biometry offer over the whole test. A test with several cases sets
    // it back to zero before each.
    int biometryOffers = 0;
    Language language = Language::en;
    // Declared before `harness`, so the harness, and the shell with it, is destroyed before the
    // container.
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Borrowed from the harness, and null whenever no session runs.
    AppShell* shell = nullptr;
};

TEST(VaultScreenBadges, TheContactsBadgeAsksForABackupOfTheDataAndOfTheMasterPassword)
{
    const auto contact = [](bool data, bool password) {
        return app::Contact{
            .id = "c", .name = "Bob", .hasMyDataBackup = data, .hasMyMasterPasswordBackup = password};
    };
    // `badge` is the expected answer for the contacts and the presence of a master password.
    struct Case {
        const char* name;
        std::vector<app::Contact> contacts;
        bool hasPassword;
        bool badge;
    };
    // The badge goes once some contact holds a data backup and, if there is a master password,
    // some contact holds that too. The two may be different people: with a password, {data} and
    // {password} held by two contacts give no badge, while {data} alone still gives one. Without a
    // password, {data} is enough.
    const Case cases[] = {
        {"no contact", {}, false, true},
        {"no contact, a password", {}, true, true},
        {"a data backup, no password", {contact(true, false)}, false, false},
        {"a data backup, a password nobody holds", {contact(true, false)}, true, true},
        {"both backups with two contacts", {contact(true, false), contact(false, true)}, true, false},
        {"the password alone", {contact(false, true)}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::contactsNeedAttention(c.contacts, c.hasPassword), c.badge);
    }
    // The threshold is two devices: zero and one ask for more, two do not.
    EXPECT_TRUE(app::needsMoreDevices(0));
    EXPECT_TRUE(app::needsMoreDevices(1));
    EXPECT_FALSE(app::needsMoreDevices(2));
}

TEST_F(VaultScreenParts, APersonalVaultOnOneDeviceWithoutContactsShowsBothBadges)
{
    start();
    const int index = personalVault("Home");
    openVaultScreen(false, index);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // One device is below the threshold of two, which is what makes the devices badge appear
    // below.
    EXPECT_EQ(container->read(app::persoDeviceListProvider).size(), 1u);
    EXPECT_TRUE(badge(VaultTab::devices));
    EXPECT_TRUE(badge(VaultTab::contacts));
    EXPECT_FALSE(badge(VaultTab::credentials));
    EXPECT_FALSE(badge(VaultTab::payment));
}

// The views of the tabs not shown at first are built after the screen, on later turns of the event
// loop; each takes its tab's place in the keyboard's order all the same: from the selector, Tab
// reaches every view's controls, in the tabs' order, before what the window gained meanwhile.
TEST_F(VaultScreenParts, TheViewsBuiltAfterTheScreenKeepTheTabsPlaceInTheKeyboardsOrder)
{
    start();
    const int index = personalVault("Home");
    openVaultScreen(false, index);
    // Marks the end of the expected stretch. Qt puts a new widget at the end of its window's focus
    // chain, so views that were simply added later would follow this button, and the walk below
    // would stop before reaching them.
    auto* later = new QPushButton(QStringLiteral("later"), shell);
    later->show();
    ASSERT_TRUE(waitForPage("VaultScreen"));
    auto* screen = qobject_cast<app::VaultScreen*>(shell->router().topPage());
    const auto& segments = screen->tabSelector()->segments();
    // The screen has a stack for the headers and one for the views, told apart by name. Only
    // direct children are searched, so that a stack inside a view cannot be taken for the views'
    // own.
    QStackedWidget* views = nullptr;
    for (auto* stack : screen->findChildren<QStackedWidget*>(Qt::FindDirectChildrenOnly))
        if (stack->objectName() != QStringLiteral("vaultHeaders")) views = stack;
    ASSERT_NE(views, nullptr);
    // Built: no stand-in (they have no name) is left.
    ASSERT_TRUE(processEventsUntil([&] {
        for (int i = 0; i < views->count(); ++i)
            if (views->widget(i)->objectName().isEmpty()) return false;
        return views->count() == static_cast<int>(segments.size());
    }));
    // Index of the view that holds a widget, or -1 for one outside them all. A view is not its own
    // ancestor, so it gives -1 for itself as well.
    const auto viewOf = [&](QWidget* widget) {
        for (int i = 0; i < views->count(); ++i)
            if (views->widget(i)->isAncestorOf(widget)) return i;
        return -1;
    };
    // Counted from the widget tree, independently of the focus chain. Without this number an empty
    // walk would pass, since an empty list is sorted.
    int controls = 0;
    for (QWidget* widget : views->findChildren<QWidget*>())
        if (widget->focusPolicy() & Qt::TabFocus) ++controls;
    ASSERT_GT(controls, 0);
    std::vector<int> order; // the view of each control met, from the selector on
    // The focus chain is a ring, so the walk has two ends: `later`, where it should stop, and the
    // starting segment, in case `later` is never met.
    for (QWidget* widget = segments.back()->nextInFocusChain(); widget != later && widget != segments.back();
         widget = widget->nextInFocusChain())
        if (const int view = viewOf(widget); view >= 0 && (widget->focusPolicy() & Qt::TabFocus))
            order.push_back(view);
    // Equal numbers mean that no control was left behind `later`.
    EXPECT_EQ(static_cast<int>(order.size()), controls);
    // Controls of one view follow each other and views keep the tabs' order: 0, 0, 1, 3 passes,
    // while 0, 2, 1 does not.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    delete later;
}

// The screen's observations of the synchronisation, the connection and its vault end with it: its
// own lock as it goes, and changes after it, reach no part of it (the sanitizer build would see it).
TEST_F(VaultScreenParts, TheVaultScreensObservationsEndWithIt)
{
    start();
    const int index = personalVault("Home");
    PersoVaultOrchestrator& vault = core.personalVault(index);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    // Both counts are read together so that they compare as one pair.
    const auto shared = [&] {
        return std::pair{synchronizationState().observerCount(), core.connectivity().observerCount()};
    };
    // Taken with the list already shown, because the same page is on top when the counts are
    // compared again. A count from before it would include different observers.
    const auto onTheList = shared();
    openVaultScreen(false, index);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_GT(shared().first, onTheList.first);
    EXPECT_GT(shared().second, onTheList.second);
    // Taken while the screen is up, as the number that has to fall once it has gone.
    const std::size_t vaultObservers = vault.observerCount();
    shell->router().go(QStringLiteral("/"));
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    QTest::qWait(1); // the dropped screen goes now, locking its vault
    // The lock does not have to be complete when the screen goes, so the state is awaited instead
    // of read once.
    ASSERT_TRUE(processEventsUntil([&] { return vault.value().isLocked(); }));
    // Exactly the counts from before the visit: one observer left behind would make them differ.
    EXPECT_EQ(shared(), onTheList);
    // For the vault a drop is enough, as no count from before the visit was taken.
    EXPECT_LT(vault.observerCount(), vaultObservers);
    // Changes sent after the screen has gone: an observer still registered would be called here on
    // a destroyed object.
    synchronizationState().setValue(SyncState::syncing());
    synchronizationState().setValue(SyncState::success());
}

TEST_F(VaultScreenParts, AProfessionalDevicesBadgeFollowsTheAuthorisedDevices)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    unlockedProVault(index);
    // One entry of the server's device list. The identifier doubles as the name, since these cases
    // only depend on how many entries there are.
    const auto device = [](const char* id) {
        return Json{
            {"deviceName", id},   {"deviceId", id},           {"createdAt", "2024-01-02T03:04:05.000Z"},
            {"deviceType", "pc"}, {"osVersion", "Debian 12"}, {"appVersion", "7.1.0"}};
    };
    // `devices` has three meanings: nullopt leaves the fake server's own reply, an array replaces
    // it, and a null Json makes the route answer with status 500.
    struct Case {
        const char* name;
        std::optional<Json> devices; // none: the server fails
        bool badge;
    };
    // The case without an override comes first because the loop never takes an override back. A
    // failed request shows no badge: not knowing the number of devices is not treated as having
    // too few.
    const Case cases[] = {
        {"this device alone", std::nullopt, true},
        {"two devices", Json::array({device("a"), device("b")}), false},
        {"the list fails", Json(), false},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.devices && c.devices->is_array()) {
            const Json body{{"devices", *c.devices}};
            // The handler keeps its own copy of the body, since it answers requests after this
            // block has ended.
            server.overrideRoute("get-authorized-devices",
                                 [body](const RecordedRequest&) { return FakeProServer::ok(body); });
        } else if (c.devices) {
            server.overrideRoute("get-authorized-devices", [](const RecordedRequest&) {
                return FakeProServer::refusal(500, {{"error", "boom"}});
            });
        }
        // Makes the provider fetch the list again; otherwise a case could be judged by the answer
        // of the one before.
        container->invalidate(app::proDeviceListProvider);
        openVaultScreen(true, index);
        ASSERT_TRUE(waitForPage("VaultScreen"));
        // A professional vault has no contacts tab at all, not merely one without a badge.
        EXPECT_EQ(find<app::VaultTabSegment>("tab_contacts"), nullptr);
        // Waits for the end of loading too. Two of the cases expect no badge, which could also be
        // what the screen shows before the answer arrives.
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return !container->read(app::proDeviceListProvider).isLoading() &&
                       badge(VaultTab::devices) == c.badge;
            },
            5000));
        app::go(app::VaultListRoute{}, shell->context());
        ASSERT_TRUE(waitForPage("VaultListScreen"));
        QTest::qWait(1); // the vault screen goes, locking its vault
        // Opens the vault again for the next case.
        unlockedProVault(index);
    }
}

TEST_F(VaultScreenParts, ASelectionReplacesTheHeaderUntilItEndsOrATabIsChosen)
{
    start();
    const int index = personalVault("Home");
    openVaultScreen(false, index);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    auto* headers = find<QStackedWidget>("vaultHeaders");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(headers->currentWidget()->objectName(), QStringLiteral("vaultHeader"));
    // The shared selection object, which the header follows. The test changes it directly, without
    // going through a list of credentials.
    const auto selection = container->read(app::selectedCredentialsProvider);

    // On: the selection's header, with its way out.
    selection->unselectAll();
    // unselectAll() also turns the selection mode on, with nothing selected. The header is read
    // with no turn of the event loop in between, so it has to change during the call.
    EXPECT_EQ(headers->currentWidget()->objectName(), QStringLiteral("CredentialSelectionAppBar"));
    // The vault's header stays in the stack and is only hidden, so its button is still found.
    EXPECT_FALSE(find<QToolButton>("lockButton")->isVisible());
    ASSERT_TRUE(tabTo(QStringLiteral("leaveSelectionButton")));
    press(Qt::Key_Return);
    // The key was sent to the button in the selection's header, so the way out works without a
    // pointer.
    ASSERT_TRUE(processEventsUntil([&] { return !selection->selectionModeEnabled(); }));
    EXPECT_EQ(headers->currentWidget()->objectName(), QStringLiteral("vaultHeader"));

    // Choosing a tab with the keyboard ends the selection first; the chosen tab keeps the keyboard,
    // as a selected tab does (a screen reader reaches it and reads it selected).
    selection->unselectAll();
    ASSERT_TRUE(tabTo(QStringLiteral("tab_payment")));
    press(Qt::Key_Return);
    // The tab is awaited first; the mode, the header and the focus are then checked against the
    // settled screen.
    ASSERT_TRUE(processEventsUntil([&] { return vaultScreenTab() == VaultTab::payment; }));
    EXPECT_FALSE(selection->selectionModeEnabled());
    EXPECT_EQ(headers->currentWidget()->objectName(), QStringLiteral("vaultHeader"));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("tab_payment"));
    EXPECT_EQ(find<QWidget>("paymentView")->isVisible(), true);
}

TEST_F(VaultScreenParts, TheBiometryOfferFollowsPairingAndEnrolledBiometry)
{
    // `offers` is the exact number of calls expected after one opening.
    struct Case {
        const char* name;
        bool isPairing;
        bool available;
        int offers;
    };
    // Both conditions are needed: either one alone gives no offer.
    const Case cases[] = {
        {"after pairing, biometry enrolled", true, true, 1},
        {"after pairing, no biometry", true, false, 0},
        {"no pairing", false, true, 0},
    };
    // One vault serves all the cases, since it lives in the core and not in the session.
    const int index = personalVault("Home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        biometryOffers = 0;
        // Set before start(), so that the session begins with the value of its case.
        biometry->available = c.available;
        start();
        // A session that ended with the vault screen up can have locked the vault, so a later case
        // opens it again. Authenticating is skipped when the vault is still open.
        if (core.personalVault(index).value().isLocked())
            runTask(authWithoutPassword(core.personalVault(index)));
        openVaultScreen(false, index, c.isPairing);
        ASSERT_TRUE(waitForPage("VaultScreen"));
        // Two cases expect no offer, and an absence cannot be awaited. The fixed pause gives an
        // unwanted offer, or a second one, time to show up in the count.
        QTest::qWait(50);
        EXPECT_EQ(biometryOffers, c.offers);
        stop();
    }
}

TEST_F(VaultScreenParts, MigrationDuplicatesAreOfferedForDeletionWhenTheVaultOpens)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    auto vault = unlockedProVault(index);
    // Two shared folders are filled with one account each. Address, login and password agree; only
    // the prefix, on both the folder and the account, tells the copy from the original.
    const std::int64_t team = runTask(vault->sharing().createSharedFolder(std::string("Team")));
    const std::int64_t copy = runTask(vault->sharing().createSharedFolder(std::string("[Remigration] Team")));
    runTask(vault->events().createInternetAccount("Mail", {"https://mail.example.org"}, "me", "pw",
                                                  std::nullopt, std::nullopt, stateID(team, "0_0")));
    runTask(vault->events().createInternetAccount("[Remigration] Mail", {"https://mail.example.org"}, "me",
                                                  "pw", std::nullopt, std::nullopt, stateID(copy, "0_0")));
    // "Mail" comes first because the sort goes by character code, where 'M' (77) precedes '['
    // (91).
    ASSERT_EQ(accountNames(*vault), (std::vector<std::string>{"Mail", "[Remigration] Mail"}));
    // The session starts only when the duplicates exist, so the opening of the screen is what
    // finds them.
    start();

    // Cancelled: nothing changes.
    openVaultScreen(true, index);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    EXPECT_EQ(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Duplicates deletion"));
    shot(QStringLiteral("vault-duplicates"));
    // Closing with no answer has to count as Cancel.
    shell->closeDialog(shell->topDialog(), std::nullopt);
    // Gives a deletion started in spite of the cancel time to show before the accounts are
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(accountNames(*vault).size(), 2u);

    // Confirmed on the next opening: the duplicate goes, then the prefix of the shared folder name.
    app::go(app::VaultListRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    QTest::qWait(1); // the vault screen goes, locking its vault
    // The screen has locked the vault on its way out, and the duplicates can only be seen in an
    // open one.
    vault = unlockedProVault(index);
    openVaultScreen(true, index);
    // The question returns, so a cancel holds for one opening only.
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    ASSERT_TRUE(tabTo(QStringLiteral("confirmButton")));
    press(Qt::Key_Space);
    // The deletion runs through the fake server, so the result is awaited rather than read at
    // once.
    ASSERT_TRUE(
        processEventsUntil([&] { return accountNames(*vault) == std::vector<std::string>{"Mail"}; }, 20000));
    // The account can be gone from the state before the rest of the work is done. Success and the
    // leftover prefix are judged once the synchronisation has ended.
    ASSERT_TRUE(processEventsUntil([&] { return !synchronizationState().value().isSyncing(); }));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_FALSE(hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(*vault));
}

TEST_F(VaultScreenParts, ARemigrationPrefixAloneIsOfferedForRemoval)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int index = enrolProVault(server);
    auto vault = unlockedProVault(index);
    const std::int64_t team = runTask(vault->sharing().createSharedFolder(std::string("Team")));
    // There is no plain "Mail" beside it, so this is not a duplicate. The account has to stay and
    // lose its prefix, which the final wait for {"Mail"} checks.
    runTask(vault->events().createInternetAccount("[Remigration] Mail", {"https://mail.example.org"}, "me",
                                                  "pw", std::nullopt, std::nullopt, stateID(team, "0_0")));
    // In French, so that the title of this second question is also checked in the other language.
    start(StartOptions{.language = Language::fr});
    openVaultScreen(true, index);
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    EXPECT_EQ(inDialog<QLabel>("dialogTitle")->text(), QStringLiteral("Retrait du préfixe [Remigration]"));
    ASSERT_TRUE(tabTo(QStringLiteral("confirmButton")));
    press(Qt::Key_Space);
    ASSERT_TRUE(
        processEventsUntil([&] { return accountNames(*vault) == std::vector<std::string>{"Mail"}; }, 20000));
}

TEST_F(VaultScreenParts, HiddenSettingsShowOnceTheVaultListUnlockedThem)
{
    start();
    // Navigates to the settings anew on each call and tells whether each of the two hidden rows
    // exists. The turn of the event loop lets the page come up before it is searched.
    const auto rows = [&] {
        app::go(app::SettingsRoute{}, shell->context());
        QTest::qWait(1);
        return std::pair{find<QWidget>("deviceUuidTile") != nullptr,
                         find<QWidget>("httpsProxyConfigRow") != nullptr};
    };
    EXPECT_EQ(rows(), std::pair(false, false));
    // Leaves the settings first, so that the second call enters them again with the provider
    // already set.
    app::go(app::VaultListRoute{}, shell->context());
    app::hiddenSettingsUnlockedProvider.set(*container, true);
    EXPECT_EQ(rows(), std::pair(true, true));
}

TEST_F(VaultScreenParts, TheAutofillListPressesASingleVaultOnceAndTheLockReturnsToItFirst)
{
    const int index = personalVault("Home"); // no password: it opens at once
    // Locked on purpose: if the vault is found open later, the list must have opened it.
    runTask(core.vaultListOrchestrator().lockAll());
    start();
    shell->router().go(QStringLiteral("/androiAutofillVaultList"));
    // The test presses nothing, so reaching this page shows that the list pressed its only vault.
    ASSERT_TRUE(waitForPage("AndroidAutofillVaultScreen"));
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{false, index}));
    EXPECT_TRUE(core.personalVault(index).value().isUnlocked());
    EXPECT_EQ(find<QLabel>("vaultTitle")->text(), QStringLiteral("Home"));
    // Only the credentials segment can be chosen; the badges are the vault screen's.
    for (auto* segment : find<app::VaultTabSelector>("VaultTabSelector")->segments())
        EXPECT_EQ(segment->isEnabled(), segment->tab() == VaultTab::credentials);
    EXPECT_TRUE(badge(VaultTab::devices));
    EXPECT_TRUE(badge(VaultTab::contacts));
    EXPECT_NE(find<QWidget>("autofillCredentialsView"), nullptr);

    // The lock button waits for the synchronisation, and shows the list before the vault locks.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    // Imposed only after the vault's own synchronisation has ended; otherwise its end could
    // overwrite this value before the button is read.
    synchronizationState().setValue(SyncState::syncing());
    // Read without a turn of the event loop: the button has to follow the state at once, in both
    // directions.
    EXPECT_FALSE(find<QToolButton>("lockButton")->isEnabled());
    synchronizationState().setValue(SyncState::success());
    ASSERT_TRUE(find<QToolButton>("lockButton")->isEnabled());
    QString pageAtLock;
    // Notes which page is on top at the moment the vault first reports itself locked. Checking
    // afterwards could not tell whether the page changed before the lock or after it. Later
    // reports are ignored, because the name is already filled in.
    const auto observer = core.personalVault(index).addObserver([&](const PersoVaultState& state) {
        if (state.isLocked() && pageAtLock.isEmpty()) pageAtLock = page();
    });
    ASSERT_TRUE(tabTo(QStringLiteral("lockButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return core.personalVault(index).value().isLocked(); }));
    // The observer refers to a local variable, so it has to be removed before the test returns.
    core.personalVault(index).removeObserver(observer);
    EXPECT_EQ(pageAtLock, QStringLiteral("AndroidAutofillVaultListScreen"));
    // Not pressed a second time by itself.
    QTest::qWait(100);
    EXPECT_TRUE(core.personalVault(index).value().isLocked());
    EXPECT_EQ(page(), QStringLiteral("AndroidAutofillVaultListScreen"));

    // Cancel hands the request back to the platform.
    ASSERT_TRUE(tabTo(QStringLiteral("cancelAutofillButton")));
    press(Qt::Key_Return);
    // The call crosses the messenger to the fake service, so it is awaited. The whole list is then
    // compared, which rules out any other call in this session.
    ASSERT_TRUE(processEventsUntil([&] { return !native.calls.empty(); }));
    EXPECT_EQ(native.calls, std::vector<std::string>{"cancelAutofill"});
}

TEST_F(VaultScreenParts, NoVaultIsPressedByItselfWhenTheWarningIsDueOrSeveralAreListed)
{
    struct Case {
        const char* name;
        bool warningDue;
        const char* dialog; // expected over the list, or empty
    };
    const Case cases[] = {
        {"one vault, the integrity warning due", true, "jailbreakWarning"},
        {"two vaults", false, ""},
    };
    // Grows by one vault at the end of each round: the first case lists "Home" alone, the second
    // "Home" and "Work 1".
    std::vector<int> vaults{personalVault("Home")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last check of each round asks for locked vaults, so none may start out open.
        runTask(core.vaultListOrchestrator().lockAll());
        start(StartOptions{.warningDue = c.warningDue});
        shell->router().go(QStringLiteral("/androiAutofillVaultList"));
        if (*c.dialog) {
            ASSERT_TRUE(waitForDialog(c.dialog));
        }
        // Nothing should happen here, which cannot be awaited. The pause gives the list the time
        // it would need to press a vault.
        QTest::qWait(100);
        EXPECT_EQ(page(), QStringLiteral("AndroidAutofillVaultListScreen"));
        for (int index : vaults)
            EXPECT_TRUE(core.personalVault(index).value().isLocked());
        stop();
        // Created after stop(), so no running list sees it appear.
        vaults.push_back(personalVault("Work " + std::to_string(vaults.size())));
    }
}

TEST_F(VaultScreenParts, ARootedDeviceOpensOnlyPersonalVaultsForAutofill)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    enrolProVault(server);
    // With two vaults listed none is pressed by itself, which leaves both clicks to the test.
    const int perso = personalVault("Home");
    runTask(core.vaultListOrchestrator().lockAll());
    start(StartOptions{.rooted = true});
    shell->router().go(QStringLiteral("/androiAutofillVaultList"));
    ASSERT_TRUE(processEventsUntil([&] { return find<QPushButton>("ProVaultButton") != nullptr; }));
    // The professional vault is tried first, to show that the refusal leaves the list usable for
    // the personal one.
    QTest::mouseClick(find<QPushButton>("ProVaultButton"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts().front(),
              QStringLiteral("Unlocking PRO vaults is forbidden on rooted / jailbroken devices!"));
    EXPECT_EQ(page(), QStringLiteral("AndroidAutofillVaultListScreen"));
    // Being rooted does not stop the personal vault, and it opens in the same session as the
    // refusal.
    QTest::mouseClick(find<QPushButton>("PersoVaultButton"), Qt::LeftButton);
    ASSERT_TRUE(waitForPage("AndroidAutofillVaultScreen"));
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{false, perso}));
}

TEST_F(VaultScreenParts, AProfessionalVaultAwaitingAuthorisationStaysOnTheAutofillList)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    // The server still withholds its authorisation. Unlike enrolProVault(), the test stops after
    // the first step, so the vault is in the list but has no data.
    server.setEnrolment(FakeProServer::Enrolment::pending);
    runTask(initNonValidatedProVault(core.vaultListOrchestrator(), kAlice, server.serverUrl(),
                                     ProVaultConfig("Acme")));
    start(StartOptions{.language = Language::fr});
    // The only vault: pressed by itself.
    shell->router().go(QStringLiteral("/androiAutofillVaultList"));
    // The press ends in a message instead of a page, so the toast is what shows that it took
    // place.
    ASSERT_TRUE(processEventsUntil([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts().front(), QStringLiteral("Autorisation en attente"));
    EXPECT_EQ(page(), QStringLiteral("AndroidAutofillVaultListScreen"));
}

// Offscreen pictures of the screens in both languages, saved when LOCKWREN_SHOTS_DIR is set.
TEST_F(VaultScreenParts, ScreensInBothLanguages)
{
    FakeProServer server;
    server.addUser(kAlice, kProPassword);
    const int pro = enrolProVault(server);
    // Created after the enrolment, which locks the whole list at its end.
    const int perso = personalVault("Home");
    for (Language lang : {Language::en, Language::fr}) {
        // Both languages start from the same state: the session before has left vaults open.
        runTask(core.vaultListOrchestrator().lockAll());
        start(StartOptions{.language = lang});
        shell->router().go(QStringLiteral("/androiAutofillVaultList"));
        ASSERT_TRUE(processEventsUntil([&] { return find<QPushButton>("PersoVaultButton") != nullptr; }));
        shot(QStringLiteral("autofill-vault-list"));
        QTest::mouseClick(find<QPushButton>("PersoVaultButton"), Qt::LeftButton);
        ASSERT_TRUE(waitForPage("AndroidAutofillVaultScreen"));
        // Each picture waits for the synchronisation, so that none shows a passing state such as a
        // disabled lock button.
        ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
        shot(QStringLiteral("autofill-accounts-personal"));
        app::go(app::VaultListRoute{}, shell->context());
        runTask(core.vaultListOrchestrator().lockAll());

        // The vaults were just locked, and this screen is entered directly instead of through the
        // list, which would have opened the vault.
        runTask(authWithoutPassword(core.personalVault(perso)));
        openVaultScreen(false, perso);
        ASSERT_TRUE(waitForPage("VaultScreen"));
        ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
        shot(QStringLiteral("vault-personal-badges"));
        container->read(app::selectedCredentialsProvider)->unselectAll();
        shot(QStringLiteral("vault-selection-header"));
        // Ends the selection mode, which would otherwise still cover the header when the
        // professional vault opens.
        container->read(app::selectedCredentialsProvider)->reset();

        unlockedProVault(pro);
        openVaultScreen(true, pro);
        ASSERT_TRUE(waitForPage("VaultScreen"));
        // No route is overridden here, so the enrolled device is alone in the server's list and
        // the badge is due once that list has loaded.
        ASSERT_TRUE(processEventsUntil([&] { return badge(VaultTab::devices); }, 5000));
        shot(QStringLiteral("vault-professional-badges"));
        app::go(app::VaultListRoute{}, shell->context());
        QTest::qWait(1); // the vault screen goes, locking its vault
        // The lock of the departing screen has to be complete before the vault is opened again;
        // coming later, it would undo the unlocking below.
        ASSERT_TRUE(processEventsUntil([&] { return !core.proVault(pro).isUnlocked(); }));
        unlockedProVault(pro);
        // The accounts page is entered without passing through the list, so the current vault is
        // set by hand.
        app::currentVaultProvider.set(*container, CurrentVault{true, pro});
        app::go(app::AndroidAutofillAccountListRoute{}, shell->context());
        ASSERT_TRUE(waitForPage("AndroidAutofillVaultScreen"));
        ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
        shot(QStringLiteral("autofill-accounts-professional"));
        stop();
    }
}

// The accesses button of a shared vault opens the vault's information screen, with its name.
TEST_F(VaultScreenParts, TheAccessesButtonOpensTheSharedVaultInformation)
{
    start();
    const int index = personalVault("Home");
    openVaultScreen(false, index);
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // Becomes the button's parent, so the button is destroyed with the page.
    QWidget* page = shell->router().topPage();
    app::CredentialMenuDeps deps;
    deps.ui = std::make_shared<app::ScreenMenuUi>(page, shell->context(), false, app::FolderPickerSource{});
    deps.l10n = shell->context().l10n;
    // Stands in for a real shared vault. The label shows one less than this amount: 3 recipients
    // give "+2".
    deps.seams.sharedVaultRecipientAmount = [](const std::string&) { return 3; };
    auto* button =
        new app::CredentialAccessesButton({.id = "7", .owner = true, .nameOverride = "Team"}, deps, page);
    button->show();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Manage access"));
    EXPECT_EQ(button->text(), QStringLiteral("+2"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitForPage("PersoSharedVaultInfosScreen"));
    // The shared vault's id, "7", ends the path and its name travels in the query, so both have to
    // survive the change of page.
    EXPECT_EQ(shell->router().location(), QStringLiteral("/vault/shared/perso/7?name-override=Team"));
}

// The PRO badge's recovery of changes made with the previous version after the migration: alice's
// migrated vault, whose server keeps her previous data (an account changed since, a category the
// vault has, two shared items she manages that were never marked migrated, 41 alone in that
// category and 52 in the shared folder "Team").
class BadgeRecovery : public VaultScreenParts {
protected:
    void SetUp() override
    {
        // The base goes first, since it sets up the core; the cryptography platform is replaced
        // after that, before any vault exists.
        VaultScreenParts::SetUp();
        // Generating an RSA key pair is slow, so it is made once and kept for the other tests of
        // this fixture.
        if (sharingKey.publicKey.empty()) sharingKey = makeRsaKeyPairV5();
        LockwrenCorePlatform::setInstance(std::make_shared<ProV5CryptoPlatform>());
    }

    // Enrols and unlocks the vault on `server`, whose kept data are set.
    int migratedVault(FakeProServer& server)
    {
        server.addUser(kAlice, kProPassword);
        const int index = enrolProVault(server);
        auto vault = unlockedProVault(index);
        // Bears the same name as category "10" in the kept data, so the recovery finds a folder to
        // match it.
        runTask(vault->events().createFolder(std::string("Archive"), std::string("0_0")));
        using Json = nlohmann::ordered_json;
        // The previous data in plain form. The account "Mail" is not in the vault yet, the key
        // pair opens the shared items' keys, and the private data put item 41 into category "10".
        // Item 52 has no entry there, as its place comes from its shared folder.
        const Json document = {
            {"categories", Json::array({{{"id", "10"}, {"value", "Archive"}}})},
            {"accounts",
             Json::array({{{"id", "1"},
                           {"value", {{"displayedName", "Mail"}, {"login", "ann"}, {"password", "new"}}}}})},
            {"sharingKeyPair", {{"publicKey", sharingKey.publicKey}, {"privateKey", sharingKey.privateKey}}},
            {"proSharedItemsPrivateData",
             Json::array({{{"id", "p"}, {"value", {{"remoteId", 41}, {"categoryId", "10"}}}}})}};
        // Encrypted with the same password that unlocks the vault. Item 41 has no shared folder;
        // item 52 is in folder 9.
        server.setKeptV5Data(
            kAlice, v1::encryptToStringWithPassword(document.dump(), kProPassword),
            nlohmann::ordered_json::array({sharedItem(41, std::nullopt), sharedItem(52, 9)}));
        return index;
    }

    // Builds a shared item as the server keeps it. The password is encrypted under a key of the
    // item's own, and that key under the public half of `sharingKey`, so reading the item takes
    // the private half from the kept document.
    static nlohmann::ordered_json sharedItem(std::int64_t id, std::optional<std::int64_t> folder)
    {
        const std::vector<std::uint8_t> key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
        // The key's bytes are written twice in a row, which doubles its length. The encryption
        // below takes the result as base64 text, and the same text is what gets encrypted for the
        // recipient.
        std::vector<std::uint8_t> key512(key.begin(), key.end());
        key512.insert(key512.end(), key.begin(), key.end());
        const std::string keyText = base64Encode(key512);
        const nlohmann::ordered_json content = {{"password", "pw"}};
        return {
            {"id", id},
            {"type", "ACCOUNT"},
            {"name", id == 41 ? "Intranet" : "Wiki"},
            {"url", "https://intranet.corp.test"},
            {"login", "ann"},
            {"isManager", true},
            {"aesEncryptedData", v1::encryptToStringWithKey(content.dump(), keyText)},
            {"encryptedAesKey", v1::encryptToStringWithPublicKey(keyText, sharingKey.publicKey)},
            {"sharedFolderId", folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr)},
            {"sharedFolderName", folder ? nlohmann::ordered_json("Team") : nlohmann::ordered_json(nullptr)},
            {"isMigrated", false}};
    }

    // By pointer, or by keyboard: the badge is a focus stop and Enter taps it.
    void tapBadge(int times, bool byKeyboard)
    {
        auto* label = find<ProVaultLabel>("proVaultLabel");
        ASSERT_NE(label, nullptr);
        if (byKeyboard) {
            // Without this focus policy the Tab key would not stop at the badge, even though
            // setFocus() might still work.
            ASSERT_EQ(label->focusPolicy(), Qt::TabFocus);
            label->setFocus(Qt::TabFocusReason);
        }
        // Taps add up from one call to the next, so a test can split them around its checks.
        for (int i = 0; i < times; ++i)
            if (byKeyboard)
                QTest::keyClick(label, Qt::Key_Return);
            else
                QTest::mouseClick(label, Qt::LeftButton);
    }

    // Counts the shared vaults by name, so one created twice shows as 2 instead of disappearing in
    // a set. Only the ids 1 to 20 are asked for, far more than the two vaults expected here.
    static std::map<std::string, int> sharedVaultNames(const FakeProServer& server)
    {
        std::map<std::string, int> names;
        for (std::int64_t id = 1; id <= 20; ++id)
            if (const auto name = server.sharedVaultName(id)) ++names[*name];
        return names;
    }

    // Static, so it outlives each test's fixture and is generated no more than once in a run.
    static inline RsaKeyPairV5 sharingKey;
    PlatformInstanceGuard platformGuard;
};

TEST_F(BadgeRecovery, EightTapsAskThenRecoverUnderTheOverlayAndAFailureShowsOneToast)
{
    // `failing` makes the server refuse the kept data; `toast` is then the message expected, and
    // nullopt stands for none.
    struct Case {
        Language language;
        bool failing;
        QString question, cancel, recover;
        std::optional<QString> toast;
    };
    const Case cases[] = {
        {Language::en, false,
         QStringLiteral(
             "Recover changes made after the migration of your data? This can create duplicates and "
             "recreate deleted items."),
         QStringLiteral("CANCEL"), QStringLiteral("RECOVER"), std::nullopt},
        {Language::fr, true,
         QStringLiteral(
             "Récupérer les changements datant d'après la migration de vos données\u00a0? Ceci peut "
             "créer des doublons ou recréer des éléments supprimés."),
         QStringLiteral("ANNULER"), QStringLiteral("RÉCUPÉRER"),
         QStringLiteral("Les changements datant d'après la migration de vos données n'ont pas pu être "
                        "récupérés.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language == Language::fr ? "fr" : "en");
        // Ties the kind of input to the language, so two cases cover both texts, both inputs and
        // both outcomes: English by pointer with success, French by keyboard with failure.
        const bool byKeyboard = c.language == Language::fr;
        // A new server for each case, so nothing marked or shared in the first can count in the
        // second. The core stays the same and simply gains another vault.
        FakeProServer server;
        const int index = migratedVault(server);
        const auto vault = core.proVault(index).orchestrator();
        start(StartOptions{.language = c.language});
        openVaultScreen(true, index);
        ASSERT_TRUE(waitForPage("VaultScreen"));
        // Lets the work of opening the screen end first, so that the dialogs and toasts seen later
        // come from the badge.
        ASSERT_TRUE(harness.idle(*container));

        // Seven taps ask nothing; the eighth asks; Cancel leaves everything as it was.
        tapBadge(7, byKeyboard);
        // Gives a dialog opened too early a turn of the event loop in which to appear.
        QTest::qWait(1);
        EXPECT_EQ(shell->dialogCount(), 0);
        shot("pro-badge");
        // The count has carried over from the call before: 7 + 1 makes the eighth.
        tapBadge(1, byKeyboard);
        ASSERT_TRUE(waitForDialog("confirmationDialog"));
        EXPECT_EQ(inDialog<QLabel>("dialogMessage")->text(), c.question);
        EXPECT_EQ(inDialog<QPushButton>("cancelButton")->text(), c.cancel);
        EXPECT_EQ(inDialog<QPushButton>("confirmButton")->text(), c.recover);
        shot("remigration-dialog");
        QTest::mouseClick(inDialog<QPushButton>("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return shell->dialogCount() == 0; }));
        QTest::qWait(1);
        // Items are marked on the server only by a recovery, so an empty set shows that none ran.
        EXPECT_TRUE(server.markedSharedItems(kAlice).empty());

        // A further tap asks again; Recover runs under the overlay.
        std::shared_ptr<HeldRequest> held;
        // Prepared before the tap, as it applies to the next request. A refusal drives the failing
        // case; in the other the request is held, so that the overlay can be observed while the
        // recovery is under way.
        if (c.failing)
            server.failNext("get-v5-vault-data",
                            FakeProServer::refusal(500, nlohmann::ordered_json::object()));
        else
            held = server.holdNext("get-v5-vault-data");
        // A single tap is enough: the cancelled question did not set the count back to zero.
        tapBadge(1, byKeyboard);
        ASSERT_TRUE(waitForDialog("confirmationDialog"));
        QTest::mouseClick(inDialog<QPushButton>("confirmButton"), Qt::LeftButton);
        if (!c.failing) {
            // Once the request has arrived, the recovery is running and cannot finish until it is
            // released, so the check of the overlay does not depend on timing.
            ASSERT_TRUE(processEventsUntil([&] { return held->arrived(); }));
            EXPECT_TRUE(container->read(app::loadingNotifierProvider).loading);
            held->release();
        }
        ASSERT_TRUE(
            processEventsUntil([&] { return !container->read(app::loadingNotifierProvider).loading; }));
        if (c.toast) {
            ASSERT_TRUE(processEventsUntil([&] { return !toasts().empty(); }));
            // The whole list is compared, so a second toast for the same failure would not pass.
            EXPECT_EQ(toasts(), std::vector<QString>{*c.toast});
            // A failure has to leave the server as it was, with no item marked and no vault
            // shared, so that the recovery can be tried again.
            EXPECT_TRUE(server.markedSharedItems(kAlice).empty());
            EXPECT_TRUE(sharedVaultNames(server).empty());
            shot("remigration-failed");
        } else {
            // Each item joins one shared vault of its own, once; the state shows the additions.
            EXPECT_EQ(server.markedSharedItems(kAlice), (std::set<std::int64_t>{41, 52}));
            // Item 52 goes into a vault named after its folder, "Team". Item 41 has no folder, so
            // its vault takes the item's name with the prefix: "[Remigration] Intranet".
            EXPECT_EQ(sharedVaultNames(server),
                      (std::map<std::string, int>{{"Team", 1}, {"[Remigration] Intranet", 1}}));
            // The changed account arrives beside the existing data under a prefix of its own,
            // written in lower case, and does not overwrite anything.
            EXPECT_EQ(accountNames(*vault), std::vector<std::string>{"[remigration] Mail"});
            EXPECT_TRUE(toasts().empty());
        }
        // Ends the session while this case's server still exists, and leaves the next case free to
        // start its own.
        stop();
    }
}

} // namespace
} // namespace lockwren::testing::vault_screen_parts_test
