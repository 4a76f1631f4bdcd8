#pragma once

// The guarded run of the professional vault operations: a body that changes the vault and talks to
// its server runs under the synchronisation state, which shows its outcome; the caller is not given
// the failure (it only learns whether there was one, for composite operations).

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace lockwren {

class ProVaultOrchestrator;

enum class RebuildAfter { never, success, always };

// What a guarded run published: its failure, null after a success. (A task cannot carry an
// exception_ptr as its value.)
struct ProGuardedOutcome {
    std::exception_ptr failure;
};

// Runs `work` under the synchronisation state, then rebuilds the vault's state when `rebuild` says
// so, before the outcome is published.
QCoro::Task<ProGuardedOutcome> proGuardedRun(std::shared_ptr<ProVaultOrchestrator> vault,
                                             std::function<QCoro::Task<void>()> work, RebuildAfter rebuild);

} // namespace lockwren
