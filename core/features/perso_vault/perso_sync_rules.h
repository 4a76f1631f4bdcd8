#pragma once

// The pure decisions of a personal vault's device synchronisation: which queued events a remote
// event makes redundant, and which accepted indexes the device misses.

#include "core/model/events/event_list_serializer.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// The 25 kinds whose older queued events a remote event of the same kind and element removes
// (moves of every element; edits of names, logins, urls, notes, totps, codes, folders, IBAN and
// card fields). Password and connector data edits are not among them: concurrent ones all stay.
bool isOlderEditResolvedKind(EventKind kind);

// The element and date of an event of one of those kinds; nothing for any other kind.
struct EditTarget {
    std::string elId;
    DateTime date;
};
std::optional<EditTarget> olderEditTarget(const LockWrenEvent& event);

// Removes from `queue` the events that `remote` duplicates: every equal event; for "addDevice"
// every one with the same device index and date; for "createConnectorAccount" every one with the
// same url, login and password, appending for each an edit of its name and of its note where
// they differ from the remote one (dated `now`), so the local name and note survive on the kept
// element (the remote creation's id).
void dropLocalDuplicatedEvents(std::vector<LockWrenEvent>& queue, const LockWrenEvent& remote,
                               const DateTime& now);

// Removes from `queue` the events of `kind` on `elId` dated strictly before `date`.
void resolveEditionConflicts(std::vector<LockWrenEvent>& queue, EventKind kind, const std::string& elId,
                             const DateTime& date);

// Every index from 0 to the highest accepted one that the log does not hold, ascending.
std::vector<std::int64_t> missingEventIndices(const EventLog& log);
// The highest accepted index, or -1.
std::int64_t lastEventIndex(const EventLog& log);

// Removes from `queue` the events that an accepted upload carried (`sent`, in the order sent):
// each is taken out at its first equal position, so events queued while the upload was under way
// stay queued.
void removeUploadedEvents(std::vector<LockWrenEvent>& queue, const std::vector<LockWrenEvent>& sent);

} // namespace lockwren
