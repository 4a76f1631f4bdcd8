#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace lockwren::test {

class StallStacks;

// Measures how long the event loop stays away: a timer ticks every few milliseconds while the probe
// runs, and the longest gap between two ticks beyond the interval is the longest stall. UI tests run
// a flow between start() and stop() and expect no stall over 50 ms.
//
// With LOCKWREN_STALL_STACKS set (to a number of milliseconds, 10 if empty or not a number), a
// watcher thread takes the loop thread's call stack every few milliseconds while a stall lasts
// longer than that, and stop() prints where the longest stall's time went: when it began, and its
// stacks, the same ones counted once. Linux only; the stacks name functions through addr2line.
class StallProbe : public QObject {
public:
    explicit StallProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(5));
    ~StallProbe() override;

    void start();
    // Stops and returns the longest stall seen.
    std::chrono::milliseconds stop();
    std::chrono::milliseconds longestStall() const { return std::chrono::milliseconds(longestMs_); }
    // When the longest stall began, counted from start().
    std::chrono::milliseconds longestStallStart() const { return std::chrono::milliseconds(longestAtMs_); }

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
    qint64 longestMs_ = 0;
    qint64 longestAtMs_ = 0;
    int intervalMs_;
    std::unique_ptr<StallStacks> stacks_;
};

} // namespace lockwren::test
