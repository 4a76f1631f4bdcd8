#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace lockwren::bench {

// Runs the event loop until the task is done (the loop sleeps while a worker runs, as the
// application's does); its failure is rethrown.
template <typename T> T runSync(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop loop;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

// Runs the event loop until `done` holds, sleeping between events; a short ticker wakes it to look
// again at a condition that changes without one.
inline void runUntil(const std::function<bool()>& done)
{
    QTimer ticker;
    ticker.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

inline void runSync(QCoro::Task<void> task)
{
    runSync([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

} // namespace lockwren::bench
