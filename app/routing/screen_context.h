#pragma once

#include "app/components/dialogs.h"
#include "app/components/loading_notifier.h"
#include "app/components/lockwren_notifications.h"
#include "app/l10n/app_localizations.h"
#include "platform/routing/router.h"
#include "platform/state/provider_container.h"
#include "platform/ui/layer_host.h"

namespace lockwren::app {

// What every screen is handed: the state-holder container, the router, the window's layers, the toast
// layer and the text catalogue of the interface language, chosen once when the shell is built.
// Screens hold no globals; they reach everything through this.
struct ScreenContext {
    state::ProviderContainer* container = nullptr;
    routing::Router* router = nullptr;
    ui::LayerHost* host = nullptr;
    LockWrenNotifications* notifications = nullptr;
    const AppLocalizations* l10n = nullptr;

    DialogContext dialogs() const { return {*host, *notifications, *l10n}; }
    LoadingNotifier& loading() const { return loadingNotifierProvider.notifier(*container); }
};

} // namespace lockwren::app
