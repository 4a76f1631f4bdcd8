/*
 * Keeps events in one vector of index and event pairs, sorted by index with each index held once,
 * so lookups are binary searches and iteration runs in ascending order. Single insertions find
 * their place through placeOf; a batch is sorted, rid of repeats and then appended or merged in
 * one pass. Each path that adds pairs has to keep the order strict, since the searches rely on it.
 * Adding or erasing can move pairs, so iterators taken earlier may no longer be valid.
 */
#include "core/model/events/events_by_index.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <stdexcept>

namespace lockwren {

namespace {

bool indexBelow(const EventsByIndex::value_type& pair, std::int64_t index)
{
    return pair.first < index;
}

} // namespace

EventsByIndex::EventsByIndex(std::initializer_list<value_type> pairs)
{
    // Pairs may come in any order and repeat an index; the last one given wins.
    insertOrAssignAll(std::vector<value_type>(pairs));
}

EventsByIndex::const_iterator EventsByIndex::find(std::int64_t index) const
{
    const auto at = lower_bound(index);
    // The search stops at the first index not below the one asked for, so equality is still to be
    // checked: with 2 and 5 held, looking for 4 lands on 5.
    return at != pairs_.end() && at->first == index ? at : pairs_.end();
}

EventsByIndex::iterator EventsByIndex::find(std::int64_t index)
{
    const auto at = placeOf(index);
    return at != pairs_.end() && at->first == index ? at : pairs_.end();
}

const LockWrenEvent& EventsByIndex::at(std::int64_t index) const
{
    const auto found = find(index);
    if (found == end()) throw std::out_of_range("No event at this index");
    return found->second;
}

EventsByIndex::const_iterator EventsByIndex::lower_bound(std::int64_t index) const
{
    return std::lower_bound(pairs_.begin(), pairs_.end(), index, indexBelow);
}

EventsByIndex::const_iterator EventsByIndex::upper_bound(std::int64_t index) const
{
    // std::upper_bound passes the value first and the element second, the reverse of
    // std::lower_bound, so indexBelow does not fit here.
    return std::upper_bound(pairs_.begin(), pairs_.end(), index,
                            [](std::int64_t i, const value_type& pair) { return i < pair.first; });
}

EventsByIndex::iterator EventsByIndex::placeOf(std::int64_t index)
{
    // The log grows at its end: the last place first.
    if (pairs_.empty() || pairs_.back().first < index) return pairs_.end();
    return std::lower_bound(pairs_.begin(), pairs_.end(), index, indexBelow);
}

std::pair<EventsByIndex::iterator, bool> EventsByIndex::emplace(std::int64_t index, LockWrenEvent event)
{
    const auto at = placeOf(index);
    // A taken index keeps its held event, and the one passed in is dropped.
    if (at != pairs_.end() && at->first == index) return {at, false};
    return {pairs_.emplace(at, index, std::move(event)), true};
}

std::pair<EventsByIndex::iterator, bool> EventsByIndex::insert_or_assign(std::int64_t index,
                                                                         LockWrenEvent event)
{
    const auto at = placeOf(index);
    if (at != pairs_.end() && at->first == index) {
        at->second = std::move(event);
        return {at, false};
    }
    return {pairs_.emplace(at, index, std::move(event)), true};
}

void EventsByIndex::insertOrAssignAll(std::vector<value_type> pairs)
{
    // The new pairs sorted by index, the last given of each index kept, then merged with the held
    // ones, a new pair replacing a held one of the same index.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    std::vector<value_type> fresh;
    fresh.reserve(pairs.size());
    for (auto& pair : pairs) {
        // Equal indexes are neighbours now, and the stable sort left them in the order given, so
        // overwriting leaves the last.
        if (!fresh.empty() && fresh.back().first == pair.first)
            fresh.back().second = std::move(pair.second);
        else
            fresh.push_back(std::move(pair));
    }
    if (fresh.empty()) return;
    if (pairs_.empty() || pairs_.back().first < fresh.front().first) {
        appendAscending(std::move(fresh));
        return;
    }
    // Held 1, 3, 5 with fresh 2, 3 gives 1, 2, 3, 5, where 3 carries the new event: the held 3 is
    // stepped over, and 5 follows as the tail.
    std::vector<value_type> merged;
    merged.reserve(pairs_.size() + fresh.size());
    auto held = pairs_.begin();
    for (auto& pair : fresh) {
        while (held != pairs_.end() && held->first < pair.first)
            merged.push_back(std::move(*held++));
        if (held != pairs_.end() && held->first == pair.first) ++held;
        merged.push_back(std::move(pair));
    }
    std::move(held, pairs_.end(), std::back_inserter(merged));
    pairs_ = std::move(merged);
}

// The pairs must be strictly ascending and start above the last held index; the asserts vanish
// under NDEBUG, so the caller has to ensure it.
void EventsByIndex::appendAscending(std::vector<value_type>&& pairs)
{
    assert(std::is_sorted(pairs.begin(), pairs.end(),
                          [](const value_type& a, const value_type& b) { return a.first <= b.first; }));
    assert(pairs.empty() || pairs_.empty() || pairs_.back().first < pairs.front().first);
    if (pairs_.empty()) {
        pairs_ = std::move(pairs);
        return;
    }
    pairs_.reserve(pairs_.size() + pairs.size());
    std::move(pairs.begin(), pairs.end(), std::back_inserter(pairs_));
}

std::size_t EventsByIndex::erase(std::int64_t index)
{
    const auto found = find(index);
    if (found == pairs_.end()) return 0;
    pairs_.erase(found);
    return 1;
}

} // namespace lockwren
