#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <variant>

namespace lockwren {

// What the vault list knows of a vault without opening it. Immutable values; reading from JSON
// requires every key with a value of its JSON type and fails with JsonReadError otherwise; keys
// that are not fields are ignored.

// The name of the organisation as its professional server gives it.
class ProVaultConfig {
public:
    explicit ProVaultConfig(std::string bankName);

    static ProVaultConfig fromJson(const Json& json);
    Json toJson() const;

    const std::string& bankName() const { return bankName_; }

    bool operator==(const ProVaultConfig&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string bankName_;
};

// What this device last told the professional server about itself.
class ProVaultDeviceMetadata {
public:
    ProVaultDeviceMetadata(std::string deviceName, std::string osVersion, std::string appVersion);

    static ProVaultDeviceMetadata fromJson(const Json& json);
    Json toJson() const;

    const std::string& deviceName() const { return deviceName_; }
    const std::string& osVersion() const { return osVersion_; }
    const std::string& appVersion() const { return appVersion_; }

    bool operator==(const ProVaultDeviceMetadata&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string deviceName_;
    std::string osVersion_;
    std::string appVersion_;
};

class PersoVaultPublicDescription {
public:
    PersoVaultPublicDescription(std::int64_t index, std::string name);

    static PersoVaultPublicDescription fromJson(const Json& json);
    Json toJson() const;

    // The vault's index in the vault list; it selects the vault's files and settings.
    std::int64_t index() const { return index_; }
    const std::string& name() const { return name_; }

    bool operator==(const PersoVaultPublicDescription&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::int64_t index_;
    std::string name_;
};

class ProVaultPublicDescription {
public:
    ProVaultPublicDescription(std::int64_t index, std::string deviceId, std::string email,
                              ProVaultConfig config, std::string serverUrl,
                              ProVaultDeviceMetadata deviceMetadata);

    static ProVaultPublicDescription fromJson(const Json& json);
    Json toJson() const;

    // The vault's index in the vault list; a read-only vault of the previous major version is
    // described with the negative of its former identifier.
    std::int64_t index() const { return index_; }
    // This device's identifier at the professional server.
    const std::string& deviceId() const { return deviceId_; }
    const std::string& email() const { return email_; }
    const ProVaultConfig& config() const { return config_; }
    const std::string& serverUrl() const { return serverUrl_; }
    const ProVaultDeviceMetadata& deviceMetadata() const { return deviceMetadata_; }

    bool operator==(const ProVaultPublicDescription&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::int64_t index_;
    std::string deviceId_;
    std::string email_;
    ProVaultConfig config_;
    std::string serverUrl_;
    ProVaultDeviceMetadata deviceMetadata_;
};

// A description of either kind (the open vault, for example), told apart by its alternative.
using VaultPublicDescription = std::variant<PersoVaultPublicDescription, ProVaultPublicDescription>;

std::ostream& operator<<(std::ostream& out, const ProVaultConfig& value);
std::ostream& operator<<(std::ostream& out, const ProVaultDeviceMetadata& value);
std::ostream& operator<<(std::ostream& out, const PersoVaultPublicDescription& value);
std::ostream& operator<<(std::ostream& out, const ProVaultPublicDescription& value);

} // namespace lockwren

template <> struct std::hash<lockwren::ProVaultConfig> {
    std::size_t operator()(const lockwren::ProVaultConfig& value) const noexcept { return value.hash(); }
};
template <> struct std::hash<lockwren::ProVaultDeviceMetadata> {
    std::size_t operator()(const lockwren::ProVaultDeviceMetadata& value) const noexcept
    {
        return value.hash();
    }
};
template <> struct std::hash<lockwren::PersoVaultPublicDescription> {
    std::size_t operator()(const lockwren::PersoVaultPublicDescription& value) const noexcept
    {
        return value.hash();
    }
};
template <> struct std::hash<lockwren::ProVaultPublicDescription> {
    std::size_t operator()(const lockwren::ProVaultPublicDescription& value) const noexcept
    {
        return value.hash();
    }
};
