#pragma once

#include <QCoro/QCoroTask>

#include "app/routing/screen_context.h"
#include "core/api/lockwren_pro_api/records/authentication_challenges.h"

// Interactive unlocks of one vault, least intrusive first: a personal vault without password opens
// at once; then the password behind biometry; only then the password dialog. Each answers whether
// the vault was unlocked; the caller records the open vault and navigates.
namespace lockwren::app {

struct UnlockOptions {
    // Prove the password without leaving the vault unlocked.
    bool doNotKeepVaultUnlocked = false;
    // Never offer the forgotten-password link.
    bool preventForgottenPassword = false;
};

QCoro::Task<bool> unlockPersoVault(ScreenContext context, int vaultIndex, UnlockOptions options = {});
QCoro::Task<bool> unlockPersoVaultWithPassword(ScreenContext context, int vaultIndex,
                                               UnlockOptions options = {});
QCoro::Task<bool> unlockProVault(ScreenContext context, int vaultIndex, DeviceAndPasswordChallenge challenge,
                                 UnlockOptions options = {});
// `messageWhenNoCopy`: tell the user when the vault has no offline copy.
QCoro::Task<bool> unlockProVaultOffline(ScreenContext context, int vaultIndex, bool messageWhenNoCopy);

// The unlock dialog's title texts of the biometric prompt (held here, not in the catalogue).
QString biometricPromptTitle(const AppLocalizations& l10n);

} // namespace lockwren::app
