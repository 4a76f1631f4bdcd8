#include "core/features/perso_vault/perso_vault_auth.h"

#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/sync/sync_state.h"
#include "core/utils/date_time.h"
#include "platform/runtime/fire_and_forget.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace lockwren {

namespace {

BiometryPersistor& biometryOf(const PersoVaultOrchestrator& vault)
{
    if (!vault.dependencies().biometry) throw std::logic_error("This vault has no biometric set-up");
    return *vault.dependencies().biometry;
}

// Reads the vault file and decrypts line 1 with `password`, touching nothing of the vault: the
// failures of an unlock, nothing kept.
QCoro::Task<void> proveVaultPassword(PersoVaultOrchestrator& vault, std::string password)
{
    auto read = vault.dependencies().vaultFiles.read(vault.index());
    const auto text = co_await std::move(read);
    if (!text) throw EmptyVaultDataException();
    const auto lines = PersoDataFileContent::parse(*text);
    auto decryption = LockWrenCryptographyV2::decryptWithPassword(lines.encryptedVaultContent, password);
    wipe(password.data(), password.size());
    auto opened = co_await std::move(decryption);
    const bool proved = opened.authenticationSuccess() && opened.value();
    if (!proved) throw WrongMasterPasswordException(ExceptionError::stack());
}

// After the password opened the file: an item found outdated by a biometric unlock gets it.
QCoro::Task<void> refreshBiometryIfAsked(PersoVaultOrchestrator& vault, std::string password)
{
    if (!vault.refreshBiometryOnNextUnlock) co_return;
    auto setup = biometryOf(vault).setupBiometry(vault.index(), std::move(password));
    co_await std::move(setup);
    vault.refreshBiometryOnNextUnlock = false;
}

// Loads the opened content, runs the other operations' refreshes and publishes. A content that
// cannot be read is reported where it is read; a failed refresh becomes CorruptedVaultDataException.
// A lock since the unlock began (at lock generation `unlockGeneration`): VaultLockedException.
QCoro::Task<void> loadAndPublish(PersoVaultOrchestrator& vault, std::string contentJson,
                                 std::uint64_t unlockGeneration)
{
    auto load = vault.loadContent(std::move(contentJson), unlockGeneration);
    co_await std::move(load);
    try {
        auto refresh = vault.steps().refreshAfterLoad(vault);
        co_await std::move(refresh);
        vault.rebuildFullState();
    } catch (const VaultLockedException&) {
        throw;
    } catch (const CorruptedVaultDataException&) {
        throw;
    } catch (...) {
        throw CorruptedVaultDataException(std::current_exception());
    }
    auto giveBack = vault.giveBackFreePages();
    co_await std::move(giveBack);
}

// `unlockGeneration`: the vault's lock generation when the unlock began; a lock since then wins.
QCoro::Task<void> unlockWithPassword(PersoVaultOrchestrator& vault, std::string password,
                                     bool doNotKeepVaultUnlocked, std::uint64_t unlockGeneration)
{
    if (doNotKeepVaultUnlocked) {
        auto prove = proveVaultPassword(vault, password);
        co_await std::move(prove);
        auto refresh = refreshBiometryIfAsked(vault, std::move(password));
        co_await std::move(refresh);
        co_return;
    }
    if (vault.value().isUnlocked()) {
        // Reloading would drop what was queued since the last write.
        const bool same = checkPassword(vault, password);
        wipe(password.data(), password.size());
        if (!same) throw WrongMasterPasswordException(ExceptionError::stack());
        co_return;
    }
    auto open = vault.openVaultFile(password, unlockGeneration);
    std::string contentJson = co_await std::move(open);
    auto refresh = refreshBiometryIfAsked(vault, std::move(password));
    co_await std::move(refresh);
    auto load = loadAndPublish(vault, std::move(contentJson), unlockGeneration);
    co_await std::move(load);
}

QCoro::Task<void> queueAndWriteUnderNewPassword(PersoVaultOrchestrator& vault, std::string password)
{
    if (!vault.rawContent()) throw VaultLockedException(ExceptionError::stack());
    LockWrenEvent event = masterPasswordEvent(vault, password);
    auto write = vault.persistUnderNewPassword(std::move(password), std::move(event));
    co_await std::move(write);
}

QCoro::Task<void> registerPasswordSteps(PersoVaultOrchestrator& vault, std::string newPassword,
                                        std::shared_ptr<bool> written)
{
    // A lock waits for the whole change: one after the write would drop the contacts and the
    // content, and leave their data backups under the old password.
    const auto ticket = vault.beginSynchronisation();
    auto write = queueAndWriteUnderNewPassword(vault, newPassword);
    co_await std::move(write);
    *written = true;
    const auto usesBiometry = co_await biometryOf(vault).hasBiometrySetup(vault.index());
    if (usesBiometry) {
        auto keychain = biometryOf(vault).setupBiometry(vault.index(), newPassword);
        co_await std::move(keychain);
    }
    wipe(newPassword.data(), newPassword.size());
    auto backups = vault.steps().recreateDataBackups(vault);
    co_await std::move(backups);
    auto synchro = vault.steps().deviceSynchro(vault, ticket);
    co_await std::move(synchro);
}

QCoro::Task<void> removeBiometrySetupIfAny(BiometryPersistor* biometry, int index)
{
    auto flag = biometry->hasBiometrySetup(index);
    if (!co_await std::move(flag)) co_return;
    auto unsetup = biometry->unsetupBiometry(index);
    co_await std::move(unsetup);
}

QCoro::Task<void> removePasswordSteps(PersoVaultOrchestrator& vault, std::shared_ptr<bool> written)
{
    // As for a new password: a lock waits for the whole change.
    const auto ticket = vault.beginSynchronisation();
    auto write = queueAndWriteUnderNewPassword(vault, build::kDefaultMasterPassword);
    co_await std::move(write);
    *written = true;
    // Runs on alongside; a vault without biometric set-up has no item to delete (and a platform
    // without a keychain would refuse the deletion).
    fireAndForget(removeBiometrySetupIfAny(&biometryOf(vault), vault.index()));
    auto backups = vault.steps().recreateDataBackups(vault);
    co_await std::move(backups);
    auto synchro = vault.steps().deviceSynchro(vault, ticket);
    co_await std::move(synchro);
}

void requireUnlocked(const PersoVaultOrchestrator& vault)
{
    if (!vault.rawContent() || !vault.value().isUnlocked())
        throw VaultLockedException(ExceptionError::stack());
}

using PasswordChangeSteps = std::function<QCoro::Task<void>(std::shared_ptr<bool> written)>;

// Runs a password change's steps guarded; they set `written` once the file holds the new password.
// From then on the change is made: a later step's failure (the biometric item, the contacts' data
// backups, the device synchronisation) is published as the synchronisation's failure, never raised,
// or the caller would tell the user that the old password still opens the vault.
QCoro::Task<void> runPasswordChange(PersoVaultOrchestrator& vault, PasswordChangeSteps steps,
                                    GuardedFailure failure)
{
    auto written = std::make_shared<bool>(false);
    std::function<QCoro::Task<void>()> work = [steps = std::move(steps), written]() {
        return steps(written);
    };
    auto run = runGuardedOnVault(vault, std::move(work), false);
    const GuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised && !*written)
        std::rethrow_exception(outcome.failure);
}

} // namespace

