#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

#include "platform/routing/router.h"

// The value a pushed page gives back, typed by its route: a route whose page returns something
// declares `using Result = T;`, its page closes with `popWith<Route>(router, value)` and the push
// completes with that value, or none when the page closed another way (back, replaced).
namespace lockwren::app {

template <typename R>
concept RouteWithResult = requires
{
    typename R::Result;
};

namespace routes {

// The value crosses the router's QVariant as a shared pointer: a move-only value (guarded memory)
// is never copied, and only a value of the route's own type comes back out.
template <typename T> QCoro::Task<std::optional<T>> resultOf(QCoro::Task<std::optional<QVariant>> closing)
{
    const std::optional<QVariant> answer = co_await std::move(closing);
    std::optional<T> result;
    if (answer && answer->metaType() == QMetaType::fromType<std::shared_ptr<T>>()) {
        if (const auto held = answer->value<std::shared_ptr<T>>()) result.emplace(std::move(*held));
    }
    co_return std::move(result);
}

QCoro::Task<void> closingOf(QCoro::Task<std::optional<QVariant>> closing);

} // namespace routes

// Closes the top page, the page of route R, with its value; false (and nothing done) when it is the
// only page.
template <RouteWithResult R> bool popWith(routing::Router& router, typename R::Result value)
{
    return router.pop(QVariant::fromValue(std::make_shared<typename R::Result>(std::move(value))));
}

} // namespace lockwren::app
