#pragma once

// The card and IBAN operations of the open vault, personal or professional, for the payment
// screens: one interface over both engines, built for one flow (the flow keeps it while it runs).

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/features/credentials/kept_creation.h"
#include "app/features/payments/payment_forms.h"
#include "app/routing/screen_context.h"
#include "core/utils/date_time.h"

namespace lockwren::app {

// The single-field edits a submitted card makes, in the order they are sent; none for a field
// that did not change. Texts compare exactly (an absent CVV differs from an empty one), the
// expiry dates as dates.
struct CreditCardEdits {
    std::optional<std::string> title;
    std::optional<std::string> number;
    std::optional<std::string> nameOnCard;
    std::optional<QDate> expiryDate;
    std::optional<std::optional<std::string>> cvv;
    std::optional<std::string> postalCode;
    bool empty() const { return !title && !number && !nameOnCard && !expiryDate && !cvv && !postalCode; }
};
CreditCardEdits creditCardEdits(const CreditCard& current, const CreditCardSubmission& submitted);

struct IbanEdits {
    std::optional<std::string> bic;
    std::optional<std::string> holderName;
    std::optional<std::string> ibanNumber;
    std::optional<std::string> ibanTitle;
    bool empty() const { return !bic && !holderName && !ibanNumber && !ibanTitle; }
};
IbanEdits ibanEdits(const Iban& current, const IbanSubmission& submitted);

// The expiry as the vaults store it: the first day of the month, at midnight, local time.
DateTime expiryDateTime(const QDate& date);

class PaymentVault {
public:
    virtual ~PaymentVault() = default;

    // Record the element and synchronise the vault. `queued` is told the new element's id once its
    // creation is queued, where a failure may follow that leaves it queued (a professional upload
    // refused, raised); a personal vault raises nothing and tells nothing.
    virtual QCoro::Task<void> createCreditCard(CreditCardSubmission card,
                                               KeptCreation::Recorder queued = {}) = 0;
    virtual QCoro::Task<void> createIban(IbanSubmission iban, KeptCreation::Recorder queued = {}) = 0;
    // Sends what is queued for an element whose creation was queued, as its creation does; a
    // failure raised.
    virtual QCoro::Task<void> sendQueuedCreation(std::string id) = 0;
    // Queue the edits (nothing synchronised); a refusal (locked vault) is raised before any is queued.
    virtual void editCreditCard(const std::string& id, const CreditCardEdits& edits) = 0;
    virtual void editIban(const std::string& id, const IbanEdits& edits) = 0;
    // The vault's synchronisation followed by a state refresh.
    virtual QCoro::Task<void> synchroniseThenRefresh() = 0;
    // Record the deletion and synchronise; a failure is raised to the caller.
    virtual QCoro::Task<void> deleteCreditCard(std::string id) = 0;
    virtual QCoro::Task<void> deleteIban(std::string id) = 0;
};

// The open vault's operations; none when no vault is open.
std::shared_ptr<PaymentVault> openPaymentVault(const ScreenContext& context);

// Runs the call of `vault` and keeps the vault until the call ends.
template <typename Call> QCoro::Task<void> onPaymentVault(std::shared_ptr<PaymentVault> vault, Call call)
{
    auto task = call(*vault);
    co_await std::move(task);
}

} // namespace lockwren::app
