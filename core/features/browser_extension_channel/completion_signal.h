#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

// A one-time signal without value that a waiting coroutine awaits: completed, failed with a text,
// or left pending for ever. Waiters resume on a later turn of the event loop, never inside the
// code that completes the signal. Shared, so that whoever completes it and whoever waits may each
// outlive the other.
class CompletionSignal : public std::enable_shared_from_this<CompletionSignal> {
public:
    static std::shared_ptr<CompletionSignal> make()
    {
        return std::shared_ptr<CompletionSignal>(new CompletionSignal());
    }

    bool isDone() const { return state_ != State::pending; }
    bool isCompleted() const { return state_ == State::completed; }
    bool isFailed() const { return state_ == State::failed; }

    // The first of complete / fail wins; later calls do nothing.
    void complete() { finish(State::completed, {}); }
    void fail(std::string message) { finish(State::failed, std::move(message)); }

    // Calls `callback(completed)` on a later turn of the event loop once the signal ends (at once
    // when it has ended already). Unlike a waiting coroutine, a callback of a signal that never
    // ends goes away with the signal.
    void onDone(std::function<void(bool completed)> callback)
    {
        if (isDone()) {
            const bool completed = isCompleted();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [callback, completed] { callback(completed); },
                Qt::QueuedConnection);
            return;
        }
        callbacks_.push_back(std::move(callback));
    }

    // co_await signal->wait(): returns once completed; throws std::runtime_error once failed.
    auto wait()
    {
        struct Awaiter {
            std::shared_ptr<CompletionSignal> self;
            bool await_ready() const noexcept { return self->isDone(); }
            void await_suspend(std::coroutine_handle<> handle) { self->waiters_.push_back(handle); }
            void await_resume() const
            {
                if (self->state_ == State::failed) throw std::runtime_error(self->failure_);
            }
        };
        return Awaiter{shared_from_this()};
    }

private:
    enum class State { pending, completed, failed };
    CompletionSignal() = default;

    void finish(State state, std::string failure)
    {
        if (isDone()) return;
        state_ = state;
        failure_ = std::move(failure);
        const bool completed = state == State::completed;
        for (auto& callback : std::exchange(callbacks_, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [callback, completed] { callback(completed); },
                Qt::QueuedConnection);
        }
        for (auto waiter : std::exchange(waiters_, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    State state_ = State::pending;
    std::string failure_;
    std::vector<std::coroutine_handle<>> waiters_;
    std::vector<std::function<void(bool)>> callbacks_;
};

} // namespace lockwren
