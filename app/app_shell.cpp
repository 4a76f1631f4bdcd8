#include "app/app_shell.h"

#include <QVBoxLayout>

#include "app/routing/app_router.h"

namespace lockwren::app {

ContainerScreen::ContainerScreen(QWidget* parent) : QWidget(parent), pageArea_(new QWidget(this))
{
    setObjectName(QStringLiteral("ContainerScreen"));
    pageArea_->setObjectName(QStringLiteral("shellPageArea"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pageArea_);
}

AppShell::AppShell(state::ProviderContainer& container, Language language,
                   std::chrono::milliseconds toastLifetime, const QString& initialLocation, QWidget* parent)
    : ui::LayerHost(parent), frame_(new ContainerScreen(this)),
      notifications_(new LockWrenNotifications(this, toastLifetime)), overlay_(nullptr), router_(nullptr)
{
    setObjectName(QStringLiteral("appShell"));
    setPages(frame_);
    setToasts(notifications_);
    overlay_ = new LoadingOverlay(container, *this);

    context_.container = &container;
    context_.host = this;
    context_.notifications = notifications_;
    context_.language = language;
    router_ = new routing::Router(
        appRoutes(context_), frame_->pageArea(),
        [this](const QString& failure) { return notFoundPage(context_, failure); }, this);
    context_.router = router_;
    setBackHandler([this] { router_->pop(); });
    setMinimumSize(360, 480);
    router_->go(initialLocation);
}

AppShell::~AppShell()
{
    // Pages go before the router and the context they were built with.
    delete router_;
    router_ = nullptr;
}

} // namespace lockwren::app
