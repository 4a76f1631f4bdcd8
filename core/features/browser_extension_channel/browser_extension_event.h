#pragma once

#include "core/features/browser_extension_channel/completion_signal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace lockwren {

// A browser extension's request that the interface lock or unlock a vault. The interface completes
// `unlockCompleter` when it has finished, or fails it when the vault does not exist.
struct BrowserExtensionEvent {
    enum class Kind { unlockVaultRequest, lockVaultRequest };

    Kind kind = Kind::unlockVaultRequest;
    std::int64_t vaultIndex = 0;
    std::shared_ptr<CompletionSignal> unlockCompleter;

    static BrowserExtensionEvent unlockVaultRequest(std::int64_t index)
    {
        return {Kind::unlockVaultRequest, index, CompletionSignal::make()};
    }
    static BrowserExtensionEvent lockVaultRequest(std::int64_t index)
    {
        return {Kind::lockVaultRequest, index, CompletionSignal::make()};
    }

    // "UnlockVaultRequest(vaultIndex: <i>, unlockCompleter: <c>)" and likewise for a lock.
    std::string toString() const;
};

// One subscriber, events in the order they were added; events added before the subscription are
// kept and handed over when it comes. Each event reaches the subscriber on a later turn of the
// event loop, never inside add().
class BrowserExtensionEventStream {
public:
    using Listener = std::function<void(const BrowserExtensionEvent&)>;

    void add(BrowserExtensionEvent event);
    // std::logic_error on a second subscription.
    void listen(Listener listener);
    // Ends the subscription (the next listen starts afresh with what was added meanwhile).
    void cancel();

private:
    void deliverLater();

    std::deque<BrowserExtensionEvent> buffered_;
    Listener listener_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

} // namespace lockwren
