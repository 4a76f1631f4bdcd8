#pragma once

// Events by their server-assigned index, in ascending index order: the accepted log of a vault.
//
// One block of (index, event) pairs kept sorted, with the members of an ordered map the log's code
// uses. A vault's log is read and grows at its end (the server hands indexes out in ascending
// order), where an insertion costs no more than a map's; an insertion before the end moves the
// later pairs, so a batch of events in any order goes through `insertOrAssignAll`. At 50,000
// events a map's nodes held about 80 bytes an event, this block 32.
//
// Unlike a map's, an insertion or an erasure moves the pairs after it: iterators, pointers and
// references into the log do not survive a change of it.

#include "core/model/events/lockwren_event.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace lockwren {

class EventsByIndex {
public:
    using value_type = std::pair<std::int64_t, LockWrenEvent>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;

    EventsByIndex() = default;
    // Later pairs with an index already given replace the earlier ones.
    EventsByIndex(std::initializer_list<value_type> pairs);

    iterator begin() { return pairs_.begin(); }
    iterator end() { return pairs_.end(); }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }
    const_reverse_iterator rbegin() const { return pairs_.rbegin(); }
    const_reverse_iterator rend() const { return pairs_.rend(); }
    std::size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    void clear() { pairs_.clear(); }
    void reserve(std::size_t events) { pairs_.reserve(events); }

    const_iterator find(std::int64_t index) const;
    iterator find(std::int64_t index);
    bool contains(std::int64_t index) const { return find(index) != end(); }
    // std::out_of_range when no event has `index`.
    const LockWrenEvent& at(std::int64_t index) const;
    // The first pair whose index is not below `index`, and the first above it.
    const_iterator lower_bound(std::int64_t index) const;
    const_iterator upper_bound(std::int64_t index) const;

    // Inserts the event unless `index` has one already; the pair at `index` and whether it is new.
    std::pair<iterator, bool> emplace(std::int64_t index, LockWrenEvent event);
    // Inserts the event, or replaces the one `index` has; the pair and whether it is new.
    std::pair<iterator, bool> insert_or_assign(std::int64_t index, LockWrenEvent event);
    // insert_or_assign of each pair in turn (a later pair with the same index wins), in one pass
    // whatever their order.
    void insertOrAssignAll(std::vector<value_type> pairs);
    // Adds the pairs, whose indexes must be ascending and above every index held (not checked
    // beyond a debug build's assertion): the reading of a log written in order.
    void appendAscending(std::vector<value_type>&& pairs);
    // The number of events erased (0 or 1).
    std::size_t erase(std::int64_t index);

    friend bool operator==(const EventsByIndex&, const EventsByIndex&) = default;

private:
    // Where `index` is or would go.
    iterator placeOf(std::int64_t index);

    std::vector<value_type> pairs_;
};

} // namespace lockwren
