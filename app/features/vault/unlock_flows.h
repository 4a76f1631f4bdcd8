#pragma once

#include <QCoro/QCoroTask>

#include <optional>

#include "app/routing/page_scope.h"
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
    // The page that started the unlock. Once it is gone or another page has replaced it, the flow
    // shows no message and opens no dialog any more (it then answers false).
    std::optional<PageScope> caller;
};

// Whether the flow may still talk to the user: no caller was named, or the named one still exists
// and is the page on show (a dialog over it does not count as another page).
bool callerStillShown(const UnlockOptions& options);

QCoro::Task<bool> unlockPersoVault(ScreenContext context, int vaultIndex, UnlockOptions options = {});
QCoro::Task<bool> unlockPersoVaultWithPassword(ScreenContext context, int vaultIndex,
                                               UnlockOptions options = {});
QCoro::Task<bool> unlockProVault(ScreenContext context, int vaultIndex, DeviceAndPasswordChallenge challenge,
                                 UnlockOptions options = {});
// `messageWhenNoCopy`: tell the user when the vault has no offline copy.
QCoro::Task<bool> unlockProVaultOffline(ScreenContext context, int vaultIndex, bool messageWhenNoCopy,
                                        UnlockOptions options = {});

// A professional vault whose server still holds the previous version's data: the password behind
// biometry, else the password dialog, migrates the data, then unlocks the vault.
QCoro::Task<bool> migrateProVaultThenUnlock(ScreenContext context, int vaultIndex,
                                            DeviceAndPasswordChallengeV5 challenge);

// Locks a vault unlocked for nobody (the page or the dialog that asked for it has gone): no screen
// would show it, nor lock it after a while.
void lockVaultNoOneShows(const ScreenContext& context, bool isPro, int vaultIndex);

// The unlock dialog's title texts of the biometric prompt (held here, not in the catalogue).
QString biometricPromptTitle(const AppLocalizations& l10n);

} // namespace lockwren::app
