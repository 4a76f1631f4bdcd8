#pragma once

#include <QList>
#include <QNetworkProxy>

#include <functional>
#include <optional>
#include <string>

#include "platform/channel/method_channel.h"
#include "platform/channel/plugin_registrar.h"
#include "plugin/core_platform_interface/platform_result_types.h"

namespace lockwren::adapters {

// The native side of "lockwren_core_linux": it answers "getSystemProxyConfig" (and nothing else)
// with what the environment and the system proxy lookup say, and never fails, so that start-up
// does not depend on it.
class LockwrenCoreLinuxPlugin : public channel::Plugin {
public:
    // Reads one environment variable; nullopt when unset.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    // The system's proxies for a URL, most preferred first.
    using ProxyLookup = std::function<QList<QNetworkProxy>(const QUrl& url)>;

    static void registerWithRegistrar(channel::PluginRegistrar& registrar, Environment environment = {},
                                      ProxyLookup lookup = {});

    // The answer: "httpHost"/"httpPort" from http_proxy (else HTTP_PROXY), "httpsHost"/"httpsPort"
    // from https_proxy (else HTTPS_PROXY), and "proxyConfig" as the rule list ("PROXY host:port"
    // entries and "DIRECT", joined by "; ") of the system's proxies for the personal server, left
    // out when the system says only direct. Credentials in the variables are never read.
    static ProxyConfig systemProxyConfig(const Environment& environment, const ProxyLookup& lookup,
                                         const QUrl& personalServer);

    ~LockwrenCoreLinuxPlugin() override { channel_.setMethodCallHandler({}); }

private:
    explicit LockwrenCoreLinuxPlugin(channel::BinaryMessenger& messenger)
        : channel_(messenger, "lockwren_core_linux")
    {}

    channel::MethodChannel channel_;
};

} // namespace lockwren::adapters

// The registration export, for a build of the Linux side as a shared library.
extern "C" void LockwrenCoreLinuxRegisterWithRegistrar(LockWrenPluginRegistrarRef registrar);
