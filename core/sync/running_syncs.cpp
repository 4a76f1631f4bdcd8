/*
 * Counts the synchronisations and locks of one vault in a shared state. tryBegin wraps one count
 * in a token that gives it back when its last ticket copy goes; closeAndWait first blocks new
 * tickets, then suspends until the count reaches zero. Tickets and locks hold the state by shared
 * pointer, so it can outlive the RunningSyncs object.
 */
#include "core/sync/running_syncs.h"

#include <utility>

namespace lockwren {

struct RunningSyncs::State {
    std::size_t running = 0;
    std::size_t closers = 0;
    std::deque<std::coroutine_handle<>> waiters;
    // Waiters resume from the event loop, never inside the ticket's release.
    QObject context;

    // With two running, the first end leaves one and wakes nobody; the second reaches zero and
    // queues every waiter.
    void end()
    {
        if (--running > 0) return;
        while (!waiters.empty()) {
            const auto next = waiters.front();
            waiters.pop_front();
            QMetaObject::invokeMethod(
                &context, [next] { next.resume(); }, Qt::QueuedConnection);
        }
    }
};

namespace {

// Ends its synchronisation when the last copy of the ticket goes.
class RunningSyncToken {
public:
    // The state comes as void with a function to end it, because State is private to RunningSyncs
    // and cannot be named here.
    RunningSyncToken(std::shared_ptr<void> state, void (*end)(void*)) : state_(std::move(state)), end_(end) {}
    RunningSyncToken(const RunningSyncToken&) = delete;
    RunningSyncToken& operator=(const RunningSyncToken&) = delete;
    ~RunningSyncToken() { end_(state_.get()); }

private:
    std::shared_ptr<void> state_;
    void (*end_)(void*);
};

} // namespace

RunningSyncs::Closing& RunningSyncs::Closing::operator=(Closing&& other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void RunningSyncs::Closing::release()
{
    // Emptying the pointer first makes a second release, or that of a moved-from object, do
    // nothing. With two overlapping locks, tickets stay refused until both are released.
    if (const auto state = std::exchange(state_, nullptr)) --state->closers;
}

RunningSyncs::RunningSyncs() : state_(std::make_shared<State>()) {}

std::optional<RunningSyncs::Ticket> RunningSyncs::tryBegin()
{
    if (state_->closers > 0) return std::nullopt;
    ++state_->running;
    auto token =
        std::make_shared<RunningSyncToken>(state_, [](void* state) { static_cast<State*>(state)->end(); });
    return Ticket(std::move(token));
}

std::size_t RunningSyncs::running() const
{
    return state_->running;
}

bool RunningSyncs::isClosing() const
{
    return state_->closers > 0;
}

QCoro::Task<RunningSyncs::Closing> RunningSyncs::closeAndWait()
{
    // The coroutine's own copy keeps the state alive if the RunningSyncs object goes during the
    // wait.
    const auto state = state_;
    ++state->closers;
    Closing closing(state);
    struct Drained {
        State& state;
        bool await_ready() const noexcept { return state.running == 0; }
        void await_suspend(std::coroutine_handle<> waiter) { state.waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    // No ticket is handed out while closing: once drained, it stays drained.
    co_await Drained{*state};
    // Moved out to the caller, so the local's destructor releases nothing.
    co_return closing;
}

} // namespace lockwren
