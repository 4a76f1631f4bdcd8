#pragma once

// A page that decides itself what the system back does to it (it may ask before it closes). The
// shell's back handler asks the top page for it before it pops the page.
namespace lockwren::app {

class PageBackGuard {
public:
    virtual ~PageBackGuard() = default;
    virtual void onBackRequested() = 0;
};

} // namespace lockwren::app
