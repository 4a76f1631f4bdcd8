// The payment elements' display rules, the form checks, the edits a submission makes, and the tab's
// small decisions.
#include "app/features/payments/payment_elements.h"
#include "app/features/payments/payment_forms.h"
#include "app/features/payments/payment_vault.h"
#include "app/features/payments/payments_view.h"
#include "app/l10n/app_localizations.h"
#include "core/model/credit_card_dto.h"
#include "core/model/iban_dto.h"
#include "tests/app/qstring_print.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace lockwren::app::payment_rules_test {
namespace {

// A complete stored card, of which the tests vary only the number and the CVV. Passing
// std::nullopt means no CVV, which differs from an empty one.
CreditCard card(std::string number, std::optional<std::string> cvv = "123")
{
    return CreditCard{.id = "1_1",
                      .cardTitle = "Visa",
                      .cardNumber = std::move(number),
                      .nameOnCard = "M DOE JOHN",
                      .expiryDate = QDate(2026, 12, 1),
                      .cvv = std::move(cvv),
                      .postalCode = "75001"};
}

Iban iban(std::string id, std::string title, std::string number = "FR7630006000011234567890189")
{
    return Iban{.id = std::move(id), .ibanTitle = std::move(title), .ibanNumber = std::move(number)};
}

// The texts are looked up once and kept in a static, so the returned reference stays valid for all
// the tests.
const AppLocalizations& english()
{
    static const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    return *l10n;
}

TEST(PaymentDisplay, CardNumbersAreGroupedAndMaskedButTheirLastFourDigits)
{
    struct Case {
        std::string number;
        QString shown;
        QString hidden;
    };
    // Digits are masked first and grouped by four from the left afterwards. With 15 digits, 11
    // become stars and the last four stay, so the groups read "**** **** ***0 005". A number of
    // four digits or fewer has nothing to mask.
    const std::vector<Case> cases = {
        {"4111111111111111", "4111 1111 1111 1111", "**** **** **** 1111"},
        // Other lengths (other clients, migrated data) keep the row and its last four digits.
        {"378282246310005", "3782 8224 6310 005", "**** **** ***0 005"},
        {"12345678", "1234 5678", "**** 5678"},
        {"1234", "1234", "1234"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(card(c.number).formattedCardNumber(), c.shown);
        EXPECT_EQ(card(c.number).formattedHiddenCardNumber(), c.hidden);
    }
}

TEST(PaymentDisplay, CardsReadFromTheVaultKeepOnlyTheirDigitsAndShowTheirExpiryAndCvv)
{
    // The stored number mixes blanks and a dash, and both must go when the card is read. The
    // missing CVV stays missing and is not turned into an empty text.
    const CreditCardDTO record("1_7", "Visa", "4111 1111-1111 1111", "M DOE JOHN",
                               DateTime::fromCivil(2025, 3, 1), "75001", std::nullopt);
    const CreditCard read = CreditCard::fromState(record);
    EXPECT_EQ(read.cardNumber, "4111111111111111");
    EXPECT_EQ(read.expiryDate, QDate(2025, 3, 1));
    EXPECT_EQ(read.formattedExpiryDate(), QStringLiteral("03/25"));
    EXPECT_EQ(read.hiddenCVV(), std::nullopt);
    // One star for each digit, so the mask shows the length of the CVV. An empty CVV gives an
    // empty text, while a missing one gives no value at all.
    EXPECT_EQ(card("4111111111111111", "1234").hiddenCVV(), QStringLiteral("****"));
    EXPECT_EQ(card("4111111111111111", "").hiddenCVV(), QString());
}

TEST(PaymentDisplay, IbansAreGroupedByFourAndMaskedWithTheirBlanks)
{
    const Iban read = Iban::fromState(IbanDTO("1_2", "Bank", "FR7630006000011234567890189", "", ""));
    EXPECT_EQ(read.prettyIbanNumber(), QStringLiteral("FR76 3000 6000 0112 3456 7890 189"));
    // The mask covers the blanks too, so the groups cannot be seen. The 27 characters make seven
    // groups with six blanks between them, hence 33 stars.
    EXPECT_EQ(read.hiddenIbanNumber(), QString(read.prettyIbanNumber().size(), QLatin1Char('*')));
    EXPECT_EQ(read.hiddenIbanNumber().size(), 33);
}

TEST(PaymentSearch, ListsCardsThenIbansWhoseTitleHoldsTheTextInAnyCase)
{
    // The titles are deliberately out of alphabetical order, which shows that the search keeps the
    // order it is given.
    const std::vector<CreditCard> cards = {CreditCard{.id = "c1", .cardTitle = "Zebra card"},
                                           CreditCard{.id = "c2", .cardTitle = "Travel"}};
    const std::vector<Iban> ibans = {iban("i1", "Account A"), iban("i2", "Joint travel account")};
    // Reduces the result to identifiers, so cards and IBANs can be compared in one list.
    const auto ids = [&](const QString& search) {
        std::vector<std::string> out;
        for (const PaymentElement& element : filterPayments(cards, ibans, search))
            out.push_back(paymentId(element));
        return out;
    };
    // An empty search keeps everything, with the cards ahead of the IBANs.
    EXPECT_EQ(ids(QString()), (std::vector<std::string>{"c1", "c2", "i1", "i2"}));
    // The text may stand anywhere in the title: "TRAVEL" finds both "Travel" and "Joint travel
    // account".
    EXPECT_EQ(ids(QStringLiteral("TRAVEL")), (std::vector<std::string>{"c2", "i2"}));
    EXPECT_EQ(ids(QStringLiteral("account")), (std::vector<std::string>{"i1", "i2"}));
    EXPECT_EQ(ids(QStringLiteral("nothing")), std::vector<std::string>());
}

TEST(PaymentTab, ShowsTheEmptyStateOnlyWithoutSearchAndOpensOneRowAtATime)
{
    // Without rows, the search text decides: none means that nothing is stored, while some text
    // means that nothing matches.
    EXPECT_EQ(paymentsContentFor(0, QString()), PaymentsContent::empty);
    EXPECT_EQ(paymentsContentFor(0, QStringLiteral("x")), PaymentsContent::noResult);
    EXPECT_EQ(paymentsContentFor(2, QStringLiteral("x")), PaymentsContent::list);
    // Holds the identifier of the open row, if any. Tapping another row moves it there, and
    // tapping the same row closes it.
    EXPECT_EQ(expandedAfterTap(std::nullopt, "a"), "a");
    EXPECT_EQ(expandedAfterTap("a", "b"), "b");
    EXPECT_EQ(expandedAfterTap("a", "a"), std::nullopt);
}

TEST(CreditCardChecks, RefuseEachFaultyFieldWithItsMessage)
{
    const AppLocalizations& l10n = english();
    // The cases below start from these values, so they must pass without an error. The empty
    // postal code shows that it is optional.
    const CreditCardTexts valid{.cardTitle = "Visa",
                                .cardNumber = "4111 1111 1111 1111",
                                .nameOnCard = "M DOE JOHN",
                                .expiryDate = "12/25",
                                .cvv = "123",
                                .postalCode = ""};
    EXPECT_FALSE(checkCreditCard(valid, l10n).any());
    // A case changes the valid texts and lists the errors it expects. Fields left out must have no
    // error.
    struct Case {
        const char* name;
        std::function<void(CreditCardTexts&)> change;
        CreditCardErrors expected;
    };
    // Fifteen digits are refused with blanks, as the field groups what is typed, but accepted as a
    // plain run of digits, the form in which a stored card holds them. The CVV may be empty, yet
    // two digits are too few, so even the wholly empty form gets no CVV error.
    const std::vector<Case> cases = {
        {"empty title", [](auto& t) { t.cardTitle.clear(); }, {.cardTitle = l10n.required_field()}},
        {"empty name", [](auto& t) { t.nameOnCard.clear(); }, {.nameOnCard = l10n.required_field()}},
        {"empty number", [](auto& t) { t.cardNumber.clear(); }, {.cardNumber = l10n.required_field()}},
        {"fifteen typed digits",
         [](auto& t) { t.cardNumber = "4111 1111 1111 111"; },
         {.cardNumber = l10n.credit_card_number_error_16_digits()}},
        {"a stored fifteen-digit number left untouched",
         [](auto& t) { t.cardNumber = "378282246310005"; },
         {}},
        {"sixteen digits without blanks", [](auto& t) { t.cardNumber = "4111111111111111"; }, {}},
        {"empty expiry", [](auto& t) { t.expiryDate.clear(); }, {.expiryDate = l10n.required_field()}},
        {"month 13", [](auto& t) { t.expiryDate = "13/25"; }, {.expiryDate = l10n.invalid_format()}},
        {"month 00", [](auto& t) { t.expiryDate = "00/25"; }, {.expiryDate = l10n.invalid_format()}},
        {"no slash", [](auto& t) { t.expiryDate = "1225"; }, {.expiryDate = l10n.invalid_format()}},
        {"empty cvv", [](auto& t) { t.cvv.clear(); }, {}},
        {"two-digit cvv", [](auto& t) { t.cvv = "12"; }, {.cvv = l10n.invalid_format()}},
        {"everything empty",
         [](auto& t) { t = {}; },
         {.cardTitle = l10n.required_field(),
          .cardNumber = l10n.required_field(),
          .nameOnCard = l10n.required_field(),
          .expiryDate = l10n.required_field()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one change does not carry over into the next.
        CreditCardTexts texts = valid;
        c.change(texts);
        // Compares the whole set of errors, so an unexpected error in another field fails too.
        EXPECT_EQ(checkCreditCard(texts, l10n), c.expected);
    }
}

TEST(CreditCardChecks, TheExpiryIsTheFirstDayOfItsMonthInTheCenturyAroundToday)
{
    const CreditCardTexts texts{.cardTitle = "Visa",
                                .cardNumber = "4111 1111 1111 1111",
                                .nameOnCard = "M DOE JOHN",
                                .expiryDate = "12/26",
                                .cvv = "",
                                .postalCode = "75001"};
    // Today is passed in, which keeps the result independent of the clock. "12/26" gives 1
    // December 2026, although that day is already past on the 15th.
    const CreditCardSubmission submitted = creditCardSubmission(texts, QDate(2026, 12, 15));
    EXPECT_EQ(submitted.expiryDate, QDate(2026, 12, 1));
    // The card number is handed on with its blanks, unlike an IBAN. They matter when the edits are
    // compared with the stored digits.
    EXPECT_EQ(submitted.cardNumber, QStringLiteral("4111 1111 1111 1111"));
    EXPECT_EQ(submitted.cvv, QString());
    // The conversion keeps the civil date, so the stored expiry does not slip into the month
    // before.
    EXPECT_EQ(expiryDateTime(submitted.expiryDate), DateTime::fromCivil(2026, 12, 1));
}

TEST(CreditCardForm, OpensAndSavesAStoredCardAsItIs)
{
    struct Case {
        const char* name;
        std::string number;
        std::string cvv;
    };
    // Longer than what the fields let one type: from another client or migrated data.
    const std::vector<Case> cases = {
        {"a four-digit CVV", "4111111111111111", "1234"},
        {"a number of twenty digits", "41111111111111111111", "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CreditCard stored = card(c.number, c.cvv);
        CreditCardForm form(english(), stored);
        std::optional<CreditCardSubmission> submitted;
        // Connected before submit, which emits during the call: no event loop runs before the
        // result is checked.
        QObject::connect(&form, &CreditCardForm::submitted,
                         [&](const CreditCardSubmission& values) { submitted = values; });
        form.submit();
        ASSERT_TRUE(submitted.has_value());
        // Neither value may be cut to the field's limit. Otherwise opening and saving a card would
        // silently shorten what is stored.
        EXPECT_EQ(submitted->cardNumber, QString::fromStdString(c.number));
        EXPECT_EQ(submitted->cvv, QString::fromStdString(c.cvv));
        // With nothing cut or regrouped, the comparison finds no change, and the number and CVV
        // are not sent again.
        const CreditCardEdits edits = creditCardEdits(stored, *submitted);
        EXPECT_FALSE(edits.number || edits.cvv);
    }
    // A new card's CVV still takes three digits at most.
    CreditCardForm empty(english(), std::nullopt);
    auto* cvv = empty.findChild<QLineEdit*>(QStringLiteral("cvvField"));
    ASSERT_NE(cvv, nullptr);
    // Key presses go through the field's limit as real typing does, so of five digits the first
    // three remain.
    QTest::keyClicks(cvv, QStringLiteral("12345"));
    EXPECT_EQ(cvv->text(), QStringLiteral("123"));
}

TEST(IbanChecks, RefuseEachFaultyFieldWithItsMessage)
{
    const AppLocalizations& l10n = english();
    // The starting point of the cases below. The BIC and the holder's name are empty here, so
    // neither is required.
    const IbanTexts valid{
        .ibanTitle = "Bank", .ibanNumber = "FR76 3000 6000 0112 3456 7890 189", .bic = "", .holderName = ""};
    EXPECT_FALSE(checkIban(valid, l10n).any());
    struct Case {
        const char* name;
        std::function<void(IbanTexts&)> change;
        IbanErrors expected;
    };
    // Lower case is refused and not converted. Changing the last digit from 9 to 8 keeps the
    // length and the characters right, so only the control key can catch it. Blanks inside or
    // around a BIC do not count, but five letters are too few.
    const std::vector<Case> cases = {
        {"empty title", [](auto& t) { t.ibanTitle.clear(); }, {.ibanTitle = l10n.required_field()}},
        {"empty number", [](auto& t) { t.ibanNumber.clear(); }, {.ibanNumber = l10n.required_field()}},
        {"lower case",
         [](auto& t) { t.ibanNumber = "fr7630006000011234567890189"; },
         {.ibanNumber = QStringLiteral("Invalid character(s) in iban")}},
        {"wrong control key",
         [](auto& t) { t.ibanNumber = "FR7630006000011234567890188"; },
         {.ibanNumber = QStringLiteral("Invalid IBAN (control key)")}},
        {"BIC with blanks", [](auto& t) { t.bic = "BNPA FRPP XXX"; }, {}},
        {"BIC of five letters", [](auto& t) { t.bic = "BNPAF"; }, {.bic = l10n.invalid(l10n.iban_bic())}},
        {"BIC with spaces around", [](auto& t) { t.bic = "  BNPAFRPP  "; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IbanTexts texts = valid;
        c.change(texts);
        // Compares the errors as a whole, so a fault in one field must not mark another.
        EXPECT_EQ(checkIban(texts, l10n), c.expected);
    }
}

TEST(IbanChecks, TheNumberAndBicAreHandedOnWithoutBlanks)
{
    // Blanks are taken out of the number and the BIC only. The holder's name keeps its own, as "M
    // DOE" is meant to have one.
    const IbanSubmission submitted = ibanSubmission({.ibanTitle = "Bank",
                                                     .ibanNumber = "FR76 3000 6000 0112 3456 7890 189",
                                                     .bic = "BNPA FRPP XXX",
                                                     .holderName = "M DOE"});
    EXPECT_EQ(submitted.ibanNumber, QStringLiteral("FR7630006000011234567890189"));
    EXPECT_EQ(submitted.bic, QStringLiteral("BNPAFRPPXXX"));
    EXPECT_EQ(submitted.holderName, QStringLiteral("M DOE"));
}

TEST(PaymentEdits, OnlyChangedFieldsAreSentAndTextsCompareExactly)
{
    const CreditCard stored = card("4111111111111111");
    // The same values as the stored card, which must give no edits at all. The later submissions
    // are copies of it with a few fields changed.
    const CreditCardSubmission same{.cardTitle = "Visa",
                                    .cardNumber = "4111111111111111",
                                    .nameOnCard = "M DOE JOHN",
                                    .expiryDate = QDate(2026, 12, 1),
                                    .cvv = "123",
                                    .postalCode = "75001"};
    EXPECT_TRUE(creditCardEdits(stored, same).empty());

    CreditCardSubmission typed = same;
    typed.cardNumber = "4111 1111 1111 1111"; // typed again: grouped, so it differs from the digits
    typed.expiryDate = QDate(2027, 1, 1);
    // Two fields were changed, so two edits are set. The others stay empty, which leaves their
    // stored values untouched.
    const CreditCardEdits edits = creditCardEdits(stored, typed);
    EXPECT_EQ(edits.number, "4111 1111 1111 1111");
    EXPECT_EQ(edits.expiryDate, QDate(2027, 1, 1));
    EXPECT_FALSE(edits.title || edits.nameOnCard || edits.cvv || edits.postalCode);

    // A card without a CVV saved unchanged sends the empty CVV of the field.
    const CreditCardEdits withoutCvv = creditCardEdits(card("4111111111111111", std::nullopt), [&] {
        CreditCardSubmission empty = same;
        empty.cvv.clear();
        return empty;
    }());
    // The edit is an optional inside an optional: the outer one says whether the CVV is sent, the
    // inner one which value it gets. Here the outer is set and the inner holds an empty text,
    // because the field cannot express a missing CVV.
    ASSERT_TRUE(withoutCvv.cvv.has_value());
    EXPECT_EQ(*withoutCvv.cvv, std::optional<std::string>(""));

    const Iban storedIban{
        .id = "1_2", .ibanTitle = "Bank", .ibanNumber = "FR76 3000", .bic = "BNPAFRPP", .holderName = ""};
    // The stored number has a blank and the submitted one has none. As texts they differ, so the
    // number is sent although its characters are otherwise the same.
    const IbanEdits ibanChanges = ibanEdits(
        storedIban, {.bic = "BNPAFRPP", .holderName = "", .ibanNumber = "FR763000", .ibanTitle = "Bank"});
    EXPECT_EQ(ibanChanges.ibanNumber, "FR763000");
    EXPECT_FALSE(ibanChanges.bic || ibanChanges.holderName || ibanChanges.ibanTitle);
}

} // namespace
} // namespace lockwren::app::payment_rules_test
