#pragma once

#include "app/components/dialogs.h"
#include "app/components/loading_notifier.h"
#include "app/components/lockwren_notifications.h"
#include "app/l10n/shell_texts.h"
#include "platform/routing/router.h"
#include "platform/state/provider_container.h"
#include "platform/ui/layer_host.h"

namespace lockwren::app {

// What every screen is handed: the state-holder container, the router, the window's layers, the toast
// layer and the interface language. Screens hold no globals; they reach everything through this.
struct ScreenContext {
    state::ProviderContainer* container = nullptr;
    routing::Router* router = nullptr;
    ui::LayerHost* host = nullptr;
    LockWrenNotifications* notifications = nullptr;
    Language language = Language::en;

    DialogContext dialogs() const { return {*host, *notifications, language}; }
    LoadingNotifier& loading() const { return loadingNotifierProvider.notifier(*container); }
    QString text(QStringView key) const { return shellText(key, language); }
};

} // namespace lockwren::app
