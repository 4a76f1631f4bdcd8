/*
 * Supplies the system time and one-shot Qt timers behind the shell's clock interface, and turns an
 * interval in minutes into a delay that such a timer can hold.
 */
#include "app/features/shell_clock.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lockwren::app {
namespace {

class QtShellTimer final : public ShellTimer {
public:
    QtShellTimer(std::chrono::milliseconds delay, std::function<void()> fire) : timer_(new QTimer)
    {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
        timer_->start(delay);
    }
    // The handle may go from inside its own timer's call: the timer is deleted later.
    ~QtShellTimer() override
    {
        // Stopping and disconnecting first keeps `fire` from being called between here and the
        // deferred deletion.
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

} // namespace

QDateTime RealShellClock::now() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<ShellTimer> RealShellClock::startTimer(std::chrono::milliseconds delay,
                                                       std::function<void()> fire)
{
    return std::make_unique<QtShellTimer>(delay, std::move(fire));
}

std::chrono::seconds clampCheckInterval(double minutes)
{
    constexpr std::chrono::seconds kNoUsableWait{60};
    // Integer division gives 2147483 whole seconds, which still fit an int once turned into
    // milliseconds; 40000 minutes, or 2400000 seconds, are cut to that.
    constexpr double kTimerMaximum = std::numeric_limits<int>::max() / 1000;
    const double seconds = std::trunc(minutes * 60);
    if (!(seconds >= 1)) return kNoUsableWait; // NaN fails every comparison
    return std::chrono::seconds(static_cast<long long>(std::min(seconds, kTimerMaximum)));
}

} // namespace lockwren::app
