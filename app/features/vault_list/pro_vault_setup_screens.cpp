/*
 * Builds the three forms that enrol a device with a professional server and runs the calls behind
 * them as coroutines. A set-up text becomes an https address; its configuration is fetched, and
 * both travel in the route to the e-mail form. The enrolment then gives a vault index, which leads
 * to the vault list or to the code form. Each submission holds running_ until it ends, so a second
 * click or Return is dropped. It also takes a PageScope before its first await, and touches the
 * page afterwards only if that scope is still alive.
 */
#include "app/features/vault_list/pro_vault_setup_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "app/components/page_frame.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_list/pro_setup_rules.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/outcome.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// The example of a web set-up link the address field shows while empty.
constexpr const char* kSetupLinkExample = "https://lockwren.com/pro-setup?url=...";

// A failure's message for the form's error line: never an empty line.
QString failureText(const LockWrenCoreException& failure, const AppLocalizations& l10n)
{
    return exceptionMessage(failure, l10n).value_or(l10n.unknown_error());
}

// The two hints added to the caller's keep an on-screen keyboard from completing or capitalising
// the text, which would alter an address, an e-mail or a code without the user noticing. The
// accessible name is set because the placeholder alone does not name the field.
QLineEdit* setupField(const QString& objectName, const QString& label, Qt::InputMethodHints hints,
                      QWidget* parent)
{
    QLineEdit* field = makeField(objectName, false, parent);
    field->setAccessibleName(label);
    field->setInputMethodHints(hints | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return field;
}

// Without word wrap a QLabel's minimum width is that of its whole text, so a long translation or
// bank name would widen the page.
QLabel* wrappedText(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

// The address is taken by value because the coroutine can outlive the caller's statement. Nothing
// is caught here: an exception from the call passes on to whoever awaits this task.
QCoro::Task<ProVaultConfig> readProConfig(std::string serverUrl)
{
    auto reading = LockWrenProApi::getProConfig(std::move(serverUrl));
    ProVaultConfig config = co_await std::move(reading);
    co_return config;
}

} // namespace

// `onBack` is called without a check, so it must not be empty. The page is also the context object
// of the connection, which therefore ends with the page. The returned column stays the frame's
// own; callers only add to it.
QVBoxLayout* titledPageColumn(PageFrame* page, const ScreenContext& context, const QString& backName,
                              const QString& title, std::function<void()> onBack)
{
    page->setBackControl(context.l10n->back(), backName);
    QObject::connect(page, &PageFrame::backRequested, page, [onBack = std::move(onBack)] { onBack(); });
    page->setTitle(title, QStringLiteral("pageTitle"));
    page->column()->setSpacing(12);
    return page->column();
}

// The callbacks are handed to the base class before this class's members exist, so they may run
// only once construction is over. The back callback holds a copy of the context instead of `this`,
// while the submit callback needs the live screen.
CreateProVaultScreen::CreateProVaultScreen(const ScreenContext& context, std::optional<QString> url)
    : CreateVaultScaffold(
          context, QStringLiteral("CreateProVaultScreen"), context.l10n->back(),
          [context] { go(CreateVaultRoute{}, context); }, context.l10n->continue_(),
          [this] { fireAndForget(submit()); }),
      context_(context), field_(nullptr), error_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* title = makeHeading(l10n.pro_setup_page_title(), QStringLiteral("pageTitle"), this);
    title->setWordWrap(true);
    content()->addWidget(title);
    content()->addWidget(wrappedText(l10n.pro_setup_scan_url(), QStringLiteral("scanUrlText"), this));
    auto* label = new QLabel(l10n.pro_setup_url(), this);
    label->setObjectName(QStringLiteral("urlLabel"));
    content()->addWidget(label);
    auto* row = new QHBoxLayout();
    auto* scan = makeButton(l10n.physical_data_transfer_scan(), QStringLiteral("scanButton"), this);
    scan->setIcon(makeIcon(Icon::qrCodeScanner, theme::primary));
    // No camera scanner in this build: the button says the way exists and stays disabled.
    scan->setEnabled(false);
    row->addWidget(scan);
    field_ =
        setupField(QStringLiteral("proSetupUrlField"), l10n.pro_setup_url(), Qt::ImhUrlCharactersOnly, this);
    field_->setPlaceholderText(QString::fromLatin1(kSetupLinkExample));
    label->setBuddy(field_);
    row->addWidget(field_, 1);
    content()->addLayout(row);
    error_ = fieldErrorLine(QStringLiteral("urlError"), this);
    ui::announceWhenShown(error_);
    content()->addWidget(error_);
    content()->addStretch(1);
    // Return in the field takes the same path as the Continue button.
    connect(field_, &QLineEdit::returnPressed, this, [this] { fireAndForget(submit()); });
    endTabOrderAfter(field_);
    setFocusProxy(field_);
    // The target is only noted here, since the page is not on screen yet; showEvent gives it the
    // focus.
    focusOnArrival_ = field_;
    // An address from a link waits for the user's Continue: no server is asked before it.
    if (url && !url->isEmpty()) {
        // With an address already filled in, the first focus goes to Continue, so the user can
        // confirm or go back to the field to edit. An empty url counts as none and leaves the
        // focus on the field.
        field_->setText(*url);
        focusOnArrival_ = primaryButton();
    }
}

