#include "tests/support/stall_probe.h"

#include <algorithm>

namespace lockwren::test {

StallProbe::StallProbe(std::chrono::milliseconds interval) : intervalMs_(int(interval.count()))
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs_);
    connect(&timer_, &QTimer::timeout, this, &StallProbe::tick);
}

void StallProbe::start()
{
    longestMs_ = 0;
    clock_.start();
    lastMs_ = 0;
    timer_.start();
}

std::chrono::milliseconds StallProbe::stop()
{
    tick(); // a stall that lasts until now counts too
    timer_.stop();
    return longestStall();
}

void StallProbe::tick()
{
    const qint64 now = clock_.elapsed();
    longestMs_ = std::max(longestMs_, now - lastMs_ - intervalMs_);
    lastMs_ = now;
}

} // namespace lockwren::test
