/*
 * Recovers the forgotten master password of a previous-version vault, on a page whose first steps
 * come from the base class ResetPasswordPage. This class adds the calls to the vault and a third
 * step that shows the result. A successful verify() hands the password to showRecovered(), which
 * stores it in password_, where both the tile and the copy action read it. hidden_ decides whether
 * the tile shows clear text, and a change to it redraws the tile. Both vault calls are coroutines
 * that may still be suspended when the page goes, so the page's liveness is checked before its
 * members are touched again.
 */
#include "app/features/v5-migration/pro_vault_reset_password_v5_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/note_card.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/pro_password_reset_screen.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_list/pro_setup_rules.h"
#include "app/features/vault_list/pro_vault_setup_screens.h"
#include "app/features/vault_list/transfer_code_form.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/utils/text_utils.h"
#include "core/exceptions/core_exceptions.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// The password as the tile shows it: in clear, or one "*" per character while hidden. The clear
// copy made to count the characters is wiped.
QString shownText(const SecretBytes& password, bool hidden)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(password.data()),
                                     static_cast<qsizetype>(password.size()));
    if (!hidden) return text;
    const QString masked = hideCharacters(text);
    // size() counts UTF-16 units of two bytes each, so 12 units wipe 24 bytes. The masked text
    // must be made before this, since it is derived from the clear one.
    wipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return masked;
}

// The retrieved password moved into a holder the page keeps: an awaited call's value is read-only.
QCoro::Task<std::shared_ptr<const SecretBytes>>
retrievePassword(std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault, std::string code)
{
    // The vault is a by-value parameter, so the coroutine's frame keeps it alive while the
    // verification is suspended, even if the page has gone.
    auto verifying = vault->verifyResetTokenV5(std::move(code));
    SecretBytes password = co_await std::move(verifying);
    co_return std::make_shared<const SecretBytes>(std::move(password));
}

} // namespace

QString v5ResetTokenFailureText(const LockWrenCoreException& failure, const QString& reason,
                                const AppLocalizations& l10n)
{
    const QString missingKey = l10n.pro_reset_v5_backup_key_missing();
    // The missing backup key has no exception type of its own: it is recognised as an
    // UnhandledException whose text equals the catalogue's. The two texts must therefore stay
    // identical; if either changes alone, this case falls through to the general message built
    // from `reason`.
    if (dynamic_cast<const UnhandledException*>(&failure) &&
        failure.error().kind() == ExceptionError::Kind::text &&
        failure.error().textValue() == missingKey.toStdString()) {
        return l10n.cannot_verify_reset_token_error(missingKey);
    }
    return resetTokenFailureText(reason, l10n);
}

ProVaultResetPasswordV5Screen::ProVaultResetPasswordV5Screen(
    const ScreenContext& context, std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault)
    : ResetPasswordPage(QStringLiteral("ProVaultResetPasswordV5Screen"),
                        QStringLiteral("resetPasswordV5BackButton"), context),
      vault_(std::move(vault)), recovered_(nullptr), shownPassword_(nullptr),
      hidden_(new ObservableFlag(true, this))
{
    const AppLocalizations& l10n = *context.l10n;
    // The base constructor has already run, so its column_ and steps_ can be extended and linked
    // to here.
    QVBoxLayout* column = column_;
    QWidget* inner = column->parentWidget();

    // Step 3, once a password was retrieved: its tile, hidden at first, with the eye and the copy.
    recovered_ = new QWidget(inner);
    recovered_->setObjectName(QStringLiteral("recoveredPassword"));
    auto* recoveredColumn = new QVBoxLayout(recovered_);
    recoveredColumn->setContentsMargins(0, 0, 0, 0);
    recoveredColumn->setSpacing(12);
    recoveredColumn->addWidget(
        resetStepHeading(l10n.pro_reset_password_setp3(), QStringLiteral("recoveredHeading"), recovered_));
    const QString passwordLabel = l10n.account_password();
    shownPassword_ = plainLabel(recovered_);
    shownPassword_->setObjectName(QStringLiteral("shownPassword"));
    shownPassword_->setStyleSheet(QStringLiteral("font-size: 14px; color: #202124;"));
    auto* eye = new ObscureTextButton(hidden_, l10n, passwordLabel.toLower(), 24, recovered_);
    eye->setObjectName(QStringLiteral("passwordEye"));
    eye->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(eye);
    // The button is given an empty text and its callback ignores the arguments: copyPassword()
    // reads password_ at the moment of the press, so no clear copy of the password sits in the
    // button.
    QAbstractButton* copyButton = makeClipboardButton(
        QString(), passwordLabel, true, l10n,
        [this](const QString&, const QString&, bool) { copyPassword(); }, {}, recovered_);
    copyButton->setObjectName(QStringLiteral("copyPasswordButton"));
    copyButton->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(copyButton);
    auto* tile = new TileCard(makeTileTitle(passwordLabel), shownPassword_, {eye, copyButton}, recovered_);
    recoveredColumn->addWidget(tile);
    recovered_->hide();
    column->addWidget(recovered_);
    column->addStretch(1);

    connect(hidden_, &ObservableFlag::changed, this, [this] { refreshShownPassword(); });
    connect(tile, &TileCard::tapped, this, [this] { copyPassword(); });
    // Keyboard order follows the steps: from the verify button to the eye, then to the copy
    // button.
    setTabOrder(steps_.verify, eye);
    setTabOrder(eye, copyButton);
}

