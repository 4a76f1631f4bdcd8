#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

#include "app/components/loading.h"
#include "app/components/lockwren_notifications.h"
#include "app/container/container_screen.h"
#include "app/routing/screen_context.h"
#include "platform/routing/router.h"
#include "platform/ui/layer_host.h"

namespace lockwren::app {

// The window's content: the layers (pages in the container screen, dialogs, the busy overlay, the
// toasts), the router with every route, and the context handed to every screen. System back
// (Escape, Alt+Left) closes the top dialog, else the top page; never while the overlay is up.
class AppShell : public ui::LayerHost {
    Q_OBJECT
public:
    // Shows the texts of `language`. Starts at `initialLocation`: "/" unless the platform starts the
    // application at another route.
    AppShell(state::ProviderContainer& container, Language language,
             std::chrono::milliseconds toastLifetime = std::chrono::seconds(5),
             const QString& initialLocation = QStringLiteral("/"), QWidget* parent = nullptr);
    ~AppShell() override;

    routing::Router& router() { return *router_; }
    LockWrenNotifications& notifications() { return *notifications_; }
    const ScreenContext& context() const { return context_; }
    const AppLocalizations& l10n() const { return *l10n_; }
    ContainerScreen& containerScreen() { return *frame_; }

private:
    std::unique_ptr<AppLocalizations> l10n_;
    ScreenContext context_;
    ContainerScreen* frame_;
    LockWrenNotifications* notifications_;
    LoadingOverlay* overlay_;
    routing::Router* router_;
};

} // namespace lockwren::app
