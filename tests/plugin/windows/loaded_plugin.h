#pragma once

#include <dlfcn.h>

#include "platform/channel/binary_messenger.h"
#include "platform/channel/plugin_registrar.h"

namespace lockwren::testing {

// The built library, loaded once for the whole program and registered on its own messenger. It is
// never unloaded: the messenger keeps its call handler.
struct LoadedPlugin {
    LoadedPlugin()
    {
        handle = dlopen(LOCKWREN_WINDOWS_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        registerFunction = reinterpret_cast<LockWrenPluginRegisterFunction>(
            dlsym(handle, "LockwrenCoreWindowsRegisterWithRegistrar"));
        if (registerFunction) registrar.registerPlugin(registerFunction);
    }

    void* handle = nullptr;
    LockWrenPluginRegisterFunction registerFunction = nullptr;
    channel::BinaryMessenger messenger;
    channel::PluginRegistrar registrar{messenger};
};

inline LoadedPlugin& loadedPlugin()
{
    static auto* plugin = new LoadedPlugin;
    return *plugin;
}

} // namespace lockwren::testing
