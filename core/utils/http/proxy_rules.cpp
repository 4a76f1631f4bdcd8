/*
 * Turns proxy settings or environment variables into rule strings such as `PROXY host:8080;
 * DIRECT`, and such strings into an ordered list of Qt proxies. For stored settings,
 * computeProxyRules builds one rule per scheme and moves user information into a separate list
 * keyed by address; proxyRuleForUrl then picks a rule, and networkProxiesForRule splits it and
 * joins the credentials back on. Because a password may contain `;` or `@`, credentials have to
 * come out before a rule is split at semicolons. The functions keep no state between calls.
 */
#include "core/utils/http/proxy_rules.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace lockwren {

namespace {

constexpr std::string_view kDirect = "DIRECT";

// An empty setting counts as unset.
bool present(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // Blank text ends here; otherwise substr would be called with npos and throw.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// `proxy.local` with 3128 gives `PROXY proxy.local:3128; DIRECT`. Without a port none is written,
// and networkProxiesForRule falls back to 1080.
std::string hostRule(const std::string& host, const std::optional<int>& port)
{
    std::string rule = "PROXY " + host;
    if (port) rule += ":" + std::to_string(*port);
    return rule + "; DIRECT";
}

// Splits at every `;`, so the rule must already be free of passwords. Blank entries are dropped:
// `PROXY a:1; ;DIRECT` gives two.
std::vector<std::string> splitEntries(std::string_view rule)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    // After a trailing `;` start equals the size, which substr still accepts; it yields an empty
    // entry and the loop ends.
    while (start <= rule.size()) {
        const auto end = rule.find(';', start);
        const auto entry =
            trim(rule.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!entry.empty()) entries.push_back(entry);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return entries;
}

// The word must be followed by a space or the end of the text: `PROXY a:1` and `DIRECT` match,
// `PROXYING` does not.
bool startsWithWord(std::string_view text, std::string_view word)
{
    return text.starts_with(word) && (text.size() == word.size() || text[word.size()] == ' ');
}

// Whether the ";" at `at` ends an entry: the next entry is "PROXY ..." or "DIRECT", or nothing
// follows. A ";" elsewhere belongs to the entry (a password may hold one).
bool endsEntry(std::string_view rule, std::size_t at)
{
    const auto next = rule.find_first_not_of(" \t", at + 1);
    if (next == std::string_view::npos) return true;
    const auto rest = rule.substr(next);
    // In `PROXY u:a;b@h:1; DIRECT` the first `;` is followed by `b@h:1` and stays in the password;
    // the second is followed by `DIRECT` and ends the entry. The test for another `;` lets empty
    // entries end too.
    return startsWithWord(rest, "PROXY") || startsWithWord(rest, "DIRECT") || rest.front() == ';';
}

// The user and password of a URL's user information, percent escapes decoded.
std::pair<std::string, std::string> readUserInfo(std::string_view userInfo)
{
    // The host is a placeholder that lets QUrl do the splitting and decoding: `bob:p%3Bq` gives
    // `bob` and `p;q`. Without a colon the password is empty.
    QUrl url(QStringLiteral("http://host"));
    url.setUserInfo(QString::fromUtf8(userInfo.data(), static_cast<qsizetype>(userInfo.size())),
                    QUrl::TolerantMode);
    return {url.userName(QUrl::FullyDecoded).toStdString(), url.password(QUrl::FullyDecoded).toStdString()};
}

// On a duplicate address the incoming credentials win and keep the old position. Addresses are
// compared as text, so `host` and `host:1080` are different keys.
void mergeCredentials(std::vector<ProxyCredentials>& into, std::vector<ProxyCredentials> from)
{
    for (auto& credentials : from) {
        const auto same = std::find_if(into.begin(), into.end(), [&](const ProxyCredentials& c) {
            return c.address == credentials.address;
        });
        if (same != into.end())
            *same = std::move(credentials);
        else
            into.push_back(std::move(credentials));
    }
}

// "PROXY <address>" gives "<address>"; anything else nullopt.
std::optional<std::string> proxyAddress(const std::string& entry)
{
    // Expects a trimmed entry; a bare `PROXY` has no trailing space and gives nullopt.
    if (!entry.starts_with("PROXY ")) return std::nullopt;
    return trim(std::string_view(entry).substr(6));
}

} // namespace

// `PROXY bob:p;w@proxy:3128; DIRECT` becomes `PROXY proxy:3128; DIRECT` plus user `bob` and
// password `p;w` for address `proxy:3128`.
SeparatedProxyRule separateProxyCredentials(std::string_view rule)
{
    SeparatedProxyRule out;
    std::size_t start = 0;
    while (start <= rule.size()) {
        // The entry runs to the next ";" that ends an entry.
        std::size_t end = start;
        while (end < rule.size() && !(rule[end] == ';' && endsEntry(rule, end)))
            ++end;
        const std::string_view entry = rule.substr(start, end - start);
        const auto keyword = entry.find_first_not_of(" \t");
        // The last `@` is the separator, since a password may contain others.
        const auto at = entry.rfind('@');
        if (keyword != std::string_view::npos && startsWithWord(entry.substr(keyword), "PROXY") &&
            at != std::string_view::npos) {
            // Skips the five letters of the keyword and the blanks after it. If the address starts
            // at the `@` itself, user and password are both empty.
            const auto addressStart = entry.find_first_not_of(" \t", keyword + 5);
            if (addressStart != std::string_view::npos && addressStart <= at) {
                auto [user, password] = readUserInfo(entry.substr(addressStart, at - addressStart));
                const std::string address = trim(entry.substr(at + 1));
                out.rule += entry.substr(0, addressStart);
                out.rule += entry.substr(at + 1);
                mergeCredentials(out.credentials, {{address, std::move(user), std::move(password)}});
            } else {
                out.rule += entry;
            }
        } else {
            out.rule += entry;
        }
        // Leaving before the `;` is appended keeps the rule from gaining a separator it did not
        // have.
        if (end >= rule.size()) break;
        out.rule += ';';
        start = end + 1;
    }
    return out;
}

ProxyRules computeProxyRules(const ProxyRules& current, const std::optional<ProxySettings>& settings)
{
    // Missing settings leave the current rules untouched, unlike settings whose fields are empty,
    // which still pass through the credential step below.
    if (!settings) return current;
    ProxyRules rules = current;
    // A full configuration text takes precedence: the host fields are then ignored and both
    // schemes get the same rule.
    if (present(settings->proxyConfig)) {
        std::string rule = *settings->proxyConfig;
        // A bare `proxy:8080` becomes `PROXY proxy:8080; DIRECT`. The next line gives `PROXY a:1`
        // the same direct fallback.
        if (!rule.starts_with("DIRECT") && !rule.starts_with("PROXY")) rule = "PROXY " + rule + "; DIRECT";
        if (!rule.ends_with("DIRECT")) rule += "; DIRECT";
        rules.https = rule;
        rules.http = rule;
    } else {
        // The HTTP proxy serves HTTPS as well unless an HTTPS host is set, so the HTTPS assignment
        // must come second. With neither host set the current rules remain.
        if (present(settings->httpHost)) {
            rules.http = hostRule(*settings->httpHost, settings->httpPort);
            rules.https = rules.http;
        }
        if (present(settings->httpsHost)) rules.https = hostRule(*settings->httpsHost, settings->httpsPort);
    }
    for (std::string* text : {&rules.http, &rules.https}) {
        auto separated = separateProxyCredentials(*text);
        *text = std::move(separated.rule);
        // When both rules name the same address, merging leaves one set of credentials for it.
        mergeCredentials(rules.credentials, std::move(separated.credentials));
    }
    return rules;
}

std::optional<std::string> processEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied, since a later change of the environment may invalidate the pointer. A variable set
    // to nothing gives an empty string, not nullopt.
    return std::string(value);
}

