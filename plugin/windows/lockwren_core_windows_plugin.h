#pragma once

#include "platform/channel/method_channel.h"
#include "platform/channel/plugin_registrar.h"

namespace lockwren::windows_plugin {

// The Windows native side of the core plugin channel "lockwren_core_windows". It keeps no state:
// everything kept between calls belongs to the handler that needs it.
class LockwrenCoreWindows : public channel::Plugin {
public:
    static constexpr const char* kChannelName = "lockwren_core_windows";

    static void RegisterWithRegistrar(channel::PluginRegistrar& registrar);

    // Routes one call by its exact method name; every call gets exactly one answer.
    static void HandleMethodCall(const channel::MethodCall& call,
                                 std::unique_ptr<channel::MethodResult> result);
};

} // namespace lockwren::windows_plugin

// The library's one export, called once by the runner while it registers its plugins.
extern "C" __attribute__((visibility("default"))) void
LockwrenCoreWindowsRegisterWithRegistrar(LockWrenPluginRegistrarRef registrar);
