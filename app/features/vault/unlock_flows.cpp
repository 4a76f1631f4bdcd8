/*
 * Leads the user from a locked vault to an open one, for personal and professional vaults, online,
 * offline and with a data migration. The full flows first try what needs no typing, such as a
 * password kept behind biometry, and turn to the password dialog where their rules allow it.
 * Engine calls go through guarded, which turns their end into a Failure pointer, null on success.
 * Flows that have a caller check between steps that it is still shown. The password dialogs go
 * through askPasswordToUnlock, which locks a vault that opened after its dialog had gone.
 */
#include "app/features/vault/unlock_flows.h"

#include "app/components/secret_field.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/pro_password_reset_screen.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/utils/outcome.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/features/vault_list/pro_vault_v5_list_operations.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

// Prepares the vault's opening into `held` unless the asking ended first (the preparation is then
// dropped at once).
void prepareOpeningWhileAsked(PersoVaultOrchestrator& vault,
                              std::weak_ptr<std::shared_ptr<PreparedOpening>> held)
{
    fireAndForget([&vault, held = std::move(held)]() -> QCoro::Task<void> {
        auto preparing = vault.prepareOpening();
        auto prepared = co_await std::move(preparing);
        // The holder is owned by the frame of unlockPersoVaultWithPassword, so it is gone once
        // that flow returns, and `prepared` then dies with this coroutine.
        if (const auto holder = held.lock()) *holder = std::move(prepared);
    });
}

using Failure = std::shared_ptr<const LockWrenCoreException>;

const VaultServices& servicesOf(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider);
}

bool isWrongPassword(const LockWrenCoreException* failure)
{
    // A dynamic_cast of a null pointer gives null, so an absent failure answers false.
    return dynamic_cast<const WrongMasterPasswordException*>(failure) != nullptr;
}

// A call whose failure the flow answers itself (the password dialog shows it in place).
CallToasts quietToasts()
{
    CallToasts toasts(ToastPolicy::always);
    // An empty optional means no toast; awaitCall still hands back the failed outcome, which
    // guarded passes on.
    toasts.failure = [](const LockWrenCoreException&, const QString&) { return std::optional<QString>(); };
    return toasts;
}

// A call whose failure is toasted while the caller is on show (always when none was named); a wrong
// password is no failure to toast when the flow goes on to ask for the password.
CallToasts callerToasts(const UnlockOptions& options, bool quietOnWrongPassword)
{
    CallToasts toasts(options.caller ? ToastPolicy::whilePageShown : ToastPolicy::always);
    if (quietOnWrongPassword) {
        toasts.failure = [](const LockWrenCoreException& failure, const QString& reason) {
            return isWrongPassword(&failure) ? std::optional<QString>() : std::optional<QString>(reason);
        };
    }
    return toasts;
}

PageScope scopeOf(const ScreenContext& context, const UnlockOptions& options)
{
    return options.caller ? *options.caller : PageScope(nullptr, context);
}

// The failure of an engine call under the loading overlay, or none; its toast as `toasts` say.
template <typename T>
QCoro::Task<Failure> guarded(PageScope scope, QCoro::Task<T> operation, CallToasts toasts)
{
    auto run = awaitCall(std::move(scope), std::move(operation), std::move(toasts));
    const auto outcome = co_await std::move(run);
    // The value of a successful call is dropped: callers learn only whether it failed and why, and
    // read a null Failure as success.
    if (outcome.isFailure()) co_return outcome.failurePointer();
    co_return Failure();
}

// Every unlock of a professional vault goes through the vault list.
QCoro::Task<Failure> resolveProVaultChallenge(PageScope scope, int vaultIndex, SecretBytes password,
                                              bool doNotKeepVaultUnlocked, CallToasts toasts)
{
    VaultListOrchestrator& list = servicesOf(scope.context()).facade().vaultListOrchestrator();
    std::string text = secretText(password);
    // Declared after `text`, so it is destroyed first, while the string still exists. Both live in
    // the coroutine's frame, so the text stays whole until the awaited unlock has ended.
    const WipedAtScopeEnd wipeText(text);
    auto unlocking = unlockProVaultWithPassword(list, vaultIndex, text, doNotKeepVaultUnlocked);
    auto run = guarded(std::move(scope), std::move(unlocking), std::move(toasts));
    const Failure failure = co_await std::move(run);
    co_return failure;
}

