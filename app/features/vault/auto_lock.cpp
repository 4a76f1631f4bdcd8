#include "app/features/vault/auto_lock.h"

#include <algorithm>

namespace lockwren::app {
namespace {

std::chrono::milliseconds lookAgainIn(std::chrono::nanoseconds left)
{
    if (left <= std::chrono::nanoseconds(0)) return std::chrono::milliseconds(0);
    return std::min(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(1000));
}

// The stored delay as a duration: none below zero, and a huge stored value held at a century (the
// longest choice offered is 12 hours), so that the deadlines it gives stay far within what a
// clock's time point holds.
std::chrono::seconds autoLockDelay(std::int64_t storedSeconds)
{
    constexpr std::chrono::seconds kLongest = std::chrono::hours(24 * 365 * 100);
    return std::clamp(std::chrono::seconds(storedSeconds), std::chrono::seconds(0), kLongest);
}

} // namespace

std::chrono::milliseconds autoLockCheckIn(TimePoint now, TimePoint deadline)
{
    return lookAgainIn(deadline - now);
}

std::chrono::milliseconds autoLockCheckIn(SteadyTimePoint now, SteadyTimePoint deadline)
{
    return lookAgainIn(deadline - now);
}

AutoLock::AutoLock(WallClock clock, SteadyClock steadyClock, std::function<std::int64_t()> delaySeconds,
                   std::function<void()> fire, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), steadyClock_(std::move(steadyClock)),
      delaySeconds_(std::move(delaySeconds)), fire_(std::move(fire))
{
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    if (!steadyClock_) steadyClock_ = [] { return std::chrono::steady_clock::now(); };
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
    steadyHiddenSince_ = steadyClock_();
    schedule();
}

void AutoLock::delayChanged()
{
    if (deadline_) schedule();
}

void AutoLock::schedule()
{
    const std::chrono::seconds delay = autoLockDelay(delaySeconds_());
    deadline_ = hiddenSince_ + delay;
    steadyDeadline_ = steadyHiddenSince_ + delay;
    timer_.start(nextLook());
}

std::chrono::milliseconds AutoLock::nextLook() const
{
    return std::min(autoLockCheckIn(clock_(), *deadline_), autoLockCheckIn(steadyClock_(), steadyDeadline_));
}

void AutoLock::check()
{
    if (!deadline_) return;
    if (const auto wait = nextLook(); wait.count() > 0) {
        timer_.start(wait);
        return;
    }
    deadline_.reset();
    timer_.stop();
    if (fire_) fire_();
}

} // namespace lockwren::app
