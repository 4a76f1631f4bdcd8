#pragma once

// The pages of the browser authorisation screens: the set-up code of a browser, which asks before
// the user leaves it, and the list of authorised browsers.

#include "app/features/browser-extension/browser_extension_screens.h"
#include "app/routing/app_routes.h"
#include "app/routing/page_back_guard.h"
#include "app/routing/screen_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace lockwren::app {

class BrowserSetupPage : public QWidget, public PageBackGuard {
    Q_OBJECT
public:
    BrowserSetupPage(const BrowserSetupRoute& route, const ScreenContext& context);

    // The system back and the page's own back button: the user confirms before the set-up ends.
    void onBackRequested() override;
    BrowserSetupState& state() { return *state_; }

private:
    QCoro::Task<void> askToLeave();
    void onVerified();

    ScreenContext context_;
    BrowserSetupState* state_;
    bool asking_ = false;
};

class BrowserExtensionListPage : public QWidget {
    Q_OBJECT
public:
    explicit BrowserExtensionListPage(const ScreenContext& context);

private:
    QCoro::Task<void> revoke(QString authorizationId);

    ScreenContext context_;
    BrowserExtensionListState* state_;
};

} // namespace lockwren::app
