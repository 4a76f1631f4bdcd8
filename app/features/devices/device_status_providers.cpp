/*
 * Derives facts about the open vault's devices from other providers: whether all run a given
 * version, what status the server keeps of them, and which one is this device. Each provider
 * follows the current vault, directly or through the list it watches, so a change of vault
 * computes it again. The status of a single device is a lookup in the one fetched list, not a
 * request of its own. The status list and the this-device check serve personal vaults only, and
 * answer with an empty list or false for a professional vault or a negative vault index.
 */
#include "app/features/devices/device_status_providers.h"

#include "app/features/devices/app_version.h"
#include "app/features/devices/perso_device_operations.h"
#include "app/features/vault/current_vault.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"

#include <algorithm>

namespace lockwren::app {

bool allRunAtLeast(const std::vector<std::string>& appVersions, const std::string& minimal)
{
    return std::all_of(appVersions.begin(), appVersions.end(),
                       [&](const std::string& version) { return runsAtLeast(version, minimal); });
}

const state::ProviderFamily<state::Provider<bool>, std::string> allDevicesUpToVersionProvider{
    [](const std::string& minimal) {
        return state::Provider<bool>{"allDevicesUpToVersionProvider(" + minimal + ")",
                                     [minimal](state::Ref& ref) {
                                         const CurrentVault current = ref.watch(currentVaultProvider);
                                         std::vector<std::string> versions;
                                         // Each kind of vault has its own device list provider,
                                         // and only the one that matches the open vault is
                                         // watched.
                                         if (!current.isPro) {
                                             for (const Device& device : ref.watch(persoDeviceListProvider))
                                                 versions.push_back(device.appVersion);
                                             return allRunAtLeast(versions, minimal);
                                         }
                                         const auto& devices = ref.watch(proDeviceListProvider);
                                         // A list that is not there must not pass for an empty
                                         // one: with no versions collected, allRunAtLeast would
                                         // answer true.
                                         if (!devices.hasData()) return false;
                                         for (const ProAuthorizedDevice& device : devices.value())
                                             versions.push_back(device.appVersion);
                                         return allRunAtLeast(versions, minimal);
                                     }};
    }};

const state::FutureProvider<std::vector<DeviceStatus>> deviceStatusListProvider{
    "deviceStatusListProvider", [](state::Ref& ref) -> QCoro::Task<std::vector<DeviceStatus>> {
        // The value is not used: the watch is there so that a new state of the vault sends the
        // request again.
        ref.watch(persoVaultProvider);
        const CurrentVault current = ref.watch(currentVaultProvider);
        LockWrenCore& core = ref.read(vaultServicesProvider).facade();
        // The empty list counts as data, so deviceStatusProvider then reports
        // MissingDeviceStatusError for whatever index it is asked.
        if (current.isPro || current.vaultIndex < 0) co_return std::vector<DeviceStatus>{};
        // Held in the coroutine's frame across the co_await, so the object the request was called
        // on lives until the answer is in.
        const auto operations = persoDeviceOperations(core, current.vaultIndex);
        auto asking = operations->pairing.getDeviceSyncStatuses();
        const std::vector<DeviceSyncStatusResponse> answers = co_await std::move(asking);
        std::vector<DeviceStatus> statuses;
        statuses.reserve(answers.size());
        for (const DeviceSyncStatusResponse& answer : answers)
            statuses.push_back(
                DeviceStatus{answer.deviceIndex, answer.appVersion, answer.createdAt, answer.activeAt});
        co_return statuses;
    }};

const state::ProviderFamily<state::Provider<state::AsyncValue<DeviceStatus>>, std::int64_t>
    deviceStatusProvider{[](const std::int64_t& index) {
        return state::Provider<state::AsyncValue<DeviceStatus>>{
            "deviceStatusProvider(" + std::to_string(index) + ")", [index](state::Ref& ref) {
                using Value = state::AsyncValue<DeviceStatus>;
                const auto& list = ref.watch(deviceStatusListProvider);
                // Loading and failure are passed on first; value() is read only once neither
                // holds.
                if (list.isLoading()) return Value::loading();
                if (list.hasError()) return Value::error(list.failure());
                for (const DeviceStatus& status : list.value())
                    if (status.deviceIndex == index) return Value::data(status);
                // With statuses for devices 1 and 3, asking for 2 ends here: an error rather than
                // a loading state that would never finish.
                return Value::error(std::make_exception_ptr(MissingDeviceStatusError()));
            }};
    }};

// Declared keepAlive, so an answer can outlast the screens that read it; the watches inside are
// what renews it.
const state::ProviderFamily<state::Provider<bool>, std::int64_t> isCurrentDeviceProvider{
    [](const std::int64_t& index) {
        return state::Provider<bool>{
            "isCurrentDeviceProvider(" + std::to_string(index) + ")",
            [index](state::Ref& ref) {
                const CurrentVault current = ref.watch(currentVaultProvider);
                // The answer changes with the lock: follow the vault's state as well.
                ref.watch(persoVaultProvider);
                // Tested after both watches, so that even an early false is computed again when
                // the vault changes.
                if (current.isPro || current.vaultIndex < 0) return false;
                LockWrenCore& core = ref.read(vaultServicesProvider).facade();
                // The temporary operations object is enough here: the answer comes without a
                // co_await, before the end of the statement destroys it.
                return persoDeviceOperations(core, current.vaultIndex)->pairing.isCurrentDevice(index);
            },
            state::Lifetime::keepAlive};
    }};

} // namespace lockwren::app
