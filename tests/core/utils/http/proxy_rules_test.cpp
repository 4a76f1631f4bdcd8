/*
 * Checks how proxy settings become rule texts such as "PROXY h:1; DIRECT" and how those texts
 * become Qt proxies. System settings are turned into an http and an https rule. The environment
 * supplies a single rule for one host, and SystemProxy joins both sources in setup(), which has to
 * run before its lookups give anything but DIRECT. User names and passwords are taken out of the
 * texts and kept in a list keyed by proxy address, then joined again when the Qt proxies are
 * built. Most tests are tables of cases run through one loop.
 */
#include "core/utils/http/proxy_rules.h"
#include "core/utils/http/system_proxy.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using testing::runTask;

// The map is moved into the returned lookup, so the lookup stays usable after the argument is
// gone. A variable set to an empty text comes back as an empty text, while an unset one gives
// nullopt.
EnvironmentLookup environmentOf(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

TEST(ComputeProxyRules, FromSystemSettings)
{
    struct Case {
        const char* name;
        std::optional<ProxySettings> settings;
        ProxyRules expected;
    };
    // The two rules differ in port, so a case that expects them back also shows that http and
    // https were not swapped.
    const ProxyRules start{"PROXY old:1; DIRECT", "PROXY old:2; DIRECT"};
    // A host field or bare address gets "PROXY " in front and "; DIRECT" behind, and proxyConfig
    // takes precedence over the host fields. An http host alone serves https too. In
    // "user:p@ss;w0rd@host:3128" the last @ ends the user information and the first colon ends the
    // user, which leaves the password "p@ss;w0rd" and the address "host:3128".
    const std::vector<Case> cases = {
        {"no settings keep the rules", std::nullopt, start},
        {"bare host and port",
         ProxySettings{.proxyConfig = "proxy.corp:3128"},
         {"PROXY proxy.corp:3128; DIRECT", "PROXY proxy.corp:3128; DIRECT"}},
        {"PROXY without DIRECT",
         ProxySettings{.proxyConfig = "PROXY p:80"},
         {"PROXY p:80; DIRECT", "PROXY p:80; DIRECT"}},
        {"DIRECT stays", ProxySettings{.proxyConfig = "DIRECT"}, {"DIRECT", "DIRECT"}},
        {"config wins over hosts",
         ProxySettings{.httpHost = "h", .httpPort = 1, .proxyConfig = "PROXY c:2; DIRECT"},
         {"PROXY c:2; DIRECT", "PROXY c:2; DIRECT"}},
        {"http host without port serves both",
         ProxySettings{.httpHost = "h"},
         {"PROXY h; DIRECT", "PROXY h; DIRECT"}},
        {"per-scheme hosts",
         ProxySettings{.httpHost = "h", .httpPort = 8080, .httpsHost = "s", .httpsPort = 8443},
         {"PROXY h:8080; DIRECT", "PROXY s:8443; DIRECT"}},
        {"empty texts", ProxySettings{.httpHost = "", .httpsHost = "", .proxyConfig = ""}, start},
        {"a password with ; and @ stays out of the texts",
         ProxySettings{.proxyConfig = "user:p@ss;w0rd@host:3128"},
         {"PROXY host:3128; DIRECT", "PROXY host:3128; DIRECT", {{"host:3128", "user", "p@ss;w0rd"}}}},
        {"credentials in a rule list",
         ProxySettings{.proxyConfig = "PROXY a:b;c@p1:1; PROXY p2:2; DIRECT"},
         {"PROXY p1:1; PROXY p2:2; DIRECT", "PROXY p1:1; PROXY p2:2; DIRECT", {{"p1:1", "a", "b;c"}}}},
        {"credentials in a host field",
         ProxySettings{.httpHost = "u:pw@h", .httpPort = 3},
         {"PROXY h:3; DIRECT", "PROXY h:3; DIRECT", {{"h:3", "u", "pw"}}}},
    };
    for (const auto& c : cases) {
        // The cases share the same expectation lines, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeProxyRules(start, c.settings), c.expected);
    }
    // Settings that are present but have no field filled in must act like absent ones and leave
    // even default rules untouched.
    EXPECT_EQ(computeProxyRules(ProxyRules{}, ProxySettings{}), ProxyRules{});
}

// Unlike a system rule, a proxy from the environment gets no "; DIRECT" behind it, and its
// credentials are still in the text at this stage. SystemProxy separates them later.
TEST(EnvironmentProxyRule, NoProxyAndHttpsProxy)
{
    struct Case {
        const char* name;
        std::string host;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing set", "api.lockwren.com", {}, "DIRECT"},
        {"http URL without port",
         "api.lockwren.com",
         {{"HTTPS_PROXY", "http://proxy.corp"}},
         "PROXY proxy.corp:1080"},
        {"lower case wins, path dropped",
         "api.lockwren.com",
         {{"https_proxy", " https://p:3128/some/path "}, {"HTTPS_PROXY", "other:1"}},
         "PROXY p:3128"},
        {"credentials are kept for the client",
         "a.b",
         {{"https_proxy", "http://u:pw@p:3128"}},
         "PROXY u:pw@p:3128"},
        {"a password with / ; and @",
         "a.b",
         {{"https_proxy", "http://user:p@s/s;w0rd@host/"}},
         "PROXY user:p@s/s;w0rd@host:1080"},
        {"IPv6 without port", "a.b", {{"https_proxy", "[::1]"}}, "PROXY [::1]:1080"},
        {"IPv6 with port", "a.b", {{"https_proxy", "[::1]:8"}}, "PROXY [::1]:8"},
        {"empty proxy", "a.b", {{"https_proxy", "  "}}, "DIRECT"},
        {"no_proxy suffix",
         "api.lockwren.com",
         {{"no_proxy", "foo, lockwren.com"}, {"https_proxy", "p:1"}},
         "DIRECT"},
        {"NO_PROXY used when no_proxy unset",
         "api.lockwren.com",
         {{"NO_PROXY", ".lockwren.com"}, {"https_proxy", "p:1"}},
         "DIRECT"},
        {"no_proxy hides NO_PROXY",
         "api.lockwren.com",
         {{"no_proxy", "other.org"}, {"NO_PROXY", "lockwren.com"}, {"https_proxy", "p:1"}},
         "PROXY p:1"},
        {"empty entries ignored",
         "api.lockwren.com",
         {{"no_proxy", ",, ,"}, {"https_proxy", "p:1"}},
         "PROXY p:1"},
        {"bracketed IPv6 entry", "::1", {{"no_proxy", "[::1]"}, {"https_proxy", "p:1"}}, "DIRECT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(environmentHttpsProxyRule(c.host, environmentOf(c.env)), c.expected);
    }
}

// QUrl turns the scheme into lower case, so "HTTPS" still picks the https rule. Schemes other than
// http and https go direct even though both rules name a proxy.
TEST(ProxyRuleForUrl, ByScheme)
{
    const ProxyRules rules{"PROXY h:1; DIRECT", "PROXY s:2; DIRECT"};
    EXPECT_EQ(proxyRuleForUrl(rules, QUrl("HTTPS://x/")), rules.https);
    EXPECT_EQ(proxyRuleForUrl(rules, QUrl("http://x/")), rules.http);
    EXPECT_EQ(proxyRuleForUrl(rules, QUrl("ws://x/")), "DIRECT");
    EXPECT_EQ(proxyRuleForUrl(rules, QUrl("ftp://x/")), "DIRECT");
}

TEST(NetworkProxiesForRule, EntriesInOrder)
{
    // The four entries cover an escaped password, where %40 becomes @ only after the entry has
    // been split, an IPv6 address whose brackets are removed for the host name, a missing port
    // that becomes 1080, and DIRECT as an entry of its own.
    const auto proxies = networkProxiesForRule("PROXY u:p%40ss@h:3128; PROXY [::1]:8; PROXY bare; DIRECT");
    // The size is asserted because the lines below index the list and would read past its end if
    // it were shorter.
    ASSERT_EQ(proxies.size(), 4);
    EXPECT_EQ(proxies[0].type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxies[0].hostName(), "h");
    EXPECT_EQ(proxies[0].port(), 3128);
    EXPECT_EQ(proxies[0].user(), "u");
    EXPECT_EQ(proxies[0].password(), "p@ss");
    EXPECT_EQ(proxies[1].hostName(), "::1");
    EXPECT_EQ(proxies[1].port(), 8);
    EXPECT_EQ(proxies[2].port(), 1080);
    EXPECT_EQ(proxies[3].type(), QNetworkProxy::NoProxy);
    EXPECT_TRUE(networkProxiesForRule("DIRECT").front().type() == QNetworkProxy::NoProxy);
    // A text without a usable entry gives an empty list, not a direct connection, so a caller has
    // to check before taking the first proxy.
    EXPECT_TRUE(networkProxiesForRule("nonsense").isEmpty());
}

// Credentials can arrive in two ways: inside the rule text, or in a list beside it whose entries
// are matched by "host:port".
TEST(NetworkProxiesForRule, CredentialsWithSeparatorsReachTheRightProxy)
{
    // Split at ";" first, this went to a host called "ss".
    const auto inline_ = networkProxiesForRule("PROXY user:p@ss;w0rd@host:3128; DIRECT");
    ASSERT_EQ(inline_.size(), 2);
    EXPECT_EQ(inline_[0].hostName(), "host");
    EXPECT_EQ(inline_[0].port(), 3128);
    EXPECT_EQ(inline_[0].user(), "user");
    EXPECT_EQ(inline_[0].password(), "p@ss;w0rd");
    EXPECT_EQ(inline_[1].type(), QNetworkProxy::NoProxy);
    // Credentials kept beside the rule go to the proxy of their address only.
    const auto kept =
        networkProxiesForRule("PROXY host:3128; PROXY other:1; DIRECT", {{"host:3128", "u", "p;w"}});
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].user(), "u");
    EXPECT_EQ(kept[0].password(), "p;w");
    // No credentials are listed for "other:1", so it must not inherit those of the entry before
    // it.
    EXPECT_EQ(kept[1].user(), "");
    EXPECT_EQ(kept[1].password(), "");
}

