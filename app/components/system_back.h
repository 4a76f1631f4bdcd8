#pragma once

namespace lockwren::app {

// A page that runs the system back action itself (it closes itself once it is ready to).
class HandlesSystemBack {
public:
    virtual ~HandlesSystemBack() = default;
    // True when the page took the action over; false lets the shell close the page at once.
    virtual bool onSystemBack() = 0;
};

} // namespace lockwren::app
