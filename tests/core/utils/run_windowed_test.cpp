/*
 * Checks that runWindowed waits for its operations slice by slice, 50 at a time by default, and
 * which failure it reports. Each operation is held at a gate, so a test decides the order in which
 * they end. The fixture starts all 120 and records the outcome in done_ and failure_, which the
 * tests read between opening gates.
 */
#include "core/utils/run_windowed.h"

#include "tests/support/event_loop.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using testing::Gate;

// The gate is held by reference and must outlive the coroutine; the index is copied into the
// frame.
QCoro::Task<int> operation(Gate& gate, int index)
{
    co_await gate.wait();
    co_return index;
}

class RunWindowed : public ::testing::Test {
protected:
    static constexpr int kCount = 120;

    void SetUp() override
    {
        // All gates are created before any operation starts, because the coroutines keep
        // references to the elements and a growing vector would move them.
        gates_ = std::vector<Gate>(kCount);
        std::vector<QCoro::Task<int>> operations;
        for (int i = 0; i < kCount; ++i)
            operations.push_back(operation(gates_[i], i));
        // QCoro tasks start running at once, so the watcher is already waiting at a gate when
        // SetUp returns.
        waiting_ = watch(runWindowed(std::move(operations)));
    }

    QCoro::Task<void> watch(QCoro::Task<void> windowed)
    {
        try {
            co_await windowed;
        } catch (const std::runtime_error& e) {
            failure_ = e.what();
        }
        // Set after success and after a caught failure alike, so a test has to look at failure_ to
        // tell them apart.
        done_ = true;
    }

    // Opens the gates from `from` up to but not including `to`.
    void succeed(int from, int to)
    {
        for (int i = from; i < to; ++i)
            gates_[i].succeed();
    }

    std::vector<Gate> gates_;
    QCoro::Task<void> waiting_;
    bool done_ = false;
    std::string failure_;
};

TEST_F(RunWindowed, WaitsForEverySliceOf50_50_20)
{
    // Whatever order the operations end in, it completes once the last one has.
    succeed(100, 120);
    succeed(0, 50);
    EXPECT_FALSE(done_);
    succeed(51, 100);
    EXPECT_FALSE(done_);
    gates_[50].succeed();
    EXPECT_TRUE(done_);
    EXPECT_EQ(failure_, "");
}

TEST_F(RunWindowed, FailsWithTheFirstFailureInTimeOfTheSlice)
{
    // Operation 5 comes earlier in the slice but fails later, so reporting by index would give "op
    // 5".
    gates_[40].fail("op 40"); // first in time
    gates_[5].fail("op 5");
    succeed(0, 5);
    succeed(6, 40);
    EXPECT_FALSE(done_); // the slice is waited for whole
    succeed(41, 50);
    EXPECT_TRUE(done_);
    EXPECT_EQ(failure_, "op 40");
    succeed(50, 120);
}

TEST_F(RunWindowed, SlicesAreWaitedInOrderAndLaterSlicesAreNotWaitedAfterAFailure)
{
    gates_[60].fail("op 60 of the second slice"); // earliest failure, but in a later slice
    gates_[10].fail("op 10 of the first slice");
    succeed(0, 10);
    succeed(11, 50);
    EXPECT_TRUE(done_); // the second and third slices are still running: not waited for
    EXPECT_EQ(failure_, "op 10 of the first slice");
    // Ending them later is harmless.
    succeed(50, 60);
    succeed(61, 120);
}

TEST(RunWindowedEdges, EmptyAndAlreadyEndedOperations)
{
    testing::runTask(runWindowed(std::vector<QCoro::Task<int>>{}));
    auto endAtOnce = []() -> QCoro::Task<void> { co_return; };
    std::vector<QCoro::Task<void>> ended;
    for (int i = 0; i < 3; ++i)
        ended.push_back(endAtOnce());
    // With a window of 2, three operations make one slice of two and one of one.
    testing::runTask(runWindowed(std::move(ended), 2));
    auto failAtOnce = []() -> QCoro::Task<void> {
        throw std::logic_error("at once");
        // Makes the lambda a coroutine, so the exception is stored in the task and surfaces only
        // when it is awaited.
        co_return;
    };
    std::vector<QCoro::Task<void>> failed;
    failed.push_back(failAtOnce());
    EXPECT_THROW(testing::runTask(runWindowed(std::move(failed))), std::logic_error);
}

} // namespace
} // namespace lockwren
