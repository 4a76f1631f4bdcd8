/*
 * Manages the master password of the open vault: define, change or remove it, switch biometric
 * unlock and, for a personal vault, set up the forgotten-password help. vaultPasswordParts decides
 * which parts are seen, and refresh feeds it from three providers and applies the answer. The
 * actions are coroutines started by the buttons and the switch. Removing the password and changing
 * biometry do not update the widgets themselves: on success they invalidate a provider, and the
 * listeners set up in the constructor bring the new state back through refresh.
 */
#include "app/features/vault_settings/vault_password_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

#include "app/components/dialogs.h"
#include "app/components/secret_field.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/settings/setting_rows.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault_settings/forgotten_password_block.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "core/exceptions/core_exceptions.h"
#include "core/exceptions/handle_exception.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

LockWrenCore& passwordCore(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

// Compares the typed password with the one the open vault holds; the vault is read when the check
// runs.
PasswordCheck localPasswordCheck(ScreenContext context)
{
    // Captures live in the function object, not in the coroutine's frame. The body never suspends,
    // so context is read only during the call; a co_await added here would need a local copy of it
    // first.
    return [context](SecretBytes typed) -> QCoro::Task<std::shared_ptr<const LockWrenCoreException>> {
        const CurrentVault vault = context.container->read(currentVaultProvider);
        std::string text = secretText(typed);
        // Declared right after text, so it is destroyed before it on every way out from here, an
        // exception included.
        const WipedAtScopeEnd wipeText(text);
        bool equal = false;
        if (vault.isPro) {
            const auto orchestrator = passwordCore(context).proVault(vault.vaultIndex).orchestrator();
            // A professional vault without an orchestrator counts as a wrong password.
            equal = orchestrator && orchestrator->checkPassword(text);
        } else {
            equal = checkPassword(passwordCore(context).personalVault(vault.vaultIndex), text);
        }
        // Null means the password is right. A mismatch is built as an exception and converted
        // without being thrown.
        std::shared_ptr<const LockWrenCoreException> failure;
        if (!equal)
            failure = handleException(
                std::make_exception_ptr(WrongMasterPasswordException(ExceptionError::stack())));
        co_return failure;
    };
}

QCoro::Task<bool> askCurrentPassword(ScreenContext context)
{
    PasswordDialogOptions options;
    options.title = context.l10n->master_password_input();
    options.onCheckPassword = localPasswordCheck(context);
    auto asking = showPasswordDialog(context, std::move(options));
    const std::optional<SecretBytes> typed = co_await std::move(asking);
    // Callers learn only whether the dialog gave a value; the typed password ends with this
    // coroutine.
    co_return typed.has_value();
}

QLabel* paragraph(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 15px; color: #202124;"));
    return label;
}

// Switches biometric unlock of the open vault off, then has every switch read it again.
QCoro::Task<void> biometryOffAfterRemoval(ScreenContext context, int vaultIndex)
{
    // Runs on its own after the removal, so it takes the context by value and keeps no link to the
    // screen, which may close meanwhile.
    try {
        auto unsetup = setupAuthenticationWithoutBiometrics(passwordCore(context).personalVault(vaultIndex));
        co_await std::move(unsetup);
    } catch (const std::exception&) {
        // The item could not be deleted: the provider read below shows what stays set up.
    }
    context.container->invalidate(biometryEnabledProvider);
}

} // namespace

VaultPasswordParts vaultPasswordParts(bool isPro, bool hasPassword, std::optional<bool> biometryAvailable,
                                      std::optional<bool> biometryEnabled)
{
    // A professional vault counts as having a password whatever hasPassword says. So a personal
    // vault without one shows define alone; a personal one with a password, biometry available and
    // enabled known to be false shows edit, remove, the switch (off) and the forgotten-password
    // part; a professional one shows edit and perhaps the switch. An unknown enabled value hides
    // the switch, while a known false shows it.
    const bool password = isPro || hasPassword;
    return {.define = !password,
            .edit = password,
            .remove = !isPro && hasPassword,
            .biometry = password && biometryAvailable.value_or(false) && biometryEnabled.has_value(),
            .forgottenPassword = !isPro && hasPassword};
}

