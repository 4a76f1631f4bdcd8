#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

namespace lockwren::app {

class DesktopWindow;
class SingleInstance;

// Ends the application without cutting a write: every vault is locked (each lock waits for its
// vault's write under way and writes what is queued), then the window closes and the event loop
// ends. From its start, later launches are told the application is ending: they run once this
// process has ended instead of handing it a link it would not carry out. A lock that fails is
// reported; the application still ends. A second request while one runs does nothing.
class QuitSequence {
public:
    using LockEveryVault = std::function<QCoro::Task<void>()>;
    using Exit = std::function<void()>;

    // `exit` ends the event loop by default.
    QuitSequence(DesktopWindow& window, LockEveryVault lockEveryVault, Exit exit = {});

    // The instance that takes later launches.
    void setInstance(SingleInstance& instance);

    QCoro::Task<void> run();
    bool running() const { return running_; }

private:
    QPointer<DesktopWindow> window_;
    QPointer<SingleInstance> instance_;
    LockEveryVault lockEveryVault_;
    Exit exit_;
    bool running_ = false;
};

} // namespace lockwren::app
