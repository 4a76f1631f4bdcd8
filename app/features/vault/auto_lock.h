#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/features/vault/current_vault.h"

namespace lockwren::app {

using TimePoint = std::chrono::system_clock::time_point;
using SteadyTimePoint = std::chrono::steady_clock::time_point;
using SteadyClock = std::function<SteadyTimePoint()>;

// How long to wait before looking at the deadline again: the time left, but never more than one
// second, so a deadline that passed during a suspend (when the event loop's timers stood still) is
// seen at once after the wake-up. Zero when it has passed.
std::chrono::milliseconds autoLockCheckIn(TimePoint now, TimePoint deadline);
std::chrono::milliseconds autoLockCheckIn(SteadyTimePoint now, SteadyTimePoint deadline);

// The vault screen's auto-lock: when the application stops being visible (minimised or hidden to the
// tray) a deadline of the delay is set on the wall clock and on the steady clock; when it is visible
// again, or the screen goes, the deadline is dropped; once either clock reaches it, `fire` runs once.
// The wall clock counts a suspend (the steady one may stand still meanwhile), the steady clock
// counts the time the application ran whatever is done to the wall clock (set back by a time sync
// after a resume or by hand). A delay of 0 fires on the next turn of the event loop.
class AutoLock : public QObject {
    Q_OBJECT
public:
    // An empty clock is the system's.
    AutoLock(WallClock clock, SteadyClock steadyClock, std::function<std::int64_t()> delaySeconds,
             std::function<void()> fire, QObject* parent = nullptr);

    // The visibility signal (and its value when the screen is built).
    void setAppVisible(bool visible);
    // The delay changed: a pending deadline counts the new one from when the application went out
    // of sight. The vault's stored delay arrives a turn after the screen, which may be built hidden.
    void delayChanged();
    bool pending() const { return deadline_.has_value(); }
    // The wall-clock deadline.
    std::optional<TimePoint> deadline() const { return deadline_; }
    // Looks at the clocks now: fires when either deadline has passed, otherwise waits again.
    void check();

private:
    // The deadlines: the delay after the application went out of sight.
    void schedule();
    // The wait before the next look; zero once a deadline has passed.
    std::chrono::milliseconds nextLook() const;

    WallClock clock_;
    SteadyClock steadyClock_;
    std::function<std::int64_t()> delaySeconds_;
    std::function<void()> fire_;
    std::optional<TimePoint> deadline_;
    SteadyTimePoint steadyDeadline_;
    TimePoint hiddenSince_;
    SteadyTimePoint steadyHiddenSince_;
    QTimer timer_;
};

} // namespace lockwren::app
