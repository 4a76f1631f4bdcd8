// The payments tab and the card and IBAN screens over a real core: a personal vault on the fake
// personal server, driven with the keyboard where the user would.
#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/payments/payment_elements.h"
#include "app/features/payments/payments_view.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/routing/app_router.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/keyboard_walk.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::payment_screens_test {
namespace {

using app::CurrentVault;
using app::VaultServices;

// Tests count the requests to this path before and after an action and compare the two, so a base
// count belongs at a moment when no synchronisation is running. The deletion test makes this same
// path fail.
const char* const kUpload = "/api2/update-perso-vault-events";

// Drops the listener it is given, so no change of connectivity reaches the core from here in the
// middle of a test.
class StillConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Null when no widget of the application has the keyboard. press() then falls back to the shell,
// but type() has no fallback, so focusOn() should confirm the field before any typing.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// Members are declared in the order they depend on each other: the installation takes the server's
// origin, and the container gets a pointer to the core. Destruction runs the other way, so the
// server outlives whatever may still talk to it.
class PaymentScreens : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // The state is reached through a free function and not through the fixture, so it can
        // carry a finished value over from an earlier test. Starting from syncing keeps
        // synchronised() from passing on that old value.
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
        container =
            shellContainer(VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    }
    void TearDown() override
    {
        // The order matters: the shell stops while its container still exists, the container goes
        // while the core is alive, and the core settles last.
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    const AppLocalizations& l10n() const { return *shell->context().l10n; }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : shell, key); }
    // Keys go in one at a time with the event loop run after each, so a field that reformats its
    // text can do so before the next character. The focused widget is looked up again for each
    // key.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClicks(focused(), QString(c));
            QCoreApplication::processEvents();
        }
    }
    bool focusOn(const char* name)
    {
        return processEventsUntil(
            [&] { return focused() && focused()->objectName() == QLatin1String(name); });
    }
    // Toasts are read again on each pass for up to 20 seconds, as a message can follow a round
    // trip to the server. A timeout records the missing text, which a bare false would not tell.
    bool showsToast(const QString& text)
    {
        if (processEventsUntil(
                [&] {
                    const auto shown = harness.toasts();
                    return std::find(shown.begin(), shown.end(), text) != shown.end();
                },
                20000))
            return true;
        ADD_FAILURE() << "no toast " << text.toStdString();
        return false;
    }
    // Looks once, without waiting, which suits checks that a message is absent. The caller first
    // has to give a late message time to appear.
    bool toastShown(const QString& text) const
    {
        const auto shown = harness.toasts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    // Returns at once when nothing is synchronising, so true means only that no synchronisation is
    // under way. Whether one took place is shown by the upload counts.
    bool synchronised()
    {
        return processEventsUntil([] { return !synchronizationState().value().isSyncing(); }, 20000);
    }

    // The vault "Home", unlocked and shown on its payments tab.
    void openPayments()
    {
        index = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        app::currentVaultProvider.set(*container, CurrentVault{false, index});
        app::go(app::VaultRoute{}, shell->context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
        auto* tab = find<QToolButton>("tab_payment");
        ASSERT_TRUE(tab);
        tab->click();
        ASSERT_TRUE(processEventsUntil([&] { return view() && view()->isVisible(); }));
        // Waiting here keeps the new vault's own synchronisation out of the upload counts a test
        // takes afterwards.
        ASSERT_TRUE(synchronised());
    }
    app::PaymentsView* view() const { return harness.find<app::PaymentsView>("PaymentsView"); }
    QStringList rowIds() const
    {
        QStringList ids;
        for (const KeyedRow& row : view()->list()->rows().rows())
            ids << row.id;
        return ids;
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const KeyedRow& row : view()->list()->rows().rows())
            titles << row.title;
        return titles;
    }
    // Usable only after openPayments(), as index is -1 until then.
    std::shared_ptr<PersoVaultOperations> operations() { return app::persoVaultOperations(core, index); }
    void addCard(const std::string& title, const std::string& number)
    {
        auto ops = operations();
        // The number comes first and the title second, the reverse of this helper's parameters.
        // Both are strings, so a swap would still compile.
        runTask(ops->elements.createCreditCard(number, title, std::string("123"),
                                               DateTime::fromCivil(2026, 12, 1), "M DOE JOHN", ""));
        ASSERT_TRUE(synchronised());
    }
    void addIban(const std::string& title)
    {
        auto ops = operations();
        runTask(ops->elements.createIban("", "", "FR7630006000011234567890189", title));
        ASSERT_TRUE(synchronised());
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    LockWrenCore core{std::make_unique<StillConnectivity>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    app::AppShell* shell = nullptr;
    int index = -1;
};

// The form is filled by key presses alone, so the test also fixes the tab order: title, number,
// name, expiry date, CVV.
TEST_P(PaymentScreens, ACardTypedWithTheKeyboardIsSavedShownMaskedAndDeletedWithOneSynchronisationEach)
{
    openPayments();
    EXPECT_EQ(view()->content(), app::PaymentsContent::empty);
    EXPECT_TRUE(view()->findChild<QPushButton*>(QStringLiteral("addFirstElement"))->isVisible());

    app::go(app::CreditCardCreationRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("CreditCardCreationScreen"));
    // The title takes the keyboard; Tab walks the fields; Enter in the last one submits.
    ASSERT_TRUE(focusOn("cardTitleField"));
    type(QStringLiteral("Visa"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("cardNumberField"));
    type(QStringLiteral("4111111111111111"));
    // The field puts in the blanks itself. They belong to the display only: the card read back
    // further down holds the sixteen digits without them.
    EXPECT_EQ(find<QLineEdit>("cardNumberField")->text(), QStringLiteral("4111 1111 1111 1111"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("nameOnCardField"));
    type(QStringLiteral("m doe john"));
    EXPECT_EQ(find<QLineEdit>("nameOnCardField")->text(), QStringLiteral("M DOE JOHN"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("expiryDateField"));
    // Only digits are typed and the field adds the slash, giving 12/26. The stored date is the
    // first day of that month.
    for (const char* key : {"1", "2", "2", "6"})
        type(QString::fromLatin1(key));
    EXPECT_EQ(find<QLineEdit>("expiryDateField")->text(), QStringLiteral("12/26"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("cvvField"));
    type(QStringLiteral("12"));
    // A two-digit CVV is refused under its field, and nothing is sent.
    const int uploads = server.requestCount(kUpload);
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("cvvFieldError")->text(), l10n().invalid_format());
    EXPECT_TRUE(find<QLabel>("cvvFieldError")->isVisible());
    // The keyboard has to stay in the CVV field after the refusal: this digit turns 12 into 123,
    // and the form then passes.
    type(QStringLiteral("3"));
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().credit_card_saved()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(synchronised());
    EXPECT_EQ(server.requestCount(kUpload) - uploads, 1);
    ASSERT_TRUE(processEventsUntil([&] { return rowTitles() == QStringList{QStringLiteral("Visa")}; }));
    const std::vector<app::CreditCard> cards = container->read(app::creditCardListProvider);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].cardNumber, "4111111111111111");
    EXPECT_EQ(cards[0].cvv, "123");
    EXPECT_EQ(cards[0].expiryDate, QDate(2026, 12, 1));

    // Enter on the row opens its tile: the number masked but for its last four digits until the eye.
    app::PaymentListView* list = view()->list();
    // The key press needs both: the focus sends it to the list, and the current index tells the
    // list which row to open.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return list->openContent() && list->openContent()->isVisible(); }));
    auto* number = list->openContent()->findChild<QLabel*>(QStringLiteral("cardNumberValue"));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text(), QStringLiteral("**** **** **** 1111"));
    EXPECT_EQ(list->openContent()->findChild<QLabel*>(QStringLiteral("expiryDateValue"))->text(),
              QStringLiteral("**/**"));
    // The label found before the click is read again after it, so revealing must change that label
    // in place.
    list->openContent()->findChild<QToolButton*>(QStringLiteral("cardNumberObscure"))->click();
    EXPECT_EQ(number->text(), QStringLiteral("4111 1111 1111 1111"));
    // Enter again closes it.
    list->setFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !view()->expanded(); }));

    // Delete from the tab: cancelling keeps the card; confirming deletes it with one synchronisation.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    list->actions().action(ListAction::remove)->trigger();
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    harness.inDialog<QPushButton>("cancelButton")->click();
    // Nothing announces that a cancelled deletion did nothing, so an unwanted one gets 50 ms to
    // show before the checks.
    QTest::qWait(50);
    EXPECT_EQ(rowIds().size(), 1);
    EXPECT_FALSE(toastShown(l10n().credit_card_delete_success()));
    const int beforeDelete = server.requestCount(kUpload);
    list->actions().action(ListAction::remove)->trigger();
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    harness.inDialog<QPushButton>("confirmButton")->click();
    EXPECT_TRUE(showsToast(l10n().credit_card_delete_success()));
    ASSERT_TRUE(synchronised());
    EXPECT_EQ(server.requestCount(kUpload) - beforeDelete, 1);
    ASSERT_TRUE(processEventsUntil([&] { return rowIds().isEmpty(); }));
    EXPECT_EQ(view()->content(), app::PaymentsContent::empty);
    ASSERT_TRUE(harness.idle(*container));
}

