#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace lockwren::adapters {

// A one-shot timer on the application's event loop. Destroying it cancels it; it may be
// destroyed from inside its own callback.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
};

using TimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// The Qt timer behind the default factory.
class QtOneShotTimer : public OneShotTimer {
public:
    QtOneShotTimer();
    ~QtOneShotTimer() override;
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override;

private:
    QTimer* timer_;
    std::function<void()> onTimeout_;
};

TimerFactory qtTimerFactory();

} // namespace lockwren::adapters
