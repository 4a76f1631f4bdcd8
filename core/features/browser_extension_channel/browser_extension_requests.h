#pragma once

// What the requests of an authorised browser mean: the answer object of each decrypted request.

#include "core/features/browser_extension_channel/browser_extension_event.h"
#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "core/features/browser_extension_channel/completion_signal.h"
#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"
#include "core/utils/json_value.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// The text of the last vault list written, with the published content it was written from, so
// that listing an unchanged vault again (the browsers ask at every refresh and on every page they
// show) writes nothing. A content is known by the view's `keepAlive` (a published content never
// changes): a view without one is never kept. Forgotten as soon as that content is no longer
// published (`clear` at each refresh), so the text never outlives it. On the event loop's thread.
class VaultListTexts {
public:
    std::shared_ptr<const std::string> find(const std::vector<VaultPublicDescription>& vaults,
                                            const std::optional<UnlockedVaultView>& open) const;
    // Keeps `text` unless the texts were cleared since `generation` (a list written while its
    // vault was locked or published anew must not stay behind).
    void keep(const std::vector<VaultPublicDescription>& vaults, const UnlockedVaultView& open,
              std::shared_ptr<const std::string> text, std::uint64_t generation);
    std::uint64_t generation() const { return generation_; }
    void clear();

    // The list being written for the current content, if any: a list asked meanwhile waits for it
    // instead of writing the same text again. `startWriting` names the caller as the writer until
    // it calls `finishWriting` with the signal it got (which wakes the waiting lists).
    std::shared_ptr<CompletionSignal> writing() const { return writing_; }
    std::shared_ptr<CompletionSignal> startWriting();
    void finishWriting(const std::shared_ptr<CompletionSignal>& signal);

private:
    bool writtenFrom(const std::vector<VaultPublicDescription>& vaults, const UnlockedVaultView& open) const;

    std::vector<VaultPublicDescription> vaults_;
    std::weak_ptr<const void> content_;
    UnlockedVaultView open_;
    std::shared_ptr<const std::string> text_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<CompletionSignal> writing_;
};

struct BrowserExtensionRequestContext {
    BrowserExtensionVaults& vaults;
    BrowserExtensionEventStream& events;
    // Copies a sensitive text to the clipboard, cleared after 45 seconds.
    std::function<QCoro::Task<void>(std::string text)> copySensitive;
    std::shared_ptr<StrengthCache> strengths;
    // The last list written; none: every list is written.
    std::shared_ptr<VaultListTexts> listTexts = nullptr;
};

// Never fails: a failure becomes {"error": "missing_request" | "unknwown_request" | "contract_error"}.
// `refresh` pushes "forceRefresh" to every browser. The vault list comes back as a JSON value, which
// the JSON library copies and destroys level by level: the channel answers with the text form below,
// whose list a peer's deep chain of folders cannot overflow.
QCoro::Task<Json> handleBrowserExtensionMessages(Json request, std::function<void()> refresh,
                                                 BrowserExtensionRequestContext& context);

// The same answer as JSON text, wiped by its last holder; the vault list is written straight to
// text, and is the very text kept for the lists that follow.
QCoro::Task<std::shared_ptr<const std::string>>
handleBrowserExtensionMessagesAsText(Json request, std::function<void()> refresh,
                                     BrowserExtensionRequestContext& context);

// The vault list's text for `vaults` and `open`, written on workers with every strength of `open`
// estimated first, and kept in `texts` (when given) for the lists that follow. The text kept, or
// written meanwhile by another list, is taken as it is. Wiped by its last holder. On the event
// loop's thread.
QCoro::Task<std::shared_ptr<const std::string>> vaultListText(std::vector<VaultPublicDescription> vaults,
                                                              std::optional<UnlockedVaultView> open,
                                                              std::shared_ptr<StrengthCache> strengths,
                                                              std::shared_ptr<VaultListTexts> texts);

// The account to create for {"url", "login", "password"}: named after the address's host, at the root,
// with the address's origin as its only website. std::invalid_argument for an address without an
// http or https origin.
NewInternetAccount accountForAddress(const std::string& url, std::string login, std::string password);

} // namespace lockwren
