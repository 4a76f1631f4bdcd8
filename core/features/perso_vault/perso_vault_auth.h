#pragma once

// Opening a personal vault (with its password, without one, by biometry), proving its password
// without opening it, and changing or removing its master password and biometric unlock.

#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/sync/guarded_failure.h"
#include "plugin/core_platform_interface/platform_result_types.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <string>
#include <string_view>

namespace lockwren {

// --- Passwords -----------------------------------------------------------------------------------

// Opens the vault with `password`: the content is loaded, the unlocked state published and the
// browser extensions told. With `doNotKeepVaultUnlocked` it only proves the password: the vault and
// everything it holds stay as they were, no password is kept.
// A vault already unlocked is not reloaded (its queue stays): the password is compared with the one
// held, WrongMasterPasswordException when it differs.
// Failures: EmptyVaultDataException (no file), VaultFileShapeError, BadCryptoFormatException,
// WrongMasterPasswordException, CorruptedVaultDataException (reported first, without content).
// A lock of the vault while the unlock runs wins: VaultLockedException, the vault stays locked and
// keeps nothing of its file.
QCoro::Task<void> authWithPassword(PersoVaultOrchestrator& vault, std::string password,
                                   bool doNotKeepVaultUnlocked = false);
// Opens a vault without a password of its own (the built-in one). WrongMasterPasswordException,
// without reading the file, when its has-password flag is set.
QCoro::Task<void> authWithoutPassword(PersoVaultOrchestrator& vault, bool doNotKeepVaultUnlocked = false);

// Whether the held master password is not the built-in one.
bool hasPassword(const PersoVaultOrchestrator& vault);
// Whether `password` is exactly the held master password.
bool checkPassword(const PersoVaultOrchestrator& vault, std::string_view password);

// This device's "updateMasterPassword" for `password`: the contacts' data backups take each
// device's password from its last such event, and a device without one counts as built-in.
MasterPasswordUpdate masterPasswordEvent(const PersoVaultOrchestrator& vault, const std::string& password);

// Sets a new master password, or goes back to the built-in one. VaultLockedException while locked;
// every later failure is published as the synchronisation's failure. In order: an
// "updateMasterPassword" event is queued; the vault file is written under the new password (line 2
// too), then the has-password flag, then the new password is held; the biometric item follows
// (refreshed, or removed without waiting when the password is removed); the contacts' data backups
// are made again; the device synchronisation uploads the event. When the file or the flag cannot be
// written the event is taken back and the old password stays: the vault always opens with the old
// or the new password.
// An empty new password is refused (std::invalid_argument) before anything runs. With
// GuardedFailure::alsoRaised the published failure is raised to the caller as well, but only when the
// file does not hold the new password: once it does, the change is made (the vault opens with the new
// password only), and what fails after it shows on the synchronisation state alone.
QCoro::Task<void> registerPassword(PersoVaultOrchestrator& vault, std::string newPassword,
                                   GuardedFailure failure = GuardedFailure::publishedOnly);
QCoro::Task<void> removePassword(PersoVaultOrchestrator& vault,
                                 GuardedFailure failure = GuardedFailure::publishedOnly);

// --- Biometry ------------------------------------------------------------------------------------

// Sets the biometry flag, then stores the held master password in the biometric item;
// BiometrySetupException when the platform refuses it (the flag stays set).
QCoro::Task<void> setupAuthenticationWithBiometrics(PersoVaultOrchestrator& vault);
// Deletes the biometric item, then clears the flag.
QCoro::Task<void> setupAuthenticationWithoutBiometrics(PersoVaultOrchestrator& vault);
QCoro::Task<bool> isBiometrySetup(PersoVaultOrchestrator& vault);

// What a biometric read other than a success means: the failure to raise and whether the
// biometric set-up is removed first (the device no longer has an enrolled or allowed biometry).
struct BiometricReadFailure {
    std::exception_ptr failure;
    bool removeSetup = false;
};
// Null failure for `ok`.
BiometricReadFailure biometricReadFailure(const BiometryGetResult& result);

// Opens the vault with the password of its biometric item, the platform's prompt showing `prompt`
// and `cancelText`. BiometryNotUsedException when biometry is not set up; each failed read raises its
// exception (biometricReadFailure); an item whose password no longer opens the vault (or no item)
// raises BiometricFailedDecryptionException and marks the item for a refresh at the next password
// unlock; no vault file: WrongMasterPasswordException. A content that cannot be read:
// CorruptedVaultDataException. An unlocked vault is not reloaded. A lock of the vault while the
// unlock runs (the prompt included) wins: VaultLockedException.
QCoro::Task<void> authenticateWithBiometry(PersoVaultOrchestrator& vault, std::string prompt,
                                           std::string cancelText, bool doNotKeepVaultUnlocked = false);

} // namespace lockwren
