#pragma once

#include "core/api/lockwren_api/api_operation.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Reading a personal server answer, as pure decisions over the status, reason phrase and body.
namespace lockwren::api {

struct ApiAnswer {
    int statusCode = 0;
    std::string_view reasonPhrase;
    std::string_view body;
};

// A refusal: which failure, and the error text it carries (empty where the failure carries none).
struct ApiRefusal {
    ApiFailure failure;
    std::string error;
    bool operator==(const ApiRefusal&) const = default;
};

// Accepted answers carry the decoded object where the reading decodes one.
using ReplyDecision = std::variant<ApiRefusal, std::optional<nlohmann::ordered_json>>;

// The failure for an "error" value: the standard words first (where the operation takes them),
// then the operation's own words; anything else is `other` carrying the value.
ApiRefusal refusalForErrorValue(const ApiOperation& operation, const nlohmann::ordered_json& value);

// The refusal for a status of 400 or more whose body names no error word.
ApiRefusal refusalForStatus(const ApiAnswer& answer);

// Applies the operation's reading. Throws `ApiReplyParseError` / `ApiReplyTypeError` where the body
// must be a JSON object and is not.
ReplyDecision decideReply(const ApiOperation& operation, const ApiAnswer& answer);

// Decodes a body that must be one JSON object.
nlohmann::ordered_json decodeObject(std::string_view operationName, std::string_view body);

// Raises the core exception of a refusal.
[[noreturn]] void throwRefusal(const ApiRefusal& refusal);

// decideReply, raising refusals: the accepted object, or nothing.
std::optional<nlohmann::ordered_json> readReply(const ApiOperation& operation, const ApiAnswer& answer);

} // namespace lockwren::api
