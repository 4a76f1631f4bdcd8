/*
 * Turns the operating system's proxy settings, with the environment as fallback for HTTPS, into
 * rules that are looked up for each request. Until setup() or computeProxys() has run, both rules
 * are "DIRECT".
 */
#include "core/utils/http/system_proxy.h"

#include "core/build_settings.h"

namespace lockwren {

SystemProxy::SystemProxy(SettingsSource settingsSource, EnvironmentLookup environment,
                         std::string personalServerHost)
    : Observable<std::string>("DIRECT"), settingsSource_(std::move(settingsSource)),
      environment_(std::move(environment)), personalServerHost_(std::move(personalServerHost))
{}

std::string SystemProxy::defaultPersonalServerHost()
{
    return QUrl(QString::fromUtf8(build::kPersonalServerOrigin)).host().toStdString();
}

QCoro::Task<std::string> SystemProxy::setup()
{
    std::optional<ProxySettings> settings;
    if (settingsSource_) settings = co_await settingsSource_();
    // With no source, or one that reports nothing, the rules stay as they were ("DIRECT" on a
    // first run), so the environment is still consulted below.
    computeProxys(settings);
    // Only HTTPS requests take the environment's rule: every server of the system speaks HTTPS.
    if (rules_.https == "DIRECT") {
        auto separated =
            separateProxyCredentials(environmentHttpsProxyRule(personalServerHost_, environment_));
        rules_.https = std::move(separated.rule);
        // Appended, not assigned: the list may already hold credentials for the HTTP rule's proxy.
        rules_.credentials.insert(rules_.credentials.end(), separated.credentials.begin(),
                                  separated.credentials.end());
    }
    setValue(rules_.https); // without credentials: it is logged and shown
    co_return value();
}

void SystemProxy::computeProxys(const std::optional<ProxySettings>& settings)
{
    rules_ = computeProxyRules(rules_, settings);
}

std::string SystemProxy::findProxy(const QUrl& url) const
{
    return proxyRuleForUrl(rules_, url);
}

QList<QNetworkProxy> SystemProxy::networkProxiesFor(const QUrl& url) const
{
    // The rule text carries no user information, so the credentials have to be passed beside it.
    return networkProxiesForRule(findProxy(url), rules_.credentials);
}

} // namespace lockwren