QCoro::Task<Failure> unlockOffline(PageScope scope, int vaultIndex, SecretBytes password, CallToasts toasts)
{
    VaultListOrchestrator& list = servicesOf(scope.context()).facade().vaultListOrchestrator();
    std::string text = secretText(password);
    const WipedAtScopeEnd wipeText(text);
    auto unlocking = unlockProVaultWithPasswordOffline(list, vaultIndex, text, false);
    auto run = guarded(std::move(scope), std::move(unlocking), std::move(toasts));
    const Failure failure = co_await std::move(run);
    co_return failure;
}

// The check's acceptance and the dialog's answer, in either order: a password accepted once its
// dialog had gone (a browser request took the window over, or cancel was pressed during the check)
// opened the vault for nobody.
class AcceptanceHeard {
public:
    AcceptanceHeard(ScreenContext context, bool isPro, int vaultIndex)
        : context_(std::move(context)), isPro_(isPro), vaultIndex_(vaultIndex)
    {}

    // If the dialog was cancelled while the check ran, answered(false) has set gone_ but locked
    // nothing, as accepted_ was still false; this call then finds gone_ set and locks the vault.
    void accepted()
    {
        accepted_ = true;
        if (gone_) lockVaultNoOneShows(context_, isPro_, vaultIndex_);
    }
    void answered(bool withPassword)
    {
        // In the other order accepted() came first, and an answer without a password locks here.
        // An answer with a password leaves gone_ false, so the vault stays open.
        gone_ = !withPassword;
        if (gone_ && accepted_) lockVaultNoOneShows(context_, isPro_, vaultIndex_);
    }

private:
    ScreenContext context_;
    bool isPro_;
    int vaultIndex_;
    bool accepted_ = false;
    bool gone_ = false;
};

QCoro::Task<Failure> checkTellingAcceptance(PasswordCheck check, std::shared_ptr<AcceptanceHeard> heard,
                                            SecretBytes password)
{
    // `check` is taken by value so that this frame keeps its closure while the call runs, even if
    // the dialog and its options have gone. The personal and migration checks are lambda
    // coroutines, whose captures live in the closure and not in their own frame.
    auto checking = check(std::move(password));
    const Failure failure = co_await std::move(checking);
    if (!failure) heard->accepted();
    co_return failure;
}

PasswordCheck tellingAcceptance(PasswordCheck check, std::shared_ptr<AcceptanceHeard> heard)
{
    return [check = std::move(check), heard = std::move(heard)](SecretBytes password) {
        return checkTellingAcceptance(check, heard, std::move(password));
    };
}

// The password dialog of an unlock: whether it closed on an accepted password. A vault its check
// opened after the dialog went is locked again.
QCoro::Task<bool> askPasswordToUnlock(ScreenContext context, PasswordDialogOptions dialog, bool isPro,
                                      int vaultIndex)
{
    // Shared with the check, which may still be running after this coroutine has returned.
    const auto heard = std::make_shared<AcceptanceHeard>(context, isPro, vaultIndex);
    dialog.onCheckPassword = tellingAcceptance(std::move(dialog.onCheckPassword), heard);
    auto asking = showPasswordDialog(context, std::move(dialog));
    const auto typed = co_await std::move(asking);
    // Only the presence of an answer counts; the typed password itself is dropped, since the check
    // has already opened the vault with it.
    heard->answered(typed.has_value());
    co_return typed.has_value();
}

std::vector<QString> proVaultNameLines(const ScreenContext& context, int vaultIndex)
{
    const ProVaultPublicDescription& description =
        servicesOf(context).facade().proVault(vaultIndex).description();
    return {QString::fromStdString(description.config().bankName()),
            QString::fromStdString(description.email())};
}

