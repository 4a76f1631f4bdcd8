#pragma once

// Carries out a browser extension's request to lock or unlock a vault: the interface side of the
// lock and unlock requests. The vault list screen implements the interactions.

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/features/browser_extension_channel/browser_extension_event.h"
#include "core/model/vault_description.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace lockwren {

enum class BrowserEventNotice {
    proVaultNotReady, // "The setup of this PRO vault is not finished yet."
    migrationNeeded,  // "Your data need a migration. Please unlock your vault."
};

class BrowserEventInteractions {
public:
    virtual ~BrowserEventInteractions() = default;
    virtual bool isMounted() const = 0;
    virtual std::optional<VaultPublicDescription> vaultWithIndex(std::int64_t index) const = 0;
    virtual QCoro::Task<void> lockVault(const VaultPublicDescription& vault) = 0;
    // Locks every vault, each once its running synchronisation has ended.
    virtual QCoro::Task<void> lockAllVaults() = 0;
    virtual void go(const QString& location) = 0;
    virtual QCoro::Task<void> showWindow() = 0;
    virtual QCoro::Task<void> nextFrame() = 0;
    // The vault screens' unlock flows; true once unlocked.
    virtual QCoro::Task<bool> unlockPersoVault(std::int64_t index) = 0;
    // The challenges under the loading overlay; a core failure is shown and gives nullopt, as does
    // a vault without challenge.
    virtual QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t index) = 0;
    virtual QCoro::Task<bool> unlockProVault(std::int64_t index, AuthenticationChallenges challenges) = 0;
    virtual void notify(BrowserEventNotice notice) = 0;
    virtual void setCurrentVault(bool isPro, std::int64_t index) = 0;
    virtual void closePasswordDialogIfShown() = 0;
};

// Every event gets its signal ended: completed once done, failed otherwise ("No vault with id <i>",
// or an unlock that did not happen), so that the browser always hears back.
// The interactions are shared: a handling may outlive the screen that started it (it then asks
// isMounted and stops).
QCoro::Task<void> handleBrowserEvent(std::shared_ptr<BrowserEventInteractions> interactions,
                                     BrowserExtensionEvent event);

// The vault list screen's subscription to the stream of lock and unlock requests: every event first
// closes an open password dialog, then is handled on its own (a newer event does not wait for an
// older one). Ends with the object.
class BrowserEventSubscription {
public:
    BrowserEventSubscription(BrowserExtensionEventStream& stream,
                             std::shared_ptr<BrowserEventInteractions> interactions);
    ~BrowserEventSubscription();
    BrowserEventSubscription(const BrowserEventSubscription&) = delete;
    BrowserEventSubscription& operator=(const BrowserEventSubscription&) = delete;

private:
    BrowserExtensionEventStream& stream_;
};

} // namespace lockwren
