/*
 * Tells the vault screens which vault is open and republishes what the core knows about it.
 * Opening a vault changes currentVaultProvider; the state, password and auto-lock providers watch
 * it and are rebuilt, whereas biometryEnabledProvider reads it just when built. They reach the
 * core through vaultServicesProvider, where a replaced core or clock takes the place of the
 * process-wide one. The two state notifiers subscribe to an orchestrator, and the auto-lock delay
 * starts from a default that a later read replaces.
 */
#include "app/features/vault/current_vault.h"

#include <QTimer>

#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

const state::StateProvider<CurrentVault> currentVaultProvider{
    "currentVaultProvider", [](state::Ref&) { return CurrentVault{}; }, state::Lifetime::keepAlive};

namespace {

// Forwards the biometry calls to the vault engines and the core's persistence. It holds the core
// by reference, so the core must outlive it.
class PlatformBiometrySource final : public BiometryUnlockSource {
public:
    explicit PlatformBiometrySource(LockWrenCore& core) : core_(core) {}

    // The texts are taken by value and live in the coroutine, but the vault is a reference: the
    // caller must keep it alive until the task completes.
    QCoro::Task<void> unlockPersoVault(PersoVaultOrchestrator& vault, QString title, QString cancelText,
                                       bool doNotKeepVaultUnlocked) override
    {
        auto reading = authenticateWithBiometry(vault, title.toStdString(), cancelText.toStdString(),
                                                doNotKeepVaultUnlocked);
        co_await std::move(reading);
    }

    QCoro::Task<std::string> proVaultPassword(int vaultIndex, QString title, QString cancelText) override
    {
        // Read while the vault is locked: the engine only needs its biometric item.
        const std::shared_ptr<ProVaultOrchestrator> vault = core_.proVault(vaultIndex).orchestrator();
        // A missing orchestrator is reported by throwing, like the other failures of this
        // interface; an empty string could be taken for a password.
        if (!vault) throw BiometryNotUsedException();
        auto reading = vault->authenticateWithBiometry(title.toStdString(), cancelText.toStdString());
        std::string password = co_await std::move(reading);
        co_return password;
    }

    QCoro::Task<bool> isAvailable() override
    {
        const bool available = co_await BiometryPersistor::isBiometryAvailable();
        co_return available;
    }

    QCoro::Task<bool> isSetUp(const CurrentVault& vault) override
    {
        // Both kinds of vault keep their flag in the persistence the engines are given.
        auto reading = core_.persistence().biometry.hasBiometrySetup(vault.vaultIndex);
        const bool setUp = co_await std::move(reading);
        co_return setUp;
    }

private:
    LockWrenCore& core_;
};

} // namespace

std::shared_ptr<BiometryUnlockSource> platformBiometrySource(LockWrenCore& core)
{
    return std::make_shared<PlatformBiometrySource>(core);
}

LockWrenCore& VaultServices::facade() const
{
    return core ? *core : LockWrenCore::instance();
}

std::chrono::system_clock::time_point VaultServices::now() const
{
    return clock ? clock() : std::chrono::system_clock::now();
}

// The fallback is created once, on first use, and shared by every VaultServices that has no source
// of its own.
BiometryUnlockSource& VaultServices::biometrySource() const
{
    static const std::shared_ptr<BiometryUnlockSource> fallback =
        platformBiometrySource(LockWrenCore::instance());
    return biometry ? *biometry : *fallback;
}

const state::Provider<VaultServices> vaultServicesProvider{
    "vaultServicesProvider", [](state::Ref&) { return VaultServices{}; }, state::Lifetime::keepAlive};

const state::StateProvider<bool> appVisibleProvider{"appVisibleProvider", [](state::Ref&) { return true; },
                                                    state::Lifetime::keepAlive};

// Exactly one of the two notifiers can follow an open vault. For (professional, 2) this one
// returns locked and ProVault subscribes to vault 2; with the initial index of -1 both return
// locked and subscribe to nothing.
PersoVaultState PersoVault::build(state::Ref& ref)
{
    const CurrentVault current = ref.watch(currentVaultProvider);
    const VaultServices& services = ref.read(vaultServicesProvider);
    if (current.isPro || current.vaultIndex < 0) return PersoVaultState::locked();
    PersoVaultOrchestrator& vault = services.facade().personalVault(current.vaultIndex);
    // Republishes every state of this vault only; the listener goes when the open vault changes.
    ref.onDispose(vault.observe([this](const PersoVaultState& next) { setState(next); }));
    // The listener brings later changes only, so the present state is returned as the first value.
    return vault.value();
}

