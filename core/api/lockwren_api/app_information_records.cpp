/*
 * Converts application version information and emergency messages between JSON, structs and
 * readable text. The fromJson functions read through the api helpers, passing a ReadContext that
 * names the operation, and report wrong shapes through failType. A reply that contains a message
 * hands the nested object to EmergencyMessageDto::fromJson. On the way out, an empty optional is
 * written as null in JSON and as "null" in text, so no field disappears from either form.
 */
#include "core/api/lockwren_api/app_information_records.h"

#include "core/api/lockwren_api/api_json_reading.h"

#include <cmath>
#include <cstdio>

namespace lockwren {
namespace {

using api::Json;

// Real numbers print with a fractional part, as the rest of the system shows them ("60.0").
std::string realText(double value)
{
    // Below 1e15 a whole double is exact, and "%.1f" needs at most a sign, 15 digits and ".0", 18
    // characters, which fits the buffer. So 60 gives "60.0".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // Fractions print in their short JSON form, 0.5 as "0.5"; NaN and the infinities come out as
    // "null".
    return Json(value).dump();
}

std::string optionalText(const std::optional<std::string>& value)
{
    return value ? *value : "null";
}
std::string optionalText(const std::optional<bool>& value)
{
    // The outer test asks whether there is a value, the inner one what it is, so a stored false
    // prints "false" and not "null".
    return value ? (*value ? "true" : "false") : "null";
}

template <typename T> Json optionalJson(const std::optional<T>& value)
{
    // Both branches build a Json so that the conditional has a single type.
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

AppVersionInformationsDto AppVersionInformationsDto::fromJson(const Json& json)
{
    const api::ReadContext at{"get-app-versions"};
    AppVersionInformationsDto dto;
    dto.minimumAllowedAppVersion = api::readText(at, json, "minimumAllowedAppVersion");
    // This refers into json and is not a copy, so json must outlive the loop.
    const auto& versions = api::readObject(at, json, "mostRecentVersionByPlatform");
    for (const auto& [platform, version] : versions.items()) {
        // A null version keeps its platform in the map: {"linux": null} gives an entry for linux
        // with no version, which differs from having no entry.
        if (version.is_null())
            dto.mostRecentVersionByPlatform.emplace(platform, std::nullopt);
        else if (version.is_string())
            dto.mostRecentVersionByPlatform.emplace(platform, version.get<std::string>());
        else
            api::failType(at, "mostRecentVersionByPlatform", "a map of texts");
    }
    dto.appVersionCheckIntervalInMinutes = api::readNumber(at, json, "appVersionCheckIntervalInMinutes");
    return dto;
}

Json AppVersionInformationsDto::toJson() const
{
    // Starting from an explicit object makes an empty map come out as {}; a default Json would
    // stay null.
    Json versions = Json::object();
    for (const auto& [platform, version] : mostRecentVersionByPlatform)
        versions[platform] = optionalJson(version);
    // Each inner pair begins with a string, which is what makes the library build an object from
    // this list and not an array.
    return Json{{"minimumAllowedAppVersion", minimumAllowedAppVersion},
                {"mostRecentVersionByPlatform", versions},
                {"appVersionCheckIntervalInMinutes", appVersionCheckIntervalInMinutes}};
}

std::string AppVersionInformationsDto::toString() const
{
    std::string versions = "{";
    bool first = true;
    for (const auto& [platform, version] : mostRecentVersionByPlatform) {
        // The separator goes before each entry but the first, giving for example "{linux: 1.2,
        // windows: null}".
        if (!first) versions += ", ";
        first = false;
        versions += platform + ": " + optionalText(version);
    }
    versions += "}";
    return "AppVersionInformationsDto(minimumAllowedAppVersion: " + minimumAllowedAppVersion +
           ", mostRecentVersionByPlatform: " + versions +
           ", appVersionCheckIntervalInMinutes: " + realText(appVersionCheckIntervalInMinutes) + ")";
}

EmergencyMessageDto EmergencyMessageDto::fromJson(const Json& json)
{
    // The message is nested in that operation's reply, so errors in its fields name the same
    // operation as the outer reader.
    const api::ReadContext at{"get-emergency-message"};
    EmergencyMessageDto dto;
    dto.publishDate = api::readOptionalText(at, json, "publishDate");
    dto.maxDate = api::readOptionalText(at, json, "maxDate");
    dto.minVersion = api::readOptionalText(at, json, "minVersion");
    dto.maxVersion = api::readOptionalText(at, json, "maxVersion");
    dto.hideAndroid = api::readOptionalBool(at, json, "hideAndroid");
    dto.hideWindows = api::readOptionalBool(at, json, "hideWindows");
    dto.hideIOS = api::readOptionalBool(at, json, "hideIOS");
    dto.hideMacOS = api::readOptionalBool(at, json, "hideMacOS");
    dto.hideLinux = api::readOptionalBool(at, json, "hideLinux");
    dto.link = api::readOptionalText(at, json, "link");
    dto.fr = api::readOptionalText(at, json, "fr");
    dto.en = api::readOptionalText(at, json, "en");
    return dto;
}

Json EmergencyMessageDto::toJson() const
{
    // Empty fields keep their key with a null value.
    return Json{{"publishDate", optionalJson(publishDate)},
                {"maxDate", optionalJson(maxDate)},
                {"minVersion", optionalJson(minVersion)},
                {"maxVersion", optionalJson(maxVersion)},
                {"hideAndroid", optionalJson(hideAndroid)},
                {"hideWindows", optionalJson(hideWindows)},
                {"hideIOS", optionalJson(hideIOS)},
                {"hideMacOS", optionalJson(hideMacOS)},
                {"hideLinux", optionalJson(hideLinux)},
                {"link", optionalJson(link)},
                {"fr", optionalJson(fr)},
                {"en", optionalJson(en)}};
}

std::string EmergencyMessageDto::toString() const
{
    // A hide flag that was not given prints as null, which keeps it apart from one set to false.
    return "EmergencyMessageDto(publishDate: " + optionalText(publishDate) +
           ", maxDate: " + optionalText(maxDate) + ", minVersion: " + optionalText(minVersion) +
           ", maxVersion: " + optionalText(maxVersion) + ", hideAndroid: " + optionalText(hideAndroid) +
           ", hideWindows: " + optionalText(hideWindows) + ", hideIOS: " + optionalText(hideIOS) +
           ", hideMacOS: " + optionalText(hideMacOS) + ", hideLinux: " + optionalText(hideLinux) +
           ", link: " + optionalText(link) + ", fr: " + optionalText(fr) + ", en: " + optionalText(en) + ")";
}

EmergencyMessageResponseDto EmergencyMessageResponseDto::fromJson(const Json& json)
{
    const api::ReadContext at{"get-emergency-message"};
    EmergencyMessageResponseDto dto;
    // Must come before the lookup: find on a non-object simply returns end(), so an array would
    // look like a reply without a message.
    if (!json.is_object()) api::failType(at, "emergencyMessage", "in an object");
    // A missing key and an explicit null both mean no message and leave emergencyMessageDto unset;
    // any other value that is not an object is a type failure.
    if (const auto it = json.find("emergencyMessage"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) api::failType(at, "emergencyMessage", "an object");
        dto.emergencyMessageDto = EmergencyMessageDto::fromJson(*it);
    }
    // The JSON key lacks the "In" of the field name. The value is read as an integer and then
    // widened, so 30 is stored as 30.0.
    dto.emergencyMessageCheckFrequencyInMinutes =
        static_cast<double>(api::readInteger(at, json, "emergencyMessageCheckFrequencyMinutes"));
    return dto;
}

std::string EmergencyMessageResponseDto::toString() const
{
    // With no message and a frequency of 30 the text is
    // "EmergencyMessageResponseDto(emergencyMessageDto: null,
    // emergencyMessageCheckFrequencyInMinutes: 30.0)".
    return "EmergencyMessageResponseDto(emergencyMessageDto: " +
           (emergencyMessageDto ? emergencyMessageDto->toString() : std::string("null")) +
           ", emergencyMessageCheckFrequencyInMinutes: " + realText(emergencyMessageCheckFrequencyInMinutes) +
           ")";
}

} // namespace lockwren
