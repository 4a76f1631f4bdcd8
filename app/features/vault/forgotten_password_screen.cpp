/*
 * Takes a recovery code, opens the personal vault's file with what the code gave, then writes the
 * content back under a new password. submit() drives the flow: it validates the code row, runs
 * openWithRecoveryCode and hands over to chooseNewPassword, which ends on the vault page. The
 * steps share one RecoveredVaultData through a shared pointer, so a try that failed or was given
 * up resumes after the last step that gave a result. The running_ flag keeps a second submission
 * out while the first is suspended.
 */
#include "app/features/vault/forgotten_password_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "app/components/lockwren_notifications.h"
#include "app/components/secret_field.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_list/transfer_code_form.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "core/api/lockwren_api/physical_transfer_records.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

LockWrenCore& recoveryCore(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

// Reads the code's transfer (unless `data` holds it already), then opens the vault file of `index`
// with it; `data` keeps what each step gave, also when the next one fails.
QCoro::Task<void> openWithRecoveryCode(LockWrenCore* core, int index,
                                       std::shared_ptr<RecoveredVaultData> data)
{
    // A try whose vault opening failed comes back here with the payload set and goes straight to
    // the opening, without asking the server for the code's transfer again.
    if (!data->payload) {
        std::string code = data->code.toStdString();
        auto checking = core->checkPhysicalDataTransferCode(code, PhysicalDataTransferType::passwordRecovery);
        std::string payload = co_await std::move(checking);
        // The guard is declared after its string and so destroyed before it: the wipe reaches
        // memory that is still live, also when the copy below throws.
        const WipedAtScopeEnd wipePayload(payload);
        data->payload = SecretBytes::copyOf(payload);
    }
    std::string backupKey = secretText(*data->payload);
    const WipedAtScopeEnd wipeBackupKey(backupKey);
    auto opening = core->retrieveVaultDataFromPasswordBackupKey(index, backupKey);
    auto opened = co_await std::move(opening);
    const WipedAtScopeEnd wipeContent(opened.first);
    const WipedAtScopeEnd wipeKey(opened.second);
    // Stored after the opening has succeeded, so a failure leaves opened() false while the payload
    // stays. Both values must be there for opened() to hold.
    data->content = SecretBytes::copyOf(opened.first);
    data->key = SecretBytes::copyOf(opened.second);
}

// Writes the recovered content under the new password; the texts the engine takes are copies wiped
// once the call is over.
QCoro::Task<void> encryptUnderNewPassword(LockWrenCore* core, int index,
                                          std::shared_ptr<RecoveredVaultData> data,
                                          std::shared_ptr<SecretBytes> password)
{
    // The optionals are dereferenced unchecked: data->opened() must hold on entry, which submit()
    // makes sure of before it goes on to the new password.
    std::string content = secretText(*data->content);
    const WipedAtScopeEnd wipeContent(content);
    std::string key = secretText(*data->key);
    const WipedAtScopeEnd wipeKey(key);
    std::string text = secretText(*password);
    const WipedAtScopeEnd wipeText(text);
    auto writing = core->encryptDataWithNewPassword(index, content, key, text);
    co_await std::move(writing);
}

} // namespace

// Builds the form, sends the button and the Enter key to the same submit(), and watches the vault
// so that the recovered secrets are dropped once it is unlocked.
ForgottenPasswordScreen::ForgottenPasswordScreen(const ScreenContext& context, int vaultIndex)
    : PageFrame(QStringLiteral("ForgottenPasswordScreen"), Look::vault), context_(context),
      vaultIndex_(vaultIndex)
{
    const AppLocalizations& l10n = *context.l10n;
    setBackControl(l10n.back(), QStringLiteral("forgottenPasswordBackButton"));
    setTitle(l10n.forgotten_password(), QStringLiteral("pageTitle"));
    // Opened from the vault list's unlock: back there when nothing lies under it.
    connect(this, &PageFrame::backRequested, this, [context] {
        if (context.router->canPop())
            context.router->pop();
        else
            go(VaultListRoute{}, context);
    });
    QWidget* inner = content();
    QVBoxLayout* column = this->column();
    column->setContentsMargins(32, 16, 32, 24);
    column->setSpacing(12);
    auto* description = new QLabel(l10n.forgotten_password_description(), inner);
    description->setObjectName(QStringLiteral("forgottenPasswordDescription"));
    description->setWordWrap(true);
    column->addWidget(description);
    code_ = new TransferCodeRow(context, kPasswordBackupProtocolHost, inner);
    column->addWidget(code_);
    validate_ = makeButton(l10n.validate(), QStringLiteral("validateButton"), inner);
    validate_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pressOnEnter(validate_);
    keepClearOfToasts(validate_);
    column->addWidget(validate_);
    column->addStretch(1);
    connect(validate_, &QPushButton::clicked, this, [this] { fireAndForget(submit()); });
    connect(code_->field(), &QLineEdit::returnPressed, this, [this] { fireAndForget(submit()); });
    setTabOrder(code_->field(), validate_);
    setFocusProxy(code_->field());

    // Once the vault is open, by this screen or elsewhere, what was read is of no more use.
    try {
        // The callback holds the screen weakly and does nothing once it is gone. Its reset drops
        // the screen's own reference: a flow in progress has another one and can still finish with
        // the data.
        QPointer<ForgottenPasswordScreen> self(this);
        vaultObserver_ =
            recoveryCore(context).personalVault(vaultIndex).observe([self](const PersoVaultState& state) {
                if (self && state.isUnlocked()) self->recovered_.reset();
            });
    } catch (const std::exception&) {
        // No personal vault at this index: the code check fails when it is sent.
    }
}

