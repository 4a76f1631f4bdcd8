#pragma once

// The two application-wide listeners that the vault list hosts while it is mounted: the links that
// reached the running instance (dispatched with the links' window interactions), and the browser
// extensions' lock and unlock requests, answered on behalf of the list page; once that page is
// gone, they do nothing and report it as unmounted.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "app/features/browser-extension/browser_event_handler.h"
#include "app/features/links/link_pages.h"
#include "app/features/links/lockwren_links.h"
#include "app/routing/screen_context.h"

namespace lockwren {
class LockWrenCore;
}

namespace lockwren::app {

// Where the links that reached the running instance wait; the desktop application hands its own
// once the shell runs (none before, and none without the desktop application).
extern const state::StateProvider<links::AppLinksListener*> appLinksListenerProvider;
// The browser extensions' lock and unlock requests: the core's stream.
extern const state::Provider<BrowserExtensionEventStream*> extensionEventStreamProvider;

class PageBrowserEvents : public BrowserEventInteractions {
public:
    PageBrowserEvents(ScreenContext context, QPointer<QWidget> page);

    bool isMounted() const override { return !page_.isNull(); }
    std::optional<VaultPublicDescription> vaultWithIndex(std::int64_t index) const override;
    QCoro::Task<void> lockVault(const VaultPublicDescription& vault) override;
    QCoro::Task<void> lockAllVaults() override;
    void go(const QString& location) override;
    QCoro::Task<void> showWindow() override;
    QCoro::Task<void> nextFrame() override;
    QCoro::Task<bool> unlockPersoVault(std::int64_t index) override;
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t index) override;
    QCoro::Task<bool> unlockProVault(std::int64_t index, AuthenticationChallenges challenges) override;
    void notify(BrowserEventNotice notice) override;
    void setCurrentVault(bool isPro, std::int64_t index) override;
    void closePasswordDialogIfShown() override;

    // The list page that answers from now on.
    void setPage(QPointer<QWidget> page) { page_ = std::move(page); }
    bool serves(const ScreenContext& context) const { return context.container == context_.container; }

private:
    ScreenContext context_;
    QPointer<QWidget> page_;
    LockWrenCore* core_;
};

// The one subscription to a stream of browser-extension requests, held for the newest mounted list
// of a shell: a list page built while the previous one still waits for its deletion (a location
// with another query) takes it over, with the requests being handled, and the old page's going
// leaves it alone. Requests that come while no list holds it wait in the stream.
class ExtensionRequestsHolder {
public:
    explicit ExtensionRequestsHolder(BrowserExtensionEventStream& stream) : stream_(stream) {}
    void attach(QWidget* page, const ScreenContext& context);
    void release(const QWidget* page);

private:
    BrowserExtensionEventStream& stream_;
    const QWidget* owner_ = nullptr;
    std::shared_ptr<PageBrowserEvents> interactions_;
    std::unique_ptr<BrowserEventSubscription> subscription_;
};
// The holder of `stream`'s subscription: one per stream, as the stream takes one subscriber.
ExtensionRequestsHolder& extensionRequestsHolderOf(BrowserExtensionEventStream& stream);

} // namespace lockwren::app
