/*
 * Turns one server answer into a value or a typed exception, keeping no state between calls. The
 * usual path is to parse the body into an object, look for an error word, check the key the
 * operation needs and only then the status, so that a precise cause in the body wins over a bare
 * number. uploadToken, resetStatus and passwordBackup apply this order to whole replies, while the
 * smaller functions let callers build their own. The last functions serve logging: they shorten an
 * address or describe a reply without quoting its ordinary values.
 */
#include "core/api/lockwren_pro_api/pro_api_reply.h"

#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/date_time.h"
#include "core/utils/json_parse.h"
#include "platform/text/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace lockwren::proreply {

Json object(const LockWrenApiResponse& response, std::string_view operation)
{
    Json parsed;
    try {
        parsed = parseJson(response.body, kMaxReceivedJsonDepth);
    } catch (const JsonReadError& e) {
        // Its message names the position or the nesting, never the body.
        throw ProApiReplyError(std::string(operation) + ": reply is not JSON (" + e.what() + ")");
    }
    // An array or a bare number is valid JSON but has no keys, and the lookups that follow rely on
    // having an object.
    if (!parsed.is_object()) throw ProApiReplyError(std::string(operation) + ": reply is not a JSON object");
    return parsed;
}

std::optional<std::string> errorWord(const Json& object)
{
    const Json* value = jsonFind(object, "error");
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // A value that is not a text still counts as an error: {"error": 42} gives "42". It then
    // matches none of the known words and can be reported as it stands.
    return value->dump();
}

bool has(const Json& object, std::string_view key)
{
    return jsonFind(object, key) != nullptr;
}

std::string text(const Json& object, std::string_view key, std::string_view operation)
{
    const Json* value = jsonFind(object, key);
    if (!value || !value->is_string())
        throw ProApiReplyError(std::string(operation) + ": reply has no text \"" + std::string(key) + "\"");
    return value->get<std::string>();
}

void failWithReasonPhrase(const LockWrenApiResponse& response)
{
    throw OtherAPIException(ExceptionError::text(response.reasonPhrase));
}

void failWithText(std::string text)
{
    throw OtherAPIException(ExceptionError::text(std::move(text)));
}

void failOnRefusalStatus(const LockWrenApiResponse& response)
{
    // For example, 503 with the phrase "Service Unavailable" throws "503: Service Unavailable",
    // while 302 passes.
    if (response.statusCode >= 400)
        failWithText(std::to_string(response.statusCode) + ": " + response.reasonPhrase);
}

std::string uploadToken(const LockWrenApiResponse& response, std::string_view operation)
{
    if (response.body.empty()) failWithReasonPhrase(response);
    const Json reply = object(response, operation);
    // Tested before the token and the status, so that a version conflict keeps its own exception
    // whatever status comes with it.
    if (errorWord(reply) == "outdated") throw OutdatedDataException();
    const Json* token = jsonFind(reply, "lastUpdatedAt");
    // `token` points into `reply` and is read again at the end, so `reply` must live as long. The
    // type is checked here because the final read assumes a text.
    if (!token || !token->is_string()) failWithText("Bad response");
    failOnRefusalStatus(response);
    return token->get<std::string>();
}

// A plain return only says that the word is not one of these four, not that the reply succeeded;
// the caller still has to deal with it.
void failOnDeviceStatusWord(const std::string& word)
{
    if (word == "revoked") throw ProDeviceRevokedException();
    if (word == "revoked_by_admin") throw RevokedByAdminException();
    if (word == "test_expired") throw TestExpiredException();
    if (word == "other_authorization_status") throw PendingAuthorizationException();
}

// Fields are written in place one after another. If a later one cannot be read, the earlier ones
// have already changed, so the challenge must not be used after a throw.
void readChallengeParameters(const Json& reply, DeviceAndPasswordChallenge& challenge)
{
    if (const auto format = readJsonOptionalText(reply, "dataFormat"))
        challenge.dataFormat = passwordEncryptedDataFormatFromString(*format);
    challenge.derivationAlgorithm = readJsonText(reply, "derivationAlgorithm");
    challenge.cpuCost = readJsonInt64(reply, "cpuCost");
    challenge.memoryCost = readJsonInt64(reply, "memoryCost");
    challenge.hasPasswordBackup = readJsonBool(reply, "hasPasswordBackup");
}

