/*
 * Checks how runWithSyncLoader() drives the shared synchronisation state: syncing at the start,
 * then success or failure depending on how the task ends. The fixture logs each notification as
 * text, so the tests can compare whole sequences of changes. Gates hold tasks open to make runs
 * overlap in a chosen order. The last test covers the state value on its own: equality, text and
 * dispatch by case.
 */
#include "core/sync/sync_state.h"

#include "tests/support/event_loop.h"
#include "tests/support/gate.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using testing::runTask;

using testing::Gate;

class SyncStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is shared between tests, so it is put into a known case first. The observer is
        // added afterwards, so this reset does not appear in seen_.
        synchronizationState().setValue(SyncState::syncing());
        observer_ =
            synchronizationState().addObserver([this](const SyncState& s) { seen_.push_back(s.toString()); });
    }
    void TearDown() override
    {
        // The observer captures the fixture, so it must be gone before the fixture is destroyed;
        // removing it first also keeps the reset below out of the log.
        synchronizationState().removeObserver(observer_);
        synchronizationState().setValue(SyncState::syncing());
    }

    static std::function<QCoro::Task<void>()> waitingOn(Gate& gate)
    {
        // The coroutine reads the gate through the closure's capture, which is not copied into the
        // coroutine frame. Both the function object and the gate must therefore live until the
        // task ends.
        return [&gate]() -> QCoro::Task<void> { co_await gate.wait(); };
    }

    Observable<SyncState>::ObserverId observer_ = 0;
    std::vector<std::string> seen_;
};

TEST_F(SyncStateTest, SuccessfulRunsNotifySyncingOnlyWhenItIsAChange)
{
    runTask(runWithSyncLoader([]() -> QCoro::Task<void> { co_return; }));
    EXPECT_EQ(seen_, (std::vector<std::string>{"SyncState.success()"})); // it was already syncing
    runTask(runWithSyncLoader([]() -> QCoro::Task<void> { co_return; }));
    EXPECT_EQ(seen_, (std::vector<std::string>{"SyncState.success()", "SyncState.syncing()",
                                               "SyncState.success()"}));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

TEST_F(SyncStateTest, AFailureBecomesTheStateAndGoesNoFurther)
{
    EXPECT_NO_THROW(runTask(runWithSyncLoader([]() -> QCoro::Task<void> {
        throw std::runtime_error("server down");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of being delivered through the task.
        co_return;
    })));
    const SyncState state = synchronizationState().value();
    ASSERT_TRUE(state.isFailure());
    EXPECT_THROW(std::rethrow_exception(state.error()), std::runtime_error);
    EXPECT_TRUE(state.stackTrace().has_value());
    EXPECT_TRUE(state.toString().starts_with("SyncState.failure(error: server down, stackTrace: "));
    // Every failure is a change, even right after another one.
    runTask(runWithSyncLoader([]() -> QCoro::Task<void> {
        throw std::runtime_error("server down");
        co_return;
    }));
    EXPECT_EQ(seen_.size(), 3u); // failure, syncing, failure
}

TEST_F(SyncStateTest, OverlappingRunsLastToFinishDecides)
{
    Gate first;
    Gate second;
    auto a = runWithSyncLoader(waitingOn(first));
    auto b = runWithSyncLoader(waitingOn(second)); // syncing while syncing: nobody told
    EXPECT_TRUE(seen_.empty());
    // No event loop runs before the next check, so the waiting task resumes and finishes within
    // open().
    first.open();
    EXPECT_EQ(seen_, (std::vector<std::string>{"SyncState.success()"})); // while the second still runs
    // The exception given to the gate is thrown out of wait(), so the second run ends as a failure
    // and replaces the first run's success.
    second.open(std::make_exception_ptr(std::runtime_error("late failure")));
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_TRUE(synchronizationState().value().isFailure());

    // And the other way round: a failure first, then a success that ends last.
    Gate third;
    Gate fourth;
    auto c = runWithSyncLoader(waitingOn(third));
    auto d = runWithSyncLoader(waitingOn(fourth));
    third.open(std::make_exception_ptr(std::runtime_error("early failure")));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    fourth.open();
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

TEST(SyncStateValue, CasesEqualityAndDispatch)
{
    EXPECT_EQ(SyncState::syncing(), SyncState::syncing());
    EXPECT_NE(SyncState::syncing(), SyncState::success());
    const auto error = std::make_exception_ptr(std::runtime_error("x"));
    const auto failure = SyncState::failure(error);
    EXPECT_EQ(failure, failure);
    // Type and text are the same, but the exception objects differ. Exception pointers compare by
    // the object they refer to, which is also why two like failures in a row count as a change.
    EXPECT_NE(failure, SyncState::failure(std::make_exception_ptr(std::runtime_error("x"))));
    // A failure built from an error alone has no stack trace, unlike one caught by
    // runWithSyncLoader().
    EXPECT_EQ(failure.toString(), "SyncState.failure(error: x, stackTrace: null)");
    EXPECT_EQ(SyncState::syncing().toString(), "SyncState.syncing()");

    auto name = [](const SyncState& s) {
        return s.when([] { return std::string("syncing"); }, [] { return std::string("success"); },
                      [](std::exception_ptr e, const std::optional<StackTrace>&) {
                          return std::string(e ? "failure" : "?");
                      });
    };
    EXPECT_EQ(name(SyncState::syncing()), "syncing");
    EXPECT_EQ(name(SyncState::success()), "success");
    EXPECT_EQ(name(failure), "failure");
    // A null handler stands for a case the caller does not care about; if the state is in that
    // case, the result is std::nullopt.
    EXPECT_EQ(SyncState::success().whenOrNull<int>(
                  nullptr, [] { return 2; }, nullptr),
              2);
    EXPECT_EQ(failure.whenOrNull<int>([] { return 1; }, [] { return 2; }, nullptr), std::nullopt);
}

} // namespace
} // namespace lockwren
