/*
 * Starts coroutines that nobody awaits and checks that their failures reach a replaceable sink, or
 * stderr when the sink is absent or itself throws. The fixture collects failures in a vector, and
 * two tests install sinks of their own. Sink and describing function are process-wide settings, so
 * each is put back after use.
 */
#include "platform/runtime/fire_and_forget.h"

#include "tests/support/event_loop.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;

// A type of its own, so a test can tell that the failure kept its type and look for that name in
// the printed text.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FireAndForget : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ =
            setUnhandledFailureSink([this](std::exception_ptr failure) { failures_.push_back(failure); });
    }
    // The sink from SetUp captures this fixture, so it must not stay installed once the fixture is
    // gone.
    void TearDown() override { setUnhandledFailureSink(std::move(previous_)); }

    std::vector<std::exception_ptr> failures_;
    UnhandledFailureSink previous_;
};

TEST_F(FireAndForget, ReturnsAtOnceAndKeepsTheCallableAliveUntilTheTaskEnds)
{
    std::vector<std::string> log;
    auto marker = std::make_shared<int>(1);
    std::weak_ptr<int> watch = marker;
    // The captures live in the lambda object, a temporary here, and not in the coroutine frame.
    // fireAndForget therefore has to keep the callable until the task ends. The marker is moved
    // in, so watch expires only when that callable is destroyed.
    fireAndForget([&log, marker = std::move(marker)]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(0ms);
        log.push_back("ran with " + std::to_string(*marker)); // the capture is still alive here
    });
    log.push_back("returned");
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"returned", "ran with 1"}));
    ASSERT_TRUE(processEventsUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(failures_.empty());
}

TEST_F(FireAndForget, FailuresGoToTheSinkWithTheirType)
{
    fireAndForget([]() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(0ms);
        throw Refused("later");
    });
    auto failLater = []() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(0ms);
        // An int has no std::exception base, so this covers failures that a catch of
        // std::exception would miss.
        throw 17;
    };
    auto started = failLater();
    // Passes a task that is already running, where the call above passes a callable.
    fireAndForget(std::move(started));
    ASSERT_TRUE(processEventsUntil([&] { return failures_.size() == 2; }));
    EXPECT_THROW(std::rethrow_exception(failures_[0]), Refused);
    EXPECT_THROW(std::rethrow_exception(failures_[1]), int);
}

TEST_F(FireAndForget, AFailingSinkIsContained)
{
    setUnhandledFailureSink([](std::exception_ptr) { throw std::runtime_error("sink down"); });
    EXPECT_NO_THROW(reportUnhandledFailure(std::make_exception_ptr(Refused("x"))));
}

std::string describedForTest(std::exception_ptr) noexcept
{
    return "described";
}

// Printing (no sink yet, or a failing sink) shows only what the installed describing function
// gives: a failure's own message may quote a secret it was reading.
TEST_F(FireAndForget, PrintedFailuresGoThroughTheDescribingFunction)
{
    setUnhandledFailureSink(nullptr);
    // With no describing function set, the type name is still printed but the message is not.
    const FailureDescriber previous = setFailureDescriber(nullptr);
    const auto failure = std::make_exception_ptr(Refused(R"(parse error near "hunter2")"));

    ::testing::internal::CaptureStderr();
    reportUnhandledFailure(failure);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_NE(printed.find("Refused"), std::string::npos);

    setFailureDescriber(&describedForTest);
    // This sink throws a second failure that quotes the same word, so neither the reported failure
    // nor the sink's own may print its message.
    setUnhandledFailureSink([](std::exception_ptr) { throw Refused("sink down, \"hunter2\""); });
    ::testing::internal::CaptureStderr();
    reportUnhandledFailure(failure);
    printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_NE(printed.find("Unhandled failure: lockwren::(anonymous namespace)::Refused: described"),
              std::string::npos);
    EXPECT_NE(printed.find("Failure sink failed: "), std::string::npos);

    setFailureDescriber(previous);
}

} // namespace
} // namespace lockwren
