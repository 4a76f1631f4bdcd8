#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace lockwren {

// The outcome of reading a stored JSON text that may have been cut or followed by stray bytes.
struct RepairedJson {
    // The value of the longest prefix (of at least three characters) that decodes as JSON;
    // nothing when no such prefix exists.
    std::optional<nlohmann::ordered_json> value;
    // The whole text did not decode.
    bool damaged = false;
    // Where the readable prefix ends (a byte offset; 0 when nothing is readable), for reports
    // that must not quote the text.
    std::size_t errorPosition = 0;
};

// Reads `text` the way the local files are repaired: the whole text when it decodes, otherwise
// the longest prefix that does, as if the last character were dropped until the text decodes.
// Texts of at most two characters give nothing without being called damaged.
// Linear in the size of the text: the end of the only value a prefix can hold is found by one scan.
RepairedJson repairParseJson(std::string_view text);

} // namespace lockwren
