#pragma once

#include "core/utils/http/proxy_rules.h"
#include "platform/runtime/observable.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace lockwren {

// The process-wide proxy rules, computed once at start-up from the operating system's settings
// with the proxy environment variables as fallback. Its observable value is the HTTPS rule, which
// is logged and shown: the rules never hold proxy credentials, which are kept beside them.
class SystemProxy : public Observable<std::string> {
public:
    // Asks the operating system for its proxy settings (through the core plugin); nullopt when it
    // reports none.
    using SettingsSource = std::function<QCoro::Task<std::optional<ProxySettings>>()>;

    // `personalServerHost`: the host whose environment rule replaces a direct HTTPS rule (by
    // default the host of the build's personal server origin).
    explicit SystemProxy(SettingsSource settingsSource, EnvironmentLookup environment = processEnvironment,
                         std::string personalServerHost = defaultPersonalServerHost());

    // Computes the rules (a failure of the settings source is not caught), publishes the HTTPS rule
    // and answers it in its shown form.
    QCoro::Task<std::string> setup();

    // Sets the two rules from `settings`; no settings keep the rules as they are.
    void computeProxys(const std::optional<ProxySettings>& settings);

    // The rule for a request to `url`, read at each request.
    std::string findProxy(const QUrl& url) const;
    // The proxies of that rule for the HTTP client, with their credentials.
    QList<QNetworkProxy> networkProxiesFor(const QUrl& url) const;

    const ProxyRules& rules() const { return rules_; }

    static std::string defaultPersonalServerHost();

private:
    SettingsSource settingsSource_;
    EnvironmentLookup environment_;
    std::string personalServerHost_;
    ProxyRules rules_;
};

} // namespace lockwren
