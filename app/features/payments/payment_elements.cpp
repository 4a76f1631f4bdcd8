/*
 * Turns the open vault's card and IBAN records into display values, formats and masks them, and
 * publishes them through a chain of providers. The list providers watch the current vault and
 * convert its records; the by-id providers search those lists, and the filtered provider combines
 * both lists with the search text. Since each step reads its inputs with ref.watch, a change of
 * vault, lock state or search text reaches the providers that depend on it. The elements are
 * copies, so changing one does not alter the vault.
 */
#include "app/features/payments/payment_elements.h"

#include "app/features/vault/current_vault.h"
#include "app/utils/expiry_date.h"
#include "core/model/credit_card_dto.h"
#include "core/model/iban_dto.h"
#include "core/utils/string_x.h"

#include <algorithm>
#include <stdexcept>

namespace lockwren::app {

namespace {

QString paymentStars(qsizetype count)
{
    return QString(count, QLatin1Char('*'));
}

// Element cannot be deduced from the argument, so callers name it. It needs a static fromState
// that accepts a Record; the order of the records is kept.
template <typename Element, typename Record>
std::vector<Element> paymentElementsOf(const std::vector<Record>& records)
{
    std::vector<Element> elements;
    elements.reserve(records.size());
    for (const Record& record : records)
        elements.push_back(Element::fromState(record));
    return elements;
}

// The one element of `elements` with that id; `missing` and `several` name the failures.
template <typename Element>
Element paymentWithId(const std::vector<Element>& elements, const std::string& id, const char* missing,
                      const char* several)
{
    // The scan goes on after a match because a second element with the same id must be reported,
    // not silently ignored. The result is a copy, so it does not depend on the list staying alive.
    const Element* found = nullptr;
    for (const Element& element : elements) {
        if (element.id != id) continue;
        if (found) throw std::runtime_error(std::string(several) + id);
        found = &element;
    }
    if (!found) throw std::runtime_error(std::string(missing) + id);
    return *found;
}

} // namespace

QString groupByFour(const QString& text)
{
    QString grouped;
    grouped.reserve(text.size() + text.size() / 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The blank goes in front of a group instead of behind it, which leaves none at the end:
        // 16 characters get blanks before indexes 4, 8 and 12, giving 19 in all.
        if (i > 0 && i % 4 == 0) grouped += QLatin1Char(' ');
        grouped += text[i];
    }
    return grouped;
}

CreditCard CreditCard::fromState(const CreditCardDTO& record)
{
    const DateTime& expiry = record.expiryDate();
    // Stripping the number here lets the formatting and masking below count digits alone:
    // "1234-5678" is held as "12345678". Year, month and day that form no real date give an
    // invalid QDate.
    return CreditCard{.id = record.id(),
                      .cardTitle = record.cardTitle(),
                      .cardNumber = StringX::removeNonNumericCharacters(record.cardNumber()),
                      .nameOnCard = record.nameOnCard(),
                      .expiryDate = QDate(static_cast<int>(expiry.year()), expiry.month(), expiry.day()),
                      .cvv = record.cvv(),
                      .postalCode = record.postalCode()};
}

QString CreditCard::formattedCardNumber() const
{
    return groupByFour(QString::fromStdString(cardNumber));
}

QString CreditCard::formattedHiddenCardNumber() const
{
    // Numbers of another length (other clients, migrated data) keep their last four digits too.
    const QString digits = QString::fromStdString(cardNumber);
    // The bound keeps the star count from going negative when there are fewer than four digits.
    // Masking comes before grouping, so 15 digits ending in 1234 show as "**** **** ***1 234".
    const qsizetype masked = std::max<qsizetype>(0, digits.size() - 4);
    return groupByFour(paymentStars(masked) + digits.mid(masked));
}

QString CreditCard::formattedExpiryDate() const
{
    return formatExpiryDate(expiryDate);
}

std::optional<QString> CreditCard::hiddenCVV() const
{
    // An absent CVV stays distinct from an empty one, which yields an empty text.
    if (!cvv) return std::nullopt;
    return paymentStars(QString::fromStdString(*cvv).size());
}

Iban Iban::fromState(const IbanDTO& record)
{
    return Iban{.id = record.id(),
                .ibanTitle = record.ibanTitle(),
                .ibanNumber = record.ibanNumber(),
                .bic = record.bic(),
                .holderName = record.holderName()};
}

QString Iban::prettyIbanNumber() const
{
    return groupByFour(QString::fromStdString(ibanNumber));
}

QString Iban::hiddenIbanNumber() const
{
    // The stars replace the blanks of the grouped text too, so the mask is one unbroken run: 22
    // characters gain 5 blanks and show 27 stars.
    return paymentStars(prettyIbanNumber().size());
}

const std::string& paymentId(const PaymentElement& element)
{
    // The explicit return type is essential: without it the lambda would return a copy, and the
    // function a dangling reference. The reference is valid only as long as the element.
    return std::visit([](const auto& payment) -> const std::string& { return payment.id; }, element);
}

const std::string& paymentTitle(const PaymentElement& element)
{
    // The two types name their titles differently, so one generic visitor as in paymentId does not
    // fit. Another alternative in PaymentElement would need its own branch, as std::get throws for
    // anything but an Iban.
    if (const auto* card = std::get_if<CreditCard>(&element)) return card->cardTitle;
    return std::get<Iban>(element).ibanTitle;
}

bool isCreditCard(const PaymentElement& element)
{
    return std::holds_alternative<CreditCard>(element);
}

std::vector<PaymentElement> filterPayments(const std::vector<CreditCard>& cards,
                                           const std::vector<Iban>& ibans, const QString& search)
{
    std::vector<PaymentElement> shown;
    shown.reserve(cards.size() + ibans.size());
    // Only titles are searched, not numbers or names. The search text is not trimmed, so "visa "
    // with its trailing blank does not match the title "Visa".
    const auto keep = [&search](const std::string& title) {
        return search.isEmpty() || QString::fromStdString(title).contains(search, Qt::CaseInsensitive);
    };
    for (const CreditCard& card : cards)
        if (keep(card.cardTitle)) shown.emplace_back(card);
    for (const Iban& iban : ibans)
        if (keep(iban.ibanTitle)) shown.emplace_back(iban);
    return shown;
}

const state::Provider<std::vector<CreditCard>> creditCardListProvider{
    "creditCardListProvider", [](state::Ref& ref) {
        // Only the vault that is current gets watched in a run. A null state pointer means it is
        // not unlocked, and the list is then empty.
        if (ref.watch(currentVaultProvider).isPro) {
            const auto* unlocked = ref.watch(proVaultProvider).asUnlocked();
            return unlocked ? paymentElementsOf<CreditCard>(unlocked->creditCards)
                            : std::vector<CreditCard>();
        }
        const auto* unlocked = ref.watch(persoVaultProvider).unlockedState();
        return unlocked ? paymentElementsOf<CreditCard>(unlocked->creditCards()) : std::vector<CreditCard>();
    }};

const state::Provider<std::vector<Iban>> ibanListProvider{
    "ibanListProvider", [](state::Ref& ref) {
        // Follows the same choice of vault as the card list; keep the two in step, as the payments
        // tab shows them together.
        if (ref.watch(currentVaultProvider).isPro) {
            const auto* unlocked = ref.watch(proVaultProvider).asUnlocked();
            return unlocked ? paymentElementsOf<Iban>(unlocked->ibans) : std::vector<Iban>();
        }
        const auto* unlocked = ref.watch(persoVaultProvider).unlockedState();
        return unlocked ? paymentElementsOf<Iban>(unlocked->ibans()) : std::vector<Iban>();
    }};

const state::ProviderFamily<state::Provider<CreditCard>, std::string> creditCardProvider{
    [](const std::string& id) {
        // The id is captured by value because the provider's function runs after this callback's
        // reference parameter may be gone. When the vault locks, the watched list empties and the
        // lookup fails with the "No credit card" message.
        return state::Provider<CreditCard>("creditCardProvider", [id](state::Ref& ref) {
            return paymentWithId(ref.watch(creditCardListProvider), id, "No credit card with id ",
                                 "Several credit cards with same ID ");
        });
    }};

const state::ProviderFamily<state::Provider<Iban>, std::string> ibanProvider{[](const std::string& id) {
    // The id is copied into the function for the same reason as for cards, and a locked vault
    // likewise leads to the "No iban" failure.
    return state::Provider<Iban>("ibanProvider", [id](state::Ref& ref) {
        return paymentWithId(ref.watch(ibanListProvider), id, "No iban with id ",
                             "Several ibans with same ID ");
    });
}};

// Starts empty, which filterPayments takes as no filter.
const state::StateProvider<QString> paymentSearchQueryProvider{"paymentSearchQueryProvider",
                                                               [](state::Ref&) { return QString(); }};

const state::Provider<std::vector<PaymentElement>> filteredPaymentsProvider{
    "filteredPaymentsProvider", [](state::Ref& ref) {
        return filterPayments(ref.watch(creditCardListProvider), ref.watch(ibanListProvider),
                              ref.watch(paymentSearchQueryProvider));
    }};

} // namespace lockwren::app
