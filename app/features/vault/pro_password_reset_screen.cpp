/*
 * Resets the master password of a professional vault from one page: a reset is requested, then the
 * code received by e-mail is verified and a new password chosen. ResetPasswordPage holds the form
 * and the running_ flag, and ProVaultResetPasswordScreen makes the engine calls. A step begins
 * with beginRequest() or beginVerify(), and the ResetPageCall it gets must live until the step
 * ends, as it keeps the other step out. A verified code leads to defineNewPassword(), which
 * updates the vault and opens its page.
 */
#include "app/features/vault/pro_password_reset_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "app/components/lockwren_notifications.h"
#include "app/components/secret_field.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_list/pro_setup_rules.h"
#include "app/features/vault_list/pro_vault_setup_screens.h"
#include "app/features/vault_list/transfer_code_form.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// The engine of the professional vault `index`; null once the vault left the list.
std::shared_ptr<ProVaultOrchestrator> proEngineOf(const ScreenContext& context, int index)
{
    // The vault can leave the list while a page waits, so the steps look the engine up anew and
    // stop on null. The true asks for a professional vault.
    if (!vaultDescriptionOf(context.container->read(vaultListProvider), true, index)) return nullptr;
    return context.container->read(vaultServicesProvider).facade().proVault(index).orchestrator();
}

} // namespace

QLabel* resetStepHeading(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16pt;"));
    return label;
}

