#pragma once

// The envelope of the browser-extension channel: what a frame holds, how it is answered, and the
// checks made before a connection is greeted. Pure functions over values.

#include "core/utils/json_value.h"

#include <QAbstractSocket>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lockwren::channel {

inline constexpr std::string_view kGreeting = "LockWren";
inline constexpr std::uint16_t kFirstPort = 49275;
inline constexpr int kPortCount = 20;
// The two bounds of the channel, one for each direction.
// What we read: a request frame (or a decrypted request) longer than this is refused. Requests are
// small (the largest, an account creation, holds an address, a login and a password); the web-socket
// layer closes a connection whose frame announces more, before reading its payload.
inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
// What we send: the longest answer frame. The vault list is the one large answer, about 270 bytes
// per account once encrypted (an account with a short name, login and address), so this carries the
// list of a vault of about 120,000 accounts; a longer answer is replaced by "app_error". An
// extension reads answers up to this size.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} * 1024 * 1024;

// Connections that another local program can hold open without knowing any browser's key: at most
// this many at once, each for at most this long after its greeting (or during its opening
// handshake) unless one of its frames decrypts under a browser's key.
inline constexpr std::size_t kMaxUnprovenConnections = 32;
inline constexpr std::chrono::milliseconds kProofDeadline{5000};

inline constexpr std::string_view kSecureProtocolError = "secure_protocol_error";
inline constexpr std::string_view kAppError = "app_error";
inline constexpr std::string_view kUnauthorizedClient = "unauthorized_client";
inline constexpr std::string_view kDecryptionFailed = "decryption_failed";
inline constexpr std::string_view kEmptyRequest = "empty_request";

// The ports tried in order.
std::vector<std::uint16_t> candidatePorts(std::uint16_t first = kFirstPort, int count = kPortCount);

// Whether a bind on ::1 that failed with `error` shows that the machine has no IPv6 loopback (IPv6
// off on the loopback interface, or not in the kernel at all), not a bind refused for now.
bool meansNoIpv6Loopback(QAbstractSocket::SocketError error);

// Connections from browser extensions (their Origin is an extension scheme) and from programs that
// send no Origin are served; web pages (http, https, file, "null", anything else) are not.
bool isAllowedOrigin(const QString& origin);

// A request frame read up to its three members.
struct RequestFrame {
    std::string authorizationId;
    std::string encryptedRequest;
    std::int64_t requestId = 0;
};

// A frame that cannot be served: the error word, with the request id when it was read.
struct EnvelopeError {
    std::string_view word;
    std::optional<std::int64_t> requestId;
};

std::variant<RequestFrame, EnvelopeError> readRequestFrame(std::string_view text);

// {"requestId", "encryptedResponse"} and {"requestId"?, "error"}, keys in this order. An answer
// longer than `maxBytes` becomes {"requestId", "error": "app_error"}. The answer is written in the
// encrypted text's own buffer when it has the room (the vault list's is megabytes).
std::string answerWithResponse(std::int64_t requestId, std::string encryptedResponse,
                               std::size_t maxBytes = kMaxAnswerBytes);
std::string answerWithError(const EnvelopeError& error);
// {"encryptedMessage": ciphertext}.
std::string pushFrame(const std::string& encryptedMessage);

// Equality of two texts in a time that depends only on their lengths.
bool constantTimeEquals(std::string_view a, std::string_view b);

// A browser's key is usable when it is standard base64 of exactly 64 bytes.
bool isUsableKey(std::string_view secretKeyBase64);

} // namespace lockwren::channel
