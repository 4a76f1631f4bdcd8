#pragma once

// What the requests of an authorised browser mean: the answer object of each decrypted request.

#include "core/features/browser_extension_channel/browser_extension_event.h"
#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"
#include "core/utils/json_value.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace lockwren {

struct BrowserExtensionRequestContext {
    BrowserExtensionVaults& vaults;
    BrowserExtensionEventStream& events;
    // Copies a sensitive text to the clipboard, cleared after 45 seconds.
    std::function<QCoro::Task<void>(std::string text)> copySensitive;
    std::shared_ptr<StrengthCache> strengths;
};

// Never fails: a failure becomes {"error": "missing_request" | "unknwown_request" | "contract_error"}.
// `refresh` pushes "forceRefresh" to every browser.
QCoro::Task<Json> handleBrowserExtensionMessages(Json request, std::function<void()> refresh,
                                                 BrowserExtensionRequestContext& context);

// The same answer as JSON text; the vault list is written straight to text.
QCoro::Task<std::string> handleBrowserExtensionMessagesAsText(Json request, std::function<void()> refresh,
                                                              BrowserExtensionRequestContext& context);

// The account to create for {"url", "login", "password"}: named after the address's host, at the root,
// with the address's origin as its only website. std::invalid_argument for an address without an
// http or https origin.
NewInternetAccount accountForAddress(const std::string& url, std::string login, std::string password);

} // namespace lockwren
