#pragma once

// Reading the links of the application's URL scheme: which kind a link is, its decoded query
// values, the checks a browser set-up link must pass, and the professional set-up address.

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace lockwren::links {

inline constexpr const char* kScheme = "lockwren";
// The partner site whose connector links are paused for now.
inline constexpr const char* kPausedPartnerHost = "connect.partner-bank.example";
// The maker's web hosts that carry professional set-up links, and its web application (whose host
// carries the set-up links `proSetupUrl` gives, and is recognised as well).
inline constexpr const char* kWebHosts[] = {"lockwren.com", "www.lockwren.com"};
inline constexpr const char* kWebAppOrigin = "https://app.lockwren.com";

// The query value of `key`, fully decoded ("%2B" is "+"); nullopt when the key is absent.
std::optional<QString> queryValue(const QUrl& link, const QString& key);

// Each test requires the host and the query keys of its kind; the scheme is not examined.
bool isDeviceProtocol(const QUrl& link);
bool isContactProtocol(const QUrl& link);
bool isConnectorProtocol(const QUrl& link);
bool isBrowserSetup(const QUrl& link);
bool isProSetup(const QUrl& link);

// A contact code: three parts joined by "-", each of exactly 8 user-perceived characters.
bool isValidContactCode(const QString& code);

// What a browser set-up link carries, once checked: a secret key that is base64 of 64 bytes, a
// name of 1 to 100 characters and an id of 1 to 200 characters.
struct BrowserSetupLink {
    QString name;
    QString authorizationId;
    std::string secretKey;
};
std::optional<BrowserSetupLink> readBrowserSetupLink(const QUrl& link);
// The same link without its secret key (what a page location may show).
QUrl withoutSecretKey(const QUrl& link);

// The professional server address behind a pasted text: a set-up link of the scheme, of the
// maker's web site or of its web application (what `proSetupUrl` gives) yields its "url" value
// trimmed and decoded once more; anything else, the text trimmed. std::invalid_argument for a text
// that is no URI at all.
QString retrieveProSetupUrl(const QString& text);
// The web application's set-up address of a professional server.
QString proSetupUrl(const QString& serverUrl);

} // namespace lockwren::links
