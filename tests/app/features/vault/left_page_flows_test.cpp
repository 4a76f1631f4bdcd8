#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_listeners.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "core/features/browser_extension_channel/browser_extension_event.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/app/support/toasts.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/gate.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Flows a page starts and the user leaves while the engine call is under way: once the call ends,
// nothing shows over the page that took its place, and a vault unlocked for a page that went is
// locked again.
namespace lockwren::testing::left_page_flows_test {
namespace {

const std::string kAlice = "alice@example.org";
const std::string kProPassword = "Correct-horse-battery-9";

class NoConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// How the test leaves the page whose flow is held.
enum class Leave {
    stay,     // the page stays on show
    pushOver, // another page opens over it; the page stays below
    replace,  // another page takes its place; the page goes
};

const char* nameOf(Leave leave)
{
    switch (leave) {
    case Leave::stay:
        return "stay";
    case Leave::pushOver:
        return "push over";
    case Leave::replace:
        return "replace";
    }
    return "?";
}

class LeftPageFlows : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
        container = shellContainer(app::VaultServices{.core = &core, .biometry = biometry},
                                   {app::extensionEventStreamProvider.overrideWithValue(&requests)});
        ASSERT_TRUE(harness.startOnVaultList(*container, GetParam()));
    }
    void TearDown() override { harness.stopAndSettle(container, core); }

    const app::ScreenContext& context() const { return harness.shell().context(); }

    // The texts of the toasts shown now that were not among `before`.
    std::vector<QString> newToasts(const ToastsShown& before) const
    {
        return toastsSince(harness.shell().notifications(), before);
    }

    // Leaves the page on show the way `leave` says, and waits until the other page is there.
    void leavePage(Leave leave)
    {
        if (leave == Leave::pushOver) fireAndForget(app::push(app::CreateVaultRoute{}, context()));
        if (leave == Leave::replace) app::pushReplacement(app::CreateVaultRoute{}, context());
        if (leave != Leave::stay) {
            ASSERT_TRUE(
                processEventsUntil([&] { return harness.page() == QStringLiteral("CreateVaultScreen"); }));
        }
        QTest::qWait(1); // a page the router dropped is deleted on the next turn
    }

    // A professional vault of alice on `server`, with its first data, locked.
    int enrolProVault(FakeProServer& server)
    {
        server.addUser(kAlice, kProPassword);
        return enrolledProVault(core, server, kAlice, kProPassword);
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<NoConnectivity>()};
    std::shared_ptr<ScriptedBiometry> biometry = std::make_shared<ScriptedBiometry>();
    BrowserExtensionEventStream requests;
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
};

