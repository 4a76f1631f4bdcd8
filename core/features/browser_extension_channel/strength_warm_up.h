#pragma once

// Estimates the password strengths of the vault the browsers are shown as soon as its content is
// published, on worker threads, so that their first list finds every strength known.

#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"

#include <memory>
#include <optional>

namespace lockwren {

class StrengthWarmUp {
public:
    explicit StrengthWarmUp(std::shared_ptr<StrengthCache> cache);

    // Warms `view`. A view published while a warm-up runs is warmed right after it; of several
    // such, only the newest (the others are no longer listed). No view (no vault open) warms
    // nothing and drops the one waiting.
    // On the event loop's thread; never blocks it.
    void start(std::optional<UnlockedVaultView> view);
    // Whether a warm-up runs or waits.
    bool isRunning() const;

private:
    struct State {
        std::shared_ptr<StrengthCache> cache;
        std::optional<UnlockedVaultView> next;
        bool running = false;
    };
    static QCoro::Task<void> run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace lockwren
