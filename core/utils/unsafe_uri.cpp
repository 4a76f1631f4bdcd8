#include "core/utils/unsafe_uri.h"

#include <optional>

namespace lockwren {

namespace {

std::optional<QUrl> parsed(const QString& text)
{
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QUrl parseTrimmed(const QString& text, bool secondAttempt)
{
    // 1. A complete URL, with scheme and authority.
    if (const auto url = parsed(text); url && !url->scheme().isEmpty() && !url->authority().isEmpty()) {
        return *url;
    }
    // 2. An IPv6 host typed without brackets.
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        const auto separator = text.indexOf(QLatin1String("://"));
        const QString scheme = text.left(separator);
        const QString rest = text.mid(separator + 3);
        const auto slash = rest.indexOf(QLatin1Char('/'));
        const QString host = slash < 0 ? rest : rest.left(slash);
        QString candidate = scheme + QLatin1String("://[") + host + QLatin1Char(']');
        if (slash >= 0) {
            candidate += QLatin1Char('/') + rest.mid(slash + 1);
        }
        if (const auto url = parsed(candidate)) {
            return *url;
        }
    }
    // 3. Complete a missing scheme.
    QString completed = text;
    if (text.startsWith(QLatin1String("://"))) {
        completed = QLatin1String("https") + text;
    } else if (text.startsWith(QLatin1Char(':'))) {
        completed = QLatin1String("https://") + text.mid(1);
    } else if (!text.contains(QLatin1Char(':'))) {
        completed = QLatin1String("https://") + text;
    }
    // 4. Any URL now, with or without authority.
    if (const auto url = parsed(completed)) {
        return *url;
    }
    // 5. and 6.
    if (secondAttempt) {
        return QUrl(QStringLiteral("http://localhost"));
    }
    return parseTrimmed((QLatin1String("https://") + text).trimmed(), true);
}

} // namespace

QUrl parseUnsafeUri(const QString& text)
{
    return parseTrimmed(text.trimmed(), false);
}

QString hostAsWritten(const QUrl& url, const QString& text)
{
    const QString ascii = url.host(QUrl::EncodeUnicode);
    // Only an international domain has two forms; an address, a plain or an IPv6 host has one.
    if (!ascii.contains(QLatin1String("xn--"), Qt::CaseInsensitive)) return url.host();
    // A host typed in punycode is in the text as such; one typed in Unicode (or percent-encoded) is not.
    if (text.contains(ascii, Qt::CaseInsensitive)) return ascii;
    return QUrl::fromAce(ascii.toLatin1(), QUrl::IgnoreIDNWhitelist);
}

QString urlTextAsWritten(const QUrl& url, const QString& text)
{
    QString written = url.toString();
    const QString decoded = url.host();
    const QString host = hostAsWritten(url, text);
    if (host == decoded) return written;
    // The host follows the "//" after the scheme and the user information's "@", which the
    // authority encodes when it is part of a name or password.
    const qsizetype start =
        written.indexOf(QLatin1String("//")) + 2 + url.authority().lastIndexOf(QLatin1Char('@')) + 1;
    return written.replace(start, decoded.size(), host);
}

QString urlWithCleanEnd(const QString& text)
{
    QString clean = text.trimmed();
    if (clean.endsWith(QLatin1Char('/'))) {
        clean.chop(1);
    }
    return clean;
}

QString urlWithouSensitiveData(const QString& text)
{
    const QUrl url = parseUnsafeUri(text);
    return url.scheme() + QLatin1String("://") + url.host();
}

QUrl buildHttpBasicUrl(const QUrl& url, const QString& login, const QString& password)
{
    QUrl withCredentials = url;
    withCredentials.setUserInfo(QString());
    withCredentials.setUserName(login, QUrl::DecodedMode);
    withCredentials.setPassword(password, QUrl::DecodedMode);
    return withCredentials;
}

QString buildHttpBasicUrlString(const QString& text, const QString& login, const QString& password)
{
    return buildHttpBasicUrl(parseUnsafeUri(text), login, password).toString(QUrl::FullyEncoded);
}

} // namespace lockwren
