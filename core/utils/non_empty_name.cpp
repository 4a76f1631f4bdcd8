/*
 * Derives a display name by falling through three sources, parsing a URL only when the name is
 * missing or empty.
 */
#include "core/utils/non_empty_name.h"

#include "core/utils/unsafe_uri.h"

namespace lockwren {

std::string getNonEmptyName(std::optional<std::string_view> name, std::optional<std::string_view> urls,
                            std::string_view fallback)
{
    if (name && !name->empty()) {
        return std::string(*name);
    }
    if (!urls || urls->empty()) {
        return std::string(fallback);
    }
    // Without a comma, find returns npos and substr keeps the whole text.
    const std::string_view first = urls->substr(0, urls->find(','));
    const QString text = QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size()));
    const QUrl url = parseUnsafeUri(text);
    const QString host = hostAsWritten(url, text);
    const QString scheme = url.scheme();
    const int port = url.port();
    // QUrl reports -1 when no port is written. An https address with port 8443 shows host:8443;
    // with 443, only the host.
    if ((scheme == QLatin1String("https") && port != -1 && port != 443) ||
        (scheme == QLatin1String("http") && port != -1 && port != 80)) {
        return (host + QLatin1Char(':') + QString::number(port)).toStdString();
    }
    return (host.isEmpty() ? url.toString() : host).toStdString();
}

} // namespace lockwren
