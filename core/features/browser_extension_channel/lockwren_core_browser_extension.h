#pragma once

// How the screens and the core start-up reach the browser-extension channel.

#include "core/features/browser_extension_channel/browser_extension_channel.h"
#include "core/features/browser_extension_channel/browser_extension_event.h"
#include "core/features/browser_extension_channel/browser_extension_vaults.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace lockwren {

class LockWrenCore;
class LocalPersistence;
class SystemClipboard;

class LockWrenCoreBrowserExtension {
public:
    // The channel of the service locator; null when the locator holds none or a server of another
    // kind (phones, tests).
    static BrowserExtensionChannel* socketServer();

    static std::pair<std::string, std::shared_ptr<CompletionSignal>>
    generateBrowserSetupCode(std::string name, std::string authorizationId, std::string secretKey,
                             std::int64_t authorizerVaultIndex);
    static void cancelBrowserSetup();
    static QCoro::Task<void> revokeBrowser(std::string authorizationId);

    // The process-wide stream of lock and unlock requests for the interface; never closed.
    static BrowserExtensionEventStream& browserExtensionEventStreamCtrl();

    // The clipboard the "copyPassword" request writes to (the application gives the toolkit's).
    static void setClipboard(SystemClipboard* clipboard);
    static SystemClipboard* clipboard();

    // The desktop's channel over `core`'s vaults and `persistence`'s authorised browsers. Its
    // startServerSocker serves the requests of the authorised browsers with
    // handleBrowserExtensionMessagesAsText.
    static std::shared_ptr<BrowserExtensionChannel> makeChannel(LockWrenCore& core,
                                                                std::shared_ptr<LocalPersistence> persistence,
                                                                BrowserExtensionChannelOptions options = {});
};

} // namespace lockwren
