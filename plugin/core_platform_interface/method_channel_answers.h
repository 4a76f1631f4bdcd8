#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/cryptography/decryption_result.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren {

// A cryptographic operation that the platform side answered with an "error" entry; the message
// is the platform's text.
class PlatformOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Readers of the answers of the cryptographic channel methods: no answer is an error, an "error"
// entry fails with its text (whatever else the map holds), otherwise the result key is read.

// The text under `key`, which must be present.
std::string readCryptoTextAnswer(const channel::EncodableValue& answer, std::string_view key);
// "derivedBits": base64 from which every character outside the alphabet and "=" is dropped.
PlatformBytes readDerivedBitsAnswer(const channel::EncodableValue& answer);
// "authenticationSuccess" (required) and, when true, "value" (required); no value when false.
DecryptionResult readDecryptionAnswer(const channel::EncodableValue& answer);

// A bool answer; no answer counts as false.
bool readBoolAnswerOrFalse(const channel::EncodableValue& answer);
// A text answer or nothing.
std::optional<std::string> readOptionalTextAnswer(const channel::EncodableValue& answer);

} // namespace lockwren
