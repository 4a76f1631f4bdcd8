#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/features/shell_clock.h"
#include "core/api/lockwren_api/app_information_records.h"

namespace lockwren::app {

// What the update dialog offers: the running version, the version to reach and whether the
// dialog may be put off.
struct AppUpdateVerdict {
    QString currentVersion;
    QString expectedVersion;
    bool isBlocking = false;
    friend bool operator==(const AppUpdateVerdict&, const AppUpdateVerdict&) = default;
};

// Used whenever the version information cannot be fetched: no offer, a new try in an hour.
AppVersionInformationsDto fallbackAppVersionInformations();

// The offer for `runningVersion` (major.minor.patch) on the platform `platformKey`: none when the
// platform has no published version or the running one is not below it; blocking, and naming the
// minimum, when the running version is also below the minimum. A version that is not three
// dot-separated numbers throws std::invalid_argument.
std::optional<AppUpdateVerdict> shouldShowAppUpdate(const QString& runningVersion, const QString& platformKey,
                                                    const AppVersionInformationsDto& information);

// Fetches the published versions at start and then at the interval the server gives (clamped to
// [1 minute, 24 hours]), and announces every verdict that asks for an update. While the
// application is out of sight no request goes out: a check that falls due then runs as soon as it
// is visible again.
class AppUpdateCheck : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<AppVersionInformationsDto>()>;

    AppUpdateCheck(Fetch fetch, ShellClock& clock, QString runningVersion, QString platformKey,
                   QObject* parent = nullptr);
    ~AppUpdateCheck() override;

    // The first check; later ones follow by themselves.
    void start();
    void setVisible(bool visible);

    bool checking() const { return checking_; }
    bool timerPending() const { return timer_ != nullptr; }

Q_SIGNALS:
    void updateAvailable(const lockwren::app::AppUpdateVerdict& verdict);

private:
    QCoro::Task<void> check();
    void onTick();

    Fetch fetch_;
    ShellClock& clock_;
    QString runningVersion_;
    QString platformKey_;
    std::unique_ptr<ShellTimer> timer_;
    bool visible_ = true;
    bool due_ = false;
    bool checking_ = false;
};

} // namespace lockwren::app
