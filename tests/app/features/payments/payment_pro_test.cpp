// The payments tab over a professional vault on the fake professional server: no bank-data hint,
// and a deletion whose upload fails shows its error, never its success.
#include "app/components/lockwren_notifications.h"
#include "app/features/payments/payments_view.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/pro_shell_fixture.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::payment_pro_test {
namespace {

const std::string kBob = "bob@example.org";
const std::string kBobPassword = "Correct-horse-battery-7";

class ProPaymentTab : public ProShellTest {
protected:
    void SetUp() override
    {
        server.addUser(kBob, kBobPassword);
        server.setBankName("Acme");
        startShell();
    }
    app::PaymentsView* view() const { return harness.find<app::PaymentsView>("PaymentsView"); }
    int rows() const { return view()->list()->rows().rowCount(); }
    void deleteFirstRow()
    {
        app::PaymentListView* list = view()->list();
        list->setCurrentIndex(list->model()->index(0, 0));
        list->actions().action(ListAction::remove)->trigger();
        ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
        harness.inDialog<QPushButton>("confirmButton")->click();
    }
};

TEST_F(ProPaymentTab, ADeletionWhoseUploadFailsShowsItsErrorNeverItsSuccess)
{
    const int index = unlockedProVault(kBob, kBobPassword);
    const auto vault = core.proVault(index).orchestrator();
    ASSERT_TRUE(vault);
    runTask(vault->events().createCreditCard("4111111111111111", "Visa", std::string("123"),
                                             DateTime::fromCivil(2026, 12, 1), "M DOE JOHN", ""));
    runTask(vault->events().createCreditCard("5555555555554444", "Mastercard", std::nullopt,
                                             DateTime::fromCivil(2027, 1, 1), "M DOE JOHN", ""));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    showVault(index);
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
