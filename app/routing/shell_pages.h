#pragma once

#include <QWidget>

#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

// The shell's own pages, found by the route tree's page builder.
namespace lockwren::app {

QWidget* buildPage(const SettingsRoute& route, const ScreenContext& context);
QWidget* buildPage(const PDFRoute& route, const ScreenContext& context);
QWidget* buildPage(const AndroidAutofillVaultListRoute& route, const ScreenContext& context);
QWidget* buildPage(const AndroidAutofillAccountListRoute& route, const ScreenContext& context);

} // namespace lockwren::app