// The credentials come back in the order of their entries, each tied to the address that stays in
// the rule. Here they are already percent-decoded: "u%3B1:p%40ss" gives "u;1" and "p@ss". A user
// without a colon, as in "c@i:2", gets an empty password.
TEST(SeparateProxyCredentials, TakesUserInformationOutBeforeSplitting)
{
    struct Case {
        const char* name;
        std::string rule;
        std::string expected;
        std::vector<ProxyCredentials> credentials;
    };
    // A semicolon ends an entry only where a new one really begins, so "a;DIRECTLY" stays one
    // password. A rule without credentials is returned unchanged, including its uneven spacing and
    // any junk.
    const std::vector<Case> cases = {
        {"plain",
         "PROXY user:secret@host:3128; DIRECT",
         "PROXY host:3128; DIRECT",
         {{"host:3128", "user", "secret"}}},
        {"two entries",
         "PROXY a:b@h:1; PROXY c@i:2; DIRECT",
         "PROXY h:1; PROXY i:2; DIRECT",
         {{"h:1", "a", "b"}, {"i:2", "c", ""}}},
        {"; and @ in the password",
         "PROXY user:p@ss;w0rd@host:3128; DIRECT",
         "PROXY host:3128; DIRECT",
         {{"host:3128", "user", "p@ss;w0rd"}}},
        {"; DIRECT-like text in the password",
         "PROXY u:a;DIRECTLY@h:1; DIRECT",
         "PROXY h:1; DIRECT",
         {{"h:1", "u", "a;DIRECTLY"}}},
        {"percent escapes", "PROXY u%3B1:p%40ss@h:1", "PROXY h:1", {{"h:1", "u;1", "p@ss"}}},
        {"no credentials", "PROXY p:1;PROXY q:2 ; DIRECT", "PROXY p:1;PROXY q:2 ; DIRECT", {}},
        {"direct", "DIRECT", "DIRECT", {}},
        {"garbage after an entry stays", "PROXY p:1;junk; DIRECT", "PROXY p:1;junk; DIRECT", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto separated = separateProxyCredentials(c.rule);
        EXPECT_EQ(separated.rule, c.expected);
        EXPECT_EQ(separated.credentials, c.credentials);
    }
}

// One run of SystemProxy::setup(). The expected value is the https rule without credentials, while
// the expected rules also carry the separated credentials.
struct SetupCase {
    const char* name;
    std::optional<ProxySettings> system;
    std::map<std::string, std::string> env;
    ProxyRules expectedRules;
    std::string expectedValue;
};

// The environment is asked only when the system's https rule is DIRECT, and it replaces just that
// rule, so http stays direct. A system http host also fills the https rule, which is why env:2 is
// ignored in that case.
TEST(SystemProxySetup, SystemRulesThenEnvironmentForADirectHttpsRule)
{
    const std::vector<SetupCase> cases = {
        {"system rule",
         ProxySettings{.proxyConfig = "corp:8080"},
         {{"https_proxy", "env:1"}},
         {"PROXY corp:8080; DIRECT", "PROXY corp:8080; DIRECT"},
         "PROXY corp:8080; DIRECT"},
        {"direct system rule takes the environment, http stays direct",
         ProxySettings{.proxyConfig = "DIRECT"},
         {{"HTTPS_PROXY", "http://env"}},
         {"DIRECT", "PROXY env:1080"},
         "PROXY env:1080"},
        {"no system settings",
         std::nullopt,
         {{"https_proxy", "env:2"}},
         {"DIRECT", "PROXY env:2"},
         "PROXY env:2"},
        {"only the http host: https is not direct",
         ProxySettings{.httpHost = "h", .httpPort = 3},
         {{"https_proxy", "env:2"}},
         {"PROXY h:3; DIRECT", "PROXY h:3; DIRECT"},
         "PROXY h:3; DIRECT"},
        {"no_proxy names the server",
         std::nullopt,
         {{"no_proxy", "lockwren.com"}, {"https_proxy", "env:2"}},
         {"DIRECT", "DIRECT"},
         "DIRECT"},
        {"credentials never shown",
         std::nullopt,
         {{"https_proxy", "http://me:pw@env:3"}},
         {"DIRECT", "PROXY env:3", {{"env:3", "me", "pw"}}},
         "PROXY env:3"},
        {"a password with ; never reaches the shown rule",
         std::nullopt,
         {{"https_proxy", "http://user:p@ss;w0rd@host:3128"}},
         {"DIRECT", "PROXY host:3128", {{"host:3128", "user", "p@ss;w0rd"}}},
         "PROXY host:3128"},
        {"system credentials never shown",
         ProxySettings{.proxyConfig = "PROXY me:p;w@corp:8080"},
         {},
         {"PROXY corp:8080; DIRECT", "PROXY corp:8080; DIRECT", {{"corp:8080", "me", "p;w"}}},
         "PROXY corp:8080; DIRECT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings source is a coroutine lambda, which reads its capture through the lambda
        // object rather than from its own frame. That object therefore has to live until the
        // coroutine ends.
        SystemProxy proxy(
            [settings = c.system]() -> QCoro::Task<std::optional<ProxySettings>> { co_return settings; },
            environmentOf(c.env), "api.lockwren.com");
        std::vector<std::string> published;
        // The observer is added before setup() so that each value published during it is counted.
        proxy.addObserver([&](const std::string& value) { published.push_back(value); });
        // Before setup() has run, the value is already usable and means a direct connection.
        EXPECT_EQ(proxy.value(), "DIRECT");
        EXPECT_EQ(runTask(proxy.setup()), c.expectedValue);
        EXPECT_EQ(proxy.rules(), c.expectedRules);
        EXPECT_EQ(proxy.value(), c.expectedValue);
        // Observers hear of changes only. The value starts as DIRECT, so a case that ends there
        // publishes nothing, and the others publish once, without an intermediate value from the
        // system settings.
        EXPECT_EQ(published.size(), c.expectedValue == "DIRECT" ? 0u : 1u);
        EXPECT_EQ(proxy.findProxy(QUrl("https://api.lockwren.com/api2/x")), c.expectedRules.https);
        EXPECT_EQ(proxy.findProxy(QUrl("http://example.org/")), c.expectedRules.http);
        EXPECT_EQ(proxy.findProxy(QUrl("ws://example.org/")), "DIRECT");
        // The shown texts hide the credentials, so this checks that they still reach the Qt proxy.
        // Cases without credentials skip the loop.
        for (const auto& credentials : c.expectedRules.credentials) {
            const auto proxies = proxy.networkProxiesFor(QUrl("https://api.lockwren.com/"));
            ASSERT_FALSE(proxies.isEmpty());
            EXPECT_EQ(proxies.front().user().toStdString(), credentials.user);
            EXPECT_EQ(proxies.front().password().toStdString(), credentials.password);
        }
    }
}

// An error in the settings source is passed on to whoever awaits setup(); it is not turned into a
// direct connection.
TEST(SystemProxySetup, AFailingSettingsSourceFailsSetup)
{
    SystemProxy proxy([]() -> QCoro::Task<std::optional<ProxySettings>> {
        throw std::runtime_error("plugin down");
        // Never reached, but the co_return makes the lambda a coroutine. Without it the throw
        // would happen in the call itself instead of being delivered through the task.
        co_return std::nullopt;
    });
    EXPECT_THROW(runTask(proxy.setup()), std::runtime_error);
}

} // namespace
} // namespace lockwren
