/*
 * Runs the quit once, in a fixed order: refuse later launches, let the window close, lock the
 * vaults, close, exit.
 */
#include "app/desktop/quit_sequence.h"

#include <QCoreApplication>

#include "app/desktop/app_links.h"
#include "app/desktop/desktop_window.h"
#include "core/errors/error_reporter.h"

namespace lockwren::app {

QuitSequence::QuitSequence(DesktopWindow& window, LockEveryVault lockEveryVault, Exit exit)
    : window_(&window), lockEveryVault_(std::move(lockEveryVault)),
      exit_(exit ? std::move(exit) : [] { QCoreApplication::quit(); })
{}

void QuitSequence::setInstance(SingleInstance& instance)
{
    instance_ = &instance;
}

QCoro::Task<void> QuitSequence::run()
{
    if (running_) co_return;
    // Never reset, so a later run() returns at once.
    running_ = true;
    if (instance_) instance_->markEnding();
    if (window_) window_->allowClose();
    std::exception_ptr failure;
    // Catches a throw from the call as well as from the awaited task, so the close and exit below
    // still happen.
    try {
        auto lock = lockEveryVault_();
        co_await std::move(lock);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) reportWithoutWaiting(failure, StackTrace::capture());
    if (window_) window_->close();
    exit_();
}

} // namespace lockwren::app
