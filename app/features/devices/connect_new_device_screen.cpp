/*
 * Shows the page that pairs a new device: a button that asks for a pairing code, a busy indicator,
 * then the code as a QR image and as text to copy. The pairing state lives in a provider; the
 * button starts the request there, and the page's watch on it calls show(), which picks the page
 * of the stack. Going back runs through onBackRequested() and mayLeave(), which ask the server
 * about the transfer and may have the user confirm its cancellation before the page is popped.
 */
#include "app/features/devices/connect_new_device_screen.h"

#include "app/components/dialogs.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/features/devices/perso_device_operations.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/adapters/qt_system_clipboard.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace lockwren::app {
namespace {

// The protected copy of the code (it opens the vault's data on the server).
LockWrenCoreSecureClipboard& pairingClipboard()
{
    // Static, because copying is started without being awaited and may still use this address
    // after the view is gone. The system clipboard is declared first, so it is built before the
    // protected one that is given it and destroyed after it.
    static adapters::QtSystemClipboard system;
    static LockWrenCoreSecureClipboard secure(system);
    return secure;
}

QWidget* generateView(const ScreenContext& context, QWidget* parent)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    auto* details = new QLabel(l10n.vault_devices_pairing_generate_code_details(), view);
    details->setObjectName(QStringLiteral("generateCodeDetails"));
    details->setWordWrap(true);
    column->addWidget(details);
    column->addSpacing(16);
    auto* generate = new QPushButton(l10n.vault_devices_pairing_generate_code(), view);
    generate->setObjectName(QStringLiteral("generateCodeButton"));
    generate->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(generate);
    // The click handler runs long after this function returns, so it captures the container
    // pointer and not the context reference.
    state::ProviderContainer* container = context.container;
    QObject::connect(generate, &QPushButton::clicked, view, [container] {
        // The vault index is read at the click, not when the view is built, so the code is asked
        // for the vault that is current then.
        const int index = container->read(currentVaultProvider).vaultIndex;
        fireAndForget(pairingCodeStateNotifierProvider.notifier(*container).generateCode(index));
    });
    column->addWidget(generate, 0, Qt::AlignHCenter);
    column->addStretch();
    // Focus given to the view lands on its button; the page in turn names this view as its own
    // proxy.
    view->setFocusProxy(generate);
    return view;
}

QWidget* loadingView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    auto* progress = new QProgressBar(view);
    progress->setObjectName(QStringLiteral("pairingCodeLoading"));
    // An equal minimum and maximum of 0 makes Qt draw a busy indicator without a percentage, as
    // the duration of the request is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    column->addStretch();
    column->addWidget(progress, 0, Qt::AlignCenter);
    column->addStretch();
    return view;
}

