#include "core/features/browser_extension_channel/strength_warm_up.h"

#include "platform/runtime/fire_and_forget.h"

namespace lockwren {

StrengthWarmUp::StrengthWarmUp(std::shared_ptr<StrengthCache> cache, std::shared_ptr<VaultListTexts> texts)
    : state_(std::make_shared<State>())
{
    state_->cache = std::move(cache);
    state_->texts = std::move(texts);
}

void StrengthWarmUp::start(std::optional<UnlockedVaultView> view)
{
    schedule(std::move(view), std::nullopt);
}

void StrengthWarmUp::start(std::vector<VaultPublicDescription> vaults, std::optional<UnlockedVaultView> view)
{
    schedule(std::move(view), std::move(vaults));
}

void StrengthWarmUp::schedule(std::optional<UnlockedVaultView> view,
                              std::optional<std::vector<VaultPublicDescription>> vaults)
{
    if (!state_->cache) return;
    if (!view || !view->internetAccounts) {
        // Locked meanwhile: the content waiting to be warmed is no longer listed, nor kept.
        state_->next.reset();
        return;
    }
    state_->next = Next{std::move(*view), std::move(vaults)};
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
            Next next = std::move(*state->next);
            state->next.reset();
            auto fill = StrengthCache::fillOnWorkers(state->cache, next.view);
            co_await std::move(fill);
            // A newer content waiting: this one's list would be forgotten unread.
            if (!state->texts || !next.vaults || state->next) continue;
            try {
                auto write =
                    vaultListText(std::move(*next.vaults), std::move(next.view), state->cache, state->texts);
                co_await std::move(write);
            } catch (const std::exception&) {
                // A text that cannot be written (not UTF-8): the browser's list answers the error.
            }
        }
    } catch (...) {
        state->running = false;
        throw;
    }
    state->running = false;
}

} // namespace lockwren
