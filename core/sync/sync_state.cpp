/*
 * Holds the outcome of synchronisations as a value and publishes it process-wide.
 * runWithSyncLoader drives the shared observable from syncing to success or failure around one
 * operation.
 */
#include "core/sync/sync_state.h"

#include "core/exceptions/lockwren_core_exception.h"

namespace lockwren {

const SyncState& SyncState::syncing()
{
    static const SyncState state{Kind::syncing};
    return state;
}

const SyncState& SyncState::success()
{
    static const SyncState state{Kind::success};
    return state;
}

SyncState SyncState::failure(std::exception_ptr error, std::optional<StackTrace> stackTrace)
{
    SyncState state{Kind::failure};
    state.error_ = std::move(error);
    state.stackTrace_ = std::move(stackTrace);
    return state;
}

std::string SyncState::toString() const
{
    switch (kind_) {
    case Kind::syncing:
        return "SyncState.syncing()";
    case Kind::success:
        return "SyncState.success()";
    case Kind::failure:
        break;
    }
    // A failure without a trace prints "stackTrace: null".
    return "SyncState.failure(error: " + describeFailure(error_) +
           ", stackTrace: " + (stackTrace_ ? stackTrace_->toString() : std::string("null")) + ")";
}

bool SyncState::operator==(const SyncState& other) const
{
    return kind_ == other.kind_ && error_ == other.error_ && stackTrace_ == other.stackTrace_;
}

Observable<SyncState>& synchronizationState()
{
    static Observable<SyncState> state{SyncState::syncing()};
    return state;
}

// The operation is taken by value so that it, and whatever its lambda captured, stays alive in the
// coroutine frame across the wait.
QCoro::Task<void> runWithSyncLoader(std::function<QCoro::Task<void>()> operation)
{
    auto& state = synchronizationState();
    state.setValue(SyncState::syncing());
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    // The outcome is published outside the try, so an exception from setValue is not recorded as a
    // failure of the operation.
    if (failure) {
        state.setValue(SyncState::failure(failure, StackTrace::capture()));
    } else {
        state.setValue(SyncState::success());
    }
}

} // namespace lockwren
