#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace lockwren::state {

// The value of an asynchronous holder: still loading, the data it produced, or the failure it
// ended with. A value read again (loading, or failed, after it held data) keeps the data it had as
// its last. Two loading values are equal, two data values compare their data, two errors compare
// the failure object; a loading or failed value compares its last data too.
template <typename T> class AsyncValue {
public:
    struct Loading {};
    struct Error {
        std::exception_ptr failure;
    };

    AsyncValue() = default; // loading
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue loading(T last)
    {
        AsyncValue value;
        value.last_ = std::move(last);
        return value;
    }
    static AsyncValue data(T value) { return AsyncValue(std::in_place_index<1>, std::move(value)); }
    static AsyncValue error(std::exception_ptr failure)
    {
        return AsyncValue(std::in_place_index<2>, Error{std::move(failure)});
    }
    static AsyncValue error(std::exception_ptr failure, T last)
    {
        AsyncValue value = error(std::move(failure));
        value.last_ = std::move(last);
        return value;
    }

    bool isLoading() const { return value_.index() == 0; }
    bool hasData() const { return value_.index() == 1; }
    bool hasError() const { return value_.index() == 2; }

    // The data; throws std::logic_error when there is none.
    const T& value() const
    {
        if (!hasData()) throw std::logic_error("AsyncValue holds no data");
        return std::get<1>(value_);
    }
    const T* valueOrNull() const { return hasData() ? &std::get<1>(value_) : nullptr; }
    // The data; else, while the value is read again or once that reading failed, the data it had
    // before; else null.
    const T* lastValueOrNull() const
    {
        if (hasData()) return &std::get<1>(value_);
        return last_ ? &*last_ : nullptr;
    }
    std::exception_ptr failure() const { return hasError() ? std::get<2>(value_).failure : nullptr; }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b)
    {
        if (a.value_.index() != b.value_.index()) return false;
        if (a.hasData()) return std::get<1>(a.value_) == std::get<1>(b.value_);
        if (a.last_ != b.last_) return false;
        if (a.hasError()) return std::get<2>(a.value_).failure == std::get<2>(b.value_).failure;
        return true;
    }

private:
    template <std::size_t I, typename V>
    AsyncValue(std::in_place_index_t<I> index, V&& v) : value_(index, std::forward<V>(v))
    {}
    std::variant<Loading, T, Error> value_;
    std::optional<T> last_; // while loading or failed only
};

} // namespace lockwren::state
