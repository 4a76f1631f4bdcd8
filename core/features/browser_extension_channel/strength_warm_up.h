#pragma once

// Estimates the password strengths of the vault the browsers are shown as soon as its content is
// published, on worker threads, so that their first list finds every strength known; and, given
// the texts of the lists, writes that list ahead too, so that the first one finds its text written.

#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"

#include <memory>
#include <optional>
#include <vector>

namespace lockwren {

class StrengthWarmUp {
public:
    explicit StrengthWarmUp(std::shared_ptr<StrengthCache> cache,
                            std::shared_ptr<VaultListTexts> texts = nullptr);

    // Warms `view`. A view published while a warm-up runs is warmed right after it; of several
    // such, only the newest (the others are no longer listed). No view (no vault open) warms
    // nothing and drops the one waiting.
    // On the event loop's thread; never blocks it.
    void start(std::optional<UnlockedVaultView> view);
    // The same, then writes the list of `vaults` with `view` open into the texts (when given at
    // construction). A list asked meanwhile waits for the strengths, then for that text.
    void start(std::vector<VaultPublicDescription> vaults, std::optional<UnlockedVaultView> view);
    // Whether a warm-up runs or waits.
    bool isRunning() const;

private:
    struct Next {
        UnlockedVaultView view;
        std::optional<std::vector<VaultPublicDescription>> vaults; // none: no list to write
    };
    struct State {
        std::shared_ptr<StrengthCache> cache;
        std::shared_ptr<VaultListTexts> texts;
        std::optional<Next> next;
        bool running = false;
    };
    void schedule(std::optional<UnlockedVaultView> view,
                  std::optional<std::vector<VaultPublicDescription>> vaults);
    static QCoro::Task<void> run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace lockwren