PasswordResetRequestStatus resetStatus(const LockWrenApiResponse& response, const Json& reply)
{
    const Json* status = jsonFind(reply, "resetStatus");
    if (!status) failWithReasonPhrase(response);
    failOnRefusalStatus(response);
    // The JSON value is compared directly with the word, so a value of another type is merely
    // unequal and ends in "Unknown response" rather than in a type error.
    if (*status == "mail_sent") return PasswordResetRequestStatus::mailSent;
    if (*status == "pending_admin_check") return PasswordResetRequestStatus::pendingAdminCheck;
    failWithText("Unknown response");
}

std::string passwordBackup(const LockWrenApiResponse& response, const Json& reply)
{
    // Unlike errorWord, only a text counts as an error here; another type falls through to the
    // check of the backup key.
    if (const Json* word = jsonFind(reply, "error"); word && word->is_string()) {
        const auto& value = word->get_ref<const std::string&>();
        if (value == "not_admin_authorized") throw PasswordResetRequestNotYetAuthorizedException();
        if (value == "no_request") throw PasswordResetRequestNotFoundException();
        if (value == "bad_token") throw PasswordResetRequestBadTokenException();
        if (value == "expired") throw PasswordResetRequestExpiredTokenException();
        // An unlisted word is reported by the reason phrase, and the word itself is not passed on.
        failWithReasonPhrase(response);
    }
    const Json* backup = jsonFind(reply, "encryptedPasswordBackup");
    if (!backup || !backup->is_string()) failWithReasonPhrase(response);
    failOnRefusalStatus(response);
    return backup->get<std::string>();
}

AuthBlockedException blockedUntil(const std::string& nextRetryDate)
{
    using Clock = AuthBlockedException::Clock;
    // The clock counts nanoseconds in 64 bits, up to 2262: a later date (a block "for ever",
    // 9999-12-31) is held as its last instant instead of wrapping into the past, which would tell
    // the blocked user nothing. A date before 1970 is long past and held as 1970, so that its
    // distance from now cannot overflow either.
    constexpr std::int64_t latest =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::duration::max()).count();
    // 9999-12-31 is 253,402,214,400,000,000 microseconds after 1970, above the limit of
    // 9,223,372,036,854,775, so the limit is taken. Multiplied by 1000 to give nanoseconds, that
    // limit still fits in 64 bits. The clamp has to come before the conversion, which would
    // otherwise overflow.
    const std::int64_t micros =
        std::clamp<std::int64_t>(DateTime::parse(nextRetryDate).microsecondsSinceEpoch(), 0, latest);
    return AuthBlockedException(
        Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(micros))));
}

QCoro::Task<void> addLog(std::string line)
{
    // Without a registered reporter the line is dropped and the task simply completes.
    if (ErrorReporter* reporter = registeredErrorReporter()) co_await reporter->addLog(std::move(line));
}

std::string maskedEmail(std::string_view email)
{
    if (email.empty()) return {};
    // The first character, not the first byte: a log line stays valid UTF-8 ("É***@...").
    const auto first = email.substr(
        0, utf8CharacterLength({reinterpret_cast<const std::uint8_t*>(email.data()), email.size()}));
    // The last '@' starts the domain, so "a@b@c" becomes "a***@c". With no '@', or with one only
    // at the start, nothing after the first character is shown: "abc" gives "a***" and "@c" gives
    // "@***".
    const auto at = email.rfind('@');
    if (at == std::string_view::npos || at == 0) return std::string(first) + "***";
    return std::string(first) + "***" + std::string(email.substr(at));
}

// A body that cannot be parsed is described instead of raising JsonReadError, so broken replies
// can be logged too. For status 200 and the 26-byte body {"error":"expired","id":7} the result is
// "status 200, 26 bytes, error expired, keys [error, id]".
std::string replySummary(const LockWrenApiResponse& response)
{
    std::string summary = "status " + std::to_string(response.statusCode) + ", " +
                          std::to_string(response.body.size()) + " bytes";
    if (response.body.empty()) return summary;
    Json parsed;
    try {
        parsed = parseJson(response.body, kMaxReceivedJsonDepth);
    } catch (const JsonReadError&) {
        return summary + ", not JSON";
    }
    if (!parsed.is_object()) return summary + ", not a JSON object";
    if (const auto word = errorWord(parsed)) summary += ", error " + *word;
    summary += ", keys [";
    bool first = true;
    for (const auto& item : parsed.items()) {
        if (!first) summary += ", ";
        summary += item.key();
        first = false;
    }
    return summary + "]";
}

} // namespace lockwren::proreply
