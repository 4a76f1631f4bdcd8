#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lockwren {

// A value that tells its observers when it changes. Setting a value equal to the current one
// (by operator==) notifies nobody. Observers run synchronously, in the order they were added, on
// the thread that sets the value (the application's event loop); an observer may add or remove
// observers, which takes effect from the next change.
template <typename T> class Observable {
public:
    using Observer = std::function<void(const T&)>;
    using ObserverId = std::uint64_t;

    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() = default;

    const T& value() const { return value_; }

    // Stores `next`; returns whether it differed from the current value (and observers ran).
    bool setValue(T next)
    {
        if (value_ == next) return false;
        value_ = std::move(next);
        notify();
        return true;
    }

    // Stores `next` and notifies the observers even when it equals the current value: for holders
    // whose every publication is news (a rebuilt state).
    void publish(T next)
    {
        value_ = std::move(next);
        notify();
    }

    ObserverId addObserver(Observer observer)
    {
        const ObserverId id = nextId_++;
        observers_.push_back({id, std::make_shared<Observer>(std::move(observer))});
        return id;
    }

    void removeObserver(ObserverId id)
    {
        std::erase_if(observers_, [id](const Entry& entry) { return entry.id == id; });
    }

    std::size_t observerCount() const { return observers_.size(); }

protected:
    void notify()
    {
        // A copy, so that observers may change the list while being called: an observer added
        // meanwhile waits for the next change, one removed meanwhile is not called any more.
        const auto current = observers_;
        const T snapshot = value_;
        for (const auto& entry : current) {
            const bool stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                                    [&](const Entry& e) { return e.id == entry.id; });
            if (stillObserving) (*entry.callback)(snapshot);
        }
    }

private:
    struct Entry {
        ObserverId id;
        std::shared_ptr<Observer> callback;
    };
    T value_;
    std::vector<Entry> observers_;
    ObserverId nextId_ = 1;
};

} // namespace lockwren