VaultPasswordScreen::VaultPasswordScreen(const ScreenContext& context, QWidget* parent)
    : PageFrame(QStringLiteral("VaultPassword"), Look::plain, parent), context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    const CurrentVault current = context.container->read(currentVaultProvider);
    // Read once: the kind settles here which paragraphs and blocks are built, and refresh only
    // shows or hides parts.
    isPro_ = current.isPro;
    vaultIndex_ = current.vaultIndex;
    QVBoxLayout* column = setting_rows::framePage(this, QStringLiteral("VaultPassword"),
                                                  l10n.master_password_manage(), context);
    QWidget* content = column->parentWidget();
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    if (isPro_) {
        column->addWidget(
            paragraph(QStringLiteral("passwordAdvice"), l10n.master_password_security_advice_pro(), content));
    } else {
        column->addWidget(paragraph(QStringLiteral("passwordAdvice"),
                                    l10n.master_password_security_advice_perso(), content));
        deviceSpecific_ = new QWidget(content);
        deviceSpecific_->setObjectName(QStringLiteral("deviceSpecificRow"));
        auto* infoRow = new QHBoxLayout(deviceSpecific_);
        infoRow->setContentsMargins(0, 0, 0, 0);
        infoRow->setSpacing(setting_rows::kRowGap);
        infoRow->addWidget(setting_rows::leadingPlace(deviceSpecific_, Icon::info, theme::orange));
        infoRow->addWidget(paragraph(QStringLiteral("deviceSpecificText"),
                                     l10n.master_password_device_specific(), deviceSpecific_),
                           1);
        column->addWidget(deviceSpecific_);
    }

    edit_ = setting_rows::wideButton(QStringLiteral("editPasswordButton"), l10n.master_password_edit(),
                                     theme::secondary, content);
    connect(edit_, &QPushButton::clicked, this, [this] { fireAndForget(edit()); });
    column->addWidget(edit_);
    remove_ = setting_rows::wideButton(QStringLiteral("removePasswordButton"), l10n.master_password_remove(),
                                       theme::orange, content);
    connect(remove_, &QPushButton::clicked, this, [this] { fireAndForget(removePassword()); });
    column->addWidget(remove_);
    define_ = setting_rows::wideButton(QStringLiteral("definePasswordButton"), l10n.master_password_define(),
                                       theme::secondary, content);
    // Starts without asking for a current password, since this button shows only while there is
    // none. It captures the context and not the screen.
    connect(define_, &QPushButton::clicked, this, [context] { fireAndForget(definePasswordFlow(context)); });
    column->addWidget(define_);

    biometryRow_ = new QWidget(content);
    biometryRow_->setObjectName(QStringLiteral("biometryRow"));
    auto* biometryColumn = new QVBoxLayout(biometryRow_);
    biometryColumn->setContentsMargins(0, 0, 0, 0);
    biometryColumn->addWidget(setting_rows::divider(biometryRow_));
    biometrySwitch_ = new QCheckBox(biometryRow_);
    biometrySwitch_->setObjectName(QStringLiteral("biometrySwitch"));
    biometrySwitch_->setAccessibleName(l10n.biometry());
    auto* switchRow = setting_rows::textRow(QStringLiteral("biometrySwitchRow"), l10n.biometry(),
                                            biometrySwitch_, biometryRow_, Icon::fingerprint);
    switchRow->layout()->setContentsMargins(0, 8, 0, 8);
    biometryColumn->addWidget(switchRow);
    connect(biometrySwitch_, &QCheckBox::toggled, this, [this](bool wanted) {
        // The switch shows the change only once the provider read it again.
        const QSignalBlocker quiet(biometrySwitch_);
        // A click on a switch that is off arrives as toggled(true): it is set back to off and
        // changeBiometry(true) starts. Without the blocker, setting it back would send toggled
        // again and start the opposite change.
        biometrySwitch_->setChecked(!wanted);
        fireAndForget(changeBiometry(wanted));
    });
    column->addWidget(biometryRow_);

    forgottenPassword_ = new QWidget(content);
    forgottenPassword_->setObjectName(QStringLiteral("forgottenPasswordSlot"));
    new QVBoxLayout(forgottenPassword_);
    forgottenPassword_->layout()->setContentsMargins(0, 0, 0, 0);
    // The slot exists for both kinds, so refresh can hide it without a test; only a personal vault
    // gets anything in it.
    if (!isPro_) {
        forgottenPassword_->layout()->addWidget(setting_rows::divider(forgottenPassword_));
        forgottenPassword_->layout()->addWidget(new PersonalForgottenPassword(context, forgottenPassword_));
    }
    column->addWidget(forgottenPassword_);
    column->addStretch(1);

    // Each change reads all three providers again, as the visible parts depend on them together.
    // The parameter is generic because their value types differ.
    const auto refreshOnChange = [this](const auto&) { refresh(); };
    context.container->listen(passwordEnabledProvider, this, refreshOnChange);
    context.container->listen(biometryAvailableProvider, this, refreshOnChange);
    context.container->listen(biometryEnabledProvider, this, refreshOnChange);
    refresh();
}

