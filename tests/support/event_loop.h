#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace lockwren::testing {

// Runs the Qt event loop until `done` holds or the time-out passes; returns whether it held. The
// thread sleeps until an event comes (a short ticker wakes it for conditions that change without
// one, such as a file another process writes), so a worker deriving keys keeps the processor.
// Without a time-out, the program's wait limit holds: 10 s unless `waitWithoutLimit` was called.
bool processEventsUntil(const std::function<bool()>& done, std::optional<int> timeoutMs = std::nullopt);

// Lifts the wait limit of `processEventsUntil` and `runTask` for the rest of the program: a
// benchmark measures under whatever load the machine has and never gives up on a slow run.
void waitWithoutLimit();

namespace run_task_detail {
template <typename> struct TaskValue;
template <typename T> struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

template <typename T> struct TaskRun {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool finished = false;
};

// Everything this coroutine touches is one of its own parameters, kept in its frame: `start` (a
// lambda coroutine's closure with its captures) lives until the task it started has ended, and a
// test that gives up waiting leaves nothing behind on its stack for the coroutine to resume into.
template <typename T, typename F> QCoro::Task<void> awaitInto(std::shared_ptr<TaskRun<T>> run, F start)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await start();
            run->value.emplace();
        } else {
            auto value = co_await start();
            run->value.emplace(std::move(value));
        }
    } catch (...) {
        run->error = std::current_exception();
    }
    run->finished = true;
}
} // namespace run_task_detail

// Runs a coroutine to completion from a test body, driving the event loop while it waits, and
// returns its value; its exception, if any, is rethrown here. `start` is what starts it: a lambda
// coroutine is passed itself (not called), so that its closure outlives the task,
//     runTask([&]() -> QCoro::Task<int> { co_return co_await step(); });
// or any callable returning a QCoro::Task.
template <typename F>
requires std::is_invocable_v<F&>
auto runTask(F start, std::optional<int> timeoutMs = std::nullopt)
{
    using T = typename run_task_detail::TaskValue<std::invoke_result_t<F&>>::type;
    auto run = std::make_shared<run_task_detail::TaskRun<T>>();
    auto running = run_task_detail::awaitInto(run, std::move(start));
    if (!processEventsUntil([&] { return run->finished; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (run->error) std::rethrow_exception(run->error);
    if constexpr (!std::is_void_v<T>) return std::move(*run->value);
}

// The same for a task already started.
template <typename T> T runTask(QCoro::Task<T> task, std::optional<int> timeoutMs = std::nullopt)
{
    return runTask([task = std::move(task)]() mutable { return std::move(task); }, timeoutMs);
}

} // namespace lockwren::testing
