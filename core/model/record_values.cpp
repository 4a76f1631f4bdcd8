/*
 * Adds date and JSON object support to the record helpers, with equality and hashing for object
 * lists built to work as a pair.
 */
#include "core/model/record_values.h"

#include "core/utils/json_value.h"

#include <stdexcept>

namespace lockwren::record_support {

DateTime readDate(const Reader& read, std::string_view key)
{
    const std::string text = read.text(key);
    try {
        return DateTime::parse(text);
    } catch (const std::invalid_argument&) {
        // Only invalid_argument is translated; other exceptions pass through. No return is needed
        // after this, since fail always throws.
        read.fail(key, "a date text");
    }
}

std::size_t hashDate(const DateTime& date)
{
    return date.hash();
}

bool objectListsEqual(const std::vector<Json>& a, const std::vector<Json>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!jsonDeepEquals(a[i], b[i])) return false;
    return true;
}

std::size_t hashObjectList(const std::vector<Json>& objects)
{
    std::size_t seed = objects.size();
    // jsonHash must agree with jsonDeepEquals, or lists that compare equal would hash apart.
    for (const auto& object : objects)
        combine(seed, jsonHash(object));
    return seed;
}

} // namespace lockwren::record_support
