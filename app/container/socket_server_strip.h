#pragma once

#include "core/features/browser_extension_channel/lockwren_socket_server_state.h"

namespace lockwren {
class BrowserExtensionChannel;
}

namespace lockwren::app {

class ContainerScreen;

// Whether the container shows the socket-failure strip: on the desktop, while the
// browser-extension server has no bound port.
bool socketServerFailed(bool isDesktop, const LockWrenSocketServerState& state);

// Keeps the container's strip in step with the channel's state for as long as both live.
void bindSocketServer(ContainerScreen& screen, BrowserExtensionChannel& channel);

} // namespace lockwren::app
