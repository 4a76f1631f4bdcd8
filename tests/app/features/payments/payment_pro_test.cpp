// The payments tab over a professional vault on the fake professional server: no bank-data hint,
// and a deletion whose upload fails shows its error, never its success.
#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/payments/payments_view.h"
#include "app/features/vault/current_vault.h"
#include "app/routing/app_router.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::payment_pro_test {
namespace {

const std::string kBob = "bob@example.org";
const std::string kBobPassword = "Correct-horse-battery-7";

class QuietNetwork : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

class ProPaymentTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = personalServer.origin(),
                                 .proVaults = cheapProVaultFactory(installation.persistence)}));
        server.addUser(kBob, kBobPassword);
        server.setBankName("Acme");
        personalServer.state().registerProServer(server.serverUrl());
        container = shellContainer(
            app::VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, Language::en));
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    }
    void TearDown() override
    {
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }
    app::PaymentsView* view() const { return harness.find<app::PaymentsView>("PaymentsView"); }
    int rows() const { return view()->list()->rows().rowCount(); }
    bool toastShown(const QString& text) const
    {
        const auto shown = harness.toasts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    void deleteFirstRow()
    {
        app::PaymentListView* list = view()->list();
        list->setCurrentIndex(list->model()->index(0, 0));
        list->actions().action(ListAction::remove)->trigger();
        ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
        harness.inDialog<QPushButton>("confirmButton")->click();
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    FakeProServer server;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<QuietNetwork>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
};

TEST_F(ProPaymentTab, ADeletionWhoseUploadFailsShowsItsErrorNeverItsSuccess)
{
    const int index = enrolledProVault(core, server, kBob, kBobPassword);
    ASSERT_TRUE(
        runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kBobPassword)).empty());
    const auto vault = core.proVault(index).orchestrator();
    ASSERT_TRUE(vault);
    runTask(vault->events().createCreditCard("4111111111111111", "Visa", std::string("123"),
                                             DateTime::fromCivil(2026, 12, 1), "M DOE JOHN", ""));
    runTask(vault->events().createCreditCard("5555555555554444", "Mastercard", std::nullopt,
                                             DateTime::fromCivil(2027, 1, 1), "M DOE JOHN", ""));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    app::currentVaultProvider.set(*container, app::CurrentVault{true, index});
    app::go(app::VaultRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    harness.find<QToolButton>("tab_payment")->click();
    ASSERT_TRUE(processEventsUntil([&] { return view() && view()->isVisible() && rows() == 2; }));
    EXPECT_FALSE(view()->findChild<QWidget*>(QStringLiteral("SafetyHintTile")));

    const QString success = harness.shell().context().l10n->credit_card_delete_success();
    deleteFirstRow();
    EXPECT_TRUE(processEventsUntil([&] { return toastShown(success) && rows() == 1; }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    for (auto* toast : harness.shell().notifications().shownToasts())
        toast->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    deleteFirstRow();
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    QTest::qWait(100);
    EXPECT_FALSE(toastShown(success));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
}

} // namespace
} // namespace lockwren::testing::payment_pro_test