QWidget* codeView(const ScreenContext& context, const QString& code, QWidget* parent)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("pairingCodeView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    auto* explanation = new QLabel(l10n.vault_devices_pairing_copy_or_scan(), view);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    column->addSpacing(16);
    // The image holds a link with the code as its parameter, while the label and the copy button
    // below give the bare code.
    auto* qr = new QrCodeView(QStringLiteral("lockwren://device-protocol?code=") + code, 200, view);
    qr->setObjectName(QStringLiteral("pairingQrCode"));
    column->addWidget(qr, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* text = plainLabel(code, view);
    text->setObjectName(QStringLiteral("pairingCodeText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text);
    // The same label in both languages.
    const QString label = QStringLiteral("Code");
    state::ProviderContainer* container = context.container;
    LockWrenNotifications* notifications = context.notifications;
    const Language language = l10n.language();
    // The button keeps this function after codeView returns, so it captures the pointers and the
    // language by value and neither the context nor the l10n reference.
    auto copy = [container, notifications, language](const QString& value, const QString& what,
                                                     bool sensitive) {
        ClipboardFeedback feedback{[notifications](const QString& m) { notifications->error(m); },
                                   [notifications](const QString& m) { notifications->info(m); }};
        fireAndForget(copyWithVaultClipboardChoice(*container, value, language, what, sensitive,
                                                   &pairingClipboard(), std::move(feedback)));
    };
    auto* button = makeClipboardButton(code, label, true, l10n, copy, {}, view);
    button->setObjectName(QStringLiteral("copyPairingCodeButton"));
    button->setFocusPolicy(Qt::StrongFocus);
    // The spoken name says what is copied, as the button stands apart from the label with the
    // code.
    button->setAccessibleName(l10n.copy(label));
    row->addWidget(button);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    view->setFocusProxy(button);
    return view;
}

} // namespace

ConnectNewDeviceScreen::ConnectNewDeviceScreen(const ScreenContext& context, QWidget* parent)
    : PageFrame(QStringLiteral("ConnectNewDeviceScreen"), Look::plain, parent), context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    bar()->setContentsMargins(8, 8, 24, 0);
    setBackControl(l10n.back(), QStringLiteral("connectNewDeviceBack"));
    connect(this, &PageFrame::backRequested, this, [this] { onBackRequested(); });
    setTitle(l10n.vault_devices_new_device(), QStringLiteral("connectNewDeviceTitle"));
    column()->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedLayout();
    column()->addLayout(stack_, 1);
    auto* generate = generateView(context, content());
    // The order matters: show() selects the button view as index 0 and the busy view as index 1.
    // The code view is added later, since it needs a code to draw.
    stack_->addWidget(generate);
    stack_->addWidget(loadingView(content()));
    setFocusProxy(generate);

    // Watching starts last, because show() needs the stack and its first two views.
    context.container->watch(pairingCodeStateNotifierProvider, this,
                             [this](const PairingCodeState& state) { show(state); });
}

// Brings the stack in line with the pairing state: busy while loading, the code on success, and
// the button view for any other state.
void ConnectNewDeviceScreen::show(const PairingCodeState& state)
{
    if (std::holds_alternative<PairingCodeLoading>(state)) {
        stack_->setCurrentIndex(1);
        return;
    }
    if (const auto* success = std::get_if<PairingCodeSuccess>(&state)) {
        if (!codeView_) {
            codeView_ = codeView(context_, QString::fromStdString(success->code), content());
            stack_->addWidget(codeView_);
        }
        stack_->setCurrentWidget(codeView_);
        setFocusProxy(codeView_);
        // The view passes the focus on to its copy button, so the code can be copied from the
        // keyboard at once.
        codeView_->setFocus();
        return;
    }
    // An error also returns to the button, so the user can ask for a code again.
    stack_->setCurrentIndex(0);
    if (const auto* error = std::get_if<PairingCodeError>(&state))
        // The failure's own text form, as the engine wrote it; a request without an answer in the
        // catalogue's words.
        context_.notifications->error(failureTextForm(error->failure, *context_.l10n));
}

// Decides whether the page may close. Without a code there is nothing to settle and it may; with
// one, the transfer's status on the server decides. The result is false only when the user does
// not confirm, the page has gone during the dialog, or the cancellation fails.
QCoro::Task<bool> ConnectNewDeviceScreen::mayLeave()
{
    const PageScope scope(this, context_);
    // The page can be destroyed while this coroutine is suspended, so what is needed after an
    // await is taken from this copy and not from the member.
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const auto* success =
        std::get_if<PairingCodeSuccess>(&context.container->read(pairingCodeStateNotifierProvider));
    if (!success) co_return true;
    // Copied, because success points into the provider's state, which may be replaced during the
    // awaits below.
    const std::string code = success->code;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    const int vaultIndex = context.container->read(currentVaultProvider).vaultIndex;

    CallToasts statusToasts(ToastPolicy::whilePageAlive);
    statusToasts.failure = [&l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n.vault_devices_pairing_status_error() + QStringLiteral(" : ") +
                                      reason);
    };
    auto asking = awaitCall(scope, core.getPhysicalDataTransferStatus(code), std::move(statusToasts));
    const auto status = co_await std::move(asking);
    if (status.isFailure()) co_return true; // never trapped on this page
    if (status.value() == PhysicalDataTransferStatus::complete) {
        // The new device's addition reaches this device.
        auto operations = persoDeviceOperations(core, vaultIndex);
        // The lambda is passed on uncalled, since a coroutine lambda's captures live in the
        // closure and not in the coroutine's frame. It holds the operations by value, as this
        // function returns without waiting for the synchronisation.
        fireAndForget([operations]() -> QCoro::Task<void> { co_await operations->sync.launchFullSynchro(); });
        co_return true;
    }
    // Only a pending transfer is worth a question; in any other state there is nothing left to
    // cancel.
    if (status.value() != PhysicalDataTransferStatus::pending) co_return true;

    ConfirmationOptions options;
    options.title = l10n.vault_devices_pairing_incomplete();
    auto confirming = showConfirmationDialog(
        context.dialogs(), DialogLabel{l10n.vault_devices_pairing_stay().toUpper(), std::nullopt},
        l10n.vault_devices_pairing_incomplete_details(),
        DialogLabel{l10n.vault_devices_pairing_cancel().toUpper(), std::nullopt}, options);
    const bool confirmed = co_await std::move(confirming);
    // The dialog can stay open for long, so the page is checked again before the server is asked
    // to cancel. Ending here leaves the transfer as it was.
    if (!confirmed || !scope.alive()) co_return false;
    CallToasts cancelToasts(ToastPolicy::whilePageAlive);
    cancelToasts.success = l10n.vault_devices_pairing_cancel_success();
    cancelToasts.failure = [&l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n.vault_devices_pairing_cancel_error() + QStringLiteral(" : ") +
                                      reason);
    };
    auto cancelling = awaitCall(scope, core.cancelPhysicalDataTransfer(code), std::move(cancelToasts));
    const auto cancelled = co_await std::move(cancelling);
    // A failed cancellation keeps the page open with the reason shown, and the user can go back
    // again to retry.
    co_return cancelled.isSuccess();
}

void ConnectNewDeviceScreen::onBackRequested()
{
    // A second press while the status call or the dialog is still running is ignored; otherwise
    // two checks would run at once and ask twice.
    if (leaving_) return;
    leaving_ = true;
    // The page may be deleted before the check ends. The guarded pointer then turns null, and the
    // router is captured apart so that it is not read through the page.
    QPointer<ConnectNewDeviceScreen> self(this);
    routing::Router* router = context_.router;
    fireAndForget([self, router]() -> QCoro::Task<void> {
        auto checking = self->mayLeave();
        const bool leave = co_await std::move(checking);
        if (!self) co_return;
        // Reset whatever the answer, or a refused leave would block each later press.
        self->leaving_ = false;
        // Pop removes the top page, so it is called only while this page is that one; another page
        // may have been opened during the check.
        if (leave && router->topPage() == self.data()) router->pop();
    });
}

void pushConnectNewDeviceScreen(const ScreenContext& context)
{
    // The builder captures the context by value, so it does not depend on how long the caller's
    // object lives. The page goes on top of the current location, and nothing waits for its
    // result.
    fireAndForget(context.router->push(context.router->location(), [context](const routing::RouteMatch&) {
        return static_cast<QWidget*>(new ConnectNewDeviceScreen(context));
    }));
}

} // namespace lockwren::app