QCoro::Task<void> ProVaultResetPasswordV5Screen::requestReset()
{
    // A false call means that the base refuses to start a request now. Otherwise the object stays
    // in scope until the coroutine ends, so it spans the whole wait.
    const ResetPageCall call = beginRequest();
    if (!call) co_return;
    const PageScope scope(this, context_);
    // This local share keeps the vault alive through the wait, as vault_ goes with the page.
    const auto vault = vault_;
    auto request = vault->requestPasswordReset();
    auto telling = tellResetRequest(scope, std::move(request));
    co_await std::move(telling);
}

QCoro::Task<void> ProVaultResetPasswordV5Screen::verify()
{
    const ResetPageCall call = beginVerify();
    if (!call) co_return;
    const PageScope scope(this, context_);
    CallToasts toasts(ToastPolicy::whilePageShown);
    const AppLocalizations* l10n = context_.l10n;
    // The handler captures the catalogue pointer rather than the page, so running it does not
    // depend on the page's lifetime.
    toasts.failure = [l10n](const LockWrenCoreException& failure, const QString& reason) {
        return std::optional<QString>(v5ResetTokenFailureText(failure, reason, *l10n));
    };
    // The code is read before the first suspension, so what the user types during the wait does
    // not affect this verification.
    std::string code = steps_.code->text().toStdString();
    auto retrieving = retrievePassword(vault_, std::move(code));
    auto verifying = awaitCall(scope, std::move(retrieving), std::move(toasts));
    const auto verified = co_await std::move(verifying);
    // The failure has its toast from awaitCall. The page may have been destroyed during the wait,
    // so scope.alive() must be checked before showRecovered() touches any member.
    if (verified.isFailure() || !scope.alive()) co_return;
    showRecovered(verified.value());
}

void ProVaultResetPasswordV5Screen::showRecovered(std::shared_ptr<const SecretBytes> password)
{
    // The password shown before, if any, is wiped once nothing holds it any more.
    password_ = std::move(password);
    // A second password starts hidden even if the eye had revealed the first. For a first password
    // the flag is already true, so the tile is refreshed explicitly below rather than by counting
    // on a change signal.
    hidden_->set(true);
    refreshShownPassword();
    recovered_->show();
}

void ProVaultResetPasswordV5Screen::refreshShownPassword()
{
    if (password_) shownPassword_->setText(shownText(*password_, hidden_->value()));
}

void ProVaultResetPasswordV5Screen::copyPassword()
{
    // The tile and its button exist from construction, but there is nothing to copy until a
    // verification has succeeded.
    if (!password_) return;
    LockWrenNotifications* notifications = context_.notifications;
    // The copy runs detached from this method, so the feedback holds the notifications object and
    // not the page.
    ClipboardFeedback feedback{[notifications](const QString& text) { notifications->error(text); },
                               [notifications](const QString& text) { notifications->info(text); }};
    // The clipboard gets the clear password whatever the eye's state: the `false` here bypasses
    // hidden_.
    fireAndForget(copyWithVaultClipboardChoice(*context_.container, shownText(*password_, false),
                                               context_.l10n->language(), context_.l10n->account_password(),
                                               true, platformSecureClipboard(), std::move(feedback)));
}

QWidget* buildPage(const ProVaultResetPasswordV5Route& route, const ScreenContext& context)
{
    return new ProVaultResetPasswordV5Screen(context, route.vault);
}

void openProVaultResetPasswordV5Page(const ScreenContext& context,
                                     std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault)
{
    fireAndForget(push(ProVaultResetPasswordV5Route{std::move(vault)}, context));
}

} // namespace lockwren::app
