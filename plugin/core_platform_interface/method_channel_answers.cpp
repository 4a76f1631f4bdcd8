/*
 * Turns raw channel answers into typed values or exceptions. The three cryptographic readers first
 * pass the answer through one shared check, which rejects a missing answer, a non-map and a
 * reported error, and then fetch their keys from the map. The two plain readers take a bare value
 * instead and accept null as a valid answer.
 */
#include "plugin/core_platform_interface/method_channel_answers.h"

#include "core/utils/base64.h"

namespace lockwren {

namespace {

using channel::EncodableValue;

[[noreturn]] void malformed(const std::string& what)
{
    throw MalformedPlatformAnswer(what);
}

// The answer map, after the "error" entry check.
const channel::EncodableMap& cryptoMap(const EncodableValue& answer)
{
    if (answer.isNull()) malformed("The platform gave no answer.");
    const auto* map = answer.getIf<channel::EncodableMap>();
    if (!map) malformed("The platform answered " + std::string(answer.kindName()) + " instead of a map.");
    // The presence of the key decides, not its value: {"error": null} still fails, with the
    // message "null", and a non-text error is reported by its kind name.
    if (const auto* error = channel::findInMap(answer, "error")) {
        if (const auto* text = error->getIf<std::string>()) throw PlatformOperationError(*text);
        throw PlatformOperationError(error->isNull() ? "null" : std::string(error->kindName()));
    }
    return *map;
}

const EncodableValue& required(const EncodableValue& answer, std::string_view key)
{
    const auto* value = channel::findInMap(answer, key);
    // A key that is present but null counts as missing.
    if (!value || value->isNull()) malformed("The platform's answer lacks \"" + std::string(key) + "\".");
    return *value;
}

// The returned reference points into the answer, so it must not outlive it.
const std::string& requiredText(const EncodableValue& answer, std::string_view key)
{
    const auto* text = required(answer, key).getIf<std::string>();
    if (!text) malformed("The platform's answer holds no text under \"" + std::string(key) + "\".");
    return *text;
}

} // namespace

std::string readCryptoTextAnswer(const EncodableValue& answer, std::string_view key)
{
    // Called for its checks alone. It runs before the key is read so that a reported error wins
    // over a complaint about a missing key.
    cryptoMap(answer);
    return requiredText(answer, key);
}

PlatformBytes readDerivedBitsAnswer(const EncodableValue& answer)
{
    cryptoMap(answer);
    try {
        return safeBase64Decode(requiredText(answer, "derivedBits"));
    } catch (const std::invalid_argument&) {
        malformed("The platform's \"derivedBits\" is not base64.");
    }
}

DecryptionResult readDecryptionAnswer(const EncodableValue& answer)
{
    cryptoMap(answer);
    const auto* success = required(answer, "authenticationSuccess").getIf<bool>();
    if (!success) malformed("The platform's \"authenticationSuccess\" is not a bool.");
    // A refused authentication is a regular result, so "value" is not looked at and may be absent.
    if (!*success) return DecryptionResult(false, std::nullopt);
    return DecryptionResult(true, requiredText(answer, "value"));
}

bool readBoolAnswerOrFalse(const EncodableValue& answer)
{
    if (answer.isNull()) return false;
    const auto* flag = answer.getIf<bool>();
    if (!flag) malformed("The platform answered " + std::string(answer.kindName()) + " instead of a bool.");
    return *flag;
}

std::optional<std::string> readOptionalTextAnswer(const EncodableValue& answer)
{
    // Null gives nullopt, while an empty text stays a present, empty string.
    if (answer.isNull()) return std::nullopt;
    const auto* text = answer.getIf<std::string>();
    if (!text) malformed("The platform answered " + std::string(answer.kindName()) + " instead of a text.");
    return *text;
}

} // namespace lockwren
