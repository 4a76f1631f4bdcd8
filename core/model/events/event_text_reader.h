#pragma once

// Reading an event straight from its JSON text. A vault's content holds tens of thousands of
// events; building the JSON library's values for each of them and then copying every field out of
// those values was most of the time an unlock spent reading its content.

#include "core/model/events/lockwren_event.h"

#include <optional>
#include <string_view>

namespace lockwren {

// The kind whose "T" value is `name`; nothing when no kind has that name.
std::optional<EventKind> eventKindNamed(std::string_view name);

// The event that LockWrenEvent::fromJsonSafe(parseJson(text)) gives, read without building JSON
// values, for the shapes the system writes: one JSON object (spaces around it allowed) whose "T"
// names a kind and whose members give that kind's fields with their types, every key written
// once and without escapes, strings without \u escapes, numbers plain integers of at most 19
// digits, other values nested a few levels at most, a kind without JSON-valued fields.
//
// Nothing when the text is anything else: not JSON, not an object, an unknown kind, a field
// missing or of another type, or simply a form it does not take. The caller then reads the text
// the general way, which gives the same event (often an UnknownEvent) or the failure. It never
// gives an event for a text that parseJson refuses.
std::optional<LockWrenEvent> readPlainEventText(std::string_view text);

} // namespace lockwren
