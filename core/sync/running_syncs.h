#pragma once

// The synchronisations running on one vault, for its lock: once a lock has begun no new
// synchronisation starts, and the lock goes on only when the last running one has ended, so a
// vault's keys and content never go while a synchronisation is half-way through its exchange.

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

namespace lockwren {

class RunningSyncs {
    struct State;

public:
    // Held by a synchronisation while it runs. Copies share one ticket: work that a running
    // synchronisation starts as its own part goes under the ticket it was handed.
    class Ticket {
    public:
        Ticket() = default;
        bool holds() const { return token_ != nullptr; }

    private:
        friend class RunningSyncs;
        explicit Ticket(std::shared_ptr<void> token) : token_(std::move(token)) {}
        std::shared_ptr<void> token_;
    };

    // What a lock holds from the moment it begins until it ends: no ticket is handed out meanwhile.
    class Closing {
    public:
        Closing() = default;
        Closing(Closing&& other) noexcept : state_(std::move(other.state_)) {}
        Closing& operator=(Closing&& other) noexcept;
        Closing(const Closing&) = delete;
        Closing& operator=(const Closing&) = delete;
        ~Closing() { release(); }
        void release();

    private:
        friend class RunningSyncs;
        explicit Closing(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    RunningSyncs();
    RunningSyncs(const RunningSyncs&) = delete;
    RunningSyncs& operator=(const RunningSyncs&) = delete;

    // A ticket for a new synchronisation, or none while a lock is under way.
    std::optional<Ticket> tryBegin();
    // How many synchronisations hold a ticket.
    std::size_t running() const;
    // Whether a lock is under way.
    bool isClosing() const;

    // Refuses new tickets at once (before the first wait), then waits until no ticket is held. A
    // synchronisation that awaits the lock of its own vault waits for itself: locks are started from
    // outside the synchronisations.
    QCoro::Task<Closing> closeAndWait();

private:
    std::shared_ptr<State> state_;
};

} // namespace lockwren
