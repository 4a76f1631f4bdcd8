#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace lockwren::testing {

// Runs the Qt event loop until `done` holds or the time-out passes; returns whether it held.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs a coroutine to completion from a test body, driving the event loop while it waits.
// Its exception, if any, is rethrown here.
template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper();
    if (!processEventsUntil([&] { return finished; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<void> task, int timeoutMs = 10000)
{
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper();
    if (!processEventsUntil([&] { return finished; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
}

} // namespace lockwren::testing
