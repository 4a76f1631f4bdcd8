#pragma once

// A browser extension's lock and unlock requests carried out in the window: the vault list comes
// up, the window comes forward, and the vault screens' unlock flows ask the user.

#include "app/features/browser-extension/browser_event_handler.h"
#include "app/routing/screen_context.h"

#include <functional>
#include <memory>

namespace lockwren::app {

// `bringForward` shows the window (from the tray or minimised), raises and activates it. The
// interactions stop (isMounted false) once the shell's router is gone.
std::shared_ptr<BrowserEventInteractions> makeBrowserEventInteractions(ScreenContext context,
                                                                       std::function<void()> bringForward);

} // namespace lockwren::app
