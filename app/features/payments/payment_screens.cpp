// The creation and edition screens of cards and IBANs: a form in a page, its submission sent to
// the open vault under the loading overlay, then back to the vault screen.

#include "app/features/credentials/kept_creation.h"
#include "app/features/payments/payment_forms.h"
#include "app/features/payments/payment_vault.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/page_frame.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/routing/route_pages.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

namespace {

void backToVaultScreen(const ScreenContext& context)
{
    // The vault screen below stays as it is: only the pages over it go.
    context.router->go(routes::location(VaultRoute{}));
}

// The frame shared by the creation and edition screens. It holds no form yet: the caller builds
// one as a child of page->content() and hands it to placePaymentForm.
PageFrame* makePaymentFormPage(const QString& objectName, const QString& title, const ScreenContext& context)
{
    auto* page = new PageFrame(objectName, PageFrame::Look::vault);
    page->setBackControl(context.l10n->back(), QStringLiteral("backButton"));
    page->setTitle(title, QStringLiteral("pageTitle"));
    // The back control takes off this one page, where backToVaultScreen goes to the vault's route.
    // The router's pointer is copied because context is only a reference here, and the handler
    // runs after the builder has returned.
    QObject::connect(page, &PageFrame::backRequested, page, [router = context.router] { router->pop(); });
    page->column()->setContentsMargins(32, 16, 32, 24);
    return page;
}

// Call it once the form is built. The stretch below takes the spare height, so the fields stay at
// the top, and the proxy passes focus given to the page on to the form.
void placePaymentForm(PageFrame* page, PaymentForm* form)
{
    page->column()->addWidget(form);
    page->column()->addStretch(1);
    page->setFocusProxy(form);
}

// What an element gone from the vault (deleted by a synchronisation meanwhile) leaves on its edition
// screen: a note, and the back control.
QWidget* goneElementPage(PageFrame* page, const ScreenContext& context)
{
    auto* note = new QLabel(context.l10n->payment_element_gone(), page->content());
    note->setObjectName(QStringLiteral("elementGone"));
    note->setWordWrap(true);
    page->column()->addWidget(note);
    page->column()->addStretch(1);
    return page;
}

// Runs `call` on the open vault under the overlay, the Save button off meanwhile; true on success
// with the page still there.
template <typename Call>
QCoro::Task<bool> submitPaymentToVault(PageScope scope, QPointer<PaymentForm> form, QString success,
                                       Call call)
{
    // Null when no vault is open. The Save then ends as a failure before the button is switched
    // off, so nothing has to be restored.
    const std::shared_ptr<PaymentVault> vault = openPaymentVault(scope.context());
    if (!vault) co_return false;
    // No check of the form is needed yet: a QCoro task runs at once up to its first suspension, so
    // this still happens inside the form's own submitted signal. The button goes off before the
    // call starts, so a second Save cannot queue the same values meanwhile.
    form->setSubmitEnabled(false);
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = std::move(success);
    auto running = onPaymentVault(vault, std::move(call));
    auto awaiting = awaitCall(scope, std::move(running), std::move(toasts));
    const auto outcome = co_await std::move(awaiting);
    // The user may have left while the call ran, and the form gone with the page. The answer is
    // then false even if the call succeeded, so that the caller does not navigate from a page that
    // is no longer there.
    if (!scope.alive() || !form) co_return false;
    form->setSubmitEnabled(true);
    co_return outcome.isSuccess();
}

// The edits queued, then the vault synchronised in the background.
template <typename Edits, typename Send>
QCoro::Task<void> editPaymentThenLeave(PageScope scope, QPointer<PaymentForm> form, QString success,
                                       Edits edits, Send send)
{
    // Nothing to send counts as done: the screen closes without a call, a success message or a
    // synchronisation.
    if (edits.empty()) {
        backToVaultScreen(scope.context());
        co_return;
    }
    // The send only queues the edits and awaits nothing. The co_return is still needed: it makes
    // the body a coroutine, which the returned task requires.
    auto call = [edits, send](PaymentVault& vault) -> QCoro::Task<void> {
        send(vault, edits);
        co_return;
    };
    auto submitting = submitPaymentToVault(scope, form, std::move(success), call);
    if (!co_await std::move(submitting)) co_return;
    // The vault is looked up again because it may have closed during the await; the
    // synchronisation is then skipped. It is not awaited, so the user goes back at once.
    if (const auto vault = openPaymentVault(scope.context()))
        fireAndForget(
            onPaymentVault(vault, [](PaymentVault& open) { return open.synchroniseThenRefresh(); }));
    backToVaultScreen(scope.context());
}

// A payment as it is listed (see `listedAs`): its id and title, payments having no folder.
KeptElement listedPayment(const std::string& id, const std::string& title)
{
    return {id, title, {}};
}

// The payment as the form shows it, noted when its creation is still queued.
std::optional<KeptElement> shownPayment(const ScreenContext& context, const std::string& id,
                                        const std::string& title)
{
    if (!awaitsItsCreation(context, id)) return std::nullopt;
    return listedPayment(id, title);
}

// Works on either kind of list. The match is returned as a copy, so it stays usable when the list
// is published anew; none when the id is not listed.
template <typename Element>
std::optional<Element> listedPaymentWithId(const std::vector<Element>& elements, const QString& id)
{
    const std::string wanted = id.toStdString();
    for (const Element& element : elements)
        if (element.id == wanted) return element;
    return std::nullopt;
}

// Queues the kept element's edits at once, then sends them as its creation would.
QCoro::Task<void> sendKeptEdits(PaymentVault& vault, std::string id, std::function<void()> queueEdits)
{
    // The order matters: the edits must be in the queue before the send starts, or the element
    // could go out with its former values.
    queueEdits();
    auto sending = vault.sendQueuedCreation(std::move(id));
    co_await std::move(sending);
}

// What a creation screen's Save needs of one kind of payment element.
struct CardCreation {
    using Submission = CreditCardSubmission;
    static std::optional<CreditCard> listed(const ScreenContext& context, const std::string& id)
    {
        return listedPaymentWithId(context.container->read(creditCardListProvider),
                                   QString::fromStdString(id));
    }
    static std::string title(const CreditCard& card) { return card.cardTitle; }
    static std::string title(const Submission& card) { return card.cardTitle.toStdString(); }
    static QCoro::Task<void> create(PaymentVault& vault, const Submission& card,
                                    KeptCreation::Recorder queued)
    {
        return vault.createCreditCard(card, std::move(queued));
    }
    static void edit(PaymentVault& vault, const CreditCard& kept, const Submission& card)
    {
        vault.editCreditCard(kept.id, creditCardEdits(kept, card));
    }
};

// Mirrors CardCreation. The Save coroutine below relies on the names Submission, listed, title,
// create and edit, so renaming one of them has to be done in both structs.
struct IbanCreation {
    using Submission = IbanSubmission;
    static std::optional<Iban> listed(const ScreenContext& context, const std::string& id)
    {
        return listedPaymentWithId(context.container->read(ibanListProvider), QString::fromStdString(id));
    }
    static std::string title(const Iban& iban) { return iban.ibanTitle; }
    static std::string title(const Submission& iban) { return iban.ibanTitle.toStdString(); }
    static QCoro::Task<void> create(PaymentVault& vault, const Submission& iban,
                                    KeptCreation::Recorder queued)
    {
        return vault.createIban(iban, std::move(queued));
    }
    static void edit(PaymentVault& vault, const Iban& kept, const Submission& iban)
    {
        vault.editIban(kept.id, ibanEdits(kept, iban));
    }
};

// A creation screen's Save, then back to the vault screen on success. After a Save whose creation
// stayed queued (a professional upload refused, shown as an error), the screen stays with its values
// and the next Save changes that element instead of queuing a copy. Payments have no folder.
template <typename Kind>
QCoro::Task<void> createPaymentThenLeave(PageScope scope, QPointer<PaymentForm> form, QString success,
                                         KeptCreation kept, typename Kind::Submission submitted)
{
    using Element = typename decltype(Kind::listed(scope.context(), {}))::value_type;
    // These two are filled together or not at all. They stay empty on a first Save, when kept
    // names no element, and also when the element it names has left the list.
    std::optional<Element> listed;
    std::optional<KeptElement> listedKept;
    if (const auto& element = kept.element();
        element && (listed = Kind::listed(scope.context(), element->id)))
        listedKept = KeptElement{listed->id, Kind::title(*listed), ""};
    // The values are captured by copy, as the call runs on past this statement. The inner calls
    // hold the vault by reference, so they must not outlast the submission, during which
    // submitPaymentToVault keeps its shared pointer.
    auto call = [kept, listed, listedKept, submitted](PaymentVault& vault) {
        CreationSaveCalls calls;
        calls.create = [&vault, submitted](KeptCreation::Recorder queued) {
            return Kind::create(vault, submitted, std::move(queued));
        };
        // Dereferences listed, so it may run only for a Save that found the kept element in the
        // list, the case in which listedKept is handed over as well.
        calls.update = [&vault, listed, submitted](std::string id) {
            return sendKeptEdits(vault, std::move(id),
                                 [&vault, listed, submitted] { Kind::edit(vault, *listed, submitted); });
        };
        return saveCreation(kept, listedKept, Kind::title(submitted), "", std::move(calls));
    };
    auto submitting = submitPaymentToVault(scope, form, std::move(success), std::move(call));
    if (co_await std::move(submitting)) backToVaultScreen(scope.context());
}

} // namespace

