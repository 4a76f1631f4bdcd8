#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace lockwren::app {

// A pending one-shot timer; destroying the handle cancels it.
class ShellTimer {
public:
    virtual ~ShellTimer() = default;
};

// The time the shell's periodic checks read and the timers they arm, injected so that tests run a
// day of polling in microseconds.
class ShellClock {
public:
    virtual ~ShellClock() = default;
    virtual QDateTime now() const = 0;
    // Calls `fire` once, `delay` from now, unless the handle went first.
    virtual std::unique_ptr<ShellTimer> startTimer(std::chrono::milliseconds delay,
                                                   std::function<void()> fire) = 0;
};

// The system clock (local time) and Qt's timers.
class RealShellClock final : public ShellClock {
public:
    QDateTime now() const override;
    std::unique_ptr<ShellTimer> startTimer(std::chrono::milliseconds delay,
                                           std::function<void()> fire) override;
};

// A server-given check interval in minutes as a timer delay: the minutes times 60, truncated to
// whole seconds (0.5 is 30 seconds). A value that gives no wait of a second at least (0, less, NaN)
// is a minute, so that it never makes a timer fire without pause; a longer one than a timer holds
// (2^31 - 1 ms) is that.
std::chrono::seconds clampCheckInterval(double minutes);

} // namespace lockwren::app
