#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>

// What the personal server publishes for every installation: version requirements and the
// emergency message.
namespace lockwren {

struct AppVersionInformationsDto {
    std::string minimumAllowedAppVersion;
    std::map<std::string, std::optional<std::string>> mostRecentVersionByPlatform;
    double appVersionCheckIntervalInMinutes = 0;

    // Reads the three required keys; a missing key or a wrong type throws `ApiReplyTypeError`.
    static AppVersionInformationsDto fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    std::string toString() const;
    bool operator==(const AppVersionInformationsDto&) const = default;
};

struct EmergencyMessageDto {
    std::optional<std::string> publishDate;
    std::optional<std::string> maxDate;
    std::optional<std::string> minVersion;
    std::optional<std::string> maxVersion;
    std::optional<bool> hideAndroid;
    std::optional<bool> hideWindows;
    std::optional<bool> hideIOS;
    std::optional<bool> hideMacOS;
    std::optional<bool> hideLinux;
    std::optional<std::string> link;
    std::optional<std::string> fr;
    std::optional<std::string> en;

    static EmergencyMessageDto fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    std::string toString() const;
    bool operator==(const EmergencyMessageDto&) const = default;
};

struct EmergencyMessageResponseDto {
    std::optional<EmergencyMessageDto> emergencyMessageDto;
    double emergencyMessageCheckFrequencyInMinutes = 0;

    // "emergencyMessage" absent or null: no message; "emergencyMessageCheckFrequencyMinutes" must be
    // a JSON integer.
    static EmergencyMessageResponseDto fromJson(const nlohmann::ordered_json& json);
    std::string toString() const;
    bool operator==(const EmergencyMessageResponseDto&) const = default;
};

} // namespace lockwren
