#pragma once

#include <QWidget>

#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

// The page of every route, declared once from the route list: the route's screen defines it, or
// placeholder_pages.cpp for a screen not built yet.
namespace lockwren::app {

#define LOCKWREN_DECLARE_ROUTE_PAGE(Route, page)                                                             \
    QWidget* buildPage(const Route& route, const ScreenContext& context);
LOCKWREN_APP_ROUTES(LOCKWREN_DECLARE_ROUTE_PAGE)
#undef LOCKWREN_DECLARE_ROUTE_PAGE

// A screen that is not built yet: the back control, the screen's title in words and a short note.
// Its object name is the screen's, so that a flow sees where it landed, and its "placeholder"
// property is true, so that it never passes for the screen itself.
QWidget* placeholderPage(const ScreenContext& context, const char* screenName);
// The title a placeholder shows for the screen named `screenName` (its class name).
QString placeholderTitle(const AppLocalizations& l10n, QLatin1StringView screenName);

} // namespace lockwren::app
