#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lockwren {

// The operating system's proxy settings as the core plugin reports them: per-scheme host and
// port, or one proxy-configuration text (what Windows discovers).
struct ProxySettings {
    std::optional<std::string> httpHost;
    std::optional<int> httpPort;
    std::optional<std::string> httpsHost;
    std::optional<int> httpsPort;
    std::optional<std::string> proxyConfig;

    bool operator==(const ProxySettings&) const = default;
};

// The two proxy rules, texts in the result form of proxy auto-configuration: "DIRECT", or
// "PROXY <host>[:<port>]" entries and "DIRECT" separated by "; ".
struct ProxyRules {
    std::string http = "DIRECT";
    std::string https = "DIRECT";

    bool operator==(const ProxyRules&) const = default;
};

// The rules that `settings` give, starting from `current` (kept when there are no settings).
ProxyRules computeProxyRules(const ProxyRules& current, const std::optional<ProxySettings>& settings);

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> processEnvironment(const char* name);

// The rule that the proxy variables give for an https request to `host`: "DIRECT" when "no_proxy"
// (else "NO_PROXY") names the host, else "PROXY <host:port>" from "https_proxy" (else
// "HTTPS_PROXY"; port 1080 when none is given), else "DIRECT".
std::string environmentHttpsProxyRule(std::string_view host, const EnvironmentLookup& environment);

// The rule for `url`: the HTTPS rule for "https", the HTTP rule for "http" (scheme compared
// without regard to case), "DIRECT" for any other scheme.
std::string proxyRuleForUrl(const ProxyRules& rules, const QUrl& url);

// The proxies that a rule names, in order, for the HTTP client: an HTTP proxy for each "PROXY"
// entry (with the user and password of a "user:password@" prefix), no proxy for "DIRECT". Entries
// it cannot read are skipped; an empty result means no proxy.
QList<QNetworkProxy> networkProxiesForRule(std::string_view rule);

// The rule without the user information of its entries ("PROXY user:secret@host:3128" gives
// "PROXY host:3128"): the form that may be logged or shown.
std::string redactProxyRule(std::string_view rule);

} // namespace lockwren
