#pragma once

#include <QCoro/QCoroTask>

#include "app/routing/screen_context.h"

namespace lockwren::app {

// Offers to unlock the open vault with biometry: a choice between biometry and the password only,
// then Continue. Only Continue with biometry chosen stores anything; completes when the sheet
// closes (the outcome's toast follows the closing).
QCoro::Task<void> showBiometryOnboarding(ScreenContext context);

} // namespace lockwren::app
