#pragma once

// The JSON value type of the core and its strict readers. Only the forward declarations of
// nlohmann are included here; a file that builds or walks JSON includes <nlohmann/json.hpp>.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// Key order matters in everything the system writes, so every JSON value keeps it.
using Json = nlohmann::ordered_json;

// A value that is absent or of the wrong JSON type. The message names the key and the expected
// type, never the value (values may be secrets).
class JsonReadError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Reading single values. An integer is a JSON number without fraction or exponent: a float such
// as 1.0 is not an integer, and unsigned values beyond the target range fail.
std::int64_t jsonToInt64(const Json& value);
std::string jsonToText(const Json& value);

// Reading object members, through const access only (a lookup never inserts a key). Each reader
// throws JsonReadError when `object` is not an object or the member does not fit.
// The member, or nullptr when absent (or when `object` is not an object).
const Json* jsonFind(const Json& object, std::string_view key);
// Required integer.
std::int64_t readJsonInt64(const Json& object, std::string_view key);
// Required string.
std::string readJsonText(const Json& object, std::string_view key);
// A string, or nothing when the member is null or absent; any other type fails.
std::optional<std::string> readJsonOptionalText(const Json& object, std::string_view key);
// Required array whose elements are all strings.
std::vector<std::string> readJsonTextList(const Json& object, std::string_view key);
// Required boolean.
bool readJsonBool(const Json& object, std::string_view key);

// Deep equality where object key order does not count: the same set of keys with deeply equal
// values; arrays element by element in order; numbers by value (1 equals 1.0, as JSON numbers).
bool jsonDeepEquals(const Json& a, const Json& b);
// A hash that agrees with jsonDeepEquals (object members combine independently of their order).
std::size_t jsonHash(const Json& value);

// Combines a hash into a seed (order matters).
inline std::size_t hashCombine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace lockwren
