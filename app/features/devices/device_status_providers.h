#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/features/devices/device_list_providers.h"
#include "platform/state/provider_container.h"

// What the devices tab and the credential screens read of the open vault's devices besides their
// list: their synchronisation statuses, which one is this device, and whether all run a version.
namespace lockwren::app {

// The synchronisation status the personal server keeps of one device.
struct DeviceStatus {
    std::int64_t deviceIndex = 0;
    std::string appVersion;
    DateTime createdAt;
    DateTime activeAt;
    friend bool operator==(const DeviceStatus&, const DeviceStatus&) = default;
};

// The server listed no status for a device.
class MissingDeviceStatusError : public std::runtime_error {
public:
    MissingDeviceStatusError() : std::runtime_error("No synchronisation status for this device") {}
};

// Whether every version of `appVersions` runs at least `minimal` (true for none).
bool allRunAtLeast(const std::vector<std::string>& appVersions, const std::string& minimal);

// Whether every device of the open vault runs at least the version given. For a professional vault
// false while its list is loading or has failed.
extern const state::ProviderFamily<state::Provider<bool>, std::string> allDevicesUpToVersionProvider;

// The open personal vault's device statuses, asked again at each change of its state.
extern const state::FutureProvider<std::vector<DeviceStatus>> deviceStatusListProvider;
// The status of one device: loading with the list, failed with it or when the list has none for
// the device (MissingDeviceStatusError).
extern const state::ProviderFamily<state::Provider<state::AsyncValue<DeviceStatus>>, std::int64_t>
    deviceStatusProvider;
// Whether a device index is this device's in the open personal vault; computed again with the vault's
// state, so a value read while it was locked does not stay.
extern const state::ProviderFamily<state::Provider<bool>, std::int64_t> isCurrentDeviceProvider;

} // namespace lockwren::app
