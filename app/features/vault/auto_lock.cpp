#include "app/features/vault/auto_lock.h"

#include <algorithm>

namespace lockwren::app {

std::chrono::milliseconds autoLockCheckIn(TimePoint now, TimePoint deadline)
{
    if (now >= deadline) return std::chrono::milliseconds(0);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return std::min(left, std::chrono::milliseconds(1000));
}

AutoLock::AutoLock(WallClock clock, std::function<std::int64_t()> delaySeconds, std::function<void()> fire,
                   QObject* parent)
    : QObject(parent), clock_(std::move(clock)), delaySeconds_(std::move(delaySeconds)),
      fire_(std::move(fire))
{
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AutoLock::check);
}

void AutoLock::setAppVisible(bool visible)
{
    if (visible) {
        deadline_.reset();
        timer_.stop();
        return;
    }
    if (deadline_) return; // one pending deadline at a time
    hiddenSince_ = clock_();
    schedule();
}

void AutoLock::delayChanged()
{
    if (deadline_) schedule();
}

void AutoLock::schedule()
{
    const std::int64_t delay = std::max<std::int64_t>(0, delaySeconds_());
    deadline_ = hiddenSince_ + std::chrono::seconds(delay);
    timer_.start(autoLockCheckIn(clock_(), *deadline_));
}

void AutoLock::check()
{
    if (!deadline_) return;
    const TimePoint now = clock_();
    if (now < *deadline_) {
        timer_.start(autoLockCheckIn(now, *deadline_));
        return;
    }
    deadline_.reset();
    timer_.stop();
    if (fire_) fire_();
}

} // namespace lockwren::app