QWidget* buildPage(const CreditCardCreationRoute&, const ScreenContext& context)
{
    const AppLocalizations& l10n = *context.l10n;
    PageFrame* page =
        makePaymentFormPage(QStringLiteral("CreditCardCreationScreen"), l10n.credit_card_new(), context);
    auto* form = new CreditCardForm(l10n, std::nullopt, page->content());
    placePaymentForm(page, form);
    // One per page, not per Save. The handler's copy and those handed to the coroutines must share
    // what they record, or a second Save would not find the element the first one left queued.
    const KeptCreation kept;
    QObject::connect(form, &CreditCardForm::submitted, page,
                     [page, form, context, kept](const CreditCardSubmission& card) {
                         fireAndForget(createPaymentThenLeave<CardCreation>(
                             PageScope(page, context), form, context.l10n->credit_card_saved(), kept, card));
                     });
    return page;
}

QWidget* buildPage(const IbanCreationRoute&, const ScreenContext& context)
{
    const AppLocalizations& l10n = *context.l10n;
    PageFrame* page = makePaymentFormPage(QStringLiteral("IbanCreationScreen"), l10n.iban_create(), context);
    auto* form = new IbanForm(l10n, std::nullopt, page->content());
    placePaymentForm(page, form);
    const KeptCreation kept;
    QObject::connect(
        form, &IbanForm::submitted, page, [page, form, context, kept](const IbanSubmission& iban) {
            fireAndForget(createPaymentThenLeave<IbanCreation>(
                PageScope(page, context), form, context.l10n->iban_create_success(), kept, iban));
        });
    return page;
}

