#pragma once

namespace lockwren {

// How strong an internet account's password is rated; the screens fill it into the view states.
enum class Strength { weak, medium, strong, unknown };

} // namespace lockwren
