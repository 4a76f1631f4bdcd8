/*
 * Gives tests a hand-driven clock, so code that waits on timers runs without real waiting.
 * Starting a timer records a shared entry and returns a handle to it; advancing the clock runs the
 * entries that come due. Destroying the handle cancels the timer, so the caller must keep it for
 * as long as the timer should run.
 */
#pragma once

#include "app/features/shell_clock.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace lockwren::testing {

// A clock that moves only when told; its timers fire, in order, as it passes them.
class FakeShellClock final : public app::ShellClock {
public:
    explicit FakeShellClock(QDateTime start) : now_(std::move(start)) {}

    QDateTime now() const override { return now_; }

    std::unique_ptr<app::ShellTimer> startTimer(std::chrono::milliseconds delay,
                                                std::function<void()> fire) override
    {
        auto entry = std::make_shared<Entry>(Entry{now_.addMSecs(delay.count()), delay, std::move(fire)});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the time on, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by)
    {
        const QDateTime end = now_.addMSecs(by.count());
        while (true) {
            // Pruned on each round, since the callback just run may have dropped other handles.
            prune();
            // Among equal due times the first minimum wins, so timers fire in the order they were
            // started.
            auto next = std::min_element(entries_.begin(), entries_.end(),
                                         [](const auto& a, const auto& b) { return a->due < b->due; });
            if (next == entries_.end() || (*next)->due > end) break;
            auto entry = *next;
            // Removed before firing: a callback may start a timer, and the push_back would
            // invalidate the iterator.
            entries_.erase(next);
            // The callback sees its own due time. With a 3 s timer that restarts itself, advancing
            // by 10 s fires at 3, 6 and 9.
            now_ = entry->due;
            entry->fired = true;
            auto fire = entry->fire;
            fire();
        }
        now_ = end;
    }

    // The delays of the timers still pending.
    std::vector<std::chrono::milliseconds> pendingDelays()
    {
        prune();
        std::vector<std::chrono::milliseconds> delays;
        // These are the delays as requested, not the time left.
        for (const auto& entry : entries_)
            delays.push_back(entry->delay);
        return delays;
    }

private:
    struct Entry {
        QDateTime due;
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        bool cancelled = false;
        bool fired = false;
    };
    class Handle final : public app::ShellTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override { entry_->cancelled = true; }

    private:
        std::shared_ptr<Entry> entry_;
    };
    void prune()
    {
        std::erase_if(entries_, [](const auto& entry) { return entry->cancelled || entry->fired; });
    }

    QDateTime now_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace lockwren::testing