TEST_P(PaymentScreens, AFailedDeletionShowsItsErrorNeverItsSuccess)
{
    openPayments();
    addIban("Bank");
    ASSERT_TRUE(processEventsUntil([&] { return rowIds().size() == 1; }));
    // Set after addIban(), which uploads to the same path and would otherwise meet the fault
    // itself.
    server.injectFault(kUpload, FakeFault::errorWord("server_down", 500, "Internal Server Error"));
    app::PaymentListView* list = view()->list();
    list->setCurrentIndex(list->model()->index(0, 0));
    list->actions().action(ListAction::remove)->trigger();
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    harness.inDialog<QPushButton>("confirmButton")->click();
    // Any toast ends this wait, since the text of the error is not fixed here; the checks below
    // make sure that it is not the success message.
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    QTest::qWait(100);
    EXPECT_FALSE(toastShown(l10n().iban_delete_success()));
    EXPECT_FALSE(harness.toasts().empty());
}

// Tab goes round the personal payments tab, the safety hint above the list included, and every stop
// shows that it has the keyboard.
TEST_P(PaymentScreens, EveryStopOfThePaymentsTabShowsItsFocus)
{
    openPayments();
    view()->findChild<QLineEdit*>(QStringLiteral("footerSearch"))->setFocus();
    const KeyboardWalk walk = walkKeyboard(shell->router().topPage());
    // Comparing with an empty text makes a failure print the faults that the walk found.
    EXPECT_EQ(walk.faults(), "");
    EXPECT_TRUE(walk.reached(QStringLiteral("SafetyHintTile")));
}

