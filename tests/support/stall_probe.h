#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace lockwren::test {

// Measures how long the event loop stays away: a timer ticks every few milliseconds while the probe
// runs, and the longest gap between two ticks beyond the interval is the longest stall. UI tests run
// a flow between start() and stop() and expect no stall over 50 ms.
class StallProbe : public QObject {
public:
    explicit StallProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(5));

    void start();
    // Stops and returns the longest stall seen.
    std::chrono::milliseconds stop();
    std::chrono::milliseconds longestStall() const { return std::chrono::milliseconds(longestMs_); }

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
    qint64 longestMs_ = 0;
    int intervalMs_;
};

} // namespace lockwren::test
