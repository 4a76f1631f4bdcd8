/*
 * Pumps the Qt event loop until a condition holds or a wait limit passes, the default limit being
 * one atomic value shared by the whole program.
 */
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>

namespace lockwren::testing {

namespace {
// Milliseconds; negative: no limit.
std::atomic<int> gWaitLimitMs{10000};
constexpr int kTickMs = 5;
} // namespace

void waitWithoutLimit()
{
    gWaitLimitMs = -1;
}

bool processEventsUntil(const std::function<bool()>& done, std::optional<int> timeoutMs)
{
    if (done()) return true;
    const int limit = timeoutMs.value_or(gWaitLimitMs.load());
    const QDeadlineTimer deadline =
        limit < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(limit);
    QTimer ticker;
    // Without these ticks, WaitForMoreEvents could sleep on past the deadline, which is only
    // looked at between turns.
    ticker.start(kTickMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace lockwren::testing