std::string environmentHttpsProxyRule(std::string_view host, const EnvironmentLookup& environment)
{
    auto noProxy = environment("no_proxy");
    // The upper-case name is consulted only when the lower-case one is unset; an empty `no_proxy`
    // still hides `NO_PROXY`.
    if (!noProxy) noProxy = environment("NO_PROXY");
    if (noProxy) {
        std::size_t start = 0;
        for (;;) {
            const auto end = noProxy->find(',', start);
            const std::string name = trim(std::string_view(*noProxy).substr(
                start, end == std::string::npos ? std::string::npos : end - start));
            const bool bracketed = name.starts_with("[") && name.ends_with("]");
            if ((bracketed && name == "[" + std::string(host) + "]") ||
                (!name.empty() && host.ends_with(name)))
                return std::string(kDirect);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    auto httpsProxy = environment("https_proxy");
    if (!httpsProxy) httpsProxy = environment("HTTPS_PROXY");
    if (!httpsProxy) return std::string(kDirect);
    std::string address = trim(*httpsProxy);
    if (address.empty()) return std::string(kDirect);
    if (const auto scheme = address.find("://"); scheme != std::string::npos) address.erase(0, scheme + 3);
    // The user information (which may hold "/", ";" or "@") runs to the last "@".
    const auto at = address.rfind('@');
    const std::string userInfo = at == std::string::npos ? std::string() : address.substr(0, at + 1);
    std::string proxyHost = at == std::string::npos ? address : address.substr(at + 1);
    // Cut only after the user information is split off, so a slash in a password survives.
    if (const auto slash = proxyHost.find('/'); slash != std::string::npos) proxyHost.erase(slash);
    if (proxyHost.starts_with("[")) {
        const auto close = proxyHost.find(']');
        const auto colon = proxyHost.rfind(':');
        // Colons inside the brackets belong to the IPv6 address: `[::1]` gets the default port,
        // `[::1]:3128` stays as it is.
        if (close != std::string::npos && (colon == std::string::npos || colon < close)) proxyHost += ":1080";
    } else if (proxyHost.find(':') == std::string::npos) {
        proxyHost += ":1080";
    }
    // Carries no `DIRECT` entry, so this rule offers no direct connection as a fallback.
    return "PROXY " + userInfo + proxyHost;
}

std::string proxyRuleForUrl(const ProxyRules& rules, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return rules.https;
    if (scheme == QLatin1String("http")) return rules.http;
    return std::string(kDirect);
}

QList<QNetworkProxy> networkProxiesForRule(std::string_view rule,
                                           const std::vector<ProxyCredentials>& credentials)
{
    // User information written into the rule itself is taken out before the rule is split.
    auto separated = separateProxyCredentials(rule);
    std::vector<ProxyCredentials> known = credentials;
    // Works on a copy; for the same address, credentials written in the rule override the ones
    // passed in.
    mergeCredentials(known, std::move(separated.credentials));
    QList<QNetworkProxy> proxies;
    for (const auto& entry : splitEntries(separated.rule)) {
        if (entry == kDirect) {
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
            continue;
        }
        const auto address = proxyAddress(entry);
        // Entries of an unknown form, such as `SOCKS a:1`, are skipped, so the resulting list can
        // be empty.
        if (!address || address->empty()) continue;
        // "host[:port]", the host possibly a bracketed IPv6 address.
        const QUrl parsed(QStringLiteral("http://") + QString::fromStdString(*address));
        if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) continue;
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, parsed.host(), static_cast<quint16>(parsed.port(1080)));
        // The match is on the address text, port included: credentials for `proxy:3128` are not
        // used for `proxy`.
        const auto found = std::find_if(known.begin(), known.end(),
                                        [&](const ProxyCredentials& c) { return c.address == *address; });
        if (found != known.end()) {
            if (!found->user.empty()) proxy.setUser(QString::fromStdString(found->user));
            if (!found->password.empty()) proxy.setPassword(QString::fromStdString(found->password));
        }
        proxies.append(proxy);
    }
    return proxies;
}

} // namespace lockwren
