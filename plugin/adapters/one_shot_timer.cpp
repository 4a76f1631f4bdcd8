#include "plugin/adapters/one_shot_timer.h"

#include <QTimer>

namespace lockwren::adapters {

QtOneShotTimer::QtOneShotTimer() : timer_(new QTimer)
{
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        // The callback may destroy this object: take it out first and touch nothing afterwards.
        auto callback = std::move(onTimeout_);
        if (callback) callback();
    });
}

QtOneShotTimer::~QtOneShotTimer()
{
    timer_->stop();
    timer_->disconnect();
    // Deleted later, since this destructor may run inside the timer's own signal.
    timer_->deleteLater();
}

void QtOneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> onTimeout)
{
    onTimeout_ = std::move(onTimeout);
    timer_->start(delay);
}

TimerFactory qtTimerFactory()
{
    return [] { return std::make_unique<QtOneShotTimer>(); };
}

} // namespace lockwren::adapters