TEST_P(PaymentScreens, TheSearchKeepsCardsBeforeIbansAndSaysWhenNothingMatches)
{
    openPayments();
    // The IBAN goes in first and is still expected last, so the order cannot come from the time of
    // creation alone. The cards stay as Zebra, Travel card, which is not alphabetical either.
    addIban("Account travel");
    addCard("Zebra", "4111111111111111");
    addCard("Travel card", "5555555555554444");
    ASSERT_TRUE(processEventsUntil([&] { return rowIds().size() == 3; }));
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Zebra"), QStringLiteral("Travel card"),
                                        QStringLiteral("Account travel")}));
    auto* search = view()->findChild<QLineEdit*>(QStringLiteral("footerSearch"));
    search->setFocus();
    // Case does not count, and the match may be anywhere in the title: Travel card and Account
    // travel stay, Zebra goes.
    type(QStringLiteral("TRAVEL"));
    ASSERT_TRUE(processEventsUntil([&] { return rowIds().size() == 2; }));
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Travel card"), QStringLiteral("Account travel")}));
    type(QStringLiteral("x"));
    ASSERT_TRUE(processEventsUntil([&] { return view()->content() == app::PaymentsContent::noResult; }));
    EXPECT_TRUE(view()->findChild<QLabel*>(QStringLiteral("noSearchResult"))->isVisible());
    search->selectAll();
    press(Qt::Key_Backspace);
    ASSERT_TRUE(processEventsUntil([&] { return rowIds().size() == 3; }));
    EXPECT_EQ(view()->content(), app::PaymentsContent::list);
}

