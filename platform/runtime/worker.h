#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace lockwren {

// Frees what OpenSSL keeps for the calling thread (its error queue above all). A pooled worker calls
// it at the end of each job: Qt does not join its threads, so one that ends as the program does
// would free that state after OpenSSL's own clean-up at exit (then never) or after the leak check.
void releaseWorkerThreadState();

namespace worker_detail {

// What a piece of work ended with: its value, or what it threw.
template <typename R> struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;

    template <typename F> void run(F& work)
    {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                value = true;
            } else {
                value.emplace(work());
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    R take()
    {
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>) return std::move(*value);
    }
};

} // namespace worker_detail

// Runs `work` on a thread started for it and waits for it to end; whatever `work` throws is rethrown
// here. Where no thread can be started, `work` runs on the calling thread.
template <typename F> std::invoke_result_t<F&> onThreadOfItsOwn(F& work)
{
    worker_detail::Outcome<std::invoke_result_t<F&>> outcome;
    try {
        std::thread([&] { outcome.run(work); }).join();
    } catch (const std::system_error&) {
        outcome.run(work);
    }
    return outcome.take();
}

// Runs `work` on a pooled worker thread and resumes the awaiting coroutine on its own event loop
// once the work is done; the loop keeps serving other events meanwhile. Whatever `work` throws is
// rethrown to the awaiter with its own type (Qt would otherwise wrap it in QUnhandledException).
// `work` runs on another thread: it must not touch objects of the event loop's thread.
template <typename F> QCoro::Task<std::invoke_result_t<F&>> runOnWorker(F work)
{
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "a worker hands its result back by value");

    auto outcome = std::make_shared<worker_detail::Outcome<R>>();
    QFuture<void> done = QtConcurrent::run([work = std::move(work), outcome]() mutable {
        outcome->run(work);
        releaseWorkerThreadState();
    });
    co_await done;
    co_return outcome->take();
}

} // namespace lockwren
