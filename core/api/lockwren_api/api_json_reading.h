#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strict readers of the keys of a personal server answer. A missing key or a value of another JSON
// type throws `ApiReplyTypeError` naming the operation and the key (never the value).
namespace lockwren::api {

using Json = nlohmann::ordered_json;

// Where a reading happens, for the messages: the operation's name.
struct ReadContext {
    std::string_view operation;
};

const Json& readMember(const ReadContext& at, const Json& object, std::string_view key);
std::int64_t readInteger(const ReadContext& at, const Json& object, std::string_view key);
double readNumber(const ReadContext& at, const Json& object, std::string_view key);
std::string readText(const ReadContext& at, const Json& object, std::string_view key);
// Absent or null gives nothing; any other non-text value fails.
std::optional<std::string> readOptionalText(const ReadContext& at, const Json& object, std::string_view key);
std::optional<bool> readOptionalBool(const ReadContext& at, const Json& object, std::string_view key);
const Json& readArray(const ReadContext& at, const Json& object, std::string_view key);
const Json& readObject(const ReadContext& at, const Json& object, std::string_view key);
std::vector<std::int64_t> readIntegerList(const ReadContext& at, const Json& object, std::string_view key);
std::vector<std::string> readTextList(const ReadContext& at, const Json& object, std::string_view key);

bool isJsonInteger(const Json& value);

[[noreturn]] void failType(const ReadContext& at, std::string_view key, std::string_view expected);

} // namespace lockwren::api
