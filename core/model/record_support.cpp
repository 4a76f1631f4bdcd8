/*
 * Implements the strict JSON reading, hashing and text pieces that the record sources build on.
 * Each typed read looks the key up with find, checks the JSON type and either returns the value or
 * ends in fail, which always throws. Hash helpers reduce a field to one number that the caller
 * folds into its seed with combine, where the order of the calls matters.
 */
#include "core/model/record_support.h"

#include <limits>

namespace lockwren::record_support {

Reader::Reader(const Json& json, std::string_view kind) : json_(json), kind_(kind)
{
    // Checked once here so that the lookups in find can rely on an object.
    if (!json_.is_object()) throw JsonReadError(std::string(kind_) + ": expected a JSON object");
}

const Json* Reader::find(std::string_view key) const
{
    const auto it = json_.find(key);
    // The pointer leads into the caller's JSON and holds only while that value lives unchanged.
    return it == json_.end() ? nullptr : &*it;
}

// Builds messages such as: RawVaultList: "nextVaultIndex" must be an integer. Callers dereference
// right after their check because this never returns.
void Reader::fail(std::string_view key, std::string_view expected) const
{
    std::string message(kind_);
    message += ": \"";
    message += key;
    message += "\" must be ";
    message += expected;
    throw JsonReadError(message);
}

std::string Reader::text(std::string_view key) const
{
    const Json* value = find(key);
    if (value == nullptr || !value->is_string()) fail(key, "a string");
    return value->get<std::string>();
}

std::optional<std::string> Reader::optionalText(std::string_view key) const
{
    const Json* value = find(key);
    // Null is tested before the type, since a null is not a string and would otherwise be reported
    // as an error.
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) fail(key, "a string or null");
    return value->get<std::string>();
}

bool Reader::flagOrFalse(std::string_view key) const
{
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return false;
    if (!value->is_boolean()) fail(key, "a boolean or null");
    return value->get<bool>();
}

std::int64_t Reader::integer(std::string_view key) const
{
    const Json* value = find(key);
    // True for signed and unsigned storage alike, but not for a float, so 1.0 is refused although
    // its value is whole.
    if (value == nullptr || !value->is_number_integer()) fail(key, "an integer");
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        // The library stores parsed non-negative integers as unsigned. 9223372036854775807 passes,
        // while 9223372036854775808 would turn negative in the cast below and is refused instead.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "an integer within the signed 64-bit range");
        return static_cast<std::int64_t>(unsignedValue);
    }
    return value->get<std::int64_t>();
}

const Json& Reader::array(std::string_view key) const
{
    const Json* value = find(key);
    if (value == nullptr || !value->is_array()) fail(key, "an array");
    return *value;
}

const Json& Reader::object(std::string_view key) const
{
    const Json* value = find(key);
    if (value == nullptr || !value->is_object()) fail(key, "an object");
    return *value;
}

std::vector<std::string> Reader::textList(std::string_view key) const
{
    const Json& items = array(key);
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const Json& item : items) {
        if (!item.is_string()) fail(key, "an array of strings");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::vector<Json> Reader::objectList(std::string_view key) const
{
    const Json& items = array(key);
    std::vector<Json> objects;
    objects.reserve(items.size());
    for (const Json& item : items) {
        if (!item.is_object()) fail(key, "an array of objects");
        // Copies the object, so the result stays valid after the source JSON is gone.
        objects.push_back(item);
    }
    return objects;
}

std::size_t hashText(std::string_view text)
{
    // std::hash is only promised to be stable within one run of the program, so these hashes must
    // not be stored or sent.
    return std::hash<std::string_view>{}(text);
}

std::size_t hashOptionalText(const std::optional<std::string>& text)
{
    // An absent text still yields a fixed number, so each optional field contributes one combine
    // step.
    return text ? hashText(*text) : 0x5bd1e995U;
}

std::size_t hashTextList(const std::vector<std::string>& texts)
{
    // Starting from the length makes it count as well as the items; an empty list hashes to 0.
    std::size_t seed = texts.size();
    for (const auto& text : texts)
        combine(seed, hashText(text));
    return seed;
}

std::string optionalText(const std::optional<std::string>& text)
{
    // An absent text and the literal text null print alike, which is fine for diagnostics but
    // rules out parsing this back.
    return text ? *text : std::string("null");
}

std::string textList(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += texts[i];
    }
    out += ']';
    return out;
}

std::string hiddenText()
{
    return "<hidden>";
}

std::string hiddenOptionalText(const std::optional<std::string>& text)
{
    return text ? hiddenText() : std::string("null");
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace lockwren::record_support