void CreateProVaultScreen::showEvent(QShowEvent* event)
{
    CreateVaultScaffold::showEvent(event);
    // The pointer is emptied as it is used, so only the first showing moves the focus. Later show
    // events leave it where the user put it.
    if (focusOnArrival_) focusOnceShown(std::exchange(focusOnArrival_, nullptr));
}

// Makes two server calls in turn, the configuration first and then the check of the address.
// Either failure is shown under the field and ends the attempt, so the route changes only after
// both have succeeded.
QCoro::Task<void> CreateProVaultScreen::submit()
{
    if (running_) co_return;
    running_ = true;
    // Nothing else in this class clears running_, so this guard has to do it on every way out.
    // Without it the first mistyped address would block all later attempts.
    RunningFlag<CreateProVaultScreen> running{this, &CreateProVaultScreen::running_};
    const PageScope scope(this, context_);
    // A copy in the coroutine's own frame: after an await the screen may be destroyed, and the
    // context and the texts reached through it must not depend on `this`.
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    // The previous error goes before the new check, so that it cannot be taken for the result of
    // this attempt.
    showFieldError(error_, std::nullopt);
    const ProSetupAddress address = proSetupAddress(field_->text(), l10n);
    if (address.error) {
        showFieldError(error_, address.error);
        co_return;
    }
    const std::string serverUrl = address.serverUrl.toStdString();

    auto reading = runWithLoading(context.loading(), readProConfig(serverUrl));
    const auto config = co_await std::move(reading);
    // Asked before error_ is touched, because that label dies with the page and the pointer would
    // dangle.
    if (!scope.alive()) co_return;
    if (config.isFailure()) {
        showFieldError(error_, failureText(config.exception(), l10n));
        co_return;
    }

    // The second call's loading text names the bank, which is known only from the configuration;
    // this is one reason for the order of the calls.
    const QString bankName = QString::fromStdString(config.value().bankName());
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto checking = runWithLoading(context.loading(), core.checkIsPro(serverUrl),
                                   l10n.pro_setup_bank_verification(bankName));
    const auto registered = co_await std::move(checking);
    if (!scope.alive()) co_return;
    if (registered.isFailure()) {
        showFieldError(error_, failureText(registered.exception(), l10n));
        co_return;
    }
    // The configuration is written out as JSON text because the route carries strings, not
    // objects. The page builder parses it back, so the next form can be built from the location
    // alone.
    go(ProVaultSetupRoute{address.serverUrl, QString::fromStdString(config.value().toJson().dump())},
       context);
}

