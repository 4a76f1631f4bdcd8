/*
 * Runs a browser's lock or unlock request as a sequence of awaited steps and ends the event's
 * signal with the outcome. The subscription starts handleBrowserEvent for an event, which looks up
 * the vault and hands over to the lock or the unlock sequence. An unlock first locks all vaults,
 * brings the window up and then goes through unlockFor. The screen can disappear during an await,
 * so a navigation that follows one asks isMounted first.
 */
#include "app/features/browser-extension/browser_event_handler.h"

#include "platform/runtime/fire_and_forget.h"

#include <variant>

namespace lockwren {

namespace {

bool isPro(const VaultPublicDescription& vault)
{
    return std::holds_alternative<ProVaultPublicDescription>(vault);
}

QCoro::Task<void> handleLockRequest(BrowserEventInteractions& interactions, BrowserExtensionEvent event,
                                    VaultPublicDescription vault)
{
    auto lock = interactions.lockVault(vault);
    co_await std::move(lock);
    // The browser is answered once the lock is done, even if the screen has gone meanwhile. A lock
    // that throws skips this line and ends in the catch of handleBrowserEvent.
    event.unlockCompleter->complete();
    if (interactions.isMounted()) interactions.go(QStringLiteral("/"));
}

QCoro::Task<bool> unlockFor(BrowserEventInteractions& interactions, std::int64_t index, bool pro)
{
    if (!pro) {
        auto unlock = interactions.unlockPersoVault(index);
        const bool unlocked = co_await std::move(unlock);
        co_return unlocked;
    }
    auto fetch = interactions.fetchProChallenges(index);
    const auto challenges = co_await std::move(fetch);
    if (!challenges) co_return false;
    if (std::holds_alternative<DeviceChallenge>(*challenges)) {
        interactions.notify(BrowserEventNotice::proVaultNotReady);
        co_return false;
    }
    if (std::holds_alternative<DeviceAndPasswordChallengeV5>(*challenges)) {
        interactions.notify(BrowserEventNotice::migrationNeeded);
        co_return false;
    }
    // The device-only and V5 challenges have been turned away above, which the screen's
    // unlockProVault relies on when it reads a DeviceAndPasswordChallenge out of the variant.
    auto unlock = interactions.unlockProVault(index, *challenges);
    const bool unlocked = co_await std::move(unlock);
    co_return unlocked;
}

QCoro::Task<void> handleUnlockRequest(BrowserEventInteractions& interactions, BrowserExtensionEvent event,
                                      VaultPublicDescription vault)
{
    const auto signal = event.unlockCompleter;
    const std::int64_t index = event.vaultIndex;
    const bool pro = isPro(vault);
    interactions.go(QStringLiteral("/"));
    // Locks the requested vault too if it was open. An exception here is not caught locally: the
    // browser then gets "The request failed" instead of "Unlock cancelled".
    auto lockAll = interactions.lockAllVaults();
    co_await std::move(lockAll);
    if (!interactions.isMounted()) {
        signal->fail("Unlock cancelled");
        co_return;
    }
    auto show = interactions.showWindow();
    co_await std::move(show);
    auto frame = interactions.nextFrame();
    co_await std::move(frame);
    bool unlocked = false;
    try {
        auto unlock = unlockFor(interactions, index, pro);
        unlocked = co_await std::move(unlock);
    } catch (...) {
        unlocked = false;
    }
    if (!unlocked || !interactions.isMounted()) {
        // Cancelled, refused or failed: the browser hears it rather than waiting for ever.
        signal->fail("Unlock cancelled");
        co_return;
    }
    // Reached only with the vault unlocked and the screen present. The current vault is set before
    // the route changes to the vault page.
    signal->complete();
    interactions.setCurrentVault(pro, index);
    interactions.go(QStringLiteral("/vault"));
}

} // namespace

QCoro::Task<void> handleBrowserEvent(std::shared_ptr<BrowserEventInteractions> shared,
                                     BrowserExtensionEvent event)
{
    // The coroutine's own shared_ptr keeps this reference, and those passed to the two sequences,
    // valid across their awaits.
    auto& interactions = *shared;
    const auto vault = interactions.vaultWithIndex(event.vaultIndex);
    if (!vault) {
        event.unlockCompleter->fail("No vault with id " + std::to_string(event.vaultIndex));
        co_return;
    }
    try {
        if (event.kind == BrowserExtensionEvent::Kind::lockVaultRequest) {
            auto handle = handleLockRequest(interactions, event, *vault);
            co_await std::move(handle);
        } else {
            auto handle = handleUnlockRequest(interactions, event, *vault);
            co_await std::move(handle);
        }
    } catch (...) {
        event.unlockCompleter->fail("The request failed");
    }
}

BrowserEventSubscription::BrowserEventSubscription(BrowserExtensionEventStream& stream,
                                                   std::shared_ptr<BrowserEventInteractions> interactions)
    : stream_(stream)
{
    // The listener captures the shared_ptr and not the subscription, so a handling already running
    // goes on after the destructor cancels the stream.
    stream_.listen([interactions](const BrowserExtensionEvent& event) {
        interactions->closePasswordDialogIfShown();
        if (!interactions->isMounted()) {
            event.unlockCompleter->fail("Unlock cancelled");
            return;
        }
        fireAndForget(handleBrowserEvent(interactions, event));
    });
}

BrowserEventSubscription::~BrowserEventSubscription()
{
    stream_.cancel();
}

} // namespace lockwren
