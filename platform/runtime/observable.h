#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lockwren {

// One observation of an `Observable`, ended when the handle goes (or on `reset`): an owner holds it
// as a member and no observer outlives it. It may outlive the observable, which it then leaves
// alone. Move-only; a default-built handle observes nothing.
class [[nodiscard]] ObserverHandle {
public:
    ObserverHandle() = default;
    ObserverHandle(ObserverHandle&& other) noexcept
        : alive_(std::move(other.alive_)), remove_(std::exchange(other.remove_, nullptr))
    {}
    ObserverHandle& operator=(ObserverHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            alive_ = std::move(other.alive_);
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    ObserverHandle(const ObserverHandle&) = delete;
    ObserverHandle& operator=(const ObserverHandle&) = delete;
    ~ObserverHandle() { reset(); }

    // Ends the observation now; the observer is not called any more, even by a change under way.
    void reset() noexcept
    {
        auto remove = std::exchange(remove_, nullptr);
        if (remove && !alive_.expired()) remove();
        alive_.reset();
    }
    bool isObserving() const { return remove_ && !alive_.expired(); }

private:
    template <typename T> friend class Observable;
    ObserverHandle(std::weak_ptr<void> alive, std::function<void()> remove)
        : alive_(std::move(alive)), remove_(std::move(remove))
    {}

    std::weak_ptr<void> alive_;
    std::function<void()> remove_;
};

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

    // Stores `next` and notifies every observer, also when it equals the current value: for
    // holders whose every publication is news (a rebuilt vault state), and for values that have no
    // equality at all.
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

    // `observer` until the returned handle goes.
    ObserverHandle observe(Observer observer)
    {
        const ObserverId id = addObserver(std::move(observer));
        return ObserverHandle(alive_, [this, id] { removeObserver(id); });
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
    // Expires with the observable: a handle that outlives it removes nothing.
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};

} // namespace lockwren
