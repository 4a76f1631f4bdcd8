/*
 * Converts the platform's loosely typed answers into result structs, and results and statuses into
 * text. The fromMap functions check the overall shape first and then read each key through small
 * typed helpers that share one rule: an absent or null entry takes a default, while an entry of
 * the wrong kind raises MalformedPlatformAnswer. Unknown status words are not malformed; they fall
 * back to an error or not-available value. ProxyConfig also converts back to a map.
 */
#include "plugin/core_platform_interface/platform_result_types.h"

namespace lockwren {

namespace {

using channel::EncodableValue;

const EncodableValue& entry(const EncodableValue& answer, std::string_view key)
{
    // Static, because the function returns a reference that must stay valid after it ends. It
    // stands in for a missing key, so the helpers need only one null test for both absent and
    // null.
    static const EncodableValue kAbsent;
    const auto* found = channel::findInMap(answer, key);
    return found ? *found : kAbsent;
}

// A map answer, or null (which reads like an empty map); any other kind is malformed.
void requireMapOrNull(const EncodableValue& answer)
{
    if (!answer.isNull() && !answer.holds<channel::EncodableMap>())
        throw MalformedPlatformAnswer("The platform answered " + std::string(answer.kindName()) +
                                      " instead of a map.");
}

std::optional<std::string> optionalText(const EncodableValue& answer, std::string_view key)
{
    const auto& value = entry(answer, key);
    if (value.isNull()) return std::nullopt;
    if (const auto* text = value.getIf<std::string>()) return *text;
    // The message names the kind and the key but not the value, which may be a secret.
    throw MalformedPlatformAnswer("The platform's answer holds " + std::string(value.kindName()) +
                                  " under \"" + std::string(key) + "\" instead of a text.");
}

bool boolOrFalse(const EncodableValue& answer, std::string_view key)
{
    const auto& value = entry(answer, key);
    if (value.isNull()) return false;
    if (const auto* flag = value.getIf<bool>()) return *flag;
    throw MalformedPlatformAnswer("The platform's answer holds " + std::string(value.kindName()) +
                                  " under \"" + std::string(key) + "\" instead of a bool.");
}

std::optional<std::int64_t> optionalInteger(const EncodableValue& answer, std::string_view key)
{
    const auto& value = entry(answer, key);
    if (value.isNull()) return std::nullopt;
    // An integer may arrive in either width, so a port such as 8080 is accepted as 32 or 64 bits
    // and widened to 64.
    if (const auto* small = value.getIf<std::int32_t>()) return *small;
    if (const auto* large = value.getIf<std::int64_t>()) return *large;
    throw MalformedPlatformAnswer("The platform's answer holds " + std::string(value.kindName()) +
                                  " under \"" + std::string(key) + "\" instead of an integer.");
}

std::string orNull(const std::optional<std::string>& text)
{
    return text ? *text : "null";
}

// Builds the shared text form, for example "{success: true, error: null }" including the blank
// before the brace. Callers pass no item value, which keeps stored secrets out of the text.
std::string describe(std::string_view field, std::string_view value, const std::optional<std::string>& error)
{
    return "{" + std::string(field) + ": " + std::string(value) + ", error: " + orNull(error) + " }";
}

} // namespace

KeychainGetResult KeychainGetResult::fromMap(const EncodableValue& answer)
{
    // The shape check comes first, so that a bare text or number is reported as not being a map.
    requireMapOrNull(answer);
    // A missing "success" reads as false, so an empty or null answer is an unsuccessful result
    // with no error text.
    return {optionalText(answer, "error"), boolOrFalse(answer, "success"), optionalText(answer, "itemValue")};
}

std::string KeychainGetResult::toString() const
{
    return describe("success", success ? "true" : "false", error);
}

KeychainDeleteResult KeychainDeleteResult::fromMap(const EncodableValue& answer)
{
    requireMapOrNull(answer);
    return {optionalText(answer, "error"), boolOrFalse(answer, "success")};
}

std::string KeychainDeleteResult::toString() const
{
    return describe("success", success ? "true" : "false", error);
}

KeychainUpsertResult KeychainUpsertResult::fromMap(const EncodableValue& answer)
{
    requireMapOrNull(answer);
    const auto status = optionalText(answer, "status");
    // An empty optional never equals "ok", so a missing status becomes error, as does any other
    // word. The comparison is case-sensitive.
    return {status == "ok" ? KeychainUpsertStatus::ok : KeychainUpsertStatus::error,
            optionalText(answer, "error")};
}

std::string KeychainUpsertResult::toString() const
{
    // The qualification is needed: inside the struct, the member toString hides the free functions
    // of the same name.
    return describe("status", lockwren::toString(status), error);
}

BiometryUpsertResult BiometryUpsertResult::fromMap(const EncodableValue& answer)
{
    requireMapOrNull(answer);
    const auto status = optionalText(answer, "status");
    // Same rule as for the keychain upsert: nothing but the exact word "ok" counts as success.
    return {status == "ok" ? BiometryUpsertStatus::ok : BiometryUpsertStatus::error,
            optionalText(answer, "error")};
}

std::string BiometryUpsertResult::toString() const
{
    return describe("status", lockwren::toString(status), error);
}

BiometryGetResult BiometryGetResult::fromMap(const EncodableValue& answer)
{
    requireMapOrNull(answer);
    // The platform's words differ from the enumerator names, for example "auth_failed" for
    // failedAuth and "device_not_present" for missingDevice. A new status needs a row here, an
    // enumerator and a name in toString.
    static constexpr std::pair<std::string_view, BiometryGetStatus> kWords[] = {
        {"ok", BiometryGetStatus::ok},
        {"user_cancelled", BiometryGetStatus::cancelledByUser},
        {"auth_failed", BiometryGetStatus::failedAuth},
        {"lockout", BiometryGetStatus::lockout},
        {"security_update_required", BiometryGetStatus::securityUpdateRequired},
        {"device_busy", BiometryGetStatus::deviceBusy},
        {"device_not_present", BiometryGetStatus::missingDevice},
        {"not_enrolled", BiometryGetStatus::notEnrolled},
        {"disabled_by_policy", BiometryGetStatus::disabledByPolicy},
    };
    const auto word = optionalText(answer, "status");
    // Stays in force when the status is missing or matches no row, so an unknown word yields
    // otherError instead of an exception.
    BiometryGetStatus status = BiometryGetStatus::otherError;
    for (const auto& [text, value] : kWords) {
        // The words in the table are distinct, so at most one row matches and running on to the
        // end changes nothing.
        if (word == text) status = value;
    }
    // Error and item value are carried over whatever the status is; callers must check the status
    // before relying on the value.
    return {status, optionalText(answer, "error"), optionalText(answer, "itemValue")};
}

std::string BiometryGetResult::toString() const
{
    return describe("status", lockwren::toString(status), error);
}

BiometryAvailabilityStatus getBiometryAvailabilityStatusFromString(const std::optional<std::string>& text)
{
    static constexpr std::pair<std::string_view, BiometryAvailabilityStatus> kWords[] = {
        {"available_and_enrolled", BiometryAvailabilityStatus::availableAndEnrolled},
        {"available_but_not_enrolled", BiometryAvailabilityStatus::availableButNotEnrolled},
        {"not_available", BiometryAvailabilityStatus::notAvailable},
        {"disabled_by_policy", BiometryAvailabilityStatus::disabledByPolicy},
        {"unimplemented_prior_to_windows10", BiometryAvailabilityStatus::unimplementedPriorToWindows10},
        {"security_update_required", BiometryAvailabilityStatus::securityUpdateRequired},
        {"unsupported_android_version", BiometryAvailabilityStatus::unsupportedAndroidVersion},
    };
    if (text) {
        for (const auto& [word, value] : kWords) {
            if (*text == word) return value;
        }
    }
    // Reached both without a text and with an unknown word, so an unfamiliar answer counts as
    // biometrics being unavailable.
    return BiometryAvailabilityStatus::notAvailable;
}

BiometryAvailabilityStatus biometryAvailabilityFromAnswer(const EncodableValue& answer)
{
    if (answer.isNull()) return BiometryAvailabilityStatus::notAvailable;
    const auto* text = answer.getIf<std::string>();
    // Only a wrong kind raises; an unknown word is still a text and is mapped to notAvailable
    // below.
    if (!text)
        throw MalformedPlatformAnswer("The platform answered " + std::string(answer.kindName()) +
                                      " instead of an availability text.");
    return getBiometryAvailabilityStatusFromString(*text);
}

std::string toString(KeychainUpsertStatus value)
{
    return value == KeychainUpsertStatus::ok ? "KeychainUpsertStatus.ok" : "KeychainUpsertStatus.error";
}

std::string toString(BiometryUpsertStatus value)
{
    return value == BiometryUpsertStatus::ok ? "BiometryUpsertStatus.ok" : "BiometryUpsertStatus.error";
}

std::string toString(BiometryGetStatus value)
{
    // Indexed by the enumerator's number, so the order must match the enum's declaration:
    // cancelledByUser is 1 and picks the second name. An enumerator added without a name here
    // would read past the array or shift the names.
    static constexpr const char* kNames[] = {
        "ok",         "cancelledByUser", "failedAuth",  "lockout",          "securityUpdateRequired",
        "deviceBusy", "missingDevice",   "notEnrolled", "disabledByPolicy", "otherError"};
    return std::string("BiometryGetStatus.") + kNames[static_cast<int>(value)];
}

std::string toString(BiometryAvailabilityStatus value)
{
    // Bound to the declaration order of BiometryAvailabilityStatus in the same way; notAvailable
    // is 2 and picks the third name.
    static constexpr const char* kNames[] = {
        "availableAndEnrolled",     "availableButNotEnrolled",       "notAvailable",
        "disabledByPolicy",         "unimplementedPriorToWindows10", "securityUpdateRequired",
        "unsupportedAndroidVersion"};
    return std::string("BiometryAvailabilityStatus.") + kNames[static_cast<int>(value)];
}

std::optional<ProxyConfig> ProxyConfig::from(const EncodableValue& answer)
{
    // Tested before the shape check, which would let null through. Null means no configuration at
    // all, whereas an empty map gives a ProxyConfig whose five fields are all absent.
    if (answer.isNull()) return std::nullopt;
    requireMapOrNull(answer);
    return ProxyConfig{optionalText(answer, "httpHost"), optionalInteger(answer, "httpPort"),
                       optionalText(answer, "httpsHost"), optionalInteger(answer, "httpsPort"),
                       optionalText(answer, "proxyConfig")};
}

EncodableValue ProxyConfig::toMap() const
{
    channel::EncodableMap map;
    // Absent fields are skipped and not written as null. from() reads both alike, so a map made
    // here converts back to an equal ProxyConfig, and one with no fields set becomes an empty map,
    // not null.
    if (httpHost) map.emplace("httpHost", *httpHost);
    if (httpPort) map.emplace("httpPort", *httpPort);
    if (httpsHost) map.emplace("httpsHost", *httpsHost);
    if (httpsPort) map.emplace("httpsPort", *httpsPort);
    if (proxyConfig) map.emplace("proxyConfig", *proxyConfig);
    return map;
}

} // namespace lockwren
