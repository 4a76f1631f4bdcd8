/*
 * Lets a coroutine pause at a point the test controls: co_await on wait parks its handle in the
 * gate, and open resumes it, rethrowing a failure if one was given. A gate opened beforehand does
 * not suspend.
 */
#pragma once

#include <coroutine>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace lockwren::testing {

// An operation that ends when the test says so, with success or a failure.
class Gate {
public:
    struct Awaiter {
        Gate& gate;
        bool await_ready() const noexcept { return gate.open_; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.waiter_ = waiter; }
        void await_resume() const
        {
            if (gate.failure_) std::rethrow_exception(gate.failure_);
        }
    };
    Awaiter wait() { return Awaiter{*this}; }
    void open(std::exception_ptr failure = nullptr)
    {
        open_ = true;
        failure_ = std::move(failure);
        // Clearing the handle before resuming keeps a second open from resuming the same
        // coroutine.
        if (waiter_) std::exchange(waiter_, {}).resume();
    }
    void succeed() { open(nullptr); }
    void fail(const std::string& what) { open(std::make_exception_ptr(std::runtime_error(what))); }

private:
    bool open_ = false;
    std::exception_ptr failure_;
    std::coroutine_handle<> waiter_;
};

} // namespace lockwren::testing
