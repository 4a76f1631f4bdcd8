/*
 * Turns the open vault's state into device lists and one yes-or-no answer. The personal list is
 * copied from the watched vault state, the professional one is fetched through the vault's
 * orchestrator, and needsMoreDeviceProvider chooses between them by the kind of the current vault.
 */
#include "app/features/devices/device_list_providers.h"

#include "app/features/vault/current_vault.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"

namespace lockwren::app {

Device Device::fromDTO(const DeviceDTO& device)
{
    return Device{device.index(), device.name(), device.appVersion(), device.creationDate()};
}

const state::Provider<std::vector<Device>> persoDeviceListProvider{
    "persoDeviceListProvider", [](state::Ref& ref) {
        const PersoVaultState& vault = ref.watch(persoVaultProvider);
        std::vector<Device> devices;
        if (const auto unlocked = vault.unlockedState()) {
            devices.reserve(unlocked->devices().size());
            for (const DeviceDTO& device : unlocked->devices())
                devices.push_back(Device::fromDTO(device));
        }
        return devices;
    }};

const state::FutureProvider<std::vector<ProAuthorizedDevice>> proDeviceListProvider{
    "proDeviceListProvider",
    [](state::Ref& ref) -> QCoro::Task<std::vector<ProAuthorizedDevice>> {
        const CurrentVault current = ref.watch(currentVaultProvider);
        LockWrenCore& core = ref.read(vaultServicesProvider).facade();
        // A personal vault or a negative index ends here with an empty list, before any
        // orchestrator is looked up.
        if (!current.isPro || current.vaultIndex < 0) co_return std::vector<ProAuthorizedDevice>{};
        const std::shared_ptr<ProVaultOrchestrator> vault = core.proVault(current.vaultIndex).orchestrator();
        // Fails instead of returning an empty list, which would count as zero devices and raise
        // the notice, as needsMoreDevices(0) is true.
        if (!vault) throw VaultLockedException();
        auto asking = vault->getAuthorizedDevices();
        std::vector<ProAuthorizedDevice> devices = co_await std::move(asking);
        co_return devices;
    },
    state::Lifetime::keepAlive};

const state::Provider<bool> needsMoreDeviceProvider{
    "needsMoreDeviceProvider", [](state::Ref& ref) {
        const CurrentVault current = ref.watch(currentVaultProvider);
        if (!current.isPro) return needsMoreDevices(ref.watch(persoDeviceListProvider).size());
        const auto& devices = ref.watch(proDeviceListProvider);
        // hasData() comes first, so value() is not read while loading or failed. One device gives
        // true, two give false.
        return devices.hasData() && needsMoreDevices(devices.value().size());
    }};

} // namespace lockwren::app
