#include "core/features/perso_vault/perso_vault_state_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lockwren::testing::indexed_list {
namespace {

// What the replay's keyed list must do, written the slow and obvious way: every element with its
// key, removed ones marked.
struct ModelList {
    struct Entry {
        std::string key;
        int value;
        bool removed = false;
    };
    std::vector<Entry> entries;

    bool contains(const std::string& key) const
    {
        for (const auto& entry : entries)
            if (!entry.removed && entry.key == key) return true;
        return false;
    }
    void append(const std::string& key, int value) { entries.push_back({key, value}); }
    bool appendIfAbsent(const std::string& key, int value)
    {
        if (contains(key)) return false;
        append(key, value);
        return true;
    }
    void removeAll(const std::string& key)
    {
        for (auto& entry : entries)
            if (entry.key == key) entry.removed = true;
    }
    void updateAll(const std::string& key, int delta)
    {
        for (auto& entry : entries)
            if (!entry.removed && entry.key == key) entry.value += delta;
    }
    std::vector<int> take() const
    {
        std::vector<int> out;
        for (const auto& entry : entries)
            if (!entry.removed) out.push_back(entry.value);
        return out;
    }
};

struct RandomCase {
    const char* name;
    int keys;       // distinct keys drawn from
    int operations; // operations applied
    unsigned seed;
};

// Random runs of every operation against the model: few keys (duplicates, removals and keys coming
// back), many keys (the table grows many times), keys short enough to be held inline and too long
// for it.
TEST(IndexedList, RandomOperationsGiveWhatTheModelGives)
{
    const RandomCase cases[] = {
        {"few keys, many repeats", 12, 3'000, 1},
        {"as many keys as operations", 20'000, 20'000, 2},
        {"mixed", 2'000, 30'000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(c.seed);
        const auto keyOf = [&](int n) {
            // Every third key is past the inline length of a slot.
            return n % 3 == 0 ? "shared-vault-with-a-long-id/" + std::to_string(n) : "1_" + std::to_string(n);
        };
        IndexedList<int> list;
        list.reserve(static_cast<std::size_t>(c.operations / 4));
        ModelList model;
        for (int i = 0; i < c.operations; ++i) {
            const std::string key = keyOf(static_cast<int>(random() % static_cast<unsigned>(c.keys)));
            switch (random() % 6) {
            case 0:
            case 1:
                list.append(key, i);
                model.append(key, i);
                break;
            case 2:
                ASSERT_EQ(list.appendIfAbsent(key, [i] { return i; }), model.appendIfAbsent(key, i)) << key;
                break;
            case 3:
                list.removeAll(key);
                model.removeAll(key);
                break;
            case 4:
                list.updateAll(key, [](int value) { return value + 1'000'000; });
                model.updateAll(key, 1'000'000);
                break;
            default:
                ASSERT_EQ(list.contains(key), model.contains(key)) << key;
                break;
            }
        }
        EXPECT_EQ(list.take(), model.take());
        // Taken, the list is empty and serves again.
        EXPECT_TRUE(list.take().empty());
        EXPECT_FALSE(list.contains(keyOf(0)));
        list.append(keyOf(0), 7);
        EXPECT_EQ(list.take(), std::vector<int>{7});
    }
}

// A value that fails to be made leaves the key without an element, and the list as it was.
TEST(IndexedList, AValueThatCannotBeMadeLeavesNoTrace)
{
    IndexedList<std::string> list;
    list.append("1_1", "one");
    list.append("1_2", "two");
    list.removeAll("1_2");
    for (const char* key : {"1_3", "1_2"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(list.appendIfAbsent(key, []() -> std::string { throw std::runtime_error("no"); }),
                     std::runtime_error);
        EXPECT_FALSE(list.contains(key));
        EXPECT_TRUE(list.appendIfAbsent(key, [] { return std::string("made"); }));
    }
    EXPECT_FALSE(list.appendIfAbsent("1_1", [] { return std::string("again"); }));
    EXPECT_EQ(list.take(), (std::vector<std::string>{"one", "made", "made"}));
}

} // namespace

TEST(ExpectedElementCount, ScalesWhatTheRunsThatMadeSomeMadeToTheRestOfTheLog)
{
    struct Case {
        std::size_t made, runEvents, readEvents, allEvents, expected;
    };
    for (const auto& c : std::vector<Case>{
             {0, 0, 0, 1000, 0},             // nothing read yet: nothing to scale
             {0, 0, 1000, 50000, 0},         // none among the first: none expected
             {100, 100, 100, 100, 100},      // all read
             {100, 100, 200, 100, 100},      // more read than announced: what was made
             {1000, 1000, 1000, 4000, 4000}, // every event a creation: no more than one per event
             {500, 1000, 1000, 4000, 2750},  // half of them: half of the rest, and half as many again
             {500, 1000, 1000, 2000, 1250},  // the same, a shorter rest
             // Folders first, then accounts: the runs of accounts tell, not the folders' before them.
             {3000, 3000, 9000, 50000, 44000},
             {3, 1000, 1000, 1001, 3}, // a share below one element adds none
         }) {
        SCOPED_TRACE(::testing::Message()
                     << c.made << " in " << c.runEvents << " of " << c.readEvents << " of " << c.allEvents);
        EXPECT_EQ(expectedElementCount(c.made, c.runEvents, c.readEvents, c.allEvents), c.expected);
    }
}

} // namespace lockwren::testing::indexed_list
