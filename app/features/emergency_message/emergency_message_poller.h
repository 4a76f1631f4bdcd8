#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "app/features/emergency_message/emergency_message.h"
#include "app/features/shell_clock.h"

namespace lockwren::app {

// Polls the emergency message while the application is visible and holds the banner's state for
// the whole process: launched when the window becomes visible (a fetch at once, then one per
// server-given interval, clamped to [1 minute, 24 hours]), paused when it is minimised or hidden to
// the tray. A pause keeps the banner as it is.
class EmergencyMessagePoller : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<EmergencyMessageResponseDto>()>;

    EmergencyMessagePoller(Fetch fetch, ShellClock& clock, QString runningVersion, PlatformName platform,
                           QObject* parent = nullptr);
    ~EmergencyMessagePoller() override;

    const EmergencyMessageBannerState& state() const { return state_; }

    // Fetches now and keeps polling. While a fetch runs, it only keeps the polling on.
    void launchEmergencyMessagePeriodicFetch();
    // No further request until the next launch.
    void pauseEmergencyMessagePeriodicFetch();
    void toggleEmergencyMessageBanner();

    bool polling() const { return polling_; }
    bool fetching() const { return fetching_; }
    bool timerPending() const { return timer_ != nullptr; }

Q_SIGNALS:
    // After every fetch, equal or not, and on every toggle.
    void stateChanged(const lockwren::app::EmergencyMessageBannerState& state);

private:
    QCoro::Task<void> fetchOnce();
    void publish(EmergencyMessageBannerState next);

    Fetch fetch_;
    ShellClock& clock_;
    QString runningVersion_;
    PlatformName platform_;
    EmergencyMessageBannerState state_;
    std::unique_ptr<ShellTimer> timer_;
    bool polling_ = false;
    bool fetching_ = false;
};

} // namespace lockwren::app
