#pragma once

#include "app/desktop/app_links.h"
#include "app/features/links/lockwren_links.h"

namespace lockwren::app {

// Hands the links that reached the running instance to the listener the link dispatcher watches:
// the vault list screen takes the pending link from there and dispatches it.
class ListenerLinkReceiver : public AppLinkReceiver {
public:
    explicit ListenerLinkReceiver(links::AppLinksListener& listener) : listener_(listener) {}
    void receiveAppLink(const QUrl& link) override { listener_.receive(link); }

private:
    links::AppLinksListener& listener_;
};

} // namespace lockwren::app
