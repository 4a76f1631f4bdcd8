// The payments tab over a professional vault on the fake professional server: no bank-data hint,
// and a deletion whose upload fails shows its error, never its success.
#include "app/components/lockwren_notifications.h"
#include "app/features/payments/payment_elements.h"
#include "app/features/payments/payments_view.h"
#include "app/routing/app_router.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/pro_shell_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::payment_pro_test {
namespace {

const std::string kBob = "bob@example.org";
const std::string kBobPassword = "Correct-horse-battery-7";

// The title is given as a pointer to a member, so one function serves cards and IBANs although
// their title fields differ. The result keeps the order of the elements.
template <class Element>
std::vector<std::string> titlesOf(const std::vector<Element>& elements, std::string Element::*title)
{
    std::vector<std::string> titles;
    for (const Element& element : elements)
        titles.push_back(element.*title);
    return titles;
}

class ProPaymentTab : public ProShellTest {
protected:
    // The user is registered before the shell starts, because the tests unlock a professional
    // vault on this server with the same credentials.
    void SetUp() override
    {
        server.addUser(kBob, kBobPassword);
        server.setBankName("Acme");
        startShell();
    }
    // Can be null until the payments tab has been opened, which is why the wait in the test checks
    // it before asking for rows.
    app::PaymentsView* view() const { return harness.find<app::PaymentsView>("PaymentsView"); }
    int rows() const { return view()->list()->rows().rowCount(); }
    // Goes through the same action and confirmation as a user. A failed ASSERT_TRUE leaves only
    // this helper, not the calling test, and needs its void return type.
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
    // The cards are created through the vault's events and not the form. The second has no CVV,
    // which std::nullopt expresses.
    runTask(vault->events().createCreditCard("4111111111111111", "Visa", std::string("123"),
                                             DateTime::fromCivil(2026, 12, 1), "M DOE JOHN", ""));
    runTask(vault->events().createCreditCard("5555555555554444", "Mastercard", std::nullopt,
                                             DateTime::fromCivil(2027, 1, 1), "M DOE JOHN", ""));
    // The uploads of both cards must be over, or the refusal prepared later could hit one of them
    // instead of the deletion.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    showVault(index);
    harness.find<QToolButton>("tab_payment")->click();
    ASSERT_TRUE(processEventsUntil([&] { return view() && view()->isVisible() && rows() == 2; }));
    EXPECT_FALSE(view()->findChild<QWidget*>(QStringLiteral("SafetyHintTile")));

    // Read from the running shell's own texts, so the comparison holds in whichever language it
    // uses.
    const QString success = harness.shell().context().l10n->credit_card_delete_success();
    deleteFirstRow();
    // First a deletion that succeeds, which proves that this toast is shown and recognised.
    // Without it, its absence in the second deletion would prove little.
    EXPECT_TRUE(processEventsUntil([&] { return toastShown(success) && rows() == 1; }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    // Toasts of the first deletion must be gone. One left over would end the next wait at once and
    // make the check for a success message fail.
    for (auto* toast : harness.shell().notifications().shownToasts())
        toast->deleteLater();
    // deleteLater only posts an event, so the deferred deletions are carried out here instead of
    // at some later turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Only the next upload is refused, which has to be the one of the deletion that follows.
    server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    deleteFirstRow();
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    // The first toast may not be the last, so a late success message gets a little time to appear
    // before its absence is checked.
    QTest::qWait(100);
    EXPECT_FALSE(toastShown(success));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
}

// A card or IBAN whose upload the server refuses shows the error, never the success, and its
// screen stays with the typed values; its creation stays queued, and the next Save sends that element
// again (with what was changed) instead of queuing a copy.
TEST_F(ProPaymentTab, ARefusedCreationKeepsItsScreenAndTheNextSaveMakesNoCopy)
{
    // One creation screen with its values and expected results. The first entry of fields must be
    // the title, since the test later renames the element through it.
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* page;
        std::vector<std::pair<const char*, QString>> fields;
        QString success;
        std::function<std::vector<std::string>()> titles;
    };
    const int index = unlockedProVault(kBob, kBobPassword);
    showVault(index);
    const app::ScreenContext& context = harness.shell().context();
    // The lambdas refer to the context and the container, so the routes open and the lists are
    // read only when a case runs.
    const Case cases[] = {
        {"card",
         [&] { app::go(app::CreditCardCreationRoute{}, context); },
         "CreditCardCreationScreen",
         {{"cardTitleField", QStringLiteral("Visa")},
          {"cardNumberField", QStringLiteral("4111 1111 1111 1111")},
          {"nameOnCardField", QStringLiteral("M DOE JOHN")},
          {"expiryDateField", QStringLiteral("12/26")}},
         context.l10n->credit_card_saved(),
         [&] { return titlesOf(container->read(app::creditCardListProvider), &app::CreditCard::cardTitle); }},
        {"IBAN",
         [&] { app::go(app::IbanCreationRoute{}, context); },
         "IbanCreationScreen",
         {{"ibanTitleField", QStringLiteral("Bank")},
          {"ibanNumberField", QStringLiteral("FR76 3000 6000 0112 3456 7890 189")}},
         context.l10n->iban_create_success(),
         [&] { return titlesOf(container->read(app::ibanListProvider), &app::Iban::ibanTitle); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(harness.waitForPage(c.page));
        for (const auto& [field, text] : c.fields)
            harness.find<QLineEdit>(field)->setText(text);
        // The refusal is prepared just before Save, so that it meets this creation's upload.
        server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
        harness.find<QPushButton>("saveButton")->click();
        ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
        ASSERT_TRUE(harness.idle(*container));
        EXPECT_FALSE(toastShown(c.success));
        // Staying on the page is not enough: the next check makes sure the typed title was not
        // cleared either.
        ASSERT_EQ(harness.page(), QLatin1String(c.page));
        EXPECT_EQ(harness.find<QLineEdit>(c.fields[0].first)->text(), c.fields[0].second);
        // The refused upload must have ended before the second Save, which is meant to go through.
        ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));

        // Renamed, then saved again: one element, under its new name.
        harness.find<QLineEdit>(c.fields[0].first)->setText(QStringLiteral("Renamed"));
        harness.find<QPushButton>("saveButton")->click();
        EXPECT_TRUE(processEventsUntil([&] { return toastShown(c.success); }, 20000));
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
        ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
        // A queued copy would show here as two titles, "Visa" and "Renamed" for the card, instead
        // of one.
        EXPECT_EQ(c.titles(), std::vector<std::string>{"Renamed"});
        // An empty queue shows that the creation refused at first has now been uploaded as well.
        EXPECT_TRUE(core.proVault(index).orchestrator()->pendingEvents().empty());
        // The second case waits for any toast, so one left from this case would end that wait
        // before its own Save is answered.
        for (auto* toast : harness.shell().notifications().shownToasts())
            toast->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace lockwren::testing::payment_pro_test
