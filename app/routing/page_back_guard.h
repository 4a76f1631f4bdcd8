#pragma once

// A page that runs the system back action itself: it may ask before it closes, or finish what it
// must (a vault's lock) and then close itself. The shell's back handler leaves the top page to it
// instead of popping the page.
namespace lockwren::app {

class PageBackGuard {
public:
    virtual ~PageBackGuard() = default;
    virtual void onBackRequested() = 0;
};

} // namespace lockwren::app
