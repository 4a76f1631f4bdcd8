#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <deque>
#include <type_traits>
#include <utility>

namespace lockwren {

namespace detail {
// What awaiting a callable's result gives: the value of a task, or the plain result itself.
template <typename T> struct AwaitedResult : std::false_type {
    using type = T;
};
template <typename T> struct AwaitedResult<QCoro::Task<T>> : std::true_type {
    using type = T;
};
} // namespace detail

// An asynchronous lock for coroutines on one event loop: waiters are served first come, first
// served, and it is not re-entrant (a holder that locks again waits for itself forever).
// Ownership passes straight from the releasing holder to the oldest waiter, so a newcomer never
// overtakes a waiter; the waiter resumes from the event loop, not inside the release.
class AsyncMutex {
public:
    // Holds the lock until destroyed (or released); movable, not copyable.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        bool ownsLock() const { return mutex_ != nullptr; }
        void release()
        {
            if (mutex_) std::exchange(mutex_, nullptr)->unlock();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    bool isLocked() const { return locked_; }
    std::size_t waiterCount() const { return waiters_.size(); }

    QCoro::Task<Guard> lock()
    {
        co_await Acquire{*this};
        co_return Guard{this};
    }

    // Runs `f` while holding the lock; `f` may return a plain value or a QCoro::Task to await.
    // The lock is released when `f` ends, also when it throws.
    template <typename F>
    auto withLock(F f) -> QCoro::Task<typename detail::AwaitedResult<std::invoke_result_t<F&>>::type>
    {
        using Result = std::invoke_result_t<F&>;
        Guard guard = co_await lock();
        if constexpr (detail::AwaitedResult<Result>::value) {
            co_return co_await f();
        } else {
            co_return f();
        }
    }

private:
    struct Acquire {
        AsyncMutex& mutex;
        bool await_ready() noexcept
        {
            if (mutex.locked_) return false;
            mutex.locked_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { mutex.waiters_.push_back(waiter); }
        void await_resume() noexcept {}
    };

    void unlock()
    {
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // The lock stays taken: it now belongs to the oldest waiter.
        const auto next = waiters_.front();
        waiters_.pop_front();
        QMetaObject::invokeMethod(
            &context_, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    QObject context_;
};

} // namespace lockwren