// The one helper: the toast it ends with follows its policy and where the page is when the call
// ends; the overlay is down again and a failure comes back in the outcome, never raised.
TEST_P(LeftPageFlows, AnAwaitedCallToastsByItsPolicyAndWhereThePageIs)
{
    using app::ToastPolicy;
    struct Case {
        ToastPolicy policy;
        Leave leave;
        bool fails;
        bool toast;
    };
    const Case cases[] = {
        {ToastPolicy::whilePageShown, Leave::stay, false, true},
        {ToastPolicy::whilePageShown, Leave::stay, true, true},
        {ToastPolicy::whilePageShown, Leave::pushOver, true, false},
        {ToastPolicy::whilePageShown, Leave::replace, false, false},
        {ToastPolicy::whilePageAlive, Leave::pushOver, true, true},
        {ToastPolicy::whilePageAlive, Leave::replace, true, false},
        {ToastPolicy::always, Leave::replace, true, true},
        {ToastPolicy::always, Leave::replace, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "policy " << static_cast<int>(c.policy) << ", "
                                          << nameOf(c.leave) << (c.fails ? ", fails" : ", succeeds"));
        app::go(app::VaultListRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        QTest::qWait(1);
        const auto before = toastsShown(harness.shell().notifications());
        const app::PageScope scope(harness.shell().router().topPage(), context());
        Gate gate;
        app::CallToasts toasts(c.policy);
        toasts.success = QStringLiteral("done");
        toasts.failure = [](const LockWrenCoreException&, const QString&) {
            return std::optional<QString>(QStringLiteral("failed"));
        };
        std::optional<bool> succeeded;
        auto call = [&]() -> QCoro::Task<void> {
            auto waiting = [](Gate& held) -> QCoro::Task<void> { co_await held.wait(); };
            auto running = app::awaitCall(scope, waiting(gate), toasts);
            const auto outcome = co_await std::move(running);
            succeeded = outcome.isSuccess();
        };
        fireAndForget(call);
        EXPECT_TRUE(container->read(app::loadingNotifierProvider).loading);
        leavePage(c.leave);
        if (c.fails)
            gate.fail("refused");
        else
            gate.succeed();
        ASSERT_TRUE(processEventsUntil([&] { return succeeded.has_value(); }));
        EXPECT_EQ(*succeeded, !c.fails);
        EXPECT_FALSE(container->read(app::loadingNotifierProvider).loading);
        const std::vector<QString> shown = newToasts(before);
        if (c.toast)
            EXPECT_EQ(shown,
                      std::vector<QString>{c.fails ? QStringLiteral("failed") : QStringLiteral("done")});
        else
            EXPECT_TRUE(shown.empty()) << shown.front().toStdString();
    }
}

// Opening a professional vault from the list (the password comes from biometry), held at the
// server at each of its two requests, answered or refused once the page was left.
TEST_P(LeftPageFlows, OpeningAProfessionalVaultFromTheListThatTheUserLeft)
{
    struct Case {
        const char* heldAt;
        bool refused;
        Leave leave;
        const char* pageAfter;
        bool toast;
        bool unlocked;
    };
    const Case cases[] = {
        // The page stays: what the user sees when nothing is left.
        {"get-authentication-challenges", true, Leave::stay, "VaultListScreen", true, false},
        {"authenticate", false, Leave::stay, "VaultScreen", false, true},
        // Left while the challenges were asked for.
        {"get-authentication-challenges", true, Leave::pushOver, "CreateVaultScreen", false, false},
        {"get-authentication-challenges", true, Leave::replace, "CreateVaultScreen", false, false},
        {"get-authentication-challenges", false, Leave::replace, "CreateVaultScreen", false, false},
        // Left while the password was proved: a page only covered still opens the vault, a page gone
        // locks it again.
        {"authenticate", false, Leave::pushOver, "VaultScreen", false, true},
        {"authenticate", false, Leave::replace, "CreateVaultScreen", false, false},
        {"authenticate", true, Leave::pushOver, "CreateVaultScreen", false, false},
        {"authenticate", true, Leave::replace, "CreateVaultScreen", false, false},
    };
    FakeProServer server;
    const int index = enrolProVault(server);
    biometry->proPassword = kProPassword;
    ProVaultHandle& vault = core.proVault(index);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "held at " << c.heldAt
                                          << (c.refused ? ", refused, " : ", answered, ") << nameOf(c.leave));
        app::go(app::VaultListRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        runTask(core.vaultListOrchestrator().lockAll());
        QTest::qWait(1);
        server.clearRequests();
        const auto before = toastsShown(harness.shell().notifications());
        const auto hold = server.holdNext(c.heldAt);
        ASSERT_TRUE(
            processEventsUntil([&] { return harness.find<QPushButton>("ProVaultButton") != nullptr; }));
        harness.find<QPushButton>("ProVaultButton")->click();
        ASSERT_TRUE(processEventsUntil([&] { return hold->arrived(); }));
        leavePage(c.leave);
        if (c.refused)
            hold->answer(FakeProServer::refusal(500, {{"error", "unavailable"}}));
        else
            hold->release();
        ASSERT_TRUE(harness.idle(*container));
        ASSERT_TRUE(harness.waitForPage(c.pageAfter)) << harness.page().toStdString();
        QTest::qWait(50); // a lock started by the flow ends
        EXPECT_EQ(!newToasts(before).empty(), c.toast);
        EXPECT_EQ(vault.isUnlocked(), c.unlocked);
        // An answered proof opened the vault (its data was fetched, so the password was right); one
        // opened for a page gone was locked again at the server too.
        const bool accepted = std::string_view(c.heldAt) == "authenticate" && !c.refused;
        const auto sent = [&](const char* operation) {
            const auto operations = server.operations();
            return std::find(operations.begin(), operations.end(), operation) != operations.end();
        };
        EXPECT_EQ(sent("get-vault-data"), accepted);
        if (accepted && !c.unlocked) {
            EXPECT_TRUE(processEventsUntil([&] { return sent("disconnect"); }));
        }
    }
}