// Going back opens the address form without a url, so the address has to be entered again. The
// server address and configuration are moved into members because submit() needs them long after
// the constructor has returned.
ProVaultSetupScreen::ProVaultSetupScreen(const ScreenContext& context, QString serverUrl,
                                         ProVaultConfig config)
    : CreateVaultScaffold(
          context, QStringLiteral("ProVaultSetupScreen"), context.l10n->back(),
          [context] { go(CreateProVaultRoute{}, context); }, context.l10n->continue_(),
          [this] { fireAndForget(submit()); }),
      context_(context), serverUrl_(std::move(serverUrl)), config_(std::move(config)), field_(nullptr),
      error_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* logo = new IconView(Icon::logo, theme::primary, 72, this);
    logo->setObjectName(QStringLiteral("logo"));
    content()->addWidget(logo, 0, Qt::AlignHCenter);
    auto* title = makeHeading(l10n.pro_setup_page_title(), QStringLiteral("pageTitle"), this);
    title->setWordWrap(true);
    content()->addWidget(title);
    // Read from config_, since the parameter `config` has already been moved from.
    auto* bank = wrappedText(QString::fromStdString(config_.bankName()), QStringLiteral("bankName"), this);
    bank->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    content()->addWidget(bank);
    auto* label = new QLabel(l10n.pro_setup_email(), this);
    label->setObjectName(QStringLiteral("emailLabel"));
    content()->addWidget(label);
    field_ =
        setupField(QStringLiteral("proEmailField"), l10n.pro_setup_email(), Qt::ImhEmailCharactersOnly, this);
    field_->setPlaceholderText(l10n.pro_setup_email_hint());
    label->setBuddy(field_);
    content()->addWidget(field_);
    content()->addWidget(
        wrappedText(l10n.pro_setup_email_explanation(), QStringLiteral("emailExplanation"), this));
    error_ = fieldErrorLine(QStringLiteral("emailError"), this);
    ui::announceWhenShown(error_);
    content()->addWidget(error_);
    content()->addStretch(1);
    connect(field_, &QLineEdit::returnPressed, this, [this] { fireAndForget(submit()); });
    endTabOrderAfter(field_);
    setFocusProxy(field_);
}

void ProVaultSetupScreen::showEvent(QShowEvent* event)
{
    CreateVaultScaffold::showEvent(event);
    // The same expression tests and sets arrived_, so the focus moves to the field on the first
    // showing only.
    if (!std::exchange(arrived_, true)) focusOnceShown(field_);
}

// Checks the e-mail locally, then sends it with the address and configuration this screen was
// built with. The field's text is read once, so an edit made during the call does not change what
// is sent.
QCoro::Task<void> ProVaultSetupScreen::submit()
{
    if (running_) co_return;
    running_ = true;
    RunningFlag<ProVaultSetupScreen> running{this, &ProVaultSetupScreen::running_};
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    showFieldError(error_, std::nullopt);
    const QString email = field_->text();
    if (const auto error = proEmailError(email, l10n)) {
        showFieldError(error_, error);
        co_return;
    }
    VaultListOrchestrator& list =
        context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
    auto enrolling =
        runWithLoading(context.loading(), initNonValidatedProVault(list, email.toStdString(),
                                                                   serverUrl_.toStdString(), config_));
    const auto enrolment = co_await std::move(enrolling);
    // As in the address form, the page may have gone during the call; in that case its result is
    // neither shown nor followed.
    if (!scope.alive()) co_return;
    if (enrolment.isFailure()) {
        showFieldError(error_, failureText(enrolment.exception(), l10n));
        co_return;
    }
    // The routes carry the index as an int, so it is narrowed once here for both of them.
    const int index = static_cast<int>(enrolment.value().vaultIndex);
    // An authorized device needs no code and goes straight to its vault in the list. Any other
    // access result is treated as waiting for confirmation: a vault enrolled at index 3 opens
    // EmailConfirmationRoute{3}.
    if (enrolment.value().access == DeviceAccessRequestResult::authorized)
        go(VaultListRoute{index}, context);
    else
        go(EmailConfirmationRoute{index}, context);
}

