#pragma once

// The two browser authorisation screens: the set-up code that a browser extension must send back,
// and the list of authorised browsers with their revocation.

#include "app/components/page_frame.h"
#include "app/features/browser-extension/browser_setup_state.h"
#include "app/l10n/app_localizations.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QTimer;

namespace lockwren {

class KeyedListModel;
class ListActions;

// "3 minutes ago" / "il y a 3 minutes" for a past date, by the largest whole unit.
QString relativeTimePhrase(const QDateTime& when, const QDateTime& now, Language language);

class BrowserSetupScreen : public app::PageFrame {
    Q_OBJECT
public:
    BrowserSetupScreen(BrowserSetupState& state, const AppLocalizations& l10n, QWidget* parent = nullptr);

Q_SIGNALS:
    // The back button: the page asks the user before it leaves (the set-up is cancelled on leave).
    void leaveRequested();
};

class BrowserExtensionListScreen : public app::PageFrame {
    Q_OBJECT
public:
    // `vaultName` gives a vault's display name (empty when the vault no longer exists); `now` the
    // current local date-time (the relative times are refreshed every 60 seconds).
    BrowserExtensionListScreen(BrowserExtensionListState& state, const AppLocalizations& l10n,
                               Language language, std::function<QString(std::int64_t)> vaultName,
                               std::function<QDateTime()> now = &QDateTime::currentDateTime,
                               QWidget* parent = nullptr);

Q_SIGNALS:
    void backRequested();
    void downloadRequested(const QString& url);
    void revokeRequested(const QString& authorizationId);

private:
    void refresh();

    BrowserExtensionListState& state_;
    const AppLocalizations& l10n_;
    Language language_;
    std::function<QString(std::int64_t)> vaultName_;
    std::function<QDateTime()> now_;
    KeyedListModel* rows_ = nullptr;
    QListView* list_ = nullptr;
    ListActions* actions_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* port_ = nullptr;
    QTimer* refresh_ = nullptr;
};

// The maker's download page for the interface language.
QString extensionDownloadPage(const QString& localeName);

} // namespace lockwren