// Adds both steps to the column and returns the controls the caller has to connect; the one
// behaviour wired here is hiding the code's error.
ResetRequestSteps addResetRequestSteps(QVBoxLayout* column, const AppLocalizations& l10n)
{
    // The column must already be installed on a widget: otherwise parentWidget() is null and the
    // controls get no parent from here.
    QWidget* inner = column->parentWidget();
    ResetRequestSteps steps{};
    column->addWidget(
        resetStepHeading(l10n.pro_reset_password_setp1(), QStringLiteral("requestHeading"), inner));
    steps.request = makeButton(l10n.request_reset(), QStringLiteral("requestResetButton"), inner);
    column->addWidget(steps.request, 0, Qt::AlignLeft);
    auto* note = new QLabel(l10n.pro_reset_password_setp1_info(), inner);
    note->setObjectName(QStringLiteral("requestNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(note);
    column->addWidget(
        resetStepHeading(l10n.pro_reset_password_setp2(), QStringLiteral("codeHeading"), inner));
    auto* label = new QLabel(l10n.reset_code_received_by_email(), inner);
    label->setObjectName(QStringLiteral("resetCodeLabel"));
    column->addWidget(label);
    steps.code = makeField(QStringLiteral("resetCodeField"), false, inner);
    steps.code->setAccessibleName(l10n.reset_code_received_by_email());
    steps.code->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    label->setBuddy(steps.code);
    column->addWidget(steps.code);
    steps.codeError = fieldErrorLine(QStringLiteral("resetCodeError"), inner);
    ui::announceWhenShown(steps.codeError);
    column->addWidget(steps.codeError);
    steps.verify = makeButton(l10n.verify_code(), QStringLiteral("verifyCodeButton"), inner);
    keepClearOfToasts(steps.verify);
    column->addWidget(steps.verify, 0, Qt::AlignLeft);
    QLabel* codeError = steps.codeError;
    // The label's pointer is captured, not `steps`, which is a local returned by value. textEdited
    // reports the user's edits and not setText(), so code that empties the field must hide the
    // error itself.
    QObject::connect(steps.code, &QLineEdit::textEdited, codeError, [codeError] { codeError->hide(); });
    QWidget::setTabOrder(steps.request, steps.code);
    QWidget::setTabOrder(steps.code, steps.verify);
    return steps;
}

// Scope and task are taken by value, so they live in this coroutine's frame across the wait. On a
// failure, or when the page is no longer shown, no success message follows.
QCoro::Task<void> tellResetRequest(PageScope scope, QCoro::Task<PasswordResetRequestStatus> request)
{
    auto requesting = awaitCall(scope, std::move(request), CallToasts(ToastPolicy::whilePageShown));
    const auto requested = co_await std::move(requesting);
    if (requested.isFailure() || !scope.shown()) co_return;
    const ScreenContext& context = scope.context();
    const AppLocalizations& l10n = *context.l10n;
    // A status other than mailSent is told as a request passed on to the administrator.
    context.notifications->success(requested.value() == PasswordResetRequestStatus::mailSent
                                       ? l10n.email_sent()
                                       : l10n.request_sent_to_admin());
}

// A null page makes a call that did not start: it raises no flag, and its destructor lowers none.
// A press refused during a running step therefore cannot clear that step's flag.
ResetPageCall::ResetPageCall(ResetPasswordPage* page) : page_(page), started_(page != nullptr)
{
    if (page) page->running_ = true;
}

ResetPageCall::~ResetPageCall()
{
    if (page_) page_->running_ = false;
}

ResetPasswordPage::ResetPasswordPage(const QString& objectName, const QString& backButtonName,
                                     const ScreenContext& context)
    : PageFrame(objectName, Look::vault), context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    // The back action captures the router rather than the page.
    column_ = titledPageColumn(this, context, backButtonName, l10n.pro_reset_password(),
                               [router = context.router] { router->pop(); });
    column_->setContentsMargins(24, 24, 24, 128);
    steps_ = addResetRequestSteps(column_, l10n);

    // The page wires the controls, while what they start is implemented by the derived screen.
    // Enter in the code field and the verify button lead to the same step.
    connect(steps_.request, &QPushButton::clicked, this, [this] { fireAndForget(requestReset()); });
    connect(steps_.code, &QLineEdit::returnPressed, this, [this] { fireAndForget(verify()); });
    connect(steps_.verify, &QPushButton::clicked, this, [this] { fireAndForget(verify()); });
}

// While a step runs, the call is refused and the form left as it is. Otherwise the code field is
// emptied, so a code typed before does not stay beside the new request.
ResetPageCall ResetPasswordPage::beginRequest()
{
    if (running_) return ResetPageCall(nullptr);
    steps_.code->setText(QString());
    steps_.codeError->hide();
    // Built directly in the caller's variable, so the destructor that lowers running_ runs when
    // the caller's step ends and not on this return.
    return ResetPageCall(this);
}

ResetPageCall ResetPasswordPage::beginVerify()
{
    if (running_) return ResetPageCall(nullptr);
    // Checked after running_, so a press during a running step changes no error line. An empty
    // field gives a call that did not start, and nothing is sent.
    const std::optional<QString> error = requiredFieldError(steps_.code->text(), *context_.l10n);
    showFieldError(steps_.codeError, error);
    if (error) return ResetPageCall(nullptr);
    return ResetPageCall(this);
}

ProVaultResetPasswordScreen::ProVaultResetPasswordScreen(const ScreenContext& context, int vaultIndex)
    : ResetPasswordPage(QStringLiteral("ProVaultResetPasswordScreen"),
                        QStringLiteral("resetPasswordBackButton"), context),
      vaultIndex_(vaultIndex)
{
    column_->addStretch(1);
    setFocusProxy(steps_.request);
}

QCoro::Task<void> ProVaultResetPasswordScreen::requestReset()
{
    // Lives in the coroutine's frame, so running_ stays up across the waits and drops on whichever
    // way the step ends.
    const ResetPageCall call = beginRequest();
    if (!call) co_return;
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    // This shared pointer keeps the engine alive until the request is over, even if the vault
    // leaves the list meanwhile.
    const auto vault = proEngineOf(context, vaultIndex_);
    if (!vault) co_return;
    auto request = vault->requestPasswordReset();
    auto telling = tellResetRequest(scope, std::move(request));
    co_await std::move(telling);
}

QCoro::Task<void> ProVaultResetPasswordScreen::verify()
{
    const ResetPageCall call = beginVerify();
    if (!call) co_return;
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const auto vault = proEngineOf(context, vaultIndex_);
    if (!vault) co_return;
    CallToasts toasts(ToastPolicy::whilePageShown);
    const AppLocalizations* l10n = context.l10n;
    // Captures the pointer to the texts and not the page, so building the message needs no member
    // of the screen.
    toasts.failure = [l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(resetTokenFailureText(reason, *l10n));
    };
    auto verifying =
        awaitCall(scope, vault->verifyResetToken(steps_.code->text().toStdString()), std::move(toasts));
    const auto verified = co_await std::move(verifying);
    if (verified.isFailure() || !scope.shown()) co_return;
    // Awaited within this step, so `call` lives on: no new request or verification can start from
    // the page while the password is being chosen and written.
    auto defining = defineNewPassword();
    co_await std::move(defining);
}

// Runs after the engine has accepted the reset code. Giving up on the password page ends the step
// with the vault's password unchanged, and a new try starts from verify().
QCoro::Task<void> ProVaultResetPasswordScreen::defineNewPassword()
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const int index = vaultIndex_;
    const AppLocalizations& l10n = *context.l10n;
    auto asking = push(CreatePasswordRoute{.title = l10n.master_password_choose(), .strict = true}, context);
    const std::optional<SecretBytes> password = co_await std::move(asking);
    if (!password || !scope.shown()) co_return;
    // Looked up again rather than passed on from verify(), because the vault may have left the
    // list while the password page was open.
    const auto vault = proEngineOf(context, index);
    if (!vault) co_return;
    CallToasts toasts(ToastPolicy::whilePageShown);
    const QString error = l10n.master_password_set_error();
    // Puts the general message before the reason: "Not set" and "no network" would read "Not set:
    // no network". The text is captured by value and needs nothing from the page.
    toasts.failure = [error](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(error + QStringLiteral(": ") + reason);
    };
    // The engine takes the password as text: this copy is wiped once the call has its own.
    std::string text = secretText(*password);
    const WipedAtScopeEnd wipeText(text);
    auto updating = awaitCall(scope, vault->updateMasterPasswordFromLockedVault(text), std::move(toasts));
    const auto updated = co_await std::move(updating);
    // Two cases leave here: the update failed, or it succeeded but the page was destroyed
    // meanwhile. In both, a vault left open is locked again. A page that is merely covered still
    // goes on to the vault.
    if (updated.isFailure() || !scope.alive()) {
        // The reset opened the vault before its upload: no page would show it now, nor lock it after
        // a while. Another attempt verifies the code again.
        if (!vault->value().isLocked()) fireAndForget(vault->lock());
        co_return;
    }
    // The reset succeeded even when the new password's backups were not registered; the user is
    // told the forgotten-password procedure will not be there next time.
    tellProPasswordSaved(context, updated.value());
    context.container->read(currentVaultProvider);
    // Set before navigating, because the route below names no vault. The true marks a professional
    // vault.
    currentVaultProvider.set(*context.container, CurrentVault{true, index});
    go(VaultRoute{}, context);
}

QWidget* buildPage(const ProVaultResetPasswordRoute& route, const ScreenContext& context)
{
    return new ProVaultResetPasswordScreen(context, route.vaultIndex);
}

void openProPasswordResetPage(const ScreenContext& context, int vaultIndex)
{
    // The page's result is not needed, so the caller goes on without waiting for it to close.
    fireAndForget(push(ProVaultResetPasswordRoute{vaultIndex}, context));
}

} // namespace lockwren::app