// Only the vault's index is passed in; the bank name and the e-mail come from the vault list. The
// page therefore depends on the vault being in that list, and leaves when it is not.
EmailConfirmationScreen::EmailConfirmationScreen(const ScreenContext& context, int vaultIndex)
    : PageFrame(QStringLiteral("EmailConfirmationScreen"), Look::vault), context_(context),
      vaultIndex_(vaultIndex), bankName_(nullptr), email_(nullptr), instruction_(nullptr), field_(nullptr),
      error_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    QVBoxLayout* column =
        titledPageColumn(this, context, QStringLiteral("emailConfirmationBackButton"),
                         l10n.pro_setup_email_check(), [context] { go(VaultListRoute{}, context); });
    column->setContentsMargins(48, 16, 48, 24);
    // This label and the next two start empty. showVault() fills them from the list, and refreshes
    // them whenever the watch below reports a change.
    bankName_ = wrappedText(QString(), QStringLiteral("bankName"), this);
    bankName_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    column->addWidget(bankName_);
    email_ = wrappedText(QString(), QStringLiteral("vaultEmail"), this);
    column->addWidget(email_);
    instruction_ = wrappedText(QString(), QStringLiteral("emailedCodeText"), this);
    column->addWidget(instruction_);
    auto* label = new QLabel(l10n.pro_setup_verification_code(), this);
    label->setObjectName(QStringLiteral("codeLabel"));
    column->addWidget(label);
    field_ = setupField(QStringLiteral("verificationCodeField"), l10n.pro_setup_verification_code(),
                        Qt::ImhNone, this);
    field_->setPlaceholderText(QStringLiteral("xxxxxxxx"));
    label->setBuddy(field_);
    column->addWidget(field_);
    error_ = fieldErrorLine(QStringLiteral("codeError"), this);
    ui::announceWhenShown(error_);
    column->addWidget(error_);
    auto* validateButton = makeButton(l10n.validate(), QStringLiteral("validateButton"), this);
    keepClearOfToasts(validateButton);
    column->addWidget(validateButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* resendButton = makeButton(l10n.pro_setup_email_resend(), QStringLiteral("resendButton"), this);
    resendButton->setProperty("outlined", true);
    column->addWidget(resendButton, 0, Qt::AlignHCenter);

    connect(field_, &QLineEdit::returnPressed, this, [this] { fireAndForget(validate()); });
    connect(validateButton, &QPushButton::clicked, this, [this] { fireAndForget(validate()); });
    connect(resendButton, &QPushButton::clicked, this, [this] { fireAndForget(resend()); });
    setTabOrder(field_, validateButton);
    setTabOrder(validateButton, resendButton);
    setFocusProxy(field_);
    // Registered last, because showVault() writes to the labels made above and would otherwise
    // meet null pointers.
    context.container->watch(vaultListProvider, this, [this](const VaultDescriptionList& vaults) {
        // The `true` asks for a professional vault. The std::get below relies on it, since it
        // throws std::bad_variant_access for the other kind.
        const auto found = vaultDescriptionOf(vaults, true, vaultIndex_);
        showVault(found
                      ? std::optional<ProVaultPublicDescription>(std::get<ProVaultPublicDescription>(*found))
                      : std::nullopt);
    });
}

void EmailConfirmationScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(arrived_, true)) focusOnceShown(field_);
}

// Called with each list the watch delivers, so it must bear repetition: a vault rewrites the
// labels, while a missing one schedules the departure once, with leaving_ as the latch.
void EmailConfirmationScreen::showVault(const std::optional<ProVaultPublicDescription>& vault)
{
    if (vault) {
        const QString email = QString::fromStdString(vault->email());
        bankName_->setText(QString::fromStdString(vault->config().bankName()));
        email_->setText(email);
        instruction_->setText(context_.l10n->pro_setup_type_emailed_code(email));
        return;
    }
    // No such vault (any more): there is nothing to confirm here, the list is where the user goes.
    if (std::exchange(leaving_, true)) return;
    // Leaving waits for the next turn of the event loop, because this can run within a provider
    // notification, where a route change could destroy the page still being updated. The timer is
    // bound to `this` and so dies with the page. Nothing happens either if the scope no longer
    // reports the page as shown.
    QTimer::singleShot(0, this, [scope = PageScope(this, context_)] {
        if (scope.shown()) go(VaultListRoute{}, scope.context());
    });
}

