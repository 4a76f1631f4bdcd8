#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/features/perso_vault/perso_vault_state.h"
#include "core/features/pro_vault/pro_vault_state.h"
#include "platform/state/provider_container.h"

namespace lockwren {
class LockWrenCore;
class PersoVaultOrchestrator;
} // namespace lockwren

// Which vault is open, and what the vault screens read of it. Screens keep no vault data and no
// orchestrator: they look the orchestrator up by index at each use.
namespace lockwren::app {

// The open vault: (personal, -1) until one is opened; a lock does not reset it.
struct CurrentVault {
    bool isPro = false;
    int vaultIndex = -1;
    friend bool operator==(const CurrentVault&, const CurrentVault&) = default;
};

extern const state::StateProvider<CurrentVault> currentVaultProvider;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Biometric unlock as the platform offers it. Every read shows the platform's prompt with `title`
// and `cancelText`; any failure (not set up, cancelled, locked out, a stale password) throws.
class BiometryUnlockSource {
public:
    virtual ~BiometryUnlockSource() = default;
    virtual QCoro::Task<void> unlockPersoVault(PersoVaultOrchestrator& vault, QString title,
                                               QString cancelText, bool doNotKeepVaultUnlocked) = 0;
    // The master password stored behind biometry for a professional vault.
    virtual QCoro::Task<std::string> proVaultPassword(int vaultIndex, QString title, QString cancelText) = 0;
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<bool> isSetUp(const CurrentVault& vault) = 0;
    // After the system prompt: the window hidden and shown again so that text fields accept typing
    // (needed on Windows only).
    virtual void repairTextInput() {}
};

// Through the vault engines and their biometric items, personal and professional alike.
std::shared_ptr<BiometryUnlockSource> platformBiometrySource(LockWrenCore& core);

// What the vault screens reach besides the container: the core facade, the wall clock (auto-lock
// deadlines, retry count-downs) and biometry. Tests replace it with their own.
struct VaultServices {
    LockWrenCore* core = nullptr; // null: the process facade
    WallClock clock;              // empty: the system clock
    std::shared_ptr<BiometryUnlockSource> biometry;
    // Flows that their own screens provide; empty while those screens are not there.
    // The professional password reset, from the forgotten-password link of the unlock dialog;
    // empty: the reset page pushed over the current one.
    std::function<void(int vaultIndex)> openProPasswordReset;
    // The migration of a vault whose server still holds previous-version data, then its unlock;
    // empty: `migrateProVaultThenUnlock` of the unlock flows.
    std::function<QCoro::Task<bool>(int vaultIndex, DeviceAndPasswordChallengeV5 challenge)>
        migrateProVaultThenUnlock;
    // Screenshot protection of the platform, switched on when a vault screen is entered.
    std::function<void()> activateScreenProtection;

    LockWrenCore& facade() const;
    std::chrono::system_clock::time_point now() const;
    BiometryUnlockSource& biometrySource() const;
};

extern const state::Provider<VaultServices> vaultServicesProvider;

// Whether the user can see the application (the desktop window follows its visibility into it).
extern const state::StateProvider<bool> appVisibleProvider;

// The open vault's orchestrator state, following its notifications.
class PersoVault : public state::Notifier<PersoVaultState> {
public:
    PersoVaultState build(state::Ref& ref) override;
};
class ProVault : public state::Notifier<ProVaultState> {
public:
    ProVaultState build(state::Ref& ref) override;
};
extern const state::NotifierProvider<PersoVault> persoVaultProvider;
extern const state::NotifierProvider<ProVault> proVaultProvider;

// Whether the open vault has a master password (every professional vault has).
extern const state::Provider<bool> passwordEnabledProvider;

// Whether biometric unlock is set up for the open vault (read when built), and whether the device
// offers enrolled biometry at all.
extern const state::FutureProvider<bool> biometryEnabledProvider;
extern const state::FutureProvider<bool> biometryAvailableProvider;

// The open vault's auto-lock delay in seconds: the platform default at once, then the stored value.
class AutoLockDelay : public state::Notifier<std::int64_t> {
public:
    std::int64_t build(state::Ref& ref) override;
    // Stores the delay for the open vault, then publishes it.
    QCoro::Task<void> set(std::int64_t seconds);

private:
    state::ProviderContainer* container_ = nullptr;
    int vaultIndex_ = -1;
    std::uint64_t generation_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
extern const state::NotifierProvider<AutoLockDelay> autoLockDelayProvider;

} // namespace lockwren::app
