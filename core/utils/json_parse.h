#pragma once

#include "core/utils/json_value.h"

#include <string_view>

namespace lockwren {

// Parses a JSON text into an ordered value, keeping key order, in time linear in the number of
// members. The library's own ordered parser searches an object's keys linearly for every new
// member, which is quadratic over a vault file's event log of many thousand members. The result
// is the same as Json::parse, duplicate keys included (the last value wins, at the place of the
// first). Throws JsonReadError naming the byte position of the fault, never the text.
Json parseJson(std::string_view text);

} // namespace lockwren