// Sends the typed code for the vault's device. Success opens the vault in the list, a revoked
// device removes the vault from this device, and any other failure stays under the field for
// another try.
QCoro::Task<void> EmailConfirmationScreen::validate()
{
    // leaving_ blocks as well, so no call starts once the page is on its way out.
    if (running_ || leaving_) co_return;
    running_ = true;
    RunningFlag<EmailConfirmationScreen> running{this, &EmailConfirmationScreen::running_};
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const int index = vaultIndex_;
    showFieldError(error_, std::nullopt);
    // The vault may have left the list since the page was built. The core is then not asked for
    // that index, and the watch takes care of leaving.
    if (!vaultDescriptionOf(context.container->read(vaultListProvider), true, index)) co_return;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    const auto vault = core.proVault(index).orchestrator();
    if (!vault) co_return;
    // Only a revoked device is told by a toast (the screen goes); any other failure stays under the field.
    CallToasts toasts(ToastPolicy::whilePageShown);
    // Returning no text suppresses the toast only. The failure itself still comes back in
    // `checked` and is handled below.
    toasts.failure = [](const LockWrenCoreException& failure, const QString& reason) {
        if (!dynamic_cast<const ProDeviceRevokedException*>(&failure)) return std::optional<QString>();
        return std::optional<QString>(reason);
    };
    auto checking = awaitCall(scope, vault->checkDevice(field_->text().toStdString()), std::move(toasts));
    const auto checked = co_await std::move(checking);
    if (!scope.alive()) co_return;
    if (checked.isSuccess()) {
        go(VaultListRoute{index}, context);
        co_return;
    }
    if (dynamic_cast<const ProDeviceRevokedException*>(&checked.exception())) {
        // Set before the deletion starts: once the vault leaves the list, the watch calls
        // showVault() without one, which would otherwise schedule a second departure.
        leaving_ = true;
        go(VaultListRoute{}, context);
        VaultListOrchestrator& list = core.vaultListOrchestrator();
        // Runs on its own after the navigation, as the page may be destroyed before it ends. It is
        // given the core's list and the local index, and nothing that belongs to the page.
        fireAndForget(revokeAndDeleteProVault(list, index, true));
        co_return;
    }
    showFieldError(error_, failureText(checked.exception(), *context.l10n));
}

// Shares running_ with validate(), so a code is never checked while a new one is being requested,
// nor the reverse.
QCoro::Task<void> EmailConfirmationScreen::resend()
{
    if (running_ || leaving_) co_return;
    running_ = true;
    RunningFlag<EmailConfirmationScreen> running{this, &EmailConfirmationScreen::running_};
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    VaultListOrchestrator& list =
        context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
    CallToasts toasts(ToastPolicy::whilePageShown);
    // No failure of this call gives a toast; each is shown under the field instead.
    toasts.failure = [](const LockWrenCoreException&, const QString&) { return std::optional<QString>(); };
    auto sending = awaitCall(scope, resendEmail(list, vaultIndex_), std::move(toasts));
    const auto sent = co_await std::move(sending);
    if (!scope.alive()) co_return;
    if (sent.isFailure()) {
        showFieldError(error_, failureText(sent.exception(), *context.l10n));
        co_return;
    }
    // The old code and error are cleared only after a successful sending. A failed one leaves the
    // typed text in place, so it can still be submitted.
    showFieldError(error_, std::nullopt);
    field_->setText(QString());
    field_->setFocus(Qt::OtherFocusReason);
    // The form is reset whenever the page is alive, but the message appears only while it is also
    // shown.
    if (scope.shown()) context.notifications->info(context.l10n->pro_setup_email_sent());
}

} // namespace lockwren::app
