#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "app/features/platform_name.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lockwren::app {

// What hands an address to the system (the browser, the mail client); true when it was taken.
// Tests put a recorder in its place.
using UrlLauncher = std::function<bool(const QUrl&)>;
// Installs `launcher` (an empty one restores the system's); returns the previous one.
UrlLauncher setUrlLauncher(UrlLauncher launcher);

// Only https addresses leave the application; mailto too where the caller writes a mail.
bool isOpenableUrl(const QUrl& url, bool allowMailto = false);

using QueryParameters = std::vector<std::pair<QString, QString>>;

// The address `openUrl` opens: read leniently (no scheme: https), its query replaced by the
// parameters, in order, each key and value percent-encoded, when they are given.
QUrl externalUrl(const QString& address,
                 const std::optional<QueryParameters>& queryParameters = std::nullopt);

// Opens the address outside the application, when it is an https one; any other is refused (and
// false answered) so that a link from a server cannot start another program.
QCoro::Task<bool> openUrl(QString address, std::optional<QueryParameters> queryParameters = std::nullopt);

// An internet account's address that may be opened: http or https (any case) with a host. An
// account's address is typed by people (in a shared vault, by others): any other scheme would
// start another program, so it is shown and never launched.
bool isWebAddress(const QUrl& url);
// Opens an internet account's address when `isWebAddress`; any other is refused (false).
bool openAccountAddress(const QUrl& url);

// Opens a mailto address (the feedback mail); nothing else.
bool openMailto(const QUrl& url);

// Opens the iOS Settings app ("App-Prefs:"). A fixed address of the system, not subject to the
// https rule.
QCoro::Task<void> openAppLink();

// The camera-permission settings of `platform`, as the QR scanner offers them: the system's
// settings page on macOS and Windows, the application's settings on phones, nothing on Linux.
// None where the platform has no such page.
struct LinkToAppSettings {
    using Action = std::function<QCoro::Task<void>()>;
    // `openAppSettings`: the application's own settings page on phones.
    static std::optional<Action> getPlatformAction(PlatformName platform = currentPlatformName(),
                                                   Action openAppSettings = {});
};

// The legal documents in "en" or "fr", on the maker's web origin.
QString getPrivacyPolicyUrl(const QString& language);
QString getTermsOfServiceUrl(const QString& language);
// The maker's download page.
QString getDownloadPageUrl();

} // namespace lockwren::app
