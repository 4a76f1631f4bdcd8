#include "platform/runtime/large_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

namespace lockwren {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// One holder at a time, whether the lease was moved or not; the block given back is lent again,
// the same memory when it is long enough and a longer block when it is not.
TEST(LargeBlock, IsLentToOneHolderAtATimeAndReused)
{
    std::optional<LargeBlockLease> first = LargeBlockLease::borrow(3 * kMiB);
    ASSERT_TRUE(first.has_value());
    ASSERT_GE(first->size(), 3 * kMiB);
    std::memset(first->data(), 'x', first->size());
    void* const memory = first->data();
    EXPECT_FALSE(LargeBlockLease::borrow(10).has_value());

    std::optional<LargeBlockLease> moved(std::move(*first));
    first.reset();
    EXPECT_EQ(moved->data(), memory);
    EXPECT_FALSE(LargeBlockLease::borrow(10).has_value());
    moved.reset();

    auto again = LargeBlockLease::borrow(kMiB);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->data(), memory);
    again.reset();

    auto longer = LargeBlockLease::borrow(LargeBlockLease::kMaxBytes);
    ASSERT_TRUE(longer.has_value());
    ASSERT_GE(longer->size(), LargeBlockLease::kMaxBytes);
    std::memset(longer->data(), 'y', longer->size());
}

// A block of nothing, or one above the bound it may keep, is never lent: the caller uses memory of
// its own.
TEST(LargeBlock, SizesItWouldNotKeepAreRefused)
{
    for (const std::size_t bytes : {std::size_t{0}, LargeBlockLease::kMaxBytes + 1}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(LargeBlockLease::borrow(bytes).has_value());
    }
    EXPECT_TRUE(LargeBlockLease::borrow(1).has_value());
}

} // namespace
} // namespace lockwren
