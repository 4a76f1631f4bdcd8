#include "core/utils/http/proxy_rules.h"

#include <cstdlib>
#include <vector>

namespace lockwren {

namespace {

constexpr std::string_view kDirect = "DIRECT";

bool present(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

std::string hostRule(const std::string& host, const std::optional<int>& port)
{
    std::string rule = "PROXY " + host;
    if (port) rule += ":" + std::to_string(*port);
    return rule + "; DIRECT";
}

std::vector<std::string> splitEntries(std::string_view rule)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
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

// "PROXY <address>" gives "<address>"; anything else nullopt.
std::optional<std::string> proxyAddress(const std::string& entry)
{
    if (!entry.starts_with("PROXY ")) return std::nullopt;
    return trim(std::string_view(entry).substr(6));
}

} // namespace

ProxyRules computeProxyRules(const ProxyRules& current, const std::optional<ProxySettings>& settings)
{
    if (!settings) return current;
    ProxyRules rules = current;
    if (present(settings->proxyConfig)) {
        std::string rule = *settings->proxyConfig;
        if (!rule.starts_with("DIRECT") && !rule.starts_with("PROXY")) rule = "PROXY " + rule + "; DIRECT";
        if (!rule.ends_with("DIRECT")) rule += "; DIRECT";
        rules.https = rule;
        rules.http = rule;
        return rules;
    }
    if (present(settings->httpHost)) {
        rules.http = hostRule(*settings->httpHost, settings->httpPort);
        rules.https = rules.http;
    }
    if (present(settings->httpsHost)) rules.https = hostRule(*settings->httpsHost, settings->httpsPort);
    return rules;
}

std::optional<std::string> processEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string environmentHttpsProxyRule(std::string_view host, const EnvironmentLookup& environment)
{
    auto noProxy = environment("no_proxy");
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
    if (const auto slash = address.find('/'); slash != std::string::npos) address.erase(slash);
    if (address.starts_with("[")) {
        const auto close = address.find(']');
        const auto colon = address.rfind(':');
        if (close != std::string::npos && (colon == std::string::npos || colon < close)) address += ":1080";
    } else if (address.find(':') == std::string::npos) {
        address += ":1080";
    }
    return "PROXY " + address;
}

std::string proxyRuleForUrl(const ProxyRules& rules, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return rules.https;
    if (scheme == QLatin1String("http")) return rules.http;
    return std::string(kDirect);
}

QList<QNetworkProxy> networkProxiesForRule(std::string_view rule)
{
    QList<QNetworkProxy> proxies;
    for (const auto& entry : splitEntries(rule)) {
        if (entry == kDirect) {
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
            continue;
        }
        const auto address = proxyAddress(entry);
        if (!address || address->empty()) continue;
        // "[user[:password]@]host[:port]", the host possibly a bracketed IPv6 address.
        const QUrl parsed(QStringLiteral("http://") + QString::fromStdString(*address));
        if (!parsed.isValid() || parsed.host().isEmpty()) continue;
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, parsed.host(), static_cast<quint16>(parsed.port(1080)));
        if (!parsed.userName().isEmpty()) proxy.setUser(parsed.userName());
        if (!parsed.password().isEmpty()) proxy.setPassword(parsed.password());
        proxies.append(proxy);
    }
    return proxies;
}

std::string redactProxyRule(std::string_view rule)
{
    std::string redacted;
    std::size_t start = 0;
    for (;;) {
        const auto end = rule.find(';', start);
        std::string entry(
            rule.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (const auto at = entry.rfind('@'); at != std::string::npos) {
            const auto addressStart = entry.find("PROXY ");
            if (addressStart != std::string::npos && addressStart + 6 <= at) {
                entry.erase(addressStart + 6, at + 1 - (addressStart + 6));
            }
        }
        redacted += entry;
        if (end == std::string_view::npos) break;
        redacted += ';';
        start = end + 1;
    }
    return redacted;
}

} // namespace lockwren
