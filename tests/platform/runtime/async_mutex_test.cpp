/*
 * Checks a mutex for coroutines that share one event loop. Awaiting lock() gives a guard, and
 * letting go of the guard passes the lock to the longest waiting coroutine, which resumes on a
 * later turn. The tests look at the state both before and after such turns.
 */
#include "platform/runtime/async_mutex.h"

#include "tests/support/event_loop.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace lockwren {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;
using testing::runTask;

TEST(AsyncMutex, ServesManyWaitersInArrivalOrderOneAtATime)
{
    AsyncMutex mutex;
    std::vector<int> order;
    int holders = 0;
    int maxHolders = 0;
    int finished = 0;
    // Everything runs on one thread, so the counters need no locking. The captures belong to this
    // lambda, which must outlive its coroutines; index is copied into each of them.
    auto worker = [&](int index) -> QCoro::Task<void> {
        auto guard = co_await mutex.lock();
        ++holders;
        maxHolders = std::max(maxHolders, holders);
        order.push_back(index);
        co_await QCoro::sleepFor(0ms); // hold the lock across a suspension
        --holders;
        ++finished;
    };
    constexpr int kWaiters = 200;
    std::vector<QCoro::Task<void>> tasks;
    // Each call runs up to its first suspension, so the loop index is also the order of arrival.
    for (int i = 0; i < kWaiters; ++i)
        tasks.push_back(worker(i));
    ASSERT_TRUE(processEventsUntil([&] { return finished == kWaiters; }));
    ASSERT_EQ(order.size(), std::size_t(kWaiters));
    for (int i = 0; i < kWaiters; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxHolders, 1);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, NewcomerDoesNotOvertakeAWaiterThatWasHandedTheLock)
{
    AsyncMutex mutex;
    std::vector<char> order;
    auto first = runTask(mutex.lock());
    auto waiter = [&](char name) -> QCoro::Task<void> {
        auto guard = co_await mutex.lock();
        order.push_back(name);
    };
    auto b = waiter('B');
    EXPECT_EQ(mutex.waiterCount(), 1u);
    first.release(); // handed to B, which resumes from the event loop
    // The mutex stays locked between the release and B's resumption. Were it free in that gap, C
    // could take it first.
    EXPECT_TRUE(mutex.isLocked());
    auto c = waiter('C'); // arrives before B has run
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<char>{'B', 'C'}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, WithLockReleasesAfterValueTaskAndFailure)
{
    AsyncMutex mutex;
    EXPECT_EQ(runTask(mutex.withLock([] { return 3; })), 3);
    EXPECT_EQ(runTask(mutex.withLock([]() -> QCoro::Task<int> {
                  co_await QCoro::sleepFor(0ms);
                  co_return 4;
              })),
              4);
    // The exception has to reach the caller and still release the lock while it passes through.
    EXPECT_THROW(runTask(mutex.withLock([]() -> QCoro::Task<void> {
                     co_await QCoro::sleepFor(0ms);
                     throw std::runtime_error("write failed");
                 })),
                 std::runtime_error);
    EXPECT_FALSE(mutex.isLocked());
    // Still usable after a failure.
    runTask(mutex.withLock([] {}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, GuardMovesOwnership)
{
    AsyncMutex mutex;
    auto guard = runTask(mutex.lock());
    AsyncMutex::Guard moved = std::move(guard);
    EXPECT_FALSE(guard.ownsLock());
    EXPECT_TRUE(moved.ownsLock());
    EXPECT_TRUE(mutex.isLocked());
    // Assigning an empty guard releases the lock the old one held.
    moved = AsyncMutex::Guard{};
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
} // namespace lockwren
