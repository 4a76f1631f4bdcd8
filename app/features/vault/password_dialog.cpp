/*
 * Asks for a master password, runs an optional check on it and answers with the password in
 * guarded memory or with nothing. showPasswordDialog opens the widget on the layer host and waits
 * for its answer; meanwhile submit() takes the text from the field, awaits the check, and either
 * closes the dialog or refills the field and shows why it was refused. While nextRetryDate_ is
 * set, the continue button and Enter start nothing and a timer refreshes the countdown. A static
 * weak pointer to the latest dialog lets another flow close it from outside.
 */
#include "app/features/vault/password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/secret_field.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/retry_countdown.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/theme/theme.h"
#include "app/utils/outcome.h"
#include "core/exceptions/core_exceptions.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"
#include "platform/ui/layer_host.h"

namespace lockwren::app {
namespace {

// The dialog shown last, while it is open.
QPointer<PasswordDialog>& shownDialog()
{
    // Becomes null by itself when the dialog is destroyed, so a dismissal by the host, which does
    // not pass through close(), leaves no dangling pointer.
    static QPointer<PasswordDialog> shown;
    return shown;
}

QPushButton* actionButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text.toUpper(), parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("dialogAction", true);
    pressOnEnter(button);
    return button;
}

// Puts a refused password back, so that it can be corrected rather than typed again.
void refillRefused(QLineEdit& field, const SecretBytes& password)
{
    // The length is passed explicitly, so the bytes need no terminating zero.
    field.setText(QString::fromUtf8(reinterpret_cast<const char*>(password.data()),
                                    static_cast<qsizetype>(password.size())));
}

} // namespace

