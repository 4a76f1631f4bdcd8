#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/features/perso_vault/perso_vault_state.h"
#include "core/utils/date_time.h"
#include "platform/state/provider_container.h"

// The open vault's devices as the devices tab and the vault screen's badge read them.
namespace lockwren::app {

// One device of a personal vault, as recorded when it was added.
struct Device {
    std::int64_t index = 0;
    std::string name;
    std::string appVersion;
    DateTime creationDate;

    static Device fromDTO(const DeviceDTO& device);
    friend bool operator==(const Device&, const Device&) = default;
};

// The devices of the open personal vault, in the state's order; none while it is locked or the open
// vault is professional.
extern const state::Provider<std::vector<Device>> persoDeviceListProvider;

// The devices that the open professional vault's server has authorised for this user; computed
// again when the open vault changes or a screen invalidates it.
extern const state::FutureProvider<std::vector<ProAuthorizedDevice>> proDeviceListProvider;

// A vault kept on fewer than two devices is lost with this one.
constexpr bool needsMoreDevices(std::size_t deviceCount)
{
    return deviceCount < 2;
}

// Whether the open vault is on fewer than two devices. For a professional vault false while its list
// is loading or has failed.
extern const state::Provider<bool> needsMoreDeviceProvider;

} // namespace lockwren::app