MasterPasswordUpdate masterPasswordEvent(const PersoVaultOrchestrator& vault, const std::string& password)
{
    return MasterPasswordUpdate({.deviceIndex = vault.rawContent()->metadata.currentDeviceIndex(),
                                 .masterPwd = password,
                                 .date = DateTime::nowLocal()});
}

QCoro::Task<void> authWithPassword(PersoVaultOrchestrator& vault, std::string password,
                                   bool doNotKeepVaultUnlocked)
{
    auto unlock =
        unlockWithPassword(vault, std::move(password), doNotKeepVaultUnlocked, vault.lockGeneration());
    co_await std::move(unlock);
}

QCoro::Task<void> authWithoutPassword(PersoVaultOrchestrator& vault, bool doNotKeepVaultUnlocked)
{
    const std::uint64_t unlockGeneration = vault.lockGeneration();
    auto flag = vault.dependencies().hasPassword.hasPassword(vault.index());
    const bool ownPassword = co_await std::move(flag);
    if (ownPassword) throw WrongMasterPasswordException(ExceptionError::stack());
    auto unlock =
        unlockWithPassword(vault, build::kDefaultMasterPassword, doNotKeepVaultUnlocked, unlockGeneration);
    co_await std::move(unlock);
}

bool hasPassword(const PersoVaultOrchestrator& vault)
{
    const auto held = vault.masterPassword();
    return !held || !isDefaultMasterPassword(*held);
}

bool checkPassword(const PersoVaultOrchestrator& vault, std::string_view password)
{
    auto held = vault.masterPassword();
    if (!held) return false;
    const bool same = *held == password;
    wipe(held->data(), held->size());
    return same;
}

QCoro::Task<void> registerPassword(PersoVaultOrchestrator& vault, std::string newPassword,
                                   GuardedFailure failure)
{
    requireUnlocked(vault);
    // The empty text is what a locked vault holds: a vault under it could never be written again.
    if (newPassword.empty()) throw std::invalid_argument("A master password cannot be empty");
    PasswordChangeSteps steps = [&vault, newPassword](std::shared_ptr<bool> written) {
        return registerPasswordSteps(vault, newPassword, std::move(written));
    };
    wipe(newPassword.data(), newPassword.size());
    auto run = runPasswordChange(vault, std::move(steps), failure);
    co_await std::move(run);
}

