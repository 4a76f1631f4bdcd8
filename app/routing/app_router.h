#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/features/browser-extension/browser_extension_pages.h"
#include "app/features/links/link_pages.h"
#include "app/features/vault/vault_pages.h"
#include "app/features/vault_list/join_vault_pages.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"
#include "app/routing/shell_pages.h"
#include "platform/routing/router.h"

// The route tree and navigation by route value. A route value is shown with go (the stack becomes
// the chain of pages from the home route down), push (one page on top, awaited until it closes),
// pushReplacement or pop. The top page is built from the value itself, so parameters that are
// secrets travel in memory; the location text only decides the page stack.
namespace lockwren::app {

// A screen that is not built yet: the back control, the screen's title in words and a short note.
QWidget* placeholderPage(const ScreenContext& context, const char* screenName);
// The title a placeholder shows for the screen named `screenName` (its class name).
QString placeholderTitle(const AppLocalizations& l10n, QLatin1StringView screenName);

// The page of a route: each screen's own overload when it exists, else the placeholder.
template <typename R> QWidget* buildPage(const R&, const ScreenContext& context)
{
    return placeholderPage(context, R::kScreen);
}

// The router's error page: no route for the location, or a route whose parameters do not convert
// (`failure`, e.g. Cannot convert "True" into a bool.). It never shows the location itself.
QWidget* notFoundPage(const ScreenContext& context, const QString& failure);

// The home route "/" with every route below it, each with its relative path. The builders keep a
// reference to `context`, which must outlive the router.
std::vector<routing::RouteNode> appRoutes(const ScreenContext& context);

template <typename R> routing::PageBuilder pageOf(R route, const ScreenContext& context)
{
    return
        [route = std::move(route), context](const routing::RouteMatch&) { return buildPage(route, context); };
}

template <typename R> void go(const R& route, const ScreenContext& context)
{
    context.router->go(routes::location(route), pageOf(route, context));
}

// Completes with the value the page was popped with, or none.
template <typename R> QCoro::Task<std::optional<QVariant>> push(const R& route, const ScreenContext& context)
{
    return context.router->push(routes::location(route), pageOf(route, context));
}

template <typename R> void pushReplacement(const R& route, const ScreenContext& context)
{
    context.router->pushReplacement(routes::location(route), pageOf(route, context));
}

} // namespace lockwren::app
