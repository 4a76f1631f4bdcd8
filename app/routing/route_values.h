#pragma once

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "core/utils/date_time.h"
#include "platform/routing/location_codec.h"
#include "platform/routing/router.h"

// How a typed route value becomes its location and comes back from a matched one. Each route class
// lists its parameters once (parameters()); writing and reading follow from that list.
namespace lockwren::app::routes {

// How a query parameter is written: left out when absent, always present, or (a flag) only when true.
enum class Presence { optional, required, whenTrue };

template <typename R, typename T> struct PathField {
    const char16_t* name;
    T R::*member;
};
template <typename R, typename T> struct QueryField {
    const char16_t* name;
    T R::*member;
    Presence presence;
};

// Value texts.
QString toText(const QString& value);
QString toText(int value);
QString toText(bool value);
QString toText(const DateTime& value);
QString toText(const QUrl& value);

// The conversions of matched texts; each throws std::invalid_argument with the route's failure text.
template <typename T> T fromText(const QString& text);
template <> QString fromText<QString>(const QString& text);
template <> int fromText<int>(const QString& text);
template <> bool fromText<bool>(const QString& text);
template <> DateTime fromText<DateTime>(const QString& text);
template <> QUrl fromText<QUrl>(const QString& text);

template <typename T> struct Unwrap {
    using type = T;
};
template <typename T> struct Unwrap<std::optional<T>> {
    using type = T;
};

// Replaces each ":name" of `pattern` by the encoded value `valueOf(name)`.
QString fillPattern(const QString& pattern, const std::function<QString(const QString&)>& valueOf);

template <typename R> QString location(const R& route)
{
    std::map<QString, QString> pathValues;
    routing::QueryParameters query;
    auto write = [&](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        const auto& value = route.*(field.member);
        const QString name = QString::fromUtf16(field.name);
        if constexpr (requires { field.presence; }) {
            if constexpr (requires { value.has_value(); }) {
                if (value)
                    query.emplace_back(name, toText(*value));
                else if (field.presence == Presence::required)
                    throw std::logic_error("a required query parameter has no value");
            } else {
                if (field.presence != Presence::whenTrue || toText(value) == QStringLiteral("true"))
                    query.emplace_back(name, toText(value));
            }
        } else {
            (void)sizeof(F);
            pathValues[name] = routing::encodeUriComponent(toText(value));
        }
    };
    std::apply([&](const auto&... field) { (write(field), ...); }, R::parameters());
    const QString path = fillPattern(QString::fromUtf16(R::kPattern),
                                     [&](const QString& name) { return pathValues.at(name); });
    return query.empty() ? path : path + QChar('?') + routing::writeQuery(query);
}

template <typename R> R fromMatch(const routing::RouteMatch& match)
{
    R route{};
    auto read = [&](const auto& field) {
        auto& target = route.*(field.member);
        using T = std::decay_t<decltype(target)>;
        const QString name = QString::fromUtf16(field.name);
        if constexpr (requires { field.presence; }) {
            const auto text = match.query(name);
            if (!text) {
                if (field.presence == Presence::required)
                    throw std::invalid_argument("Missing required query parameter \"" + name.toStdString() +
                                                "\".");
                return; // an optional stays absent; a flag stays false
            }
            target = fromText<typename Unwrap<T>::type>(*text);
        } else {
            target = fromText<T>(match.pathParameters.at(name));
        }
    };
    std::apply([&](const auto&... field) { (read(field), ...); }, R::parameters());
    return route;
}

} // namespace lockwren::app::routes
