#include "core/features/browser_extension_channel/strength_warm_up.h"

#include "platform/runtime/fire_and_forget.h"

namespace lockwren {

StrengthWarmUp::StrengthWarmUp(std::shared_ptr<StrengthCache> cache) : state_(std::make_shared<State>())
{
    state_->cache = std::move(cache);
}

void StrengthWarmUp::start(std::optional<UnlockedVaultView> view)
{
    if (!state_->cache) return;
    if (!view || !view->internetAccounts) {
        // Locked meanwhile: the content waiting to be warmed is no longer listed, nor kept.
        state_->next.reset();
        return;
    }
    state_->next = std::move(view);
    if (state_->running) return;
    state_->running = true;
    fireAndForget(run(state_));
}

bool StrengthWarmUp::isRunning() const
{
    return state_->running;
}

QCoro::Task<void> StrengthWarmUp::run(std::shared_ptr<State> state)
{
    try {
        while (state->next) {
            UnlockedVaultView view = std::move(*state->next);
            state->next.reset();
            auto fill = StrengthCache::fillOnWorkers(state->cache, std::move(view));
            co_await std::move(fill);
        }
    } catch (...) {
        state->running = false;
        throw;
    }
    state->running = false;
}

} // namespace lockwren
