#include "platform/runtime/memory_allocator.h"

#include <gtest/gtest.h>

namespace lockwren::testing::memory_allocator_test {
namespace {

TEST(MemoryAllocator, AProgramStartsAgainOnlyWhenNoSettingOfTheCLibraryIsSet)
{
    struct Case {
        const char* tunables;
        HeapSettingAtStart expected;
    };
    const Case cases[] = {
        {nullptr, HeapSettingAtStart::startAgain},
        {"glibc.malloc.hugetlb=1", HeapSettingAtStart::setForUs},
        // The user's own, even when they hold ours among others, or nothing: never overridden.
        {"glibc.malloc.arena_max=2", HeapSettingAtStart::theUsers},
        {"glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2", HeapSettingAtStart::theUsers},
        {"glibc.malloc.hugetlb=0", HeapSettingAtStart::theUsers},
        {"", HeapSettingAtStart::theUsers},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heapSettingAtStart(c.tunables), c.expected) << (c.tunables ? c.tunables : "(unset)");
}

} // namespace
} // namespace lockwren::testing::memory_allocator_test
