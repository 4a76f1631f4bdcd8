#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/windows_api/win_types.h"

namespace lockwren::winapi {

enum class AsyncStatus { Started, Completed, Canceled, Error };

// The COM apartment of a thread. The platform thread is single-threaded or multi-threaded as the
// stand-in is configured; every other thread is in the multi-threaded apartment.
enum class Apartment { SingleThreaded, MultiThreaded };

Apartment currentApartment();
// Runs `continuation` in `apartment`: posted to the platform thread for a single-threaded
// apartment, on a thread-pool thread for the multi-threaded one. Never runs it inline.
void resumeInApartment(Apartment apartment, std::function<void()> continuation);

// An asynchronous Windows Runtime operation: its producer completes it once; its consumer
// registers one completion handler, which runs in the apartment of the thread that registered it.
template <typename T> class AsyncOperation {
public:
    using Handler = std::function<void(const AsyncOperation&, AsyncStatus)>;

    AsyncOperation() : state_(std::make_shared<State>()) {}

    void Completed(Handler handler)
    {
        const auto apartment = currentApartment();
        std::unique_lock lock(state_->mutex);
        if (state_->status == AsyncStatus::Started) {
            state_->handler = std::move(handler);
            state_->apartment = apartment;
            return;
        }
        const auto status = state_->status;
        lock.unlock();
        dispatch(apartment, std::move(handler), status);
    }

    AsyncStatus Status() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->status;
    }

    // The value; the failure of an operation that failed or was cancelled is raised.
    T GetResults() const
    {
        std::lock_guard lock(state_->mutex);
        switch (state_->status) {
        case AsyncStatus::Completed:
            return *state_->value;
        case AsyncStatus::Error:
            throw *state_->error;
        case AsyncStatus::Canceled:
            throw HResultError(HRESULT_CANCELED, "The operation was canceled by the user.");
        case AsyncStatus::Started:
            break;
        }
        throw HResultError(E_ILLEGAL_METHOD_CALL, "A method was called at an unexpected time.");
    }

    // Blocks until the operation ends, then answers as GetResults. Never on the platform thread.
    T get() const
    {
        {
            std::unique_lock lock(state_->mutex);
            state_->ended.wait(lock, [&] { return state_->status != AsyncStatus::Started; });
        }
        return GetResults();
    }

    // Producer side.
    void complete(T value) { finish(AsyncStatus::Completed, std::move(value), std::nullopt); }
    void fail(HResultError error) { finish(AsyncStatus::Error, std::nullopt, std::move(error)); }
    void cancel() { finish(AsyncStatus::Canceled, std::nullopt, std::nullopt); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        AsyncStatus status = AsyncStatus::Started;
        std::optional<T> value;
        std::optional<HResultError> error;
        Handler handler;
        Apartment apartment = Apartment::MultiThreaded;
    };

    void finish(AsyncStatus status, std::optional<T> value, std::optional<HResultError> error)
    {
        std::unique_lock lock(state_->mutex);
        if (state_->status != AsyncStatus::Started) return;
        state_->status = status;
        state_->value = std::move(value);
        state_->error = std::move(error);
        auto handler = std::move(state_->handler);
        const auto apartment = state_->apartment;
        lock.unlock();
        state_->ended.notify_all();
        if (handler) dispatch(apartment, std::move(handler), status);
    }

    void dispatch(Apartment apartment, Handler handler, AsyncStatus status) const
    {
        resumeInApartment(apartment,
                          [self = *this, handler = std::move(handler), status] { handler(self, status); });
    }

    std::shared_ptr<State> state_;
};

} // namespace lockwren::winapi
