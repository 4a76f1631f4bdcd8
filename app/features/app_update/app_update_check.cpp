/*
 * Checks from time to time whether a newer version is published and signals when one is. A tick
 * either starts a check or, when the application is hidden or a check is running, marks one as
 * due. A finished check arms the timer for the next, so requests do not overlap. A failed fetch is
 * replaced by a fallback that offers nothing and keeps the cycle going.
 */
#include "app/features/app_update/app_update_check.h"

#include <QPointer>

#include "app/utils/text_utils.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

AppVersionInformationsDto fallbackAppVersionInformations()
{
    // The empty map is what prevents an offer, since no platform is found in it.
    return {.minimumAllowedAppVersion = "0.0.0",
            .mostRecentVersionByPlatform = {},
            .appVersionCheckIntervalInMinutes = 60};
}

std::optional<AppUpdateVerdict> shouldShowAppUpdate(const QString& runningVersion, const QString& platformKey,
                                                    const AppVersionInformationsDto& information)
{
    const auto published = information.mostRecentVersionByPlatform.find(platformKey.toStdString());
    if (published == information.mostRecentVersionByPlatform.end() || !published->second) return std::nullopt;
    const QString mostRecent = QString::fromStdString(*published->second);
    // Tested before the minimum, so a running version equal to the most recent gets no offer
    // whatever the minimum says.
    if (isVersionGreaterOrEqual(runningVersion, mostRecent)) return std::nullopt;
    const QString minimum = QString::fromStdString(information.minimumAllowedAppVersion);
    const bool blocking = isVersionLowerThan(runningVersion, minimum);
    // Running 1.4.0 with 1.6.0 published: a minimum of 1.5.0 gives a blocking offer of 1.5.0, a
    // minimum of 1.2.0 an optional offer of 1.6.0.
    return AppUpdateVerdict{.currentVersion = runningVersion,
                            .expectedVersion = blocking ? minimum : mostRecent,
                            .isBlocking = blocking};
}

AppUpdateCheck::AppUpdateCheck(Fetch fetch, ShellClock& clock, QString runningVersion, QString platformKey,
                               QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), clock_(clock),
      runningVersion_(removeSuffixFromVersion(runningVersion)), platformKey_(std::move(platformKey))
{}

AppUpdateCheck::~AppUpdateCheck() = default;

void AppUpdateCheck::start()
{
    onTick();
}

void AppUpdateCheck::setVisible(bool visible)
{
    visible_ = visible;
    if (visible_ && due_) onTick();
}

void AppUpdateCheck::onTick()
{
    timer_.reset();
    // No timer is left at this point, so due_ is what remembers the missed check until
    // setVisible(true).
    if (!visible_ || checking_) {
        due_ = true;
        return;
    }
    due_ = false;
    fireAndForget(check());
}

QCoro::Task<void> AppUpdateCheck::check()
{
    QPointer<AppUpdateCheck> self(this);
    checking_ = true;
    AppVersionInformationsDto information;
    try {
        auto fetching = fetch_();
        // Failures of the call and of the awaited task both land in the handler below.
        information = co_await std::move(fetching);
    } catch (...) {
        information = fallbackAppVersionInformations();
    }
    // The object may have been destroyed during the fetch, so no member may be touched before this
    // test.
    if (!self) co_return;
    checking_ = false;
    // The next check is armed before the verdict, so a verdict that cannot be computed still
    // leaves the checks running.
    timer_ = clock_.startTimer(clampCheckInterval(information.appVersionCheckIntervalInMinutes),
                               [this] { onTick(); });
    std::optional<AppUpdateVerdict> verdict;
    try {
        verdict = shouldShowAppUpdate(runningVersion_, platformKey_, information);
    } catch (const std::invalid_argument&) {
        co_return;
    }
    if (verdict) Q_EMIT updateAvailable(*verdict);
}

} // namespace lockwren::app
