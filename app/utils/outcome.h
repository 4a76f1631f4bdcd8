#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/components/loading_notifier.h"
#include "core/exceptions/handle_exception.h"

namespace lockwren::app {

// The value of an operation that yields nothing.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

// How a guarded operation ended: a failure holding a core exception, or a success holding a value.
template <typename T> class Outcome {
public:
    using Failure = std::shared_ptr<const LockWrenCoreException>;

    static Outcome success(T value) { return Outcome(std::in_place_index<1>, std::move(value)); }
    static Outcome failure(Failure exception)
    {
        return Outcome(std::in_place_index<0>, std::move(exception));
    }

    bool isSuccess() const { return value_.index() == 1; }
    bool isFailure() const { return value_.index() == 0; }
    const T& value() const { return std::get<1>(value_); }
    const LockWrenCoreException& exception() const { return *std::get<0>(value_); }
    const Failure& failurePointer() const { return std::get<0>(value_); }

private:
    template <std::size_t I, typename V>
    Outcome(std::in_place_index_t<I> i, V&& v) : value_(i, std::forward<V>(v))
    {}
    std::variant<Failure, T> value_;
};

// A deferred operation that yields an Outcome each time it is run.
template <typename T> using OutcomeTask = std::function<QCoro::Task<Outcome<T>>()>;

namespace detail {
template <typename T> struct ValueOf {
    using type = T;
};
template <> struct ValueOf<void> {
    using type = Unit;
};

template <typename T> QCoro::Task<Outcome<typename ValueOf<T>::type>> awaitOutcome(QCoro::Task<T> operation)
{
    using V = typename ValueOf<T>::type;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            co_return Outcome<V>::success(Unit{});
        } else {
            T value = co_await std::move(operation);
            co_return Outcome<V>::success(std::move(value));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Outcome<V>::failure(handleException(failure));
}
} // namespace detail

// Turns an already started operation into a task that awaits it: a value gives success, any failure
// gives failure(handleException(...)). The task never raises; it can be run once (the operation runs
// only once).
template <typename T> OutcomeTask<typename detail::ValueOf<T>::type> toOutcomeTask(QCoro::Task<T> operation)
{
    auto shared = std::make_shared<QCoro::Task<T>>(std::move(operation));
    return [shared]() { return detail::awaitOutcome(std::move(*shared)); };
}

// Shows the overlay (with `message` under the spinner), runs `task`, hides the overlay whatever
// happens and hands back the task's outcome. A task that raises still leaves the overlay hidden;
// its failure then reaches the caller. A task that ends after the overlay's holder has gone with
// its container (a window closed while a request ran) hides nothing.
template <typename T>
QCoro::Task<Outcome<T>> runWithLoading(LoadingNotifier& loading, OutcomeTask<T> task,
                                       std::optional<QString> message = std::nullopt)
{
    struct Hide {
        LoadingNotifier& loading;
        QPointer<const state::ProviderElementBase> alive;
        LoadingNotifier::RunId run;
        ~Hide()
        {
            if (alive) loading.hide(run);
        }
    } hide{loading, loading.lifetime(), loading.show(std::move(message))};
    co_return co_await task();
}

// runWithLoading on an already started operation.
template <typename T>
QCoro::Task<Outcome<typename detail::ValueOf<T>::type>>
runWithLoading(LoadingNotifier& loading, QCoro::Task<T> operation,
               std::optional<QString> message = std::nullopt)
{
    using V = typename detail::ValueOf<T>::type;
    return runWithLoading<V>(loading, toOutcomeTask(std::move(operation)), std::move(message));
}

} // namespace lockwren::app