TEST_P(PaymentScreens, ALowerCaseIbanIsRefusedAndAGroupedOneIsStoredWithoutBlanks)
{
    openPayments();
    app::go(app::IbanCreationRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("IbanCreationScreen"));
    ASSERT_TRUE(focusOn("ibanTitleField"));
    type(QStringLiteral("Bank"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("ibanNumberField"));
    type(QStringLiteral("fr7630006000011234567890189"));
    const int uploads = server.requestCount(kUpload);
    press(Qt::Key_Return);
    // The text is written out and not taken from l10n(), so it is expected to be the same in both
    // languages.
    EXPECT_EQ(find<QLabel>("ibanNumberFieldError")->text(), QStringLiteral("Invalid character(s) in iban"));
    EXPECT_EQ(harness.page(), QStringLiteral("IbanCreationScreen"));
    QLineEdit* number = find<QLineEdit>("ibanNumberField");
    // The refused text is still in the field, and typing would only add to it.
    number->selectAll();
    press(Qt::Key_Backspace);
    type(QStringLiteral("FR76 3000 6000 0112 3456 7890 189"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focusOn("bicField"));
    type(QStringLiteral("BNPA FRPP"));
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().iban_create_success()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(synchronised());
    EXPECT_EQ(server.requestCount(kUpload) - uploads, 1);
    const std::vector<app::Iban> ibans = container->read(app::ibanListProvider);
    ASSERT_EQ(ibans.size(), 1u);
    // The blanks that group the typed number are gone, and so is the one in the BIC: BNPA FRPP is
    // stored as BNPAFRPP.
    EXPECT_EQ(ibans[0].ibanNumber, "FR7630006000011234567890189");
    EXPECT_EQ(ibans[0].bic, "BNPAFRPP");

    // Edition: the IBAN prefilled; an unchanged form goes back without a notification or an upload.
    app::go(app::IbanEditionRoute{QString::fromStdString(ibans[0].id)}, shell->context());
    ASSERT_TRUE(harness.waitForPage("IbanEditionScreen"));
    ASSERT_TRUE(focusOn("ibanTitleField"));
    EXPECT_EQ(find<QLineEdit>("ibanNumberField")->text(), QStringLiteral("FR7630006000011234567890189"));
    const int beforeSave = server.requestCount(kUpload);
    // The toast of the creation may still be shown and would spoil the check that an unchanged
    // form gives none.
    for (auto* toast : shell->notifications().shownToasts())
        toast->deleteLater();
    // deleteLater() only posts a request. Sending the deferred deletions here makes the toasts go
    // before the next key press.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(kUpload), beforeSave);
    EXPECT_TRUE(harness.toasts().empty());

    // A changed title is sent, then the vault synchronised in the background.
    app::go(app::IbanEditionRoute{QString::fromStdString(ibans[0].id)}, shell->context());
    ASSERT_TRUE(harness.waitForPage("IbanEditionScreen"));
    ASSERT_TRUE(focusOn("ibanTitleField"));
    // End puts the cursor behind the prefilled title, so the typed text is added to it and gives
    // Bank 2.
    press(Qt::Key_End);
    type(QStringLiteral(" 2"));
    press(Qt::Key_Return);
    EXPECT_TRUE(showsToast(l10n().iban_edit_success()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    // The new title and the upload are waited for together, so neither has to come first.
    // beforeSave still serves as the base, since the unchanged save added no upload.
    ASSERT_TRUE(processEventsUntil([&] {
        return rowTitles() == QStringList{QStringLiteral("Bank 2")} &&
               server.requestCount(kUpload) > beforeSave;
    }));
    ASSERT_TRUE(synchronised());

    // An id the vault does not hold builds a page that says so.
    app::go(app::IbanEditionRoute{QStringLiteral("9_99")}, shell->context());
    // The page opens under its usual name, with the message in place of the form.
    ASSERT_TRUE(harness.waitForPage("IbanEditionScreen"));
    EXPECT_TRUE(find<QLabel>("elementGone"));
    EXPECT_FALSE(find<QWidget>("IbanForm"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PaymentScreens, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& language) {
                             return language.param == Language::fr ? "fr" : "en";
                         });

} // namespace
} // namespace lockwren::testing::payment_screens_test
