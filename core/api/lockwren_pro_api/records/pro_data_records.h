#pragma once

#include "core/utils/date_time.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// Readers of this file throw JsonReadError (never quoting a value) when a key is missing or holds
// another type.

// One professional shared vault as the server sends it and the offline cache keeps it.
struct ProSharedVaultRemoteData {
    std::int64_t id = 0;
    std::string name;
    bool isManager = false;
    std::string encryptedData;
    std::string encryptedKey;
    std::string lastUpdatedAt;

    static ProSharedVaultRemoteData fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const ProSharedVaultRemoteData&) const = default;
};

// The reply of "get-vault-data".
struct ProDataResponse {
    std::string encryptedData;
    std::string lastUpdatedAt;
    std::vector<ProSharedVaultRemoteData> sharedVaults;
    bool allowedToExport = false;
    bool allowedOffline = false;
    bool needsPasswordBackup = false;

    static ProDataResponse fromMap(const Json& json);

    bool operator==(const ProDataResponse&) const = default;
};

// One device of the user.
struct ProAuthorizedDevice {
    std::string deviceName;
    std::string deviceId;
    DateTime createdAt;
    std::string deviceType;
    std::string osVersion;
    std::string appVersion;

    // The date is read with the standard date parser (std::invalid_argument on a bad text).
    static ProAuthorizedDevice fromMap(const Json& json);
    // "ProAuthorizedDevice(deviceName: ..., deviceId: ..., createdAt: ..., deviceType: ..., ...)".
    std::string toString() const;

    bool operator==(const ProAuthorizedDevice&) const = default;
};

// A website suggestion of the organisation.
struct WebsiteConfig {
    std::string name;
    std::string url;

    static WebsiteConfig fromJson(const Json& json);

    bool operator==(const WebsiteConfig&) const = default;
};

// The previous major version's data of the user, fetched for a remigration. The shared items are
// kept as the server's objects; the migration reads them.
struct ProDataV5ToRemigrateResponse {
    std::optional<std::string> encryptedData;
    std::optional<std::vector<Json>> sharedItems;

    // Does not log: the caller adds the reading's log line (it needs the error reporter).
    static ProDataV5ToRemigrateResponse fromMap(const Json& json);
};

} // namespace lockwren
