/*
 * Recognises a link's kind by its host and query keys, extracts the values it carries, and
 * translates professional set-up addresses in both directions. The kind tests share hasKeys, and
 * values are read through queryValue so that they come out fully decoded. Readers report an
 * unusable link as nullopt, except retrieveProSetupUrl, which throws for text that is not a URI.
 * No state is kept between calls.
 */
#include "app/features/links/lockwren_uri.h"

#include "core/utils/base64.h"

#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <sodium.h>

#include <stdexcept>

namespace lockwren::links {

namespace {

// Tests presence only: a key with an empty value, as in "code=", still counts, so callers must
// check the values themselves.
bool hasKeys(const QUrl& link, const char* host, std::initializer_list<const char*> keys)
{
    if (link.host() != QLatin1String(host)) return false;
    const QUrlQuery query(link);
    for (const char* key : keys)
        if (!query.hasQueryItem(QString::fromLatin1(key))) return false;
    return true;
}

// Counts grapheme clusters, not QChars: an "e" followed by a combining accent counts as one. The
// finder starts at position 0 and each step lands on the end of one cluster, so empty text gives
// 0.
int perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

std::optional<QString> queryValue(const QUrl& link, const QString& key)
{
    const QUrlQuery query(link);
    if (!query.hasQueryItem(key)) return std::nullopt;
    // Fully decoded: the default form leaves "%2B" as it stands, which would change a base64 key.
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

bool isDeviceProtocol(const QUrl& link)
{
    return hasKeys(link, "device-protocol", {"code"});
}
bool isContactProtocol(const QUrl& link)
{
    return hasKeys(link, "contact-protocol", {"code"});
}
bool isConnectorProtocol(const QUrl& link)
{
    return hasKeys(link, "protocol", {"url", "buttonId"});
}
bool isBrowserSetup(const QUrl& link)
{
    return hasKeys(link, "browser-setup", {"authorizationId", "secretKey", "name"});
}
bool isProSetup(const QUrl& link)
{
    return hasKeys(link, "pro-setup", {"url"});
}

bool isValidContactCode(const QString& code)
{
    // Empty parts are kept by the split, so a doubled "-" yields an empty part that fails the
    // length test.
    const auto parts = code.split(QLatin1Char('-'));
    if (parts.size() != 3) return false;
    for (const auto& part : parts)
        if (perceivedLength(part) != 8) return false;
    return true;
}

std::optional<BrowserSetupLink> readBrowserSetupLink(const QUrl& link)
{
    if (!isBrowserSetup(link)) return std::nullopt;
    const auto name = queryValue(link, QStringLiteral("name")).value_or(QString());
    const auto id = queryValue(link, QStringLiteral("authorizationId")).value_or(QString());
    std::string key = queryValue(link, QStringLiteral("secretKey")).value_or(QString()).toStdString();
    // Blanks alone do not make a name, but the limit applies to the untrimmed text, which is also
    // what is returned. Sizes are in UTF-16 units.
    if (name.trimmed().isEmpty() || name.size() > 100 || id.isEmpty() || id.size() > 200) return std::nullopt;
    // Decoded only to measure it: the link keeps the base64 text, and the decoded bytes are
    // overwritten whether or not they number 64.
    auto bytes = base64Decode(key);
    const bool usable = bytes && bytes->size() == 64;
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
    if (!usable) {
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return BrowserSetupLink{name, id, std::move(key)};
}

QUrl withoutSecretKey(const QUrl& link)
{
    QUrl redacted(link);
    QUrlQuery query(link);
    // Removes repeated "secretKey" items too, not just the first.
    query.removeAllQueryItems(QStringLiteral("secretKey"));
    redacted.setQuery(query);
    return redacted;
}

QString retrieveProSetupUrl(const QString& text)
{
    // Empty text is an invalid QUrl and throws as well, while a bare host name parses as a
    // relative address and is returned as typed.
    const QUrl uri(text.trimmed(), QUrl::StrictMode);
    if (!uri.isValid()) throw std::invalid_argument("The text is not an address");
    const auto url = queryValue(uri, QStringLiteral("url"));
    const bool schemeLink =
        uri.scheme() == QLatin1String(kScheme) && uri.host() == QLatin1String("pro-setup");
    bool webLink = false;
    if (uri.scheme() == QLatin1String("https") && uri.path() == QLatin1String("/pro-setup")) {
        webLink = uri.host() == QUrl(QString::fromLatin1(kWebAppOrigin)).host();
        for (const char* host : kWebHosts)
            webLink = webLink || uri.host() == QLatin1String(host);
    }
    // queryValue has already decoded once, so a value encoded twice is undone here: "%2520"
    // becomes "%20", then a blank. A set-up link without "url" falls through and is returned
    // whole.
    if ((schemeLink || webLink) && url) return QUrl::fromPercentEncoding(url->trimmed().toUtf8());
    return text.trimmed();
}

QString proSetupUrl(const QString& serverUrl)
{
    // Encoding keeps a "&" or "#" of the server address inside the "url" value: "a&b" travels as
    // "a%26b".
    return QString::fromLatin1(kWebAppOrigin) + QStringLiteral("/pro-setup?url=") +
           QString::fromUtf8(QUrl::toPercentEncoding(serverUrl));
}

} // namespace lockwren::links
