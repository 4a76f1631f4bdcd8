/*
 * Puts the personal and the professional vault behind the one PaymentVault interface, and works
 * out which fields an edition changed. openPaymentVault wraps the current vault's engine in a
 * small adapter, made anew at each call, that shares ownership of what it works on. An edition
 * first compares the submitted values with the listed payment, then hands the differences to the
 * adapter, which makes one engine call per changed field. Both engines offer the same method names
 * for this, so the templates below serve either; only the arguments after a creation's values
 * differ.
 */
#include "app/features/payments/payment_vault.h"

#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"

namespace lockwren::app {

namespace {

std::string vaultText(const QString& text)
{
    return text.toStdString();
}

// None means unchanged, and the senders below then skip the field. Emptied is not unchanged: with
// Visa stored, submitting Visa gives none, while submitting an empty text gives a filled optional
// holding that empty text, which is sent.
template <typename T> std::optional<T> changedValue(const T& current, const T& submitted)
{
    if (current == submitted) return std::nullopt;
    return submitted;
}

// The edits of a card, sent in their order to either engine's single-field operations.
template <typename Methods>
void sendCardEdits(Methods& methods, const std::string& id, const CreditCardEdits& edits)
{
    if (edits.title) methods.editCreditCardTitle(id, *edits.title);
    if (edits.number) methods.editCreditCardNumber(id, *edits.number);
    if (edits.nameOnCard) methods.editCreditCardNameOnCard(id, *edits.nameOnCard);
    if (edits.expiryDate) methods.editCreditCardExpiryDate(id, expiryDateTime(*edits.expiryDate));
    if (edits.cvv) methods.editCreditCardCVV(id, *edits.cvv);
    if (edits.postalCode) methods.editCreditCardPostalCode(id, *edits.postalCode);
}

template <typename Methods>
void sendIbanEdits(Methods& methods, const std::string& id, const IbanEdits& edits)
{
    if (edits.bic) methods.editIbanBic(id, *edits.bic);
    if (edits.holderName) methods.editIbanHolderName(id, *edits.holderName);
    if (edits.ibanNumber) methods.editIbanNumber(id, *edits.ibanNumber);
    if (edits.ibanTitle) methods.editIbanTitle(id, *edits.ibanTitle);
}

// `extra`: what the engine's creation takes after the values.
template <typename Methods, typename... Extra>
QCoro::Task<void> createCardOn(Methods& methods, CreditCardSubmission card, Extra... extra)
{
    // The card is taken by value so that it lives in the coroutine's frame. The engine is only a
    // reference and must last until the task ends. An empty CVV field is sent as an empty text,
    // not as an absent one.
    auto creating = methods.createCreditCard(vaultText(card.cardNumber), vaultText(card.cardTitle),
                                             std::optional<std::string>(vaultText(card.cvv)),
                                             expiryDateTime(card.expiryDate), vaultText(card.nameOnCard),
                                             vaultText(card.postalCode), std::move(extra)...);
    co_await std::move(creating);
}

template <typename Methods, typename... Extra>
QCoro::Task<void> createIbanOn(Methods& methods, IbanSubmission iban, Extra... extra)
{
    auto creating =
        methods.createIban(vaultText(iban.bic), vaultText(iban.holderName), vaultText(iban.ibanNumber),
                           vaultText(iban.ibanTitle), std::move(extra)...);
    co_await std::move(creating);
}

// The personal engine receives only the values of a creation: the recorder is dropped here, so a
// KeptCreation never learns of an element through this adapter.
class PersoPaymentVault final : public PaymentVault {
public:
    explicit PersoPaymentVault(std::shared_ptr<PersoVaultOperations> operations)
        : operations_(std::move(operations))
    {}
    QCoro::Task<void> createCreditCard(CreditCardSubmission card, KeptCreation::Recorder = {}) override
    {
        return createCardOn(operations_->elements, std::move(card));
    }
    QCoro::Task<void> createIban(IbanSubmission iban, KeptCreation::Recorder = {}) override
    {
        return createIbanOn(operations_->elements, std::move(iban));
    }
    // Never asked: a personal creation names no element it queued.
    QCoro::Task<void> sendQueuedCreation(std::string) override { return synchroniseThenRefresh(); }
    void editCreditCard(const std::string& id, const CreditCardEdits& edits) override
    {
        sendCardEdits(operations_->elements, id, edits);
    }
    void editIban(const std::string& id, const IbanEdits& edits) override
    {
        sendIbanEdits(operations_->elements, id, edits);
    }
    QCoro::Task<void> synchroniseThenRefresh() override
    {
        return operations_->sync.launchDeviceSynchroThenRefreshState();
    }
    QCoro::Task<void> deleteCreditCard(std::string id) override
    {
        return operations_->elements.deleteCreditCard(std::move(id), GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> deleteIban(std::string id) override
    {
        return operations_->elements.deleteIban(std::move(id), GuardedFailure::alsoRaised);
    }

private:
    std::shared_ptr<PersoVaultOperations> operations_;
};

// The orchestrator is never null here: openPaymentVault, the one place that builds this adapter,
// returns early without one.
class ProPaymentVault final : public PaymentVault {
public:
    explicit ProPaymentVault(std::shared_ptr<ProVaultOrchestrator> vault) : vault_(std::move(vault)) {}
    QCoro::Task<void> createCreditCard(CreditCardSubmission card, KeptCreation::Recorder queued = {}) override
    {
        // The extra arguments are passed on in this order, right after the card's values, so they
        // have to match the tail of the engine's own parameter list.
        return createCardOn(vault_->events(), std::move(card), GuardedFailure::alsoRaised, std::move(queued));
    }
    QCoro::Task<void> createIban(IbanSubmission iban, KeptCreation::Recorder queued = {}) override
    {
        return createIbanOn(vault_->events(), std::move(iban), GuardedFailure::alsoRaised, std::move(queued));
    }
    // Sends the one element with this id, where synchroniseThenRefresh launches the vault's whole
    // synchronisation.
    QCoro::Task<void> sendQueuedCreation(std::string id) override
    {
        return vault_->events().synchroniseElementStore(std::move(id), GuardedFailure::alsoRaised);
    }
    void editCreditCard(const std::string& id, const CreditCardEdits& edits) override
    {
        sendCardEdits(vault_->events(), id, edits);
    }
    void editIban(const std::string& id, const IbanEdits& edits) override
    {
        sendIbanEdits(vault_->events(), id, edits);
    }
    QCoro::Task<void> synchroniseThenRefresh() override
    {
        return vault_->launchProVaultSynchroThenRefreshState();
    }
    QCoro::Task<void> deleteCreditCard(std::string id) override
    {
        return vault_->events().deleteCreditCard(std::move(id), GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> deleteIban(std::string id) override
    {
        return vault_->events().deleteIban(std::move(id), GuardedFailure::alsoRaised);
    }

private:
    std::shared_ptr<ProVaultOrchestrator> vault_;
};

} // namespace

// When no field differs the result stays empty, and the edition screen then leaves without calling
// the vault.
CreditCardEdits creditCardEdits(const CreditCard& current, const CreditCardSubmission& submitted)
{
    CreditCardEdits edits;
    edits.title = changedValue(current.cardTitle, vaultText(submitted.cardTitle));
    edits.number = changedValue(current.cardNumber, vaultText(submitted.cardNumber));
    edits.nameOnCard = changedValue(current.nameOnCard, vaultText(submitted.nameOnCard));
    // The submitted date is the first day of its month, so an unchanged expiry compares equal only
    // if the listed card's date is a first day too.
    edits.expiryDate = changedValue(current.expiryDate, submitted.expiryDate);
    // The text is wrapped before comparing because the stored CVV is optional. Clearing a stored
    // 123 gives an edit that holds an empty text.
    if (current.cvv != std::optional<std::string>(vaultText(submitted.cvv)))
        edits.cvv = std::optional<std::string>(vaultText(submitted.cvv));
    edits.postalCode = changedValue(current.postalCode, vaultText(submitted.postalCode));
    return edits;
}

IbanEdits ibanEdits(const Iban& current, const IbanSubmission& submitted)
{
    IbanEdits edits;
    edits.bic = changedValue(current.bic, vaultText(submitted.bic));
    edits.holderName = changedValue(current.holderName, vaultText(submitted.holderName));
    edits.ibanNumber = changedValue(current.ibanNumber, vaultText(submitted.ibanNumber));
    edits.ibanTitle = changedValue(current.ibanTitle, vaultText(submitted.ibanTitle));
    return edits;
}

// A card's expiry has no day, so the one in the date is dropped: 17 March 2027 becomes 1 March
// 2027.
DateTime expiryDateTime(const QDate& date)
{
    return DateTime::fromCivil(date.year(), date.month(), 1);
}

std::shared_ptr<PaymentVault> openPaymentVault(const ScreenContext& context)
{
    const CurrentVault current = context.container->read(currentVaultProvider);
    // A negative index stands for no open vault. Callers have to expect null, here and for a
    // professional vault without an orchestrator.
    if (current.vaultIndex < 0) return nullptr;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    if (current.isPro) {
        std::shared_ptr<ProVaultOrchestrator> vault = core.proVault(current.vaultIndex).orchestrator();
        if (!vault) return nullptr;
        return std::make_shared<ProPaymentVault>(std::move(vault));
    }
    return std::make_shared<PersoPaymentVault>(persoVaultOperations(core, current.vaultIndex));
}

} // namespace lockwren::app
