#pragma once

#include "core/model/events/events_by_index.h"
#include "core/model/events/lockwren_event.h"

#include <cstdint>
#include <map>
#include <span>

namespace lockwren {

// The index for a device joining a vault: 1 + the largest `deviceIndex` of the "addDevice"
// events and 0 (so 1 when there is none, or when all are 0 or negative). Other kinds are ignored.
std::int64_t nextDeviceIndex(std::span<const LockWrenEvent> events);
std::int64_t nextDeviceIndex(const EventsByIndex& log);

} // namespace lockwren
