#pragma once

#include "core/exceptions/stack_trace.h"
#include "platform/runtime/observable.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace lockwren {

// Where the synchronisations stand: running, succeeded, or failed with an error.
class SyncState {
public:
    enum class Kind { syncing, success, failure };

    static const SyncState& syncing();
    static const SyncState& success();
    static SyncState failure(std::exception_ptr error, std::optional<StackTrace> stackTrace = std::nullopt);

    Kind kind() const { return kind_; }
    bool isSyncing() const { return kind_ == Kind::syncing; }
    bool isSuccess() const { return kind_ == Kind::success; }
    bool isFailure() const { return kind_ == Kind::failure; }
    // The failure's error and trace (null and nullopt for the other cases).
    std::exception_ptr error() const { return error_; }
    const std::optional<StackTrace>& stackTrace() const { return stackTrace_; }

    // Calls the handler of the case; the failure handler gets the error and the stack trace.
    template <typename OnSyncing, typename OnSuccess, typename OnFailure>
    auto when(OnSyncing&& onSyncing, OnSuccess&& onSuccess, OnFailure&& onFailure) const
    {
        switch (kind_) {
        case Kind::syncing:
            return onSyncing();
        case Kind::success:
            return onSuccess();
        case Kind::failure:
            break;
        }
        return onFailure(error_, stackTrace_);
    }

    // Like when(), with optional handlers; nullopt when the case has none.
    template <typename R>
    std::optional<R>
    whenOrNull(const std::function<R()>& onSyncing, const std::function<R()>& onSuccess,
               const std::function<R(std::exception_ptr, const std::optional<StackTrace>&)>& onFailure) const
    {
        switch (kind_) {
        case Kind::syncing:
            return onSyncing ? std::optional<R>(onSyncing()) : std::nullopt;
        case Kind::success:
            return onSuccess ? std::optional<R>(onSuccess()) : std::nullopt;
        case Kind::failure:
            break;
        }
        return onFailure ? std::optional<R>(onFailure(error_, stackTrace_)) : std::nullopt;
    }

    // "SyncState.syncing()", "SyncState.success()",
    // "SyncState.failure(error: <error>, stackTrace: <stackTrace>)".
    std::string toString() const;

    // Two failures are equal only when they hold the same error object (and trace), so every new
    // failure is a change.
    bool operator==(const SyncState& other) const;

private:
    explicit SyncState(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::exception_ptr error_;
    std::optional<StackTrace> stackTrace_;
};

// The process-wide synchronisation state, created at its first use as syncing.
Observable<SyncState>& synchronizationState();

// Runs `operation` under the synchronisation state: syncing, then success or failure with the
// operation's error. Never fails: the caller learns of a failure through the state only. Runs may
// overlap; the last to finish decides the final state.
QCoro::Task<void> runWithSyncLoader(std::function<QCoro::Task<void>()> operation);

} // namespace lockwren
