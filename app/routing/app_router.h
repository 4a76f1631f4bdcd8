#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/features/browser-extension/browser_extension_pages.h"
#include "app/features/links/link_pages.h"
#include "app/routing/app_routes.h"
#include "app/routing/page_result.h"
#include "app/routing/route_pages.h"
#include "app/routing/screen_context.h"
#include "platform/routing/router.h"

// The route tree and navigation by route value. A route value is shown with go (the stack becomes
// the chain of pages from the home route down), push (one page on top, awaited until it closes),
// pushReplacement or pop. The top page is built from the value itself, so parameters that are
// secrets travel in memory; the location text only decides the page stack.
namespace lockwren::app {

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

// Back to the vault screen under the current page, closing the pages above it: that screen stays,
// with its open vault (a vault screen built again in its place would lock the vault as the old
// one goes). With no vault screen in the stack, one is built.
void returnToVaultScreen(const ScreenContext& context);

// Where a route's page shows: its own location, or the current one for a page that has none (it is
// shown over the current page).
template <typename R> QString locationOf(const R& route, const ScreenContext& context)
{
    if constexpr (requires { R::kPattern; })
        return routes::location(route);
    else
        return context.router->location();
}

// Completes when the page closes: with the route's declared result (or none, when it closed without
// one) for a route that declares one (page_result.h).
template <typename R> auto push(const R& route, const ScreenContext& context)
{
    auto closing = context.router->push(locationOf(route, context), pageOf(route, context));
    if constexpr (RouteWithResult<R>)
        return routes::resultOf<typename R::Result>(std::move(closing));
    else
        return routes::closingOf(std::move(closing));
}

template <typename R> void pushReplacement(const R& route, const ScreenContext& context)
{
    context.router->pushReplacement(routes::location(route), pageOf(route, context));
}

} // namespace lockwren::app
