#pragma once

#include <QWidget>

#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

// The pages of the vault list, the vault creation screens and the vault screen.
namespace lockwren::app {

QWidget* buildPage(const VaultListRoute& route, const ScreenContext& context);
QWidget* buildPage(const CreateVaultRoute& route, const ScreenContext& context);
QWidget* buildPage(const CreatePersoVaultRoute& route, const ScreenContext& context);
QWidget* buildPage(const CreateVirginVaultRoute& route, const ScreenContext& context);
QWidget* buildPage(const VaultRoute& route, const ScreenContext& context);

} // namespace lockwren::app