// A password accepted after its dialog went (a browser request took the window over, or the user
// cancelled while the password was checked) opened the vault for nobody: no screen, no auto-lock,
// and open to the browser. It is locked again.
TEST_P(LeftPageFlows, AVaultWhosePasswordDialogWentDuringTheCheckIsLockedAgain)
{
    struct Case {
        bool personal;
        bool byBrowser; // else the cancel button
    };
    const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const std::string kPersoPassword = "guarded password";
    FakeProServer server;
    const int pro = enrolProVault(server);
    VaultListOrchestrator& list = core.vaultListOrchestrator();
    const int guarded = static_cast<int>(runTask(list.createPersoVault("Guarded")).index());
    runTask(registerPassword(core.personalVault(guarded), kPersoPassword));
    const int open = static_cast<int>(runTask(list.createPersoVault("Open")).index());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.personal ? "personal" : "professional")
                                          << (c.byBrowser ? ", browser request" : ", cancel"));
        app::go(app::VaultListRoute{}, context());
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        runTask(list.lockAll());
        QTest::qWait(1);
        const QByteArray tile = QStringLiteral("vaultTile_%1").arg(c.personal ? guarded : pro).toLatin1();
        ASSERT_TRUE(processEventsUntil([&] { return harness.find<QWidget>(tile.constData()) != nullptr; }));
        harness.find<QWidget>(tile.constData())->findChild<QPushButton*>()->click();
        ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
        // The professional proof is held at the server; a personal one cannot end before the next
        // turn of the loop.
        const auto hold = c.personal ? nullptr : server.holdNext("authenticate");
        auto* field = harness.inDialog<QLineEdit>("passwordField");
        field->setText(QString::fromStdString(c.personal ? kPersoPassword : kProPassword));
        QTest::keyClick(field, Qt::Key_Return);
        auto request = BrowserExtensionEvent::unlockVaultRequest(open);
        if (c.byBrowser)
            requests.add(request);
        else
            harness.inDialog<QPushButton>("cancelButton")->click();
        if (c.byBrowser) {
            ASSERT_TRUE(processEventsUntil([&] { return request.unlockCompleter->isDone(); }));
            EXPECT_TRUE(request.unlockCompleter->isCompleted());
        }
        if (hold) {
            ASSERT_TRUE(processEventsUntil([&] { return hold->arrived(); }));
            hold->release();
        }
        ASSERT_TRUE(harness.idle(*container));
        ASSERT_TRUE(harness.waitForPage(c.byBrowser ? "VaultScreen" : "VaultListScreen"))
            << harness.page().toStdString();
        EXPECT_EQ(harness.shell().dialogCount(), 0);
        EXPECT_TRUE(processEventsUntil([&] {
            return c.personal ? core.personalVault(guarded).value().isLocked()
                              : !core.proVault(pro).isUnlocked();
        }));
        EXPECT_EQ(core.personalVault(open).value().isUnlocked(), c.byBrowser);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LeftPageFlows, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::left_page_flows_test
