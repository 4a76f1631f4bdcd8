#pragma once

// The pure decisions of a personal vault's device synchronisation: which queued events a remote
// event makes redundant, and which accepted indexes the device misses.

#include "core/model/events/event_list_serializer.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lockwren {

// The 25 kinds whose older queued events a remote event of the same kind and element removes
// (moves of every element; edits of names, logins, urls, notes, totps, codes, folders, IBAN and
// card fields). Password and connector data edits are not among them: concurrent ones all stay.
bool isOlderEditResolvedKind(EventKind kind);

// The element and date of an event of one of those kinds; nothing for any other kind. The id is
// the event's own: it lives as long as the event.
struct EditTarget {
    std::string_view elId;
    DateTime date;
};
std::optional<EditTarget> olderEditTarget(const LockWrenEvent& event);

// How a queue is trimmed for the events a synchronisation receives. Every store drops the queued
// events equal to a received one, and, for a received event of the 25 kinds above, the queued ones
// of its kind and element dated strictly before it. A personal vault's queue (`personalMergesAt`
// set) also drops, for a received "addDevice", those with the same device index and date, and for
// a received "createConnectorAccount", those with the same url, login and password, appending for
// each an edit of its name and of its note where they differ from the received one, dated
// `personalMergesAt`, so that the local name and note survive on the kept element (the received
// creation's id).
struct QueueTrimRules {
    std::optional<DateTime> personalMergesAt;
};

// Trims `queue` for the events received (in the order received), exactly as if each in turn were
// applied to the queue the earlier ones left (a repair appended for one may go for a later one),
// in time linear in the sizes of both: a device back from a long offline import that receives
// another device's many edits compares each event with the few queued ones it can concern.
void trimQueueForReceivedEvents(std::vector<LockWrenEvent>& queue,
                                std::span<const EventsByIndex::value_type> received,
                                const QueueTrimRules& rules);

// The most missing indexes a status report lists: a log with a wider gap (a file written before
// answers were checked, say) reports its lowest ones, and the next ones once other devices have
// sent those again.
inline constexpr std::size_t kMaxReportedMissingEvents = 10000;

// Every index from 0 to the highest accepted one that the log does not hold, ascending, up to
// kMaxReportedMissingEvents of them (the lowest).
std::vector<std::int64_t> missingEventIndices(const EventLog& log);
// The highest accepted index, or -1.
std::int64_t lastEventIndex(const EventLog& log);

// The largest element counter a device may hand out: far above anything a device makes, and far
// enough below the integer limit that raising a counter past it never overflows. An id carrying a
// larger counter is malformed.
inline constexpr std::int64_t kMaxElementCounter = (std::int64_t{1} << 53) - 1;

// Whether `count` more ids can be handed out after `counter`, the last one handed out (below 0 when
// none), without passing kMaxElementCounter.
bool elementCounterHasRoom(std::int64_t counter, std::size_t count);
// Raises what a counter that has run out raises (std::overflow_error) unless `count` more ids fit
// after `counter`. An operation that queues several creations into one store checks them all before
// it queues the first: a counter a member of a shared vault raised close to the limit then refuses
// the operation whole, and no copy of part of it reaches the store while its originals stay.
void requireElementCounterRoom(std::int64_t counter, std::size_t count);

// The counter n of `id` when it is exactly "<prefix><n>", n a decimal in [0, kMaxElementCounter]
// without sign or leading zero; nothing otherwise.
std::optional<std::int64_t> elementCounterAfter(std::string_view id, std::string_view prefix);

// The largest counter n among the personal ids "<deviceIndex>_<n>" that the events hand out (element
// creations and shared-vault local ids); -1 when none. Other devices' ids and malformed ids are
// passed over.
std::int64_t highestPersonalElementCounter(std::span<const LockWrenEvent> events, std::int64_t deviceIndex);

// The largest counter handed out per device, from events noted one at a time: an unlock notes them
// while it reads the content, before it knows which device it is.
class HandedOutCounters {
public:
    // Notes the personal id the event hands out, if any ("<device>_<n>", as elementCounterAfter
    // reads it).
    void note(const LockWrenEvent& event);
    // Notes what `other` noted (counters noted apart, on several threads, come together).
    void add(const HandedOutCounters& other);
    // The largest n among the noted ids "<deviceIndex>_<n>"; -1 when none.
    std::int64_t highest(std::int64_t deviceIndex) const;

private:
    void raise(std::string_view prefix, std::int64_t counter);

    // A vault has few devices: a short list by prefix ("<device>_").
    std::vector<std::pair<std::string, std::int64_t>> byPrefix_;
};

// The element counter a device must count from so that it never hands out an id again: the stored
// one, raised to the highest of its own ids that the log and the queue carry.
std::int64_t repairedLastElementIndex(std::int64_t stored, std::int64_t deviceIndex, const EventLog& log,
                                      std::span<const LockWrenEvent> queue);

// Removes from `queue` the events that an accepted upload carried (`sent`, in the order sent):
// each is taken out at its first equal position, so events queued while the upload was under way
// stay queued.
void removeUploadedEvents(std::vector<LockWrenEvent>& queue, const std::vector<LockWrenEvent>& sent);

} // namespace lockwren
