#pragma once

// The open vault's payment cards and IBANs as the payments tab and its screens show them, the
// holders that give them, and the rules of their display (grouping, masking) and of the search.

#include <QDate>
#include <QString>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/state/provider_container.h"

namespace lockwren {
class CreditCardDTO;
class IbanDTO;
} // namespace lockwren

namespace lockwren::app {

// One payment card as the screens show it.
struct CreditCard {
    std::string id;
    std::string cardTitle;
    std::string cardNumber; // digits only
    std::string nameOnCard;
    QDate expiryDate; // the date stored (the first day of the month when this device wrote it)
    std::optional<std::string> cvv;
    std::string postalCode;

    // Every field of the record; every non-digit character removed from the number.
    static CreditCard fromState(const CreditCardDTO& record);

    // The number with a blank after every fourth digit.
    QString formattedCardNumber() const;
    // All digits but the last four masked by "*", in the groups of the formatted number: 16 digits
    // show "**** **** **** " and the last four.
    QString formattedHiddenCardNumber() const;
    // "MM/yy".
    QString formattedExpiryDate() const;
    // One "*" per character of the CVV; none without a CVV.
    std::optional<QString> hiddenCVV() const;

    friend bool operator==(const CreditCard&, const CreditCard&) = default;
};

// One bank account number as the screens show it.
struct Iban {
    std::string id;
    std::string ibanTitle;
    std::string ibanNumber;
    std::string bic;
    std::string holderName;

    static Iban fromState(const IbanDTO& record);

    // The number with a blank after every fourth character.
    QString prettyIbanNumber() const;
    // One "*" per character of the pretty number, its blanks included.
    QString hiddenIbanNumber() const;

    friend bool operator==(const Iban&, const Iban&) = default;
};

using PaymentElement = std::variant<CreditCard, Iban>;

const std::string& paymentId(const PaymentElement& element);
const std::string& paymentTitle(const PaymentElement& element);
bool isCreditCard(const PaymentElement& element);

// A blank after every fourth character, none after the last.
QString groupByFour(const QString& text);

// The cards, then the IBANs, each in its order, whose title contains `search` without regard to
// letter case; an empty search keeps every element.
std::vector<PaymentElement> filterPayments(const std::vector<CreditCard>& cards,
                                           const std::vector<Iban>& ibans, const QString& search);

// The open vault's cards and IBANs in their stored order; none while it is locked.
extern const state::Provider<std::vector<CreditCard>> creditCardListProvider;
extern const state::Provider<std::vector<Iban>> ibanListProvider;
// The one card (IBAN) of that id; fails when there is none or more than one.
extern const state::ProviderFamily<state::Provider<CreditCard>, std::string> creditCardProvider;
extern const state::ProviderFamily<state::Provider<Iban>, std::string> ibanProvider;
// The payments tab's search text, as typed.
extern const state::StateProvider<QString> paymentSearchQueryProvider;
// What the payments tab lists: `filterPayments` of the two lists and the search text.
extern const state::Provider<std::vector<PaymentElement>> filteredPaymentsProvider;

} // namespace lockwren::app
