#include "core/features/browser_extension_channel/socket_envelope.h"

#include "core/utils/base64.h"
#include "core/utils/json_parse.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lockwren::channel {

std::vector<std::uint16_t> candidatePorts(std::uint16_t first, int count)
{
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < count; ++i)
        ports.push_back(static_cast<std::uint16_t>(first + i));
    return ports;
}

bool meansNoIpv6Loopback(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::SocketAddressNotAvailableError ||
           error == QAbstractSocket::UnsupportedSocketOperationError;
}

bool isAllowedOrigin(const QString& origin)
{
    if (origin.isEmpty()) return true;
    static const char* const kExtensionSchemes[] = {"chrome-extension://", "moz-extension://",
                                                    "safari-web-extension://"};
    for (const char* scheme : kExtensionSchemes) {
        if (origin.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    }
    return false;
}

std::variant<RequestFrame, EnvelopeError> readRequestFrame(std::string_view text)
{
    if (text.size() > kMaxRequestBytes) return EnvelopeError{kSecureProtocolError, std::nullopt};
    Json frame;
    try {
        frame = parseJson(text, kMaxReceivedJsonDepth);
    } catch (const JsonReadError&) {
        return EnvelopeError{kSecureProtocolError, std::nullopt};
    }
    if (!frame.is_object()) return EnvelopeError{kAppError, std::nullopt};
    if (!frame.contains("authorizationId") || !frame.contains("encryptedRequest") ||
        !frame.contains("requestId"))
        return EnvelopeError{kSecureProtocolError, std::nullopt};
    // An id past the 64-bit range would be answered as another one, which the browser cannot match:
    // like any id that does not read as an integer, it gets the error without an id.
    std::int64_t id = 0;
    try {
        id = jsonToInt64(frame["requestId"]);
    } catch (const JsonReadError&) {
        return EnvelopeError{kAppError, std::nullopt};
    }
    const auto& authorizationId = frame["authorizationId"];
    const auto& encryptedRequest = frame["encryptedRequest"];
    if (!authorizationId.is_string() || !encryptedRequest.is_string()) return EnvelopeError{kAppError, id};
    return RequestFrame{authorizationId.get<std::string>(), encryptedRequest.get<std::string>(), id};
}

namespace {

// Whether JSON writes the text as it stands: printable ASCII without quote or backslash (the
// encrypted texts are base64 behind a tag).
bool needsNoEscape(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

} // namespace

std::string answerWithResponse(std::int64_t requestId, std::string encryptedResponse, std::size_t maxBytes)
{
    // The answer to a large request is megabytes: written around the encrypted text rather than
    // through a JSON value, with the same text; in its buffer when its spare room holds the envelope
    // (no copy, and no memory written to for the first time).
    if (needsNoEscape(encryptedResponse)) {
        const std::string head = R"({"requestId":)" + std::to_string(requestId) + R"(,"encryptedResponse":")";
        constexpr std::string_view tail = "\"}";
        const std::size_t length = head.size() + encryptedResponse.size() + tail.size();
        if (length > maxBytes) return answerWithError({kAppError, requestId});
        if (encryptedResponse.capacity() >= length) {
            encryptedResponse.insert(0, head);
            encryptedResponse.append(tail);
            return encryptedResponse;
        }
        std::string text;
        text.reserve(length);
        text.append(head).append(encryptedResponse).append(tail);
        return text;
    }
    Json answer = Json::object();
    answer["requestId"] = requestId;
    answer["encryptedResponse"] = std::move(encryptedResponse);
    std::string text = answer.dump();
    if (text.size() > maxBytes) return answerWithError({kAppError, requestId});
    return text;
}

std::string answerWithError(const EnvelopeError& error)
{
    Json answer = Json::object();
    if (error.requestId) answer["requestId"] = *error.requestId;
    answer["error"] = std::string(error.word);
    return answer.dump();
}

std::string pushFrame(const std::string& encryptedMessage)
{
    Json push = Json::object();
    push["encryptedMessage"] = encryptedMessage;
    return push.dump();
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isUsableKey(std::string_view secretKeyBase64)
{
    auto bytes = base64Decode(secretKeyBase64);
    if (!bytes) return false;
    const bool usable = bytes->size() == 64;
    sodium_memzero(bytes->data(), bytes->size());
    return usable;
}

} // namespace lockwren::channel
