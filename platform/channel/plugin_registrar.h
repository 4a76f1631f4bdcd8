#pragma once

#include <memory>
#include <vector>

#include "platform/channel/binary_messenger.h"

// The opaque handle under which a plugin registrar crosses a C boundary: a plugin built as a
// shared library exports one C function taking it, and the application calls that function while
// it registers its plugins.
extern "C" {
typedef struct LockWrenPluginRegistrar* LockWrenPluginRegistrarRef;
typedef void (*LockWrenPluginRegisterFunction)(LockWrenPluginRegistrarRef registrar);
}

namespace lockwren::channel {

// What a registrar owns on behalf of a plugin: only its destructor matters.
class Plugin {
public:
    virtual ~Plugin() = default;
};

// Hands plugins the messenger and keeps them alive until the registrar goes away.
class PluginRegistrar {
public:
    explicit PluginRegistrar(BinaryMessenger& messenger) : messenger_(messenger) {}
    ~PluginRegistrar();

    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    BinaryMessenger& messenger() { return messenger_; }

    // The registrar destroys its plugins, latest first, when it is destroyed.
    void addPlugin(std::unique_ptr<Plugin> plugin);

    LockWrenPluginRegistrarRef handle() { return reinterpret_cast<LockWrenPluginRegistrarRef>(this); }
    // The registrar behind a handle given out by `handle()`; null for a null handle.
    static PluginRegistrar* fromHandle(LockWrenPluginRegistrarRef handle)
    {
        return reinterpret_cast<PluginRegistrar*>(handle);
    }

    // Calls a plugin's exported registration function with this registrar's handle.
    void registerPlugin(LockWrenPluginRegisterFunction registerFunction) { registerFunction(handle()); }

private:
    BinaryMessenger& messenger_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

} // namespace lockwren::channel
