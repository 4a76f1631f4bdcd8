/*
 * Runs a vault operation under the sync loader and gives its failure back as a value. The work's
 * exception is parked in a shared pointer, the optional rebuild follows, and the rethrow shows the
 * loader the failure that the caller then reads from the outcome.
 */
#include "core/features/pro_vault/pro_guarded_run.h"

#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/sync/sync_state.h"

namespace lockwren {

QCoro::Task<ProGuardedOutcome> proGuardedRun(std::shared_ptr<ProVaultOrchestrator> vault,
                                             std::function<QCoro::Task<void>()> work, RebuildAfter rebuild)
{
    auto failure = std::make_shared<std::exception_ptr>();
    auto body = [vault, work = std::move(work), rebuild, failure]() -> QCoro::Task<void> {
        try {
            co_await work();
        } catch (...) {
            *failure = std::current_exception();
        }
        // Runs before the rethrow, which would otherwise skip it for RebuildAfter::always.
        if (rebuild == RebuildAfter::always || (rebuild == RebuildAfter::success && !*failure))
            vault->rebuildFullState();
        if (*failure) std::rethrow_exception(*failure);
    };
    // Moved: what the work holds (a state it walks) goes when the work lets it go.
    auto running = runWithSyncLoader(std::move(body));
    co_await std::move(running);
    const ProGuardedOutcome published{*failure};
    co_return published;
}

} // namespace lockwren
