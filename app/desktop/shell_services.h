#pragma once

#include <QObject>

#include <memory>

#include "app/features/app_update/app_update_check.h"
#include "app/features/emergency_message/emergency_message_poller.h"

namespace lockwren::app {

class AppShell;
class AppVisibility;

// The shell's periodic checks while the shell runs: the update check and the emergency-message
// polling, shown by the container screen and paused while the window is out of sight.
class ShellServices : public QObject {
    Q_OBJECT
public:
    struct Sources {
        AppUpdateCheck::Fetch fetchAppVersions;
        EmergencyMessagePoller::Fetch fetchEmergencyMessage;
        // Null: the system clock.
        ShellClock* clock = nullptr;
        QString appVersion;
        PlatformName platform = currentPlatformName();
        std::function<bool()> isStoreApp;
    };

    ShellServices(AppShell& shell, AppVisibility& visibility, Sources sources, QObject* parent = nullptr);
    ~ShellServices() override;

    AppUpdateCheck& updateCheck() { return *updateCheck_; }
    EmergencyMessagePoller& emergencyMessages() { return *emergency_; }

private:
    void follow(bool visible);

    std::unique_ptr<ShellClock> ownClock_;
    std::unique_ptr<AppUpdateCheck> updateCheck_;
    std::unique_ptr<EmergencyMessagePoller> emergency_;
};

} // namespace lockwren::app