// Works like PersoVault::build with the test on isPro reversed. A professional vault may have no
// orchestrator, in which case the state is locked and no listener is registered.
ProVaultState ProVault::build(state::Ref& ref)
{
    const CurrentVault current = ref.watch(currentVaultProvider);
    const VaultServices& services = ref.read(vaultServicesProvider);
    if (!current.isPro || current.vaultIndex < 0) return ProVaultState::locked();
    const std::shared_ptr<ProVaultOrchestrator> vault =
        services.facade().proVault(current.vaultIndex).orchestrator();
    if (!vault) return ProVaultState::locked();
    ref.onDispose(vault->observe([this](const ProVaultState& next) { setState(next); }));
    return vault->value();
}

const state::NotifierProvider<PersoVault> persoVaultProvider{"persoVaultProvider",
                                                             [] { return std::make_unique<PersoVault>(); }};
const state::NotifierProvider<ProVault> proVaultProvider{"proVaultProvider",
                                                         [] { return std::make_unique<ProVault>(); }};

// Recomputed when the open vault changes, not when a password is set, so whoever stores a password
// must invalidate it, as definePasswordFlow does.
const state::Provider<bool> passwordEnabledProvider{
    "passwordEnabledProvider", [](state::Ref& ref) {
        const CurrentVault current = ref.watch(currentVaultProvider);
        if (current.isPro) return true;
        const VaultServices& services = ref.read(vaultServicesProvider);
        return hasPassword(services.facade().personalVault(current.vaultIndex));
    }};

// Reads the open vault without watching it, so opening another vault does not by itself recompute
// the answer. Services without a biometry source give false.
const state::FutureProvider<bool> biometryEnabledProvider{
    "biometryEnabledProvider", [](state::Ref& ref) -> QCoro::Task<bool> {
        const CurrentVault current = ref.read(currentVaultProvider);
        const std::shared_ptr<BiometryUnlockSource> source = ref.read(vaultServicesProvider).biometry;
        if (!source) co_return false;
        const bool setUp = co_await source->isSetUp(current);
        co_return setUp;
    }};

const state::FutureProvider<bool> biometryAvailableProvider{
    "biometryAvailableProvider", [](state::Ref& ref) -> QCoro::Task<bool> {
        const std::shared_ptr<BiometryUnlockSource> source = ref.read(vaultServicesProvider).biometry;
        if (!source) co_return false;
        const bool available = co_await source->isAvailable();
        co_return available;
    }};

// Returns the default at once and starts reading the stored delay in the background. It also
// records the container and the vault index, which set() relies on.
std::int64_t AutoLockDelay::build(state::Ref& ref)
{
    const CurrentVault current = ref.watch(currentVaultProvider);
    container_ = &ref.container();
    vaultIndex_ = current.vaultIndex;
    // Each build takes a new number and its read remembers it. If vault 0 is built as 1 and vault
    // 1 opens as 2, a late answer for vault 0 finds 1 against 2 and is dropped.
    const std::uint64_t generation = ++generation_;
    if (current.vaultIndex >= 0) {
        LockWrenCore& core = ref.read(vaultServicesProvider).facade();
        // The stored value replaces the default when it arrives, unless another vault opened meanwhile.
        std::weak_ptr<int> alive = alive_;
        auto read = [this, alive, &core, index = current.vaultIndex, generation]() -> QCoro::Task<void> {
            auto reading = core.persistence().lockDelay.getAutolockDelayInSeconds(index);
            const std::int64_t stored = co_await std::move(reading);
            // A stored value read at once (the settings are cached) must not be overwritten by the
            // default this build is about to return: it is published on the next turn.
            QTimer::singleShot(0, [this, alive, generation, stored] {
                // alive must be tested first: generation_ is a member and may not be touched once
                // the notifier is gone.
                if (!alive.expired() && generation == generation_) setState(stored);
            });
        };
        fireAndForget(std::move(read));
    }
    return LockDelayPersistor::defaultAutolockDelayInSeconds;
}

// Needs an earlier build, since container_ is null until then. The value is published after
// storing has finished, so a write that throws publishes nothing.
QCoro::Task<void> AutoLockDelay::set(std::int64_t seconds)
{
    const int index = vaultIndex_;
    LockWrenCore& core = container_->read(vaultServicesProvider).facade();
    // Makes a read still pending from build out of date; otherwise its older value could arrive
    // later and replace the one chosen here.
    ++generation_;
    std::weak_ptr<int> alive = alive_;
    auto storing = core.persistence().lockDelay.setAutolockDelayInSeconds(index, seconds);
    co_await std::move(storing);
    // The notifier may have been destroyed while the write was running, and the weak pointer tells
    // without touching a member.
    if (!alive.expired()) setState(seconds);
}

const state::NotifierProvider<AutoLockDelay> autoLockDelayProvider{
    "autoLockDelayProvider", [] { return std::make_unique<AutoLockDelay>(); }, state::Lifetime::keepAlive};

} // namespace lockwren::app
