// Fuzzes the safe event decoder, the safe writer and the event log reader with any JSON text.
// Checks: nothing throws; an unreadable object is written back exactly as read; a readable one
// is written in a form that reads back into the same event; an event log keeps every member.
//
// Seeds: fuzz/corpus/event/ (a deep-nesting seed among them). Nesting bombs need long inputs, so
// run it now and then with a large -max_len as well:
//   build/fuzz/fuzz/fuzz_event -max_len=300000 -timeout=10 fuzz/corpus/event
#include "core/model/events/event_list_serializer.h"
#include "core/model/events/lockwren_event.h"
#include "core/model/events/lockwren_event_list.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

using lockwren::EventKind;
using lockwren::EventListSerializer;
using lockwren::Json;
using lockwren::LockWrenEvent;

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void checkEvent(const Json& value)
{
    const LockWrenEvent event = LockWrenEvent::fromJsonSafe(value);
    const Json safe = event.toJsonSafe();
    (void)safe.dump(); // texts read from JSON stay printable
    (void)event.toString();
    if (event.kind() == EventKind::unknownEvent &&
        !(value.is_object() && value.contains("content") && value.value("T", Json()) == "unknownEvent")) {
        check(safe == value); // same keys, same order, same values
    }
    const LockWrenEvent again = LockWrenEvent::fromJsonSafe(safe);
    check(again == event);
    check(again.hash() == event.hash());
    check(again.toJsonSafe() == safe);
    // The plain writer's form reads back into the same event too (for an unknown event, when
    // what it holds is an object, as the decoder only unwraps objects).
    if (event.kind() != EventKind::unknownEvent || safe.is_object())
        check(LockWrenEvent::fromJsonSafe(event.toJson()) == event);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = lockwren::parseJson(text);
    } catch (const lockwren::JsonReadError& e) {
        // A text the library reads too is refused only for its nesting. (The library's parser
        // does not recurse; only its value must not be walked below.)
        const Json theirs = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
        check(theirs.is_discarded() ||
              std::string_view(e.what()).find("nested deeper") != std::string_view::npos);
        return 0;
    }
    // The linear-time parser gives the same value as the library's, key order included.
    const Json theirs = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    check(!theirs.is_discarded() && theirs == value);
    checkEvent(value);
    if (value.is_array()) {
        std::vector<LockWrenEvent> events;
        for (const Json& item : value) {
            checkEvent(item);
            events.push_back(LockWrenEvent::fromJsonSafe(item));
        }
        (void)lockwren::nextDeviceIndex(std::span<const LockWrenEvent>(events));
    }
    if (value.is_object()) {
        std::size_t reports = 0;
        const auto log = EventListSerializer::fromJson(value, [&reports](const auto&) { ++reports; });
        check(reports == log.unreadable.size());
        const Json written = EventListSerializer::toJson(log);
        const auto reread = EventListSerializer::fromJson(written);
        check(reread.events == log.events);
        (void)lockwren::nextDeviceIndex(log.events);
    }
    return 0;
}
