/*
 * Runs EventsByIndex, a log of events kept in ascending index order, next to a std::map that
 * receives the same changes. A seeded random walk mixes single inserts, replacements, erasures and
 * two kinds of batches, and compares both containers after each step by way of asMap. A second
 * test covers lookup, equality, construction from a list and the empty batch with fixed values.
 */
#include "core/model/events/events_by_index.h"

#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace events_by_index_test {

// The number becomes the element id, so different numbers give unequal events: deletion(5) is
// {"elId":"5","T":"deleteFolder"}.
LockWrenEvent deletion(int n)
{
    return LockWrenEvent::fromJson(
        Json::parse(R"({"elId":")" + std::to_string(n) + R"(","T":"deleteFolder"})"));
}

// Copying into a map would hide a wrong order or a repeated index, so both are checked on the way:
// each index has to be strictly above the one before.
std::map<std::int64_t, LockWrenEvent> asMap(const EventsByIndex& events)
{
    std::map<std::int64_t, LockWrenEvent> out;
    std::int64_t previous = 0;
    for (const auto& [index, event] : events) {
        // The first entry is exempt because the starting value 0 of previous means nothing, and
        // indexes may be negative.
        EXPECT_TRUE(out.empty() || previous < index) << "not ascending at " << index;
        previous = index;
        out.emplace(index, event);
    }
    return out;
}

// Every change against an ordered map doing the same, indexes in any order: the log must hold what
// the map holds, in ascending order, after each step.
TEST(EventsByIndex, ChangesAsAnOrderedMapWouldInAnyOrder)
{
    // The fixed seed repeats the same steps on each run with the same library, so a failing step
    // number can be reproduced.
    std::mt19937 random(7);
    // Just 81 possible indexes over 2000 steps, so inserts often meet an index already held and
    // erasures often find one.
    std::uniform_int_distribution<int> index(-20, 60);
    std::uniform_int_distribution<int> operation(0, 4);
    EventsByIndex log;
    std::map<std::int64_t, LockWrenEvent> expected;
    for (int step = 0; step < 2000; ++step) {
        const int i = index(random);
        SCOPED_TRACE(step);
        switch (operation(random)) {
        case 0: {
            // emplace leaves an event already held in place. The step number inside the event
            // makes a wrongly replaced one visible in the comparison below.
            const auto [at, inserted] = log.emplace(i, deletion(step));
            EXPECT_EQ(inserted, expected.emplace(i, deletion(step)).second);
            EXPECT_EQ(at->first, i);
            break;
        }
        case 1: {
            const auto [at, inserted] = log.insert_or_assign(i, deletion(step));
            EXPECT_EQ(inserted, expected.insert_or_assign(i, deletion(step)).second);
            EXPECT_EQ(at->second, deletion(step));
            break;
        }
        case 2:
            EXPECT_EQ(log.erase(i), expected.erase(i));
            break;
        case 3: {
            // A batch with repeated indexes: the last of each wins.
            std::vector<EventsByIndex::value_type> batch;
            for (int k = 0; k < 6; ++k) {
                const int j = index(random);
                // The ids differ within a batch, at step 12 from 120 to 125, so it shows which of
                // two entries with the same index was kept.
                batch.emplace_back(j, deletion(step * 10 + k));
                expected.insert_or_assign(j, deletion(step * 10 + k));
            }
            log.insertOrAssignAll(std::move(batch));
            break;
        }
        default: {
            // A batch past every index held.
            const std::int64_t from = expected.empty() ? 0 : expected.rbegin()->first + 1;
            std::vector<EventsByIndex::value_type> batch;
            for (std::int64_t j = from; j < from + 3; ++j) {
                batch.emplace_back(j, deletion(static_cast<int>(j)));
                expected.emplace(j, deletion(static_cast<int>(j)));
            }
            log.appendAscending(std::move(batch));
            break;
        }
        }
        // Stops at the first step that differs, since the steps after it would start from unequal
        // contents.
        ASSERT_EQ(asMap(log), expected);
        ASSERT_EQ(log.size(), expected.size());
        EXPECT_EQ(log.contains(i), expected.contains(i));
        const auto atOrAbove = expected.lower_bound(i);
        // The end has to be ruled out first because it cannot be dereferenced, and iterators of
        // two containers cannot be compared with each other.
        if (atOrAbove == expected.end())
            EXPECT_EQ(log.lower_bound(i), log.end());
        else
            EXPECT_EQ(log.lower_bound(i)->first, atOrAbove->first);
        const auto above = expected.upper_bound(i);
        if (above == expected.end())
            EXPECT_EQ(log.upper_bound(i), log.end());
        else
            EXPECT_EQ(log.upper_bound(i)->first, above->first);
        // Past 60 the indexes only grow: shrink the log now and then.
        if (expected.size() > 80) {
            log.clear();
            expected.clear();
        }
    }
}

TEST(EventsByIndex, FindsReadsAndComparesByIndexAndEvent)
{
    // The list is out of order and names 5 twice; the later event wins, which leaves two entries.
    const EventsByIndex log{{5, deletion(5)}, {-1, deletion(1)}, {5, deletion(6)}};
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.begin()->first, -1);
    EXPECT_EQ(log.rbegin()->first, 5);
    EXPECT_EQ(log.at(5), deletion(6));
    EXPECT_THROW((void)log.at(4), std::out_of_range);
    EXPECT_EQ(log.find(4), log.end());
    EXPECT_EQ(log.find(-1)->second, deletion(1));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(log, (EventsByIndex{{-1, deletion(1)}, {5, deletion(6)}}));
    EXPECT_NE(log, (EventsByIndex{{-1, deletion(1)}, {5, deletion(5)}}));
    EXPECT_TRUE(EventsByIndex().empty());
    // An empty batch leaves the log as it is (and where it is: no copy of its block).
    EventsByIndex same = log;
    // The address of the first entry stands for the block: if the empty batch rebuilt the storage,
    // the address compared below would change.
    const auto* block = &*same.begin();
    same.insertOrAssignAll({});
    EXPECT_EQ(same, log);
    EXPECT_EQ(&*same.begin(), block);
}

} // namespace events_by_index_test
} // namespace lockwren