// Whatever exception the read ends in gives none, so callers cannot tell the reasons apart and go
// on towards the password dialog.
QCoro::Task<std::optional<SecretBytes>> proPasswordFromBiometry(ScreenContext context, int vaultIndex)
{
    BiometryUnlockSource& biometry = servicesOf(context).biometrySource();
    std::optional<SecretBytes> password;
    try {
        auto reading = biometry.proVaultPassword(vaultIndex, biometricPromptTitle(*context.l10n),
                                                 context.l10n->cancel());
        std::string read = co_await std::move(reading);
        const WipedAtScopeEnd wipeRead(read);
        password.emplace(SecretBytes::copyOf(read));
    } catch (...) {
        password.reset();
    }
    // Outside the try block so that it runs after a failed prompt as well as after a good one.
    biometry.repairTextInput();
    co_return std::move(password);
}

QCoro::Task<bool> attemptUnlockingProVaultWithPassword(ScreenContext context, int vaultIndex,
                                                       DeviceAndPasswordChallenge challenge,
                                                       UnlockOptions options)
{
    PasswordDialogOptions dialog;
    dialog.title = context.l10n->master_password_input();
    dialog.vaultNameDescriptors = proVaultNameLines(context, vaultIndex);
    // `keep` holds doNotKeepVaultUnlocked as it is: true means that the vault is not to stay open.
    const bool keep = options.doNotKeepVaultUnlocked;
    dialog.onCheckPassword = [context, vaultIndex, keep](SecretBytes password) {
        return resolveProVaultChallenge(PageScope(nullptr, context), vaultIndex, std::move(password), keep,
                                        quietToasts());
    };
    // An opener supplied by the services wins; without one the reset page of this app is opened.
    std::function<void(int)> reset = servicesOf(context).openProPasswordReset;
    if (!reset) reset = [context](int index) { openProPasswordResetPage(context, index); };
    // Set only when the caller allows it and the challenge says that a password backup exists;
    // otherwise the callback stays unset.
    if (!options.preventForgottenPassword && challenge.hasPasswordBackup)
        dialog.onForgotPasswordPressed = [reset, vaultIndex] { reset(vaultIndex); };
    auto asking = askPasswordToUnlock(context, std::move(dialog), true, vaultIndex);
    const bool unlocked = co_await std::move(asking);
    co_return unlocked;
}

} // namespace

// A flow started without a caller counts as shown, so it is not cut short. The flows ask this
// after a wait, so that no dialog is put over the page that replaced the caller's.
bool callerStillShown(const UnlockOptions& options)
{
    return !options.caller || options.caller->shown();
}

void lockVaultNoOneShows(const ScreenContext& context, bool isPro, int vaultIndex)
{
    LockWrenCore& core = servicesOf(context).facade();
    if (isPro) {
        ProVaultHandle& vault = core.proVault(vaultIndex);
        // A vault that is already locked is left alone. The lock is not awaited, so this may
        // return before it has finished.
        if (vault.isUnlocked()) fireAndForget(vault.lock());
    } else {
        PersoVaultOrchestrator& vault = core.personalVault(vaultIndex);
        if (vault.value().isUnlocked()) fireAndForget(vault.lock());
    }
}

QString biometricPromptTitle(const AppLocalizations& l10n)
{
    return l10n.vault_unlock_title();
}

