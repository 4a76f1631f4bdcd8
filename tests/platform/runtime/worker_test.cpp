/*
 * Checks that work given to runOnWorker runs on another thread while the event loop goes on, and
 * that its result or exception comes back to the awaiting side. runTask returns once the task has
 * ended, so the locals that the work captures by reference outlive it and can be read afterwards.
 */
#include "platform/runtime/worker.h"

#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace lockwren {
namespace {

using testing::runTask;

// The extra field shows whether the exception arrives whole: rethrown as a plain runtime_error it
// would lose code and miss the catch below.
struct WorkerFault : std::runtime_error {
    using std::runtime_error::runtime_error;
    int code = 7;
};

TEST(RunOnWorker, RunsOffTheLoopAndResumesOnIt)
{
    QThread* const loopThread = QThread::currentThread();
    QThread* workerThread = nullptr;
    QThread* resumedOn = nullptr;
    const auto result = runTask([&]() -> QCoro::Task<std::string> {
        auto text = co_await runOnWorker([&] {
            workerThread = QThread::currentThread();
            return std::string("done");
        });
        resumedOn = QThread::currentThread();
        co_return text;
    });
    EXPECT_EQ(result, "done");
    EXPECT_NE(workerThread, loopThread);
    EXPECT_EQ(resumedOn, loopThread);
}

TEST(RunOnWorker, EventLoopKeepsServingEventsWhileTheWorkerRuns)
{
    // The worker only finishes once a timer of the event loop has fired: if awaiting blocked the
    // loop, the timer could never fire and the worker would report false.
    std::atomic<bool> released{false};
    QTimer::singleShot(0, [&] { released = true; });
    const bool sawRelease = runTask(runOnWorker([&] {
        // Bounded to 5000 sleeps of at least 1 ms, about five seconds, so that a blocked loop
        // fails the test instead of hanging it.
        for (int i = 0; i < 5000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return released.load();
    }));
    EXPECT_TRUE(sawRelease);
}

TEST(RunOnWorker, RethrowsTheWorkersExceptionWithItsType)
{
    try {
        runTask(runOnWorker([]() -> int { throw WorkerFault("disk full"); }));
        FAIL() << "expected WorkerFault";
    } catch (const WorkerFault& fault) {
        EXPECT_STREQ(fault.what(), "disk full");
        EXPECT_EQ(fault.code, 7);
    }
    // Not even derived from std::exception.
    EXPECT_THROW(runTask(runOnWorker([] { throw 42; })), int);
}

TEST(RunOnWorker, VoidWorkAndMoveOnlyResults)
{
    int sideEffect = 0;
    runTask(runOnWorker([&] { sideEffect = 5; }));
    EXPECT_EQ(sideEffect, 5);
    // A unique_ptr cannot be copied, so this compiles only if the result is moved all the way from
    // the worker to the caller.
    auto owned = runTask(runOnWorker([] { return std::make_unique<int>(9); }));
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 9);
}

} // namespace
} // namespace lockwren
