/*
 * Reads typed values out of a decoded answer and throws as soon as the shape differs from what was
 * asked. Required keys go through readMember, which checks the object and the key's presence
 * before the typed reader checks the value. The optional readers search the object themselves, and
 * failures end in failType.
 */
#include "core/api/lockwren_api/api_json_reading.h"

#include "core/api/lockwren_api/api_reply_errors.h"

#include <limits>

namespace lockwren::api {

// The expected part completes the phrase "is not", as in: checkIsPro: answer key "x" is not an
// integer. Callers rely on this never returning, since they use the value straight after the
// check.
void failType(const ReadContext& at, std::string_view key, std::string_view expected)
{
    throw ApiReplyTypeError(std::string(at.operation) + ": answer key \"" + std::string(key) + "\" is not " +
                            std::string(expected));
}

// The JSON library stores a parsed 5 as unsigned and -5 as signed, so both kinds are accepted.
// 9223372036854775807 passes, but 9223372036854775808 is refused because it would wrap to a
// negative number in std::int64_t. 5.0 is a floating value and is refused too.
bool isJsonInteger(const Json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// The reference points into the object passed in, which must outlive it. A null value counts as
// present; the typed readers then refuse it.
const Json& readMember(const ReadContext& at, const Json& object, std::string_view key)
{
    if (!object.is_object()) failType(at, key, "in an object");
    const auto it = object.find(key);
    if (it == object.end()) failType(at, key, "present");
    return *it;
}

std::int64_t readInteger(const ReadContext& at, const Json& object, std::string_view key)
{
    const auto& value = readMember(at, object, key);
    if (!isJsonInteger(value)) failType(at, key, "an integer");
    return value.get<std::int64_t>();
}

// Integers are numbers too, so 3 is read as 3.0.
double readNumber(const ReadContext& at, const Json& object, std::string_view key)
{
    const auto& value = readMember(at, object, key);
    if (!value.is_number()) failType(at, key, "a number");
    return value.get<double>();
}

std::string readText(const ReadContext& at, const Json& object, std::string_view key)
{
    const auto& value = readMember(at, object, key);
    if (!value.is_string()) failType(at, key, "a text");
    return value.get<std::string>();
}

std::optional<std::string> readOptionalText(const ReadContext& at, const Json& object, std::string_view key)
{
    // find on a non-object would report the key as absent, so without this check a malformed
    // answer would pass for a missing optional value.
    if (!object.is_object()) failType(at, key, "in an object");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) failType(at, key, "a text");
    return it->get<std::string>();
}

std::optional<bool> readOptionalBool(const ReadContext& at, const Json& object, std::string_view key)
{
    if (!object.is_object()) failType(at, key, "in an object");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) failType(at, key, "a boolean");
    return it->get<bool>();
}

const Json& readArray(const ReadContext& at, const Json& object, std::string_view key)
{
    const auto& value = readMember(at, object, key);
    if (!value.is_array()) failType(at, key, "an array");
    return value;
}

const Json& readObject(const ReadContext& at, const Json& object, std::string_view key)
{
    const auto& value = readMember(at, object, key);
    if (!value.is_object()) failType(at, key, "an object");
    return value;
}

// One wrong element fails the whole list, so callers never get a partial one. An empty array gives
// an empty list.
std::vector<std::int64_t> readIntegerList(const ReadContext& at, const Json& object, std::string_view key)
{
    std::vector<std::int64_t> list;
    for (const auto& element : readArray(at, object, key)) {
        if (!isJsonInteger(element)) failType(at, key, "a list of integers");
        list.push_back(element.get<std::int64_t>());
    }
    return list;
}

std::vector<std::string> readTextList(const ReadContext& at, const Json& object, std::string_view key)
{
    std::vector<std::string> list;
    for (const auto& element : readArray(at, object, key)) {
        if (!element.is_string()) failType(at, key, "a list of texts");
        list.push_back(element.get<std::string>());
    }
    return list;
}

} // namespace lockwren::api
