#pragma once

#include "core/model/events/events_by_index.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/json_shared.h"
#include "core/utils/json_value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {

// A member of a stored event log that could not be read (a key that is not an integer, a value
// that is not an object). It is kept as read and written back, so that a later version, or a
// person, can still recover it: a vault file never loses an event by being rewritten.
struct UnreadableLogMember {
    std::string key;
    SharedJson value;
    friend bool operator==(const UnreadableLogMember&, const UnreadableLogMember&) = default;
};

// An accepted event log: events by their server-assigned index, iterated in ascending order,
// and the members of the stored log that could not be read.
struct EventLog {
    EventsByIndex events;
    std::vector<UnreadableLogMember> unreadable;
    friend bool operator==(const EventLog&, const EventLog&) = default;
};

// A log read the way a vault's history is scanned: the accepted events in ascending index order,
// then the queued events in queue order.
std::vector<LockWrenEvent> eventsInLogOrder(const EventLog& accepted,
                                            const std::vector<LockWrenEvent>& queue);

// What is reported for an unreadable member: "Event parsing failed for <key>". It carries the
// member's key only, never its value.
class EventParsingFailure : public std::runtime_error {
public:
    explicit EventParsingFailure(const std::string& key)
        : std::runtime_error("Event parsing failed for " + key)
    {}
};

// The JSON form of an event log: one member per event, keyed by its index as decimal text, in
// ascending index order, each value the event's safe JSON form.
class EventListSerializer {
public:
    // Receives one failure per unreadable member (the caller hands it to the error reporter,
    // with the stack trace where it was raised).
    using FailureReporter = std::function<void(const EventParsingFailure&)>;

    static Json toJson(const EventLog& log);
    static Json toJson(const EventsByIndex& events);

    // Reads every member in document order; a later member with the same index replaces an
    // earlier one. An unreadable member is reported and kept in `unreadable`; it never fails the
    // whole log. Throws JsonReadError only when `object` is not a JSON object.
    static EventLog fromJson(const Json& object, const FailureReporter& report = {});
    // Reads one member into `log` as fromJson does (a log read a piece at a time).
    static void readMember(EventLog& log, const std::string& key, const Json& value,
                           const FailureReporter& report = {});
};

} // namespace lockwren