// The options shape the dialog: vault names and the forgotten-password link appear when they are
// given. continue_ stays null until the actions row is built, so setNextRetryDate(), which uses
// it, must not run before that.
PasswordDialog::PasswordDialog(const ScreenContext& context, PasswordDialogOptions options)
    : context_(context), options_(std::move(options)), field_(new QLineEdit(this)), error_(plainLabel(this)),
      countdown_(new QLabel(this)), continue_(nullptr), tick_(new QTimer(this))
{
    const AppLocalizations& l10n = *context_.l10n;
    setObjectName(QStringLiteral("passwordDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setMinimumWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 8);
    column->setSpacing(12);

    const auto addLine = [&](const QString& text, const QString& name, bool heading) {
        auto* label = plainLabel(text, this);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setProperty("dialogLine", heading ? QStringLiteral("heading") : QStringLiteral("text"));
        column->addWidget(label);
    };
    // Without vault names the title is the heading. With them, the names take that place: two
    // names give two heading lines, then the title as plain text.
    if (options_.vaultNameDescriptors.empty()) {
        addLine(options_.title, QStringLiteral("dialogTitle"), true);
    } else {
        for (const QString& line : options_.vaultNameDescriptors)
            addLine(line, QStringLiteral("vaultNameLine"), true);
        column->addSpacing(4);
        addLine(options_.title, QStringLiteral("dialogTitle"), false);
        column->addSpacing(4);
    }

    auto* label = new QLabel(l10n.master_password_input_title(), this);
    label->setObjectName(QStringLiteral("passwordLabel"));
    label->setBuddy(field_);
    column->addWidget(label);
    auto* row = new QHBoxLayout();
    field_->setObjectName(QStringLiteral("passwordField"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    field_->setMinimumWidth(300);
    row->addWidget(field_, 1);
    // Starts as true to match the Password echo mode set above: the mode follows the changed
    // signal, so the two must agree from the start.
    auto* hidden = new ObservableFlag(true, this);
    auto* eye = new ObscureTextButton(hidden, l10n, QString(), 24, this);
    eye->setObjectName(QStringLiteral("obscureButton"));
    connect(hidden, &ObservableFlag::changed, field_,
            [this](bool hide) { field_->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal); });
    row->addWidget(eye);
    column->addLayout(row);

    error_->setObjectName(QStringLiteral("passwordError"));
    error_->setWordWrap(true);
    // A line is kept for the error, so that the dialog neither grows nor moves when one shows.
    error_->ensurePolished();
    // Measured after ensurePolished(), so that the metrics are those of the font the style sheet
    // gives the label.
    error_->setMinimumHeight(error_->fontMetrics().lineSpacing());
    keepSpaceWhenHidden(error_);
    error_->hide();
    ui::announceWhenShown(error_);
    column->addWidget(error_);
    countdown_->setObjectName(QStringLiteral("nextRetryTimer"));
    countdown_->hide();
    ui::announceWhenShown(countdown_);
    column->addWidget(countdown_);
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, &PasswordDialog::refreshCountdown);

    if (options_.onForgotPasswordPressed) {
        auto* forgot = new QPushButton(l10n.forgotten_password(), this);
        forgot->setObjectName(QStringLiteral("forgottenPasswordButton"));
        forgot->setFlat(true);
        forgot->setCursor(Qt::PointingHandCursor);
        column->addWidget(forgot, 0, Qt::AlignLeft);
        connect(forgot, &QPushButton::clicked, this, [this] {
            // Copied before closing, since closing may end the dialog and options_ with it. After
            // close() the lambda touches nothing but this local copy.
            auto action = options_.onForgotPasswordPressed;
            close(std::nullopt);
            action();
        });
    }

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = actionButton(l10n.cancel(), QStringLiteral("cancelButton"), this);
    continue_ = actionButton(l10n.continue_(), QStringLiteral("continueButton"), this);
    actions->addWidget(cancel);
    actions->addWidget(continue_);
    column->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
    const auto press = [this] {
        // Disabling the button does not stop Enter in the field, so the retry date is tested here
        // too. checking_ keeps a second check from starting while the first is awaited.
        if (nextRetryDate_ || checking_) return;
        fireAndForgetSubmit();
    };
    connect(continue_, &QPushButton::clicked, this, press);
    connect(field_, &QLineEdit::returnPressed, this, press);
    // A dialog created later takes this place, and close() of the earlier one then leaves it
    // alone.
    shownDialog() = this;
}

PasswordDialog::~PasswordDialog()
{
    // Cancelled or dismissed with a password typed: it is wiped before the field frees it.
    if (!field_->text().isEmpty()) takeSecretText(*field_);
}

void PasswordDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Focus is asked for here and not in the constructor, which runs before the dialog is handed
    // to the host.
    field_->setFocus(Qt::OtherFocusReason);
}

void PasswordDialog::fireAndForgetSubmit()
{
    // submit() checks that the dialog still exists after each await.
    fireAndForget(submit());
}

// An empty text clears the error. The dialog is fitted again because a wrapped message can take
// more than the one line reserved for it.
void PasswordDialog::setError(const QString& text)
{
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    if (context_.host) context_.host->refitDialog(this);
}

// A date disables the continue button and starts the ticks; none undoes both. The direct refresh
// shows the countdown at once instead of a second later.
void PasswordDialog::setNextRetryDate(std::optional<std::chrono::system_clock::time_point> date)
{
    nextRetryDate_ = date;
    continue_->setEnabled(!date);
    if (date)
        tick_->start();
    else
        tick_->stop();
    refreshCountdown();
}

void PasswordDialog::refreshCountdown()
{
    if (!nextRetryDate_) {
        countdown_->hide();
        return;
    }
    // The current time comes from the vault services, not from the system clock directly.
    const VaultServices& services = context_.container->read(vaultServicesProvider);
    const auto text = nextRetryText(*nextRetryDate_, services.now(), *context_.l10n);
    if (!text) {
        // The date has passed: cleared after this frame, never shown as a negative time.
        countdown_->hide();
        // Deferred because setNextRetryDate() itself calls this method. A date already past goes:
        // set, refresh, hide, then on a later turn cleared, timer stopped and button enabled. With
        // `this` as context, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, this, [this] { setNextRetryDate(std::nullopt); });
        return;
    }
    countdown_->setText(*text);
    countdown_->show();
    if (context_.host) context_.host->refitDialog(this);
}

// A blocked account shows the countdown and no error text, as submit() has emptied the error line
// before the check. A failure without a message of its own gives an empty text, which hides the
// line.
void PasswordDialog::showFailure(const LockWrenCoreException& failure)
{
    if (const auto* blocked = dynamic_cast<const AuthBlockedException*>(&failure)) {
        setNextRetryDate(blocked->nextRetryDate());
        return;
    }
    if (dynamic_cast<const WrongMasterPasswordException*>(&failure)) {
        setError(context_.l10n->master_password_bad_password());
        return;
    }
    setError(exceptionMessage(failure, *context_.l10n).value_or(QString()));
}

// Does not test the retry date or checking_ itself: the button and Enter do so before they call
// it. It clears an earlier date, and a check that finds the account still blocked sets a new one.
QCoro::Task<void> PasswordDialog::submit()
{
    // The dialog can be closed and destroyed while the check runs; this weak pointer, kept in the
    // coroutine's frame, tells so afterwards.
    QPointer<PasswordDialog> self(this);
    setError(QString());
    setNextRetryDate(std::nullopt);
    if (field_->text().isEmpty()) {
        setError(context_.l10n->required_field());
        co_return;
    }
    SecretBytes typed = takeSecretText(*field_);
    // Without a check, a password that is not empty is accepted as typed, and judging it is left
    // to the caller.
    if (!options_.onCheckPassword) {
        close(std::move(typed));
        co_return;
    }
    checking_ = true;
    // The callable is copied into this frame: a coroutine lambda reads its captures from the
    // closure, which must outlive the wait even if options_ goes with the dialog.
    auto check = options_.onCheckPassword;
    LoadingNotifier& loading = context_.loading();
    // The check consumes its own copy, as `typed` is needed afterwards to answer with or to refill
    // the field.
    SecretBytes checked = SecretBytes::copyOf(typed.bytes());
    auto checking = runWithLoading(loading, check(std::move(checked)));
    const auto outcome = co_await std::move(checking);
    // No member may be touched after the wait before this test.
    if (!self) co_return;
    checking_ = false;
    // A check refuses in two ways: by throwing, which makes the outcome a failure, or by returning
    // an exception pointer that is not null. A null pointer is acceptance. The reference below
    // points into `outcome`, which lives until the coroutine ends.
    if (outcome.isFailure() || outcome.value()) {
        const LockWrenCoreException& failure = outcome.isFailure() ? outcome.exception() : *outcome.value();
        if (options_.closesOnFailure && options_.closesOnFailure(failure)) {
            close(std::nullopt);
            co_return;
        }
        refillRefused(*field_, typed);
        showFailure(failure);
        co_return;
    }
    close(std::move(typed));
}

void PasswordDialog::close(std::optional<SecretBytes> result)
{
    // Cleared if it still names this dialog; a newer one keeps its place.
    if (shownDialog() == this) shownDialog() = nullptr;
    if (!context_.host) return;
    if (result)
        context_.host->closeDialog(this,
                                   QVariant::fromValue(std::make_shared<SecretBytes>(std::move(*result))));
    else
        context_.host->closeDialog(this, std::nullopt);
}

QCoro::Task<std::optional<SecretBytes>> showPasswordDialog(ScreenContext context,
                                                           PasswordDialogOptions options)
{
    auto* dialog = new PasswordDialog(context, std::move(options));
    const auto answer = co_await context.host->openDialog(dialog, true);
    // The password crosses the host's QVariant as a shared pointer, never copied out of guarded memory.
    std::optional<SecretBytes> password;
    // No answer means cancelled or dismissed. A QVariant of another type would give a null
    // pointer, which also ends as no password.
    if (answer) {
        if (const auto held = answer->value<std::shared_ptr<SecretBytes>>())
            password.emplace(std::move(*held));
    }
    co_return std::move(password);
}

void closePasswordDialogIfShown()
{
    QPointer<PasswordDialog>& shown = shownDialog();
    if (!shown) return;
    // The raw pointer is saved first, because `shown` refers to the static itself and is emptied
    // before the close. The flow awaiting the dialog gets the same answer as for a cancel.
    PasswordDialog* dialog = shown.data();
    shown = nullptr;
    if (ui::LayerHost* layers = ui::layerHostOf(dialog)) layers->closeDialog(dialog, std::nullopt);
}

void closeAllDialogs(ui::LayerHost& host)
{
    host.dismissDialogs();
}

} // namespace lockwren::app
