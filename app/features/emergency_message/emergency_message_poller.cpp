#include "app/features/emergency_message/emergency_message_poller.h"

#include <QPointer>

#include <cstdio>

#include "app/utils/text_utils.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

EmergencyMessagePoller::EmergencyMessagePoller(Fetch fetch, ShellClock& clock, QString runningVersion,
                                               PlatformName platform, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), clock_(clock),
      runningVersion_(removeSuffixFromVersion(runningVersion)), platform_(platform)
{}

EmergencyMessagePoller::~EmergencyMessagePoller() = default;

void EmergencyMessagePoller::launchEmergencyMessagePeriodicFetch()
{
    polling_ = true;
    // The old timer goes before a new one can be armed: two would poll twice as often.
    timer_.reset();
    if (fetching_) return;
    fireAndForget(fetchOnce());
}

void EmergencyMessagePoller::pauseEmergencyMessagePeriodicFetch()
{
    polling_ = false;
    timer_.reset();
}

void EmergencyMessagePoller::toggleEmergencyMessageBanner()
{
    EmergencyMessageBannerState next = state_;
    next.isExpanded = !next.isExpanded;
    publish(std::move(next));
}

QCoro::Task<void> EmergencyMessagePoller::fetchOnce()
{
    QPointer<EmergencyMessagePoller> self(this);
    fetching_ = true;
    EmergencyMessageWithCheckInterval fetched;
    try {
        auto request = fetch_();
        const auto answer = co_await std::move(request);
        fetched = EmergencyMessageWithCheckInterval::fromDTO(answer);
    } catch (...) {
        // Unreachable server, unreadable answer or date: no message, and a new try in an hour.
        std::fputs("The emergency message could not be fetched\n", stderr);
        fetched = {};
    }
    if (!self) co_return;
    fetching_ = false;
    // Armed before the rules run, so a message whose versions do not read leaves the polling on; a
    // pause during the fetch arms nothing.
    if (polling_)
        timer_ =
            clock_.startTimer(clampCheckInterval(fetched.emergencyMessageCheckIntervalInMinutes), [this] {
                timer_.reset();
                if (!fetching_) fireAndForget(fetchOnce());
            });
    bool applies = false;
    if (fetched.emergencyMessage) {
        try {
            applies = shouldDisplayEmergencyMessage(*fetched.emergencyMessage, runningVersion_, clock_.now(),
                                                    platform_);
        } catch (const std::invalid_argument&) {
            co_return;
        }
    }
    publish(nextBannerState(state_, fetched.emergencyMessage, applies));
}

void EmergencyMessagePoller::publish(EmergencyMessageBannerState next)
{
    state_ = std::move(next);
    Q_EMIT stateChanged(state_);
}

} // namespace lockwren::app