void VaultPasswordScreen::refresh()
{
    // A value that cannot be read (no open vault any more) shows as absent.
    bool hasPassword = false;
    std::optional<bool> availableValue;
    // Cleared before the reads, so that one that throws does not leave the old value behind;
    // removePassword relies on it later.
    biometryShown_.reset();
    try {
        // The order matters when a later read throws: what was read before it still counts, so a
        // known password keeps its buttons.
        hasPassword = context_.container->read(passwordEnabledProvider);
        if (const bool* available = context_.container->read(biometryAvailableProvider).valueOrNull())
            availableValue = *available;
        if (const bool* enabled = context_.container->read(biometryEnabledProvider).valueOrNull())
            biometryShown_ = *enabled;
    } catch (const std::exception&) {
    }
    const VaultPasswordParts parts = vaultPasswordParts(isPro_, hasPassword, availableValue, biometryShown_);
    define_->setVisible(parts.define);
    edit_->setVisible(parts.edit);
    remove_->setVisible(parts.remove);
    biometryRow_->setVisible(parts.biometry);
    forgottenPassword_->setVisible(parts.forgottenPassword);
    // setChecked sends toggled, which the handler would take for a click and turn into a request
    // to change biometry.
    const QSignalBlocker quiet(biometrySwitch_);
    biometrySwitch_->setChecked(biometryShown_.value_or(false));
}

QCoro::Task<void> VaultPasswordScreen::edit()
{
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    auto asking = askCurrentPassword(context);
    const bool accepted = co_await std::move(asking);
    if (!accepted || !scope.alive()) co_return;
    // The current password has been asked for, so changing it is the same flow as defining one.
    auto defining = definePasswordFlow(context);
    co_await std::move(defining);
}

QCoro::Task<void> VaultPasswordScreen::removePassword()
{
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    const AppLocalizations& l10n = *context.l10n;
    auto warning = showConfirmationDialog(
        context.dialogs(), {l10n.cancel(), std::nullopt}, l10n.master_password_removal_warning(),
        {l10n.continue_(), theme::orange}, ConfirmationOptions{l10n.warning(), std::nullopt});
    const bool confirmed = co_await std::move(warning);
    if (!confirmed || !scope.alive()) co_return;
    // Read once and used for both the removal and the biometry step, so they act on the same
    // vault.
    const int index = context.container->read(currentVaultProvider).vaultIndex;
    auto asking = askCurrentPassword(context);
    const bool accepted = co_await std::move(asking);
    if (!accepted || !scope.alive()) co_return;
    // The last use of a member: what follows works on locals, as the screen is not checked again
    // after the removal. The value also has to be taken now because refresh resets it.
    const bool hadBiometry = biometryShown_.value_or(false);
    CallToasts toasts(ToastPolicy::whilePageAlive);
    toasts.success = l10n.master_password_removal_success();
    const QString error = l10n.master_password_removal_error();
    toasts.failure = [error](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(error + QStringLiteral(": ") + reason);
    };
    PersoVaultOrchestrator& vault = passwordCore(context).personalVault(index);
    // The qualified name is needed: inside this class plain removePassword means the member
    // coroutine.
    auto removing =
        awaitCall(scope, lockwren::removePassword(vault, GuardedFailure::alsoRaised), std::move(toasts));
    const auto outcome = co_await std::move(removing);
    if (outcome.isFailure()) co_return;
    context.container->invalidate(passwordEnabledProvider);
    // Without a password the biometry row is hidden, so the user could no longer switch it off
    // here. Nothing waits for this step.
    if (hadBiometry) fireAndForget(biometryOffAfterRemoval(context, index));
}

QCoro::Task<void> VaultPasswordScreen::changeBiometry(bool wanted)
{
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    const AppLocalizations& l10n = *context.l10n;
    const CurrentVault vault = context.container->read(currentVaultProvider);
    LockWrenCore& core = passwordCore(context);
    CallToasts toasts(ToastPolicy::whilePageAlive);
    toasts.success = wanted ? l10n.biometry_activate_success() : l10n.biometry_disabled_success();
    const QString error = wanted ? l10n.biometry_activate_error() : l10n.biometry_disabled_error();
    toasts.failure = [error](const LockWrenCoreException&, const QString&) {
        return std::optional<QString>(error);
    };
    // Both kinds only pick the task; waiting, messages and the provider are handled once below.
    QCoro::Task<void> change;
    if (vault.isPro) {
        const auto orchestrator = core.proVault(vault.vaultIndex).orchestrator();
        // Ends without a message; the switch already shows the old state again.
        if (!orchestrator) co_return;
        change = wanted ? orchestrator->setupAuthenticationWithBiometrics()
                        : orchestrator->setupAuthenticationWithoutBiometrics();
    } else {
        PersoVaultOrchestrator& perso = core.personalVault(vault.vaultIndex);
        change =
            wanted ? setupAuthenticationWithBiometrics(perso) : setupAuthenticationWithoutBiometrics(perso);
    }
    auto changing = awaitCall(scope, std::move(change), std::move(toasts));
    const auto outcome = co_await std::move(changing);
    // On success the listener moves the switch to its new place; after a failure nothing is
    // invalidated and it stays where the toggled handler put it back.
    if (outcome.isSuccess()) context.container->invalidate(biometryEnabledProvider);
}

QWidget* buildPage(const VaultPasswordRoute&, const ScreenContext& context)
{
    // Made without a parent, so the caller takes it over.
    return new VaultPasswordScreen(context);
}

} // namespace lockwren::app
