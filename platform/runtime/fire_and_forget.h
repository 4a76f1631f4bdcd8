#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace lockwren {

// Where failures of started-and-forgotten tasks go. The core points it at the error reporter as
// soon as that exists; until then (and in the platform layer's own tests) failures are printed.
using UnhandledFailureSink = std::function<void(std::exception_ptr)>;

// Installs `sink` (an empty one restores printing); returns the previous sink.
UnhandledFailureSink setUnhandledFailureSink(UnhandledFailureSink sink);

// Hands `failure` to the installed sink. Never throws: a sink that fails is itself printed.
void reportUnhandledFailure(std::exception_ptr failure) noexcept;

// The one function that turns a failure into text that may be printed. A failure's own message
// may quote what was being read (a parse error quotes its input), so only the core, which knows
// its failures, installs one; until then a printed failure shows its type alone.
using FailureDescriber = std::string (*)(std::exception_ptr) noexcept;

// Installs `describer` (null restores the type-only text); returns the previous one.
FailureDescriber setFailureDescriber(FailureDescriber describer);

namespace detail {
template <typename T> QCoro::Task<void> awaitAndReport(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
    }
}

template <typename F> QCoro::Task<void> startAndReport(F start)
{
    // `start` lives in this frame until its task ends, so the captures of a lambda coroutine stay
    // valid for as long as it runs.
    try {
        co_await start();
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
    }
}
} // namespace detail

// Lets an already started task run on without waiting for it; its failure, if any, goes to the
// sink instead of the event loop.
template <typename T> void fireAndForget(QCoro::Task<T> task)
{
    detail::awaitAndReport(std::move(task));
}

// Starts the task that `start()` returns and lets it run on; `start` (with its captures) is kept
// alive until the task ends. A failure of `start()` itself is reported the same way.
template <typename F>
requires std::is_invocable_v<F&>
void fireAndForget(F start)
{
    detail::startAndReport(std::move(start));
}

} // namespace lockwren
