#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace lockwren::testing {

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace lockwren::testing
