/*
 * Scans the events, given as a span or as a log, for the largest device index and returns the one
 * after it.
 */
#include "core/model/events/lockwren_event_list.h"

#include <algorithm>
#include <limits>

namespace lockwren {

namespace {

std::int64_t largerDeviceIndex(std::int64_t current, const LockWrenEvent& event)
{
    // `as` gives null for other kinds, which leave the running maximum as it was.
    const auto* added = event.as<DeviceAdditionEvent>();
    return added ? std::max(current, added->deviceIndex()) : current;
}

// A stored index of INT64_MAX would overflow; the result stays at the maximum.
std::int64_t next(std::int64_t largest)
{
    return largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
}

} // namespace

std::int64_t nextDeviceIndex(std::span<const LockWrenEvent> events)
{
    // With device indexes 2 and 5 the maximum goes 0, 2, 5 and the result is 6; gaps are not
    // filled.
    std::int64_t largest = 0;
    for (const auto& event : events)
        largest = largerDeviceIndex(largest, event);
    return next(largest);
}

std::int64_t nextDeviceIndex(const EventsByIndex& log)
{
    std::int64_t largest = 0;
    for (const auto& [index, event] : log)
        largest = largerDeviceIndex(largest, event);
    return next(largest);
}

} // namespace lockwren
