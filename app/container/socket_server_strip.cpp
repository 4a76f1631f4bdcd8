/*
 * Turns the channel's state into the strip's visibility through an observer object owned by the
 * screen.
 */
#include "app/container/socket_server_strip.h"

#include "app/container/container_screen.h"
#include "core/features/browser_extension_channel/browser_extension_channel.h"

namespace lockwren::app {
namespace {

// Lives as the screen's child: stops observing the channel when the screen goes.
class SocketServerBinding : public QObject {
public:
    SocketServerBinding(ContainerScreen& screen, BrowserExtensionChannel& channel) : QObject(&screen)
    {
        ContainerScreen* target = &screen;
        const bool isDesktop = channel.isDesktop();
        // Whether this is a desktop is read once; each later state brings only the port.
        observer_ = channel.observe([target, isDesktop](const LockWrenSocketServerState& state) {
            target->setSocketServerFailed(socketServerFailed(isDesktop, state));
        });
        // Applies the state the channel already has, so a server without a port shows the strip
        // before any change is reported.
        screen.setSocketServerFailed(socketServerFailed(isDesktop, channel.value()));
    }

private:
    ObserverHandle observer_;
};

} // namespace

bool socketServerFailed(bool isDesktop, const LockWrenSocketServerState& state)
{
    return isDesktop && !state.usedPort.has_value();
}

void bindSocketServer(ContainerScreen& screen, BrowserExtensionChannel& channel)
{
    new SocketServerBinding(screen, channel);
}

} // namespace lockwren::app
