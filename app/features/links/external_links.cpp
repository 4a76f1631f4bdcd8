/*
 * Decides which addresses may leave the application and hands the accepted ones to the system.
 * openUrl, openAccountAddress and openMailto each apply their own scheme check before they reach
 * launch, while the fixed settings addresses go to launch directly. launch prefers the launcher
 * installed with setUrlLauncher, so that one object sees whatever is opened from here. The
 * functions at the end build addresses on the web origin and open nothing.
 */
#include "app/features/links/external_links.h"

#include <QDesktopServices>
#include <QUrlQuery>

#include <cstdio>

#include "app/features/app_build_settings.h"
#include "core/utils/unsafe_uri.h"

namespace lockwren::app {
namespace {

UrlLauncher& installedLauncher()
{
    // Constructed on the first call, so a launcher can be installed before main without depending
    // on the order of static initialisation.
    static UrlLauncher launcher;
    return launcher;
}

bool launch(const QUrl& url)
{
    // An empty std::function tests false, which is how an empty launcher leads back to the
    // system's.
    if (const auto& launcher = installedLauncher()) return launcher(url);
    return QDesktopServices::openUrl(url);
}

QString webOrigin()
{
    return QString::fromLatin1(build::kWebOrigin);
}

} // namespace

UrlLauncher setUrlLauncher(UrlLauncher launcher)
{
    return std::exchange(installedLauncher(), std::move(launcher));
}

bool isOpenableUrl(const QUrl& url, bool allowMailto)
{
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // An address such as "https:path" has the right scheme but no host, and is refused.
    if (scheme == QStringLiteral("https")) return !url.host().isEmpty();
    return allowMailto && scheme == QStringLiteral("mailto");
}

QUrl externalUrl(const QString& address, const std::optional<QueryParameters>& queryParameters)
{
    QUrl url = parseUnsafeUri(address);
    // A given but empty list still replaces the query: `query` stays null, and setQuery with a
    // null string removes the query. Only nullopt leaves the address's own query in place.
    if (queryParameters) {
        QString query;
        for (const auto& [key, value] : *queryParameters) {
            if (!query.isEmpty()) query += u'&';
            // Encoding both sides keeps separators inside a value from splitting it: {"a", "1 2"},
            // {"b", "x&y"} becomes a=1%202&b=x%26y.
            query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(query, QUrl::StrictMode);
    }
    return url;
}

QCoro::Task<bool> openUrl(QString address, std::optional<QueryParameters> queryParameters)
{
    const QUrl url = externalUrl(address, queryParameters);
    if (!isOpenableUrl(url)) {
        // The address is not printed: it may come from a server or carry a secret.
        std::fputs("An address that is not https was not opened\n", stderr);
        co_return false;
    }
    co_return launch(url);
}

bool isWebAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

bool openAccountAddress(const QUrl& url)
{
    if (!isWebAddress(url)) {
        // The address is not printed: it may carry the account's credentials.
        std::fputs("An account address that is not http or https was not opened\n", stderr);
        return false;
    }
    return launch(url);
}

bool openMailto(const QUrl& url)
{
    if (url.scheme().toLower() != QStringLiteral("mailto")) return false;
    return launch(url);
}

QCoro::Task<void> openAppLink()
{
    launch(QUrl(QStringLiteral("App-Prefs:")));
    co_return;
}

std::optional<LinkToAppSettings::Action> LinkToAppSettings::getPlatformAction(PlatformName platform,
                                                                              Action openAppSettings)
{
    // Fixed addresses of the system, outside the https rule of openUrl.
    const auto opening = [](const char* address) -> Action {
        // Captures the pointer and not the text, so `address` must outlive the action; the string
        // literals passed below do.
        return [address]() -> QCoro::Task<void> {
            launch(QUrl(QString::fromLatin1(address)));
            co_return;
        };
    };
    switch (platform) {
    case PlatformName::macOS:
        return opening("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
    case PlatformName::windows:
        return opening("ms-settings:privacy-webcam");
    case PlatformName::android:
    case PlatformName::iOS:
        // A phone without a callback answers nullopt, as Linux does.
        if (!openAppSettings) return std::nullopt;
        return openAppSettings;
    case PlatformName::linux:
        break;
    }
    return std::nullopt;
}

QString getPrivacyPolicyUrl(const QString& language)
{
    // `language` goes into the path as given: "fr" yields /privacy-policy/fr/2023-07-24.pdf after
    // the origin.
    return webOrigin() + QStringLiteral("/privacy-policy/") + language + QStringLiteral("/2023-07-24.pdf");
}

QString getTermsOfServiceUrl(const QString& language)
{
    return webOrigin() + QStringLiteral("/terms-of-service/") + language + QStringLiteral("/20210621.pdf");
}

QString getDownloadPageUrl()
{
    return webOrigin() + QStringLiteral("/downloads");
}

} // namespace lockwren::app
