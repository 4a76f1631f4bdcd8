#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/channel/encodable_value.h"

namespace lockwren {

// An answer of the platform side that does not have the expected shape (a number where a text
// is expected, a required key missing). Its message names the key, never a value.
class MalformedPlatformAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outcome of reading a keychain item; success with no item value: the item does not exist.
struct KeychainGetResult {
    std::optional<std::string> error;
    bool success = false;
    std::optional<std::string> itemValue;

    // Reads a platform answer map; a null answer reads like an empty map.
    static KeychainGetResult fromMap(const channel::EncodableValue& answer);
    // "{success: <bool>, error: <error or null> }": never the item value.
    std::string toString() const;
    friend bool operator==(const KeychainGetResult&, const KeychainGetResult&) = default;
};

struct KeychainDeleteResult {
    std::optional<std::string> error;
    bool success = false;

    static KeychainDeleteResult fromMap(const channel::EncodableValue& answer);
    std::string toString() const;
    friend bool operator==(const KeychainDeleteResult&, const KeychainDeleteResult&) = default;
};

enum class KeychainUpsertStatus { ok, error };

struct KeychainUpsertResult {
    KeychainUpsertStatus status = KeychainUpsertStatus::error;
    std::optional<std::string> error;

    static KeychainUpsertResult fromMap(const channel::EncodableValue& answer);
    std::string toString() const;
    friend bool operator==(const KeychainUpsertResult&, const KeychainUpsertResult&) = default;
};

enum class BiometryUpsertStatus { ok, error };

struct BiometryUpsertResult {
    BiometryUpsertStatus status = BiometryUpsertStatus::error;
    std::optional<std::string> error;

    static BiometryUpsertResult fromMap(const channel::EncodableValue& answer);
    std::string toString() const;
    friend bool operator==(const BiometryUpsertResult&, const BiometryUpsertResult&) = default;
};

enum class BiometryGetStatus {
    ok,
    cancelledByUser,
    failedAuth,
    lockout,
    securityUpdateRequired,
    deviceBusy,
    missingDevice,
    notEnrolled,
    disabledByPolicy,
    otherError,
};

// `ok` with no item value: no item is stored.
struct BiometryGetResult {
    BiometryGetStatus status = BiometryGetStatus::otherError;
    std::optional<std::string> error;
    std::optional<std::string> itemValue;

    static BiometryGetResult fromMap(const channel::EncodableValue& answer);
    std::string toString() const;
    friend bool operator==(const BiometryGetResult&, const BiometryGetResult&) = default;
};

enum class BiometryAvailabilityStatus {
    availableAndEnrolled,
    availableButNotEnrolled,
    notAvailable,
    disabledByPolicy,
    unimplementedPriorToWindows10,
    securityUpdateRequired,
    unsupportedAndroidVersion,
};

// Exact, case-sensitive mapping of the platform's availability word; anything else (or no
// answer) is notAvailable.
BiometryAvailabilityStatus getBiometryAvailabilityStatusFromString(const std::optional<std::string>& text);
// The same, from a channel answer: a text, or null; any other kind is a malformed answer.
BiometryAvailabilityStatus biometryAvailabilityFromAnswer(const channel::EncodableValue& answer);

// "<Type>.<value>", e.g. "BiometryGetStatus.cancelledByUser".
std::string toString(KeychainUpsertStatus value);
std::string toString(BiometryUpsertStatus value);
std::string toString(BiometryGetStatus value);
std::string toString(BiometryAvailabilityStatus value);

// What the operating system says about proxies; the system proxy rules are computed from it.
struct ProxyConfig {
    std::optional<std::string> httpHost;
    std::optional<std::int64_t> httpPort;
    std::optional<std::string> httpsHost;
    std::optional<std::int64_t> httpsPort;
    // A proxy rule list of the operating system.
    std::optional<std::string> proxyConfig;

    // No answer (null) gives no ProxyConfig; a map gives its five optional keys.
    static std::optional<ProxyConfig> from(const channel::EncodableValue& answer);
    // The map form the platform side answers with (absent fields are left out).
    channel::EncodableValue toMap() const;
    friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

} // namespace lockwren
