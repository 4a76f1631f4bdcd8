/*
 * Turns JSON values into plain C++ types, refusing those of the wrong kind, and compares and
 * hashes whole JSON trees. The readers for required members look a key up through member, check
 * the type and then copy the value out; failures end in fail, which builds the message and throws.
 * Equality and hashing both walk the tree recursively and must change together: two values that
 * compare equal have to produce the same hash.
 */
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace lockwren {

namespace {

// Being noreturn, it can close a function that returns a value, as in jsonToInt64. An empty key
// selects the wording for a single value, "Expected an integer"; a key such as id gives: Member
// "id": expected an integer.
[[noreturn]] void fail(std::string_view key, std::string_view expected)
{
    std::string message;
    if (key.empty()) {
        message = "Expected ";
    } else {
        message = "Member \"";
        message += key;
        message += "\": expected ";
    }
    message += expected;
    throw JsonReadError(message);
}

// The reference points into object, so it must not outlive it. A non-object and a missing key end
// in the same error, since jsonFind returns nullptr for both.
const Json& member(const Json& object, std::string_view key, std::string_view expected)
{
    const Json* found = jsonFind(object, key);
    if (found == nullptr) fail(key, expected);
    return *found;
}

// True for signed and unsigned storage alike, because nlohmann counts unsigned numbers as integers
// too.
bool isIntegral(const Json& v)
{
    return v.is_number_integer();
}

bool numbersEqual(const Json& a, const Json& b)
{
    // Integers are compared as integers because a double cannot tell large neighbours apart:
    // 9007199254740993 and 9007199254740992 would become the same double.
    if (isIntegral(a) && isIntegral(b)) {
        if (a.is_number_unsigned() && b.is_number_unsigned())
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        if (!a.is_number_unsigned() && !b.is_number_unsigned())
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        // One side is signed and the other unsigned. The sign test must come before the cast: -1
        // cast to 64 unsigned bits is 18446744073709551615 and would otherwise equal that number.
        const Json& s = a.is_number_unsigned() ? b : a;
        const Json& u = a.is_number_unsigned() ? a : b;
        const auto sv = s.get<std::int64_t>();
        return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
    }
    return a.get<double>() == b.get<double>();
}

} // namespace

std::int64_t jsonToInt64(const Json& value)
{
    // The unsigned case has to come first, since is_number_integer is also true for it and get
    // would convert without a range check: 9223372036854775808 would come out negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail({}, "a 64-bit integer");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    fail({}, "an integer");
}

std::string jsonToText(const Json& value)
{
    if (!value.is_string()) fail({}, "a string");
    return value.get_ref<const std::string&>();
}

// The pointer refers to the element inside object and can dangle once object is changed or
// destroyed.
const Json* jsonFind(const Json& object, std::string_view key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::int64_t readJsonInt64(const Json& object, std::string_view key)
{
    const Json& v = member(object, key, "an integer");
    if (v.is_number_unsigned()) {
        // Same range check as jsonToInt64, repeated here so that the error names the key.
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "a 64-bit integer");
        return static_cast<std::int64_t>(u);
    }
    if (!v.is_number_integer()) fail(key, "an integer");
    return v.get<std::int64_t>();
}

std::string readJsonText(const Json& object, std::string_view key)
{
    const Json& v = member(object, key, "a string");
    if (!v.is_string()) fail(key, "a string");
    return v.get_ref<const std::string&>();
}

std::optional<std::string> readJsonOptionalText(const Json& object, std::string_view key)
{
    // Checked here because jsonFind also returns nullptr for a non-object, which would then pass
    // as an absent member.
    if (!object.is_object()) fail(key, "a string or null");
    const Json* v = jsonFind(object, key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) fail(key, "a string or null");
    return v->get_ref<const std::string&>();
}

std::vector<std::string> readJsonTextList(const Json& object, std::string_view key)
{
    const Json& v = member(object, key, "an array of strings");
    if (!v.is_array()) fail(key, "an array of strings");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& item : v) {
        // One element of another type fails the whole list; no partial result is returned.
        if (!item.is_string()) fail(key, "an array of strings");
        out.push_back(item.get_ref<const std::string&>());
    }
    return out;
}

bool readJsonBool(const Json& object, std::string_view key)
{
    const Json& v = member(object, key, "a boolean");
    if (!v.is_boolean()) fail(key, "a boolean");
    return v.get<bool>();
}

bool jsonDeepEquals(const Json& a, const Json& b)
{
    // Numbers go before the type comparison, because 1 and 1.0 are stored as different types and
    // would be rejected there.
    if (a.is_number() && b.is_number()) return numbersEqual(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::object: {
        // With equal sizes and unique keys, finding each key of a in b is enough to prove that
        // both have the same keys.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonDeepEquals(it.value(), *other)) return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonDeepEquals(a[i], b[i])) return false;
        return true;
    }
    // Both sides have the same type here and are neither numbers, objects nor arrays, so the
    // library's own comparison has no key order to trip over.
    default:
        return a == b;
    }
}

std::size_t jsonHash(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return 0x6e756c6cULL;
    case Json::value_t::boolean:
        return value.get<bool>() ? 0x74727565ULL : 0x66616c73ULL;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        // Hashed as a double so that equal numbers of different kinds (1 and 1.0) agree.
        double d = value.get<double>();
        if (d == 0.0) d = 0.0; // -0.0 equals 0
        return hashCombine(0x6e756dULL, std::hash<double>{}(d));
    }
    case Json::value_t::string:
        return hashCombine(0x737472ULL, std::hash<std::string>{}(value.get_ref<const std::string&>()));
    case Json::value_t::array: {
        // Starting from the length and folding the elements in sequence makes the hash depend on
        // their order, as equality does.
        std::size_t h = hashCombine(0x617272ULL, value.size());
        for (const Json& item : value)
            h = hashCombine(h, jsonHash(item));
        return h;
    }
    case Json::value_t::object: {
        // A sum of per-member hashes does not depend on the member order.
        std::size_t sum = 0;
        // Key and value are combined before being added, so that {"a":1,"b":2} and {"a":2,"b":1}
        // add up different terms. The unsigned sum may wrap harmlessly.
        for (auto it = value.begin(); it != value.end(); ++it)
            sum += hashCombine(std::hash<std::string>{}(it.key()), jsonHash(it.value()));
        return hashCombine(hashCombine(0x6f626aULL, value.size()), sum);
    }
    case Json::value_t::binary: {
        std::size_t h = 0x62696eULL;
        for (auto byte : value.get_binary())
            h = hashCombine(h, byte);
        return h;
    }
    case Json::value_t::discarded:
        break;
    }
    return 0;
}

} // namespace lockwren