// Makes three attempts in turn: without a password, through biometry, then by dialog. A
// wrong-password failure of the first is the sign that the vault has a password, and the only
// failure that leads further; another one is left to the toast of callerToasts and ends the flow
// with false.
QCoro::Task<bool> unlockPersoVault(ScreenContext context, int vaultIndex, UnlockOptions options)
{
    LockWrenCore& core = servicesOf(context).facade();
    auto opening = authWithoutPassword(core.personalVault(vaultIndex), options.doNotKeepVaultUnlocked);
    auto run = guarded(scopeOf(context, options), std::move(opening), callerToasts(options, true));
    const Failure failure = co_await std::move(run);
    if (!failure) co_return true;
    if (!callerStillShown(options) || !isWrongPassword(failure.get())) co_return false;
    // The vault has a password: biometry first, silently.
    BiometryUnlockSource& biometry = servicesOf(context).biometrySource();
    bool unlocked = false;
    try {
        auto reading =
            biometry.unlockPersoVault(core.personalVault(vaultIndex), biometricPromptTitle(*context.l10n),
                                      context.l10n->cancel(), options.doNotKeepVaultUnlocked);
        co_await std::move(reading);
        unlocked = true;
    } catch (...) {
        unlocked = false;
    }
    biometry.repairTextInput();
    if (unlocked) co_return true;
    if (!callerStillShown(options)) co_return false;
    auto asking = unlockPersoVaultWithPassword(context, vaultIndex, options);
    const bool withPassword = co_await std::move(asking);
    co_return withPassword;
}

QCoro::Task<bool> unlockPersoVaultWithPassword(ScreenContext context, int vaultIndex, UnlockOptions options)
{
    LockWrenCore& core = servicesOf(context).facade();
    PasswordDialogOptions dialog;
    dialog.title = context.l10n->master_password_input();
    // The name as the vault list has it now: the vault's engine keeps the one it was created with.
    dialog.vaultNameDescriptors = {
        vaultDisplayName(vaultDescriptionOf(core.vaultListOrchestrator().value(), false, vaultIndex))};
    const bool keep = options.doNotKeepVaultUnlocked;
    dialog.onCheckPassword = [context, vaultIndex, keep](SecretBytes password) -> QCoro::Task<Failure> {
        PersoVaultOrchestrator& vault = servicesOf(context).facade().personalVault(vaultIndex);
        std::string text = secretText(password);
        const WipedAtScopeEnd wipeText(text);
        auto opening = authWithPassword(vault, text, keep);
        auto run = guarded(PageScope(nullptr, context), std::move(opening), quietToasts());
        const Failure failure = co_await std::move(run);
        co_return failure;
    };
    if (!options.preventForgottenPassword) {
        dialog.onForgotPasswordPressed = [context, vaultIndex] {
            go(ForgottenPasswordRoute{vaultIndex}, context);
        };
    }
    // The vault file is read and the opening's heaps are written to while the password is typed;
    // what no opening took is given back when the dialog closes.
    const auto prepared = std::make_shared<std::shared_ptr<PreparedOpening>>();
    // Only an opening that is to stay unlocked is prepared ahead. `prepared` must live until the
    // dialog has answered, because the preparation holds it weakly.
    if (!keep) prepareOpeningWhileAsked(core.personalVault(vaultIndex), prepared);
    auto asking = askPasswordToUnlock(context, std::move(dialog), false, vaultIndex);
    const bool unlocked = co_await std::move(asking);
    co_return unlocked;
}

// Tries the password kept behind biometry first. The dialog follows when there is none or when it
// was refused as wrong; another failure ends the flow with false, as does a caller no longer
// shown.
QCoro::Task<bool> unlockProVault(ScreenContext context, int vaultIndex, DeviceAndPasswordChallenge challenge,
                                 UnlockOptions options)
{
    auto reading = proPasswordFromBiometry(context, vaultIndex);
    std::optional<SecretBytes> stored = co_await std::move(reading);
    if (stored) {
        // With doNotKeepVaultUnlocked the released password alone answers true: no unlock is
        // started here and the vault's state is left as it was.
        if (options.doNotKeepVaultUnlocked) co_return true;
        // A password kept behind biometry that the server no longer accepts is stale: ask for it.
        auto resolving = resolveProVaultChallenge(scopeOf(context, options), vaultIndex, std::move(*stored),
                                                  false, callerToasts(options, true));
        const Failure failure = co_await std::move(resolving);
        if (!failure) co_return true;
        if (!callerStillShown(options) || !isWrongPassword(failure.get())) co_return false;
    }
    if (!callerStillShown(options)) co_return false;
    auto asking = attemptUnlockingProVaultWithPassword(context, vaultIndex, challenge, options);
    const bool unlocked = co_await std::move(asking);
    co_return unlocked;
}