QWidget* buildPage(const CreditCardEditionRoute& route, const ScreenContext& context)
{
    const AppLocalizations& l10n = *context.l10n;
    PageFrame* page =
        makePaymentFormPage(QStringLiteral("CreditCardEditionScreen"), l10n.credit_card_edition(), context);
    const auto card = listedPaymentWithId(context.container->read(creditCardListProvider), route.id);
    // The route carries only an id, so the card can be gone before its page is built. No form is
    // made then, and so no Save.
    if (!card) return goneElementPage(page, context);
    auto* form = new CreditCardForm(l10n, card, page->content());
    placePaymentForm(page, form);
    // The card as last published: what the submitted values are compared with.
    const auto current = std::make_shared<CreditCard>(*card);
    // If the card leaves the list, current keeps its last values. The fields are not refilled on a
    // change, only the comparison moves on: once a synchronisation has published the title Work, a
    // user who typed Work sends no edit of it.
    context.container->listen(creditCardListProvider, page, [current, id = route.id](const auto& cards) {
        if (const auto now = listedPaymentWithId(cards, id)) *current = *now;
    });
    // The shown capture is worked out once, when the page is built, while current is read at each
    // Save. When stillAsShown says no, nothing is sent and the form stays.
    QObject::connect(form, &CreditCardForm::submitted, page,
                     [page, form, context, current, shown = shownPayment(context, card->id, card->cardTitle)](
                         const CreditCardSubmission& submitted) {
                         if (!stillAsShown(context, shown, listedPayment(current->id, current->cardTitle)))
                             return;
                         auto send = [id = current->id](PaymentVault& vault, const CreditCardEdits& edits) {
                             vault.editCreditCard(id, edits);
                         };
                         // The edits are worked out before the task starts, so a list published
                         // while it runs does not change what is sent.
                         fireAndForget(editPaymentThenLeave(PageScope(page, context), form,
                                                            context.l10n->credit_card_saved(),
                                                            creditCardEdits(*current, submitted), send));
                     });
    return page;
}

QWidget* buildPage(const IbanEditionRoute& route, const ScreenContext& context)
{
    const AppLocalizations& l10n = *context.l10n;
    PageFrame* page = makePaymentFormPage(QStringLiteral("IbanEditionScreen"), l10n.iban_edition(), context);
    const auto iban = listedPaymentWithId(context.container->read(ibanListProvider), route.id);
    if (!iban) return goneElementPage(page, context);
    auto* form = new IbanForm(l10n, iban, page->content());
    placePaymentForm(page, form);
    // Shared between the listener below, which renews it, and the Save handler, which compares
    // with it; both go on after this function has returned.
    const auto current = std::make_shared<Iban>(*iban);
    context.container->listen(ibanListProvider, page, [current, id = route.id](const auto& ibans) {
        if (const auto now = listedPaymentWithId(ibans, id)) *current = *now;
    });
    QObject::connect(form, &IbanForm::submitted, page,
                     [page, form, context, current, shown = shownPayment(context, iban->id, iban->ibanTitle)](
                         const IbanSubmission& submitted) {
                         if (!stillAsShown(context, shown, listedPayment(current->id, current->ibanTitle)))
                             return;
                         auto send = [id = current->id](PaymentVault& vault, const IbanEdits& edits) {
                             vault.editIban(id, edits);
                         };
                         // The number and BIC are compared without blanks: with FR7612 listed,
                         // typing FR76 12 submits FR7612 and gives no edit.
                         fireAndForget(editPaymentThenLeave(PageScope(page, context), form,
                                                            context.l10n->iban_edit_success(),
                                                            ibanEdits(*current, submitted), send));
                     });
    return page;
}

} // namespace lockwren::app
