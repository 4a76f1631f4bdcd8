/*
 * Takes ownership of plugins and destroys them newest first, an order a vector's own destructor
 * does not guarantee.
 */
#include "platform/channel/plugin_registrar.h"

namespace lockwren::channel {

PluginRegistrar::~PluginRegistrar()
{
    while (!plugins_.empty())
        plugins_.pop_back();
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin)
{
    if (plugin) plugins_.push_back(std::move(plugin));
}

} // namespace lockwren::channel
