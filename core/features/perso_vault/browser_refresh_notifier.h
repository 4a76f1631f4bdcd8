#pragma once

namespace lockwren {

// Tells the connected browser extensions that the vaults they show changed. The engines call it
// without waiting. This default does nothing; the browser-extension channel overrides it.
class BrowserRefreshNotifier {
public:
    virtual ~BrowserRefreshNotifier() = default;
    virtual void refreshAllVaultsInBrowserExtensions() {}
};

} // namespace lockwren
