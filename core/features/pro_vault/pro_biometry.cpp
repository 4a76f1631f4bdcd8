// The master password of a professional vault kept behind biometrics, as the vault's biometric item.

#include "core/api/local_persistors/settings_persistors.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"

#include <stdexcept>

namespace lockwren {

BiometryPersistor& ProVaultOrchestrator::biometry() const
{
    // A logic_error because reaching this without a persistor is a caller's mistake;
    // updateMasterPasswordInKeychain, which may run on such a vault, tests biometry_ itself first.
    if (!biometry_) throw std::logic_error("This vault has no biometric set-up");
    return *biometry_;
}

QCoro::Task<std::string> ProVaultOrchestrator::authenticateWithBiometry(std::string prompt,
                                                                        std::string cancelText)
{
    // The coroutine frame owns the vault from here on, so `this` stays valid if every other owner
    // lets go during an await.
    const auto self = shared_from_this();
    auto flag = biometry().hasBiometrySetup(vaultIndex());
    const bool setUp = co_await std::move(flag);
    // Checked before the read, so a vault without the item raises this without asking for the
    // prompt.
    if (!setUp) throw BiometryNotUsedException();
    auto read = biometry().getPasswordWithBiometry(vaultIndex(), std::move(prompt), std::move(cancelText));
    BiometryGetResult result = co_await std::move(read);
    const auto refused = biometricReadFailure(result);
    if (refused.failure) {
        // The removal finishes before the failure is raised; if the removal itself throws, that
        // exception reaches the caller in place of refused.failure.
        if (refused.removeSetup) {
            auto unsetup = biometry().unsetupBiometry(vaultIndex());
            co_await std::move(unsetup);
        }
        std::rethrow_exception(refused.failure);
    }
    // The platform answered ok without a value: nothing to sign in with.
    if (!result.itemValue) throw BiometricOkButCorruptException();
    std::string password = std::move(*result.itemValue);
    co_return password;
}

QCoro::Task<void> ProVaultOrchestrator::setupAuthenticationWithBiometrics()
{
    const auto self = shared_from_this();
    const auto held = proApi_->heldMasterPassword();
    // The password is taken from what proApi_ holds, never asked for here, so this works only
    // while one is held.
    if (!held) throw std::logic_error("No master password is held to keep behind biometrics");
    // Built from pointer and length, so a zero byte inside the password does not cut it short.
    auto setup = biometry().setupBiometry(
        vaultIndex(), std::string(reinterpret_cast<const char*>(held->data()), held->size()));
    co_await std::move(setup);
}

QCoro::Task<void> ProVaultOrchestrator::setupAuthenticationWithoutBiometrics()
{
    const auto self = shared_from_this();
    auto unsetup = biometry().unsetupBiometry(vaultIndex());
    co_await std::move(unsetup);
}

// Stores whatever password proApi_ holds at the time of the call, so after a change of master
// password it must run once the new one is held.
QCoro::Task<void> ProVaultOrchestrator::updateMasterPasswordInKeychain()
{
    // A vault built without a biometric set-up (tests, read-only views) has no item to refresh.
    if (!biometry_) co_return;
    const auto self = shared_from_this();
    auto flag = biometry_->hasBiometrySetup(vaultIndex());
    const bool setUp = co_await std::move(flag);
    // A user who has not turned biometrics on must not get an item through a password change.
    if (!setUp) co_return;
    auto setup = setupAuthenticationWithBiometrics();
    co_await std::move(setup);
}

} // namespace lockwren
