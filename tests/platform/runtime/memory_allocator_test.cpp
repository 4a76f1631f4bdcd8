#include "platform/runtime/memory_allocator.h"

#include "tests/support/event_loop.h"
#include "tests/support/peak_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace lockwren {
namespace prepared_heaps_test {

constexpr std::size_t kMiB = 1024 * 1024;

// Where the C library's own allocator serves malloc: AddressSanitizer replaces it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeaps = true;
#else
constexpr bool kGlibcHeaps = false;
#endif

std::int64_t threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// What the calling thread faults in to write `bytes` in small blocks, as a reading does.
std::int64_t faultsWriting(std::size_t bytes)
{
    constexpr std::size_t kBlock = 4000;
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(bytes / kBlock + 1);
    const std::int64_t before = threadPageFaults();
    for (std::size_t written = 0; written < bytes; written += kBlock) {
        blocks.push_back(std::make_unique<char[]>(kBlock));
        std::memset(blocks.back().get(), 1, kBlock);
    }
    return threadPageFaults() - before;
}

std::int64_t faultsOfANewThreadWriting(std::size_t bytes)
{
    std::int64_t faults = 0;
    std::thread([&faults, bytes] { faults = faultsWriting(bytes); }).join();
    return faults;
}

class PreparedHeapsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tuneMemoryAllocator(); }
};

// Whatever the allocator: the threads end, handed over or not, and nothing is left waiting.
TEST_F(PreparedHeapsTest, ItsThreadsEndHandedOverOrNot)
{
    {
        PreparedHeaps none({});
        none.handOver();
        EXPECT_EQ(none.largest(), 0u);
    }
    {
        PreparedHeaps heaps({kMiB, 3 * kMiB, 2 * kMiB}, kMiB);
        EXPECT_EQ(heaps.count(), 3u);
        EXPECT_EQ(heaps.largest(), 3 * kMiB);
        heaps.handOver();
        heaps.handOver(); // once is all
    }
    {
        // Written whole, then handed over once; a drop while they still write stops them.
        PreparedHeaps written({kMiB, 2 * kMiB}, kMiB, PreparedHeaps::Warming::written);
        written.waitUntilWritten();
        EXPECT_FALSE(written.handedOver());
        written.handOver();
        EXPECT_TRUE(written.handedOver());
        PreparedHeaps droppedWhileWriting({64 * kMiB, 64 * kMiB}, 0, PreparedHeaps::Warming::written);
    }
    PreparedHeaps dropped({kMiB, kMiB}, kMiB);
    PreparedHeaps noThreads({}, kMiB);
    giveBackHeapEnds(3, 2 * kMiB);
    giveBackHeapEnds(0, kMiB);
}

// The next thread started takes a heap already written to, and the calling thread has memory written
// to: each faults in a quarter at most of what it writes (a page per 4 KiB without).
TEST_F(PreparedHeapsTest, TheNextThreadAndTheCallerWriteToPagesAlreadyThere)
{
    if (!kGlibcHeaps) GTEST_SKIP() << "the sanitizers' allocator has no such heaps";
    const auto few = [](std::size_t bytes) { return static_cast<std::int64_t>(bytes / 4096 / 4); };
    PreparedHeaps heaps({20 * kMiB}, 8 * kMiB);
    heaps.handOver();
    EXPECT_LT(faultsOfANewThreadWriting(16 * kMiB), few(16 * kMiB));
    EXPECT_LT(faultsWriting(6 * kMiB), few(6 * kMiB));
}

// Heaps never handed over are given back with their threads; the free end of a heap that a thread
// left is given back on demand.
TEST_F(PreparedHeapsTest, PagesNotUsedAreGivenBack)
{
    if (!kGlibcHeaps) GTEST_SKIP() << "the sanitizers' allocator has no such heaps";
    constexpr auto kPrepared = static_cast<std::int64_t>(2 * 20 * kMiB + 8 * kMiB);
    // The heaps that the program's threads left, the tests' above among them, written to no more:
    // the threads below take them.
    giveBackHeapEnds(16, 24 * kMiB);
    const std::int64_t before = testing::residentBytes();
    {
        PreparedHeaps heaps({20 * kMiB, 20 * kMiB}, 8 * kMiB);
        EXPECT_TRUE(testing::processEventsUntil(
            [&] { return testing::residentBytes() - before > kPrepared * 3 / 4; }));
    }
    EXPECT_LT(testing::residentBytes() - before, kPrepared / 4);

    // A thread that wrote 20 MiB and freed them leaves them at its heap's end.
    const std::int64_t beforeWriting = testing::residentBytes();
    std::thread([] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int block = 0; block < 20 * 256; ++block) {
            blocks.push_back(std::make_unique<char[]>(4000));
            std::memset(blocks.back().get(), 1, 4000);
        }
    }).join();
    ASSERT_GT(testing::residentBytes() - beforeWriting, static_cast<std::int64_t>(16 * kMiB));
    giveBackHeapEnds(1, 24 * kMiB);
    EXPECT_LT(testing::residentBytes() - beforeWriting, static_cast<std::int64_t>(4 * kMiB));
}

// The room past a vector's elements gives its pages back; the elements stay as they were.
TEST(UnusedRoom, ItsPagesAreGivenBackAndTheElementsKept)
{
    std::vector<char> held(24 * kMiB, 'x');
    held.resize(kMiB);
    const std::int64_t before = testing::residentBytes();
    giveBackUnusedRoom(held.data() + held.size(), held.capacity() - held.size());
#if defined(__GLIBC__)
    EXPECT_LT(testing::residentBytes() - before, -static_cast<std::int64_t>(16 * kMiB));
#endif
    EXPECT_EQ(std::count(held.begin(), held.end(), 'x'), static_cast<std::ptrdiff_t>(kMiB));
    held.resize(2 * kMiB, 'y'); // the room is usable again
    EXPECT_EQ(held.back(), 'y');
}

} // namespace prepared_heaps_test
} // namespace lockwren
