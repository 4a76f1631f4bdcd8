#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace lockwren {

namespace detail {

// Counts the operations of one slice that are still running and remembers the first failure in
// the order the failures happened.
struct WindowState {
    std::size_t pending = 0;
    std::exception_ptr firstFailure;
    std::coroutine_handle<> waiter;

    void finishOne()
    {
        if (--pending == 0 && waiter) std::exchange(waiter, {}).resume();
    }
};

struct AllEnded {
    WindowState& state;
    bool await_ready() const noexcept { return state.pending == 0; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state.waiter = waiter; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<void> watchOperation(QCoro::Task<T>& operation, std::shared_ptr<WindowState> state)
{
    try {
        co_await operation;
    } catch (...) {
        if (!state->firstFailure) state->firstFailure = std::current_exception();
    }
    state->finishOne();
}

} // namespace detail

// Waits for operations that are already running, in slices of `windowSize` (50) taken in order:
// each slice is waited for whole, and when any of its operations failed, this fails with the
// failure that happened first in that slice, without waiting for the later slices. It neither
// starts the operations nor bounds how many run at once.
template <typename T>
QCoro::Task<void> runWindowed(std::vector<QCoro::Task<T>> operations, std::size_t windowSize = 50)
{
    if (windowSize == 0) windowSize = 1;
    for (std::size_t start = 0; start < operations.size(); start += windowSize) {
        const std::size_t end = std::min(start + windowSize, operations.size());
        auto state = std::make_shared<detail::WindowState>();
        state->pending = end - start;
        std::vector<QCoro::Task<void>> watchers;
        watchers.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            watchers.push_back(detail::watchOperation(operations[i], state));
        co_await detail::AllEnded{*state};
        if (state->firstFailure) std::rethrow_exception(state->firstFailure);
    }
}

} // namespace lockwren
