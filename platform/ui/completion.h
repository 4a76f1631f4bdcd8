#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace lockwren::ui {

// The end of something a coroutine waits for (a pushed page, a dialog), completed once with an
// optional value. The waiting coroutine resumes on a later turn of the event loop, never inside
// the code that completes it (which may be in the middle of tearing a page stack down).
template <typename T> class Completion : public std::enable_shared_from_this<Completion<T>> {
public:
    static std::shared_ptr<Completion> make() { return std::shared_ptr<Completion>(new Completion()); }

    bool isDone() const { return done_; }

    // The first call wins; later ones do nothing.
    void complete(std::optional<T> value)
    {
        if (done_) return;
        done_ = true;
        value_ = std::move(value);
        if (waiter_) {
            auto waiter = std::exchange(waiter_, nullptr);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    // co_await completion->wait() gives the value (none when completed without one).
    auto wait()
    {
        struct Awaiter {
            std::shared_ptr<Completion> self;
            bool await_ready() const noexcept { return self->done_; }
            void await_suspend(std::coroutine_handle<> handle) { self->waiter_ = handle; }
            std::optional<T> await_resume() { return self->value_; }
        };
        return Awaiter{this->shared_from_this()};
    }

private:
    Completion() = default;
    bool done_ = false;
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};

} // namespace lockwren::ui
