#pragma once

#include <QWidget>

#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

// The pages that bring an existing personal vault to this device: pairing and recovery.
namespace lockwren::app {

QWidget* buildPage(const VaultPairingRoute& route, const ScreenContext& context);
QWidget* buildPage(const RecoverVaultRoute& route, const ScreenContext& context);

} // namespace lockwren::app
