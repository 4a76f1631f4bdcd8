#pragma once

#include <QPointer>
#include <QWidget>

#include "app/components/dialogs.h"
#include "app/features/app_update/app_update_dialog.h"
#include "app/l10n/app_localizations.h"
#include "platform/state/provider_container.h"

class QLabel;

namespace lockwren::app {

class EmergencyMessageBanner;
class EmergencyMessagePoller;
class AppUpdateCheck;
class LockWrenNotifications;

// The frame around every page: whatever page the router shows goes in `pageArea()`, untouched.
// Above it, when needed, the orange strip of a browser-extension server that could not start and
// the emergency banner; over it, the update dialog; and the notice when screenshot protection is
// switched off. With no message and a running server it adds nothing to the page.
class ContainerScreen : public QWidget {
    Q_OBJECT
public:
    explicit ContainerScreen(const AppLocalizations& l10n, QWidget* parent = nullptr);
    QWidget* pageArea() const { return pageArea_; }

    // Shows the poller's banner for as long as both live.
    void bindEmergencyMessages(EmergencyMessagePoller& poller);
    // Whether the browser-extension server has no bound port.
    void setSocketServerFailed(bool failed);
    // Each verdict that asks for an update opens the update dialog, unless one is open already.
    void bindUpdateCheck(AppUpdateCheck& check, DialogContext context, UpdateAction onUpdatePressed);
    // Tells the user, each time screenshot protection is switched off, that it comes back at the
    // next start.
    void bindScreenshotProtection(state::ProviderContainer& container, LockWrenNotifications& notifications);

    bool updateDialogShown() const { return updateDialogShown_; }
    EmergencyMessageBanner* banner() const;

private:
    void offerUpdate(const AppUpdateVerdict& verdict);

    const AppLocalizations& l10n_;
    QWidget* socketStrip_;
    QWidget* bannerRow_;
    QPointer<EmergencyMessageBanner> banner_;
    QWidget* pageArea_;
    std::optional<DialogContext> dialogs_;
    UpdateAction onUpdatePressed_;
    bool updateDialogShown_ = false;
};

} // namespace lockwren::app