// Opens a professional vault from its offline copy. Without a copy, or without a cache to ask, it
// answers false, with a message only when `messageWhenNoCopy` wants one. A caller gone during the
// copy check gets false and no message.
QCoro::Task<bool> unlockProVaultOffline(ScreenContext context, int vaultIndex, bool messageWhenNoCopy,
                                        UnlockOptions options)
{
    LockWrenCore& core = servicesOf(context).facade();
    const auto cache = core.vaultListOrchestrator().dependencies().pro.offlineCache;
    bool hasCopy = false;
    if (cache) {
        auto asking = cache->hasOfflineCache(vaultIndex);
        hasCopy = co_await std::move(asking);
    }
    if (!callerStillShown(options)) co_return false;
    if (!hasCopy) {
        if (messageWhenNoCopy) context.notifications->error(context.l10n->no_internet_connection());
        co_return false;
    }
    auto reading = proPasswordFromBiometry(context, vaultIndex);
    std::optional<SecretBytes> stored = co_await std::move(reading);
    if (stored) {
        auto opening = unlockOffline(scopeOf(context, options), vaultIndex, std::move(*stored),
                                     callerToasts(options, false));
        // Unlike online, a stored password that fails ends the flow even when it is wrong:
        // callerToasts was given false, so a wrong password is toasted too, and no dialog follows.
        const Failure failure = co_await std::move(opening);
        co_return !failure;
    }
    if (!callerStillShown(options)) co_return false;
    PasswordDialogOptions dialog;
    dialog.title = context.l10n->master_password_input();
    dialog.vaultNameDescriptors = proVaultNameLines(context, vaultIndex);
    dialog.onCheckPassword = [context, vaultIndex](SecretBytes password) {
        return unlockOffline(PageScope(nullptr, context), vaultIndex, std::move(password), quietToasts());
    };
    auto asking = askPasswordToUnlock(context, std::move(dialog), true, vaultIndex);
    const bool unlocked = co_await std::move(asking);
    co_return unlocked;
}

// Migrates a professional vault's data with its password, taken from biometry if it can be read
// and otherwise from the dialog. There are no UnlockOptions here, so no caller is checked between
// the steps and the dialog gets no forgotten-password action.
QCoro::Task<bool> migrateProVaultThenUnlock(ScreenContext context, int vaultIndex,
                                            DeviceAndPasswordChallengeV5 challenge)
{
    // One closure serves both ways in: it is called directly with the stored password, or copied
    // into the dialog as its check. It holds its own copy of the challenge, so repeated attempts
    // work with the same one.
    const auto migrateAndUnlock = [context, vaultIndex,
                                   challenge](SecretBytes password) -> QCoro::Task<Failure> {
        VaultListOrchestrator& list = servicesOf(context).facade().vaultListOrchestrator();
        std::string text = secretText(password);
        const WipedAtScopeEnd wipeText(text);
        auto migrating = migrateDataOnlyFromV5ToV6ForV6Device(list, vaultIndex, text, challenge);
        auto run = guarded(PageScope(nullptr, context), std::move(migrating), quietToasts());
        const Failure failure = co_await std::move(run);
        co_return failure;
    };
    auto reading = proPasswordFromBiometry(context, vaultIndex);
    std::optional<SecretBytes> stored = co_await std::move(reading);
    if (stored) {
        // As a local of this coroutine the closure outlives the call, which matters because a
        // lambda coroutine reads its captures from the closure and not from its own frame.
        auto migrating = migrateAndUnlock(std::move(*stored));
        const Failure failure = co_await std::move(migrating);
        co_return !failure;
    }
    PasswordDialogOptions dialog;
    dialog.title = context.l10n->master_password_input();
    dialog.onCheckPassword = migrateAndUnlock;
    auto asking = askPasswordToUnlock(context, std::move(dialog), true, vaultIndex);
    const bool unlocked = co_await std::move(asking);
    co_return unlocked;
}

} // namespace lockwren::app
