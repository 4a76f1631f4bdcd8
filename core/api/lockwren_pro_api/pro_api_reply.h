#pragma once

// How the professional server client reads replies: pure functions over one answer.

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/lockwren_api_response.h"
#include "core/utils/json_value.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lockwren {

// A reply body that is not a JSON object, or lacks a key the operation reads. Deliberately not a
// member of the core exception family. The message never quotes the body.
class ProApiReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace proreply {

// The body as a JSON object; ProApiReplyError otherwise (naming only the position of a parse error).
Json object(const LockWrenApiResponse& response, std::string_view operation);
// The value of "error" as a text (another JSON type gives its JSON text), or nothing.
std::optional<std::string> errorWord(const Json& object);
bool has(const Json& object, std::string_view key);
// The text under `key`; ProApiReplyError when it is absent or not a text.
std::string text(const Json& object, std::string_view key, std::string_view operation);

// OtherAPIException whose error text is the reply's reason phrase.
[[noreturn]] void failWithReasonPhrase(const LockWrenApiResponse& response);
// OtherAPIException whose error text is `text`.
[[noreturn]] void failWithText(std::string text);
// A refusal status (400 or above) is not a success, even when its body has the keys of one:
// OtherAPIException with "<status>: <reason phrase>".
void failOnRefusalStatus(const LockWrenApiResponse& response);

// The reply of an upload made on a known version: the new version's "lastUpdatedAt";
// OutdatedDataException for "outdated"; "Bad response" when the token is missing.
std::string uploadToken(const LockWrenApiResponse& response, std::string_view operation);

// The device-status words of a challenge reply ("revoked", "revoked_by_admin", "test_expired",
// "other_authorization_status") raised as their failures; any other word returns.
void failOnDeviceStatusWord(const std::string& word);
// The hashing parameters of a current-format challenge reply ("dataFormat" absent or null keeps
// the deprecated format); JsonReadError when one cannot be read.
void readChallengeParameters(const Json& reply, DeviceAndPasswordChallenge& challenge);
// The reply of "request-password-reset" once no device challenge is asked.
PasswordResetRequestStatus resetStatus(const LockWrenApiResponse& response, const Json& reply);
// The sealed password of a "get-password-backup" reply, or the failure its error word names.
std::string passwordBackup(const LockWrenApiResponse& response, const Json& reply);

// The refusal of a blocked authentication, retryable at `nextRetryDate` (ISO-8601).
AuthBlockedException blockedUntil(const std::string& nextRetryDate);

// Adds a line to the error reporter's log (when one is registered) and waits for it.
QCoro::Task<void> addLog(std::string line);

// The e-mail address as it may appear in a log line: its first character and its domain.
std::string maskedEmail(std::string_view email);
// A reply body as it may appear in a log line: its status, its size, its error word and its keys,
// never its values.
std::string replySummary(const LockWrenApiResponse& response);

} // namespace proreply
} // namespace lockwren
