#pragma once

#include <string>

#include "platform/state/provider_container.h"

namespace lockwren::app {

// The three values the start routine supplies to the provider container; read in a container that
// was not supplied them, each fails with "[<name>] should be overriden in provider scope".
// Whether the device is rooted (never on the desktop).
extern const state::Provider<bool> isJailbrokenProvider;
// Whether the vault lists offer the rooted-device warning; writable.
extern const state::StateProvider<bool> showJailbreakWarningProvider;
// The device identifier.
extern const state::Provider<std::string> deviceUuidProvider;

// The warning is offered on a rooted device whose user has not asked to stop seeing it.
constexpr bool shouldOfferJailbreakWarning(bool rooted, bool doNotShowAgain)
{
    return rooted && !doNotShowAgain;
}

} // namespace lockwren::app
