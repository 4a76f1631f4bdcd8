/*
 * Defines the start values as providers without a value of their own; the string given to each is
 * the name its error message shows.
 */
#include "app/startup/start_providers.h"

namespace lockwren::app {

const state::Provider<bool> isJailbrokenProvider = state::Provider<bool>::supplied("isJailbrokenProvider");
const state::StateProvider<bool> showJailbreakWarningProvider =
    state::StateProvider<bool>::supplied("showJailbreakWarningProvider");
const state::Provider<std::string> deviceUuidProvider =
    state::Provider<std::string>::supplied("deviceUuidProvider");

} // namespace lockwren::app