QCoro::Task<void> removePassword(PersoVaultOrchestrator& vault, GuardedFailure failure)
{
    requireUnlocked(vault);
    PasswordChangeSteps steps = [&vault](std::shared_ptr<bool> written) {
        return removePasswordSteps(vault, std::move(written));
    };
    auto run = runPasswordChange(vault, std::move(steps), failure);
    co_await std::move(run);
}

QCoro::Task<void> setupAuthenticationWithBiometrics(PersoVaultOrchestrator& vault)
{
    auto password = vault.masterPassword();
    if (!password || password->empty()) throw VaultLockedException(ExceptionError::stack());
    auto setup = biometryOf(vault).setupBiometry(vault.index(), std::move(*password));
    co_await std::move(setup);
}

QCoro::Task<void> setupAuthenticationWithoutBiometrics(PersoVaultOrchestrator& vault)
{
    auto unsetup = biometryOf(vault).unsetupBiometry(vault.index());
    co_await std::move(unsetup);
}

QCoro::Task<bool> isBiometrySetup(PersoVaultOrchestrator& vault)
{
    auto flag = biometryOf(vault).hasBiometrySetup(vault.index());
    const bool setUp = co_await std::move(flag);
    co_return setUp;
}

BiometricReadFailure biometricReadFailure(const BiometryGetResult& result)
{
    switch (result.status) {
    case BiometryGetStatus::ok:
        return {};
    case BiometryGetStatus::cancelledByUser:
        return {std::make_exception_ptr(BiometricCancelledByUserException())};
    case BiometryGetStatus::failedAuth:
        return {std::make_exception_ptr(BiometricFailedAuthException())};
    case BiometryGetStatus::lockout:
        return {std::make_exception_ptr(BiometricLockoutException())};
    case BiometryGetStatus::securityUpdateRequired:
        return {std::make_exception_ptr(BiometricSecurityUpdateRequiredException())};
    case BiometryGetStatus::deviceBusy:
        return {std::make_exception_ptr(BiometricDeviseBusyException())};
    case BiometryGetStatus::missingDevice:
        return {std::make_exception_ptr(BiometricMissingDeviceException())};
    case BiometryGetStatus::notEnrolled:
        return {std::make_exception_ptr(BiometricNotEnrolledException()), true};
    case BiometryGetStatus::disabledByPolicy:
        return {std::make_exception_ptr(BiometricDisabledByPolicyException()), true};
    case BiometryGetStatus::otherError:
        break;
    }
    return {std::make_exception_ptr(BiometricOtherException(ExceptionError(result.error.value_or(""))))};
}

QCoro::Task<void> authenticateWithBiometry(PersoVaultOrchestrator& vault, std::string prompt,
                                           std::string cancelText, bool doNotKeepVaultUnlocked)
{
    const std::uint64_t unlockGeneration = vault.lockGeneration();
    auto flag = biometryOf(vault).hasBiometrySetup(vault.index());
    const bool setUp = co_await std::move(flag);
    if (!setUp) throw BiometryNotUsedException();
    auto read =
        biometryOf(vault).getPasswordWithBiometry(vault.index(), std::move(prompt), std::move(cancelText));
    BiometryGetResult result = co_await std::move(read);
    const auto refused = biometricReadFailure(result);
    if (refused.failure) {
        if (refused.removeSetup) {
            auto unsetup = biometryOf(vault).unsetupBiometry(vault.index());
            co_await std::move(unsetup);
        }
        std::rethrow_exception(refused.failure);
    }
    // No item, or one whose password no longer opens the vault: the next password unlock stores the
    // right one.
    const auto outdated = [&vault]() {
        vault.refreshBiometryOnNextUnlock = true;
        return BiometricFailedDecryptionException();
    };
    if (!result.itemValue) throw outdated();
    std::string password = std::move(*result.itemValue);
    const auto wipePassword = [&password]() { wipe(password.data(), password.size()); };

    if (!doNotKeepVaultUnlocked && vault.value().isUnlocked()) {
        const bool same = checkPassword(vault, password);
        wipePassword();
        if (!same) throw outdated();
        co_return;
    }
    std::string contentJson;
    try {
        if (doNotKeepVaultUnlocked) {
            auto prove = proveVaultPassword(vault, password);
            co_await std::move(prove);
        } else {
            auto open = vault.openVaultFile(password, unlockGeneration);
            contentJson = co_await std::move(open);
        }
    } catch (const EmptyVaultDataException&) {
        wipePassword();
        throw WrongMasterPasswordException(ExceptionError::stack());
    } catch (const WrongMasterPasswordException&) {
        wipePassword();
        throw outdated();
    }
    wipePassword();
    if (doNotKeepVaultUnlocked) co_return;
    auto load = loadAndPublish(vault, std::move(contentJson), unlockGeneration);
    co_await std::move(load);
}

} // namespace lockwren
