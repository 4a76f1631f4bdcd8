#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The user and password of one proxy, kept apart from the rule texts, which are logged and shown.
struct ProxyCredentials {
    std::string address; // the proxy's "<host>[:<port>]" as its rule entry names it
    std::string user;
    std::string password;

    bool operator==(const ProxyCredentials&) const = default;
};

// The two proxy rules, texts in the result form of proxy auto-configuration: "DIRECT", or
// "PROXY <host>[:<port>]" entries and "DIRECT" separated by "; ". The texts never hold user
// information: the credentials that came with a proxy's address are kept beside them.
struct ProxyRules {
    std::string http = "DIRECT";
    std::string https = "DIRECT";
    std::vector<ProxyCredentials> credentials;

    bool operator==(const ProxyRules&) const = default;
};

// A rule text with the user information of its entries taken out.
struct SeparatedProxyRule {
    std::string rule;
    std::vector<ProxyCredentials> credentials;
};

// Takes the "user[:password]@" part out of every "PROXY" entry of `rule`, before anything splits
// the rule at its separators: a password may hold ";" or "@" ("PROXY user:p@ss;w0rd@host:3128;
// DIRECT" is the proxy "host:3128" for the user "user" with the password "p@ss;w0rd"). An entry
// ends at the ";" before the next "PROXY" or "DIRECT" entry (or at the end); its user information
// runs to its last "@" and is read as a URL's user information (percent escapes decoded).
SeparatedProxyRule separateProxyCredentials(std::string_view rule);

// The rules that `settings` give, starting from `current` (kept when there are no settings).
ProxyRules computeProxyRules(const ProxyRules& current, const std::optional<ProxySettings>& settings);

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> processEnvironment(const char* name);

// The rule that the proxy variables give for an https request to `host`: "DIRECT" when "no_proxy"
// (else "NO_PROXY") names the host, else "PROXY <host:port>" from "https_proxy" (else
// "HTTPS_PROXY"; port 1080 when none is given), else "DIRECT". The user information of the
// variable, if any, stays in the text (separateProxyCredentials takes it out).
std::string environmentHttpsProxyRule(std::string_view host, const EnvironmentLookup& environment);

// The rule for `url`: the HTTPS rule for "https", the HTTP rule for "http" (scheme compared
// without regard to case), "DIRECT" for any other scheme.
std::string proxyRuleForUrl(const ProxyRules& rules, const QUrl& url);

// The proxies that a rule names, in order, for the HTTP client: an HTTP proxy for each "PROXY"
// entry (with the user and password that `credentials`, or a "user:password@" prefix of the
// entry, give for its address), no proxy for "DIRECT". Entries it cannot read are skipped; an
// empty result means no proxy.
QList<QNetworkProxy> networkProxiesForRule(std::string_view rule,
                                           const std::vector<ProxyCredentials>& credentials = {});

} // namespace lockwren