QCoro::Task<void> ForgottenPasswordScreen::submit()
{
    // running_ is tested first, so a press during a running flow does not even validate the field.
    if (running_ || !code_->validate()) co_return;
    running_ = true;
    // Covers the whole flow, the choice of the new password included, because chooseNewPassword is
    // awaited below within this scope.
    RunningFlag<ForgottenPasswordScreen> running{this, &ForgottenPasswordScreen::running_};
    const PageScope scope(this, context_);
    const QString code = code_->code();
    // Code A read, password page given up, A sent again: the codes match, opened() holds and the
    // password page comes back at once. With code B, a fresh record replaces A's, so B is never
    // tried with A's payload.
    if (!recovered_ || recovered_->code != code) {
        recovered_ = std::make_shared<RecoveredVaultData>();
        recovered_->code = code;
    }
    // A reference of its own: the vault observer may reset recovered_ while this coroutine waits.
    std::shared_ptr<RecoveredVaultData> data = recovered_;
    if (!data->opened()) {
        auto reading = awaitCall(scope, openWithRecoveryCode(&recoveryCore(context_), vaultIndex_, data),
                                 CallToasts(ToastPolicy::whilePageShown));
        const auto read = co_await std::move(reading);
        if (read.isFailure() || !scope.shown()) co_return;
    }
    auto choosing = chooseNewPassword(std::move(data));
    co_await std::move(choosing);
}

// Needs data->opened(). The data comes by value, so it lives in the coroutine's frame whatever
// happens to recovered_ meanwhile.
QCoro::Task<void> ForgottenPasswordScreen::chooseNewPassword(std::shared_ptr<RecoveredVaultData> data)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const int index = vaultIndex_;
    const AppLocalizations& l10n = *context.l10n;
    auto asking = push(CreatePasswordRoute{.title = l10n.new_password(), .strict = false}, context);
    std::optional<SecretBytes> chosen = co_await std::move(asking);
    // Given up: the code stays in the field, and what it gave stays for the next try.
    if (!chosen || !scope.shown()) co_return;
    auto password = std::make_shared<SecretBytes>(std::move(*chosen));
    // Moving out of the optional leaves it engaged with a moved-from value; it is emptied before
    // the wait on the write.
    chosen.reset();
    CallToasts toasts(ToastPolicy::whilePageAlive);
    toasts.success = l10n.password_updated();
    auto writing =
        awaitCall(scope, encryptUnderNewPassword(&recoveryCore(context), index, std::move(data), password),
                  std::move(toasts));
    const auto written = co_await std::move(writing);
    // After a failure recovered_ is kept, so sending the same code leads back to the password
    // choice. The test is alive() rather than shown(): the vault is already rewritten, so the flow
    // goes on even if the page is covered.
    if (written.isFailure() || !scope.alive()) co_return;
    recovered_.reset();
    context.container->read(currentVaultProvider);
    // Set before navigating, because the route built below names no vault. The false stands for a
    // personal vault; the professional reset passes true.
    currentVaultProvider.set(*context.container, CurrentVault{false, index});
    go(VaultRoute{.shouldPromptPasswordSetup = false, .isPairing = false}, context);
}

QWidget* buildPage(const ForgottenPasswordRoute& route, const ScreenContext& context)
{
    return new ForgottenPasswordScreen(context, route.vaultIndex);
}

} // namespace lockwren::app
