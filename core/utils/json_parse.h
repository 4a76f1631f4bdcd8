#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <string_view>

namespace lockwren {

// The deepest nesting of arrays and objects that parseJson accepts. Honest documents (vault
// files, server replies, events) nest a few levels; the cap keeps every later walk over a parsed
// value (printing, deep equality, hashing, copying), all recursive, far from the stack's limit.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The cap for server replies and for values received on their own: half the general cap, so
// that whatever the system keeps from them inside a document of its own (an event in a vault
// file, a shared vault in the offline cache) still reads back under kMaxJsonDepth.
inline constexpr std::size_t kMaxReceivedJsonDepth = kMaxJsonDepth / 2;

// Parses a JSON text into an ordered value, keeping key order, in time linear in the number of
// members. The library's own ordered parser searches an object's keys linearly for every new
// member, which is quadratic over a vault file's event log of many thousand members. The result
// is the same as Json::parse, duplicate keys included (the last value wins, at the place of the
// first). Throws JsonReadError naming the byte position of the fault, never the text; a text
// nested deeper than `maxDepth` fails the same way. The parse itself never recurses.
Json parseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

} // namespace lockwren
