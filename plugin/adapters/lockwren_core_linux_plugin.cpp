#include "plugin/adapters/lockwren_core_linux_plugin.h"

#include <QNetworkProxyFactory>
#include <QUrl>

#include <cstdlib>

#include "core/build_settings.h"

namespace lockwren::adapters {

namespace {

std::optional<std::string> processEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

QList<QNetworkProxy> systemProxies(const QUrl& url)
{
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
}

std::optional<std::string> firstSet(const LockwrenCoreLinuxPlugin::Environment& environment,
                                    const char* lower, const char* upper)
{
    auto value = environment(lower);
    if (!value || QString::fromStdString(*value).trimmed().isEmpty()) value = environment(upper);
    if (!value || QString::fromStdString(*value).trimmed().isEmpty()) return std::nullopt;
    return value;
}

// Host and port of a proxy variable such as "http://user:secret@proxy:3128/"; the user name and
// password are dropped.
void readProxyVariable(const std::optional<std::string>& variable, std::optional<std::string>& host,
                       std::optional<std::int64_t>& port)
{
    if (!variable) return;
    QString text = QString::fromStdString(*variable).trimmed();
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return;
    host = url.host().toStdString();
    if (url.port() > 0) port = url.port();
}

} // namespace

ProxyConfig LockwrenCoreLinuxPlugin::systemProxyConfig(const Environment& environment,
                                                       const ProxyLookup& lookup, const QUrl& personalServer)
{
    ProxyConfig config;
    readProxyVariable(firstSet(environment, "http_proxy", "HTTP_PROXY"), config.httpHost, config.httpPort);
    readProxyVariable(firstSet(environment, "https_proxy", "HTTPS_PROXY"), config.httpsHost,
                      config.httpsPort);

    QStringList rules;
    bool onlyDirect = true;
    for (const auto& proxy : lookup(personalServer)) {
        if (proxy.type() == QNetworkProxy::NoProxy) {
            if (!rules.contains(QStringLiteral("DIRECT"))) rules << QStringLiteral("DIRECT");
        } else if (proxy.type() == QNetworkProxy::HttpProxy && !proxy.hostName().isEmpty()) {
            onlyDirect = false;
            QString rule = QStringLiteral("PROXY ") + proxy.hostName();
            if (proxy.port() > 0) rule += QLatin1Char(':') + QString::number(proxy.port());
            rules << rule;
        }
        // Other kinds (SOCKS) have no place in a rule list.
    }
    if (!onlyDirect) config.proxyConfig = rules.join(QStringLiteral("; ")).toStdString();
    return config;
}

void LockwrenCoreLinuxPlugin::registerWithRegistrar(channel::PluginRegistrar& registrar,
                                                    Environment environment, ProxyLookup lookup)
{
    std::unique_ptr<LockwrenCoreLinuxPlugin> plugin(new LockwrenCoreLinuxPlugin(registrar.messenger()));
    if (!environment) environment = processEnvironment;
    if (!lookup) lookup = systemProxies;
    plugin->channel_.setMethodCallHandler(
        [environment, lookup](const channel::MethodCall& call,
                              std::unique_ptr<channel::MethodResult> result) {
            if (call.method != "getSystemProxyConfig") {
                result->notImplemented();
                return;
            }
            try {
                const QUrl server(QString::fromLatin1(build::kPersonalServerOrigin));
                result->success(systemProxyConfig(environment, lookup, server).toMap());
            } catch (...) {
                // Nothing found is an answer too: the application then falls back on its own rules.
                result->success(channel::EncodableMap{});
            }
        });
    registrar.addPlugin(std::move(plugin));
}

} // namespace lockwren::adapters

extern "C" void LockwrenCoreLinuxRegisterWithRegistrar(LockWrenPluginRegistrarRef registrar)
{
    if (auto* target = lockwren::channel::PluginRegistrar::fromHandle(registrar))
        lockwren::adapters::LockwrenCoreLinuxPlugin::registerWithRegistrar(*target);
}
