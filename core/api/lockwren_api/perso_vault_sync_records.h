#pragma once

#include "core/utils/date_time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Records of the vault synchronisation operations, as the personal server exchanges them.
namespace lockwren {

// One queued event being uploaded; `tempId` is its position in the device's queue.
struct EncryptedEventQueueItem {
    std::int64_t tempId = 0;
    std::string encryptedData;

    nlohmann::ordered_json toJson() const;
    bool operator==(const EncryptedEventQueueItem&) const = default;
};

// The largest event index a server's log can hold: a vault's devices never write that many events,
// and a larger index (or a negative one) in an answer is refused before anything is stored, since
// every index below the highest one held is reported as missing.
inline constexpr std::int64_t kMaxEventIndex = (std::int64_t{1} << 31) - 1;

// One event of the server's log. Its "createdAt" must be present and a date, but is not kept.
struct ServerEventResponse {
    std::int64_t eventIndex = 0;
    std::string encryptedData;

    bool operator==(const ServerEventResponse&) const = default;
};

struct PersoVaultEventsResponse {
    std::vector<ServerEventResponse> events;
    std::vector<std::int64_t> otherDevicesMissingEventIndices;

    // Lists the indexes, never the encrypted data.
    std::string toString() const;
    bool operator==(const PersoVaultEventsResponse&) const = default;
};

struct DeviceSyncStatusResponse {
    std::int64_t deviceIndex = 0;
    std::string appVersion;
    std::int64_t lastEventIndex = 0;
    std::vector<std::int64_t> missingEventIndices;
    DateTime createdAt;
    DateTime activeAt;

    bool operator==(const DeviceSyncStatusResponse&) const = default;
};

} // namespace lockwren
