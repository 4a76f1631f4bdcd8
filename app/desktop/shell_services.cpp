/*
 * Builds the update check and the emergency poller on one shared clock, binds both to the
 * container screen and then lets window visibility drive them. Every visibility change goes
 * through follow(), which the constructor also calls once for the current state.
 */
#include "app/desktop/shell_services.h"

#include "app/app_shell.h"
#include "app/visibility/app_visibility.h"

namespace lockwren::app {

ShellServices::ShellServices(AppShell& shell, AppVisibility& visibility, Sources sources, QObject* parent)
    : QObject(parent)
{
    ShellClock* clock = sources.clock;
    if (!clock) {
        // ownClock_ is declared before both checks, so it is destroyed after them.
        ownClock_ = std::make_unique<RealShellClock>();
        clock = ownClock_.get();
    }
    updateCheck_ = std::make_unique<AppUpdateCheck>(std::move(sources.fetchAppVersions), *clock,
                                                    sources.appVersion, platformKey(sources.platform));
    emergency_ = std::make_unique<EmergencyMessagePoller>(std::move(sources.fetchEmergencyMessage), *clock,
                                                          sources.appVersion, sources.platform);
    ContainerScreen& frame = shell.containerScreen();
    frame.bindEmergencyMessages(*emergency_);
    frame.bindUpdateCheck(*updateCheck_, shell.context().dialogs(),
                          openUpdatePageAction(sources.platform, std::move(sources.isStoreApp)));
    connect(&visibility, &AppVisibility::changed, this, &ShellServices::follow);
    // Visibility is set before start(), so the check does not begin with an outdated state.
    updateCheck_->setVisible(visibility.visible());
    updateCheck_->start();
    // The signal reports only changes; without this call polling would not begin for an already
    // visible window.
    follow(visibility.visible());
}

ShellServices::~ShellServices() = default;

void ShellServices::follow(bool visible)
{
    updateCheck_->setVisible(visible);
    if (visible)
        emergency_->launchEmergencyMessagePeriodicFetch();
    else
        emergency_->pauseEmergencyMessagePeriodicFetch();
}

} // namespace lockwren::app
