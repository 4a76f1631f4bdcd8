#pragma once

#include "core/features/perso_vault/browser_refresh_notifier.h"

#include <QCoro/QCoroTask>

#include <cstdint>

namespace lockwren {

// The browser-extension socket server: made (not started) and registered by the core start-up,
// started last, never stopped. The vault engines tell it to refresh the extensions. This base
// serves nothing; the browser-extension channel overrides it.
class LockWrenSocketServer : public BrowserRefreshNotifier {
public:
    // Starts serving; runs until the process ends. The start-up does not wait for it.
    virtual QCoro::Task<void> startServerSocker() { co_return; }
    // Revokes every browser the vault of that index authorised, as the list screen's revocation does.
    virtual QCoro::Task<void> revokeBrowsersOfVault(std::int64_t) { co_return; }
};

} // namespace lockwren
