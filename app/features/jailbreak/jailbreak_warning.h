#pragma once

#include <QCoro/QCoroTask>

#include <functional>

#include "app/routing/screen_context.h"

namespace lockwren::app {

// Stores the user's wish never to see the warning again on this device.
using StopShowingJailbreakWarning = std::function<QCoro::Task<void>()>;

// The red warning sheet of a rooted or jailbroken device. Only "Continue" closes it (the system
// back does not); with "Do not warn me again" ticked, the warning is offered no more in this run
// and the choice is stored (without waiting) for the next ones. Completes when the sheet closes.
// `stopShowing` empty: the installation's settings store.
QCoro::Task<void> showJailbreakWarningModal(ScreenContext context,
                                            StopShowingJailbreakWarning stopShowing = {});

} // namespace lockwren::app
