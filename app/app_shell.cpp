#include "app/app_shell.h"

#include "app/routing/app_router.h"
#include "app/routing/page_back_guard.h"

namespace lockwren::app {

AppShell::AppShell(state::ProviderContainer& container, Language language,
                   std::chrono::milliseconds toastLifetime, const QString& initialLocation, QWidget* parent)
    : ui::LayerHost(parent), l10n_(makeAppLocalizations(language)), frame_(new ContainerScreen(*l10n_, this)),
      notifications_(new LockWrenNotifications(this, toastLifetime)), overlay_(nullptr), router_(nullptr)
{
    setObjectName(QStringLiteral("appShell"));
    setPages(frame_);
    setToasts(notifications_);
    overlay_ = new LoadingOverlay(container, *this);
    overlay_->setAccessibleName(l10n_->please_wait());

    context_.container = &container;
    context_.host = this;
    context_.notifications = notifications_;
    context_.l10n = l10n_.get();
    frame_->bindScreenshotProtection(container, *notifications_);
    router_ = new routing::Router(
        appRoutes(context_), frame_->pageArea(),
        [this](const QString& failure) { return notFoundPage(context_, failure); }, this);
    context_.router = router_;
    setBackHandler([this] {
        if (auto* guard = dynamic_cast<PageBackGuard*>(router_->topPage()))
            guard->onBackRequested();
        else
            router_->pop();
    });
    setCurrentPage([this] { return router_ ? router_->topPage() : nullptr; });
    // Small enough for the window to open inside a small or scaled screen (1280 x 800 at scale 2
    // leaves 400 logical pixels of height): the pages scroll.
    setMinimumSize(360, 320);
    router_->go(initialLocation);
}

AppShell::~AppShell()
{
    // Pages go before the router and the context they were built with.
    delete router_;
    router_ = nullptr;
}

} // namespace lockwren::app
