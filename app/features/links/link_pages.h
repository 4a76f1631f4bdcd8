#pragma once

// The links of the application's URL scheme in the window: the set-up key kept between a link and
// its set-up page, the dispatch's interactions with the screens, and the vault chooser's page.

#include "app/features/links/choose_vault_state.h"
#include "app/features/links/lockwren_links.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace lockwren::app {

// The secret key of the browser set-up link being handled, in memory for the whole run: the link's
// dispatch keeps it, the set-up page takes it.
extern const state::Provider<std::shared_ptr<links::PendingBrowserSetup>> pendingBrowserSetupProvider;
// The invitation read for the trusted-contact naming page, in memory until that page takes it.
extern const state::Provider<std::shared_ptr<links::PendingContactInvitation>>
    pendingContactInvitationProvider;

// What the link dispatch does in the window. `screen` is the page the dispatch runs for: once it
// is gone the dispatch stops.
class ScreenLinkInteractions : public links::LinkInteractions {
public:
    ScreenLinkInteractions(ScreenContext context, QPointer<QObject> screen);

    bool isMounted() const override { return !screen_.isNull(); }
    void notify(links::LinkNotice notice) override;
    void notifyError(const QString& message) override;
    void go(const QString& location) override;
    void closeChooser() override;
    QCoro::Task<void> lockAllVaults() override;
    bool isJailbroken() const override;
    QCoro::Task<TrustedContactData> readContactInvitation(std::int64_t index, QString code) override;
    void keepContactInvitation(TrustedContactData data) override;
    QString contactFailureMessage(std::exception_ptr failure) override;
    void setCurrentVault(bool isPro, std::int64_t index) override;

private:
    ScreenContext context_;
    QPointer<QObject> screen_;
};

// The link dispatch with the window's interactions: what the vault list runs for the pending link
// of `listener` (cleared before the first suspension, the only use of `listener`). `screen` is the
// vault list's page: once it is gone the dispatch stops.
QCoro::Task<void> handleAppLink(ScreenContext context, links::AppLinksListener& listener, QUrl link,
                                QPointer<QObject> screen);

// The vault chooser of a link: the vaults of the list (rebuilt when it changes), a tap locks every
// vault and unlocks the chosen one, then the link's action runs.
class ChooseVaultPage : public QWidget {
    Q_OBJECT
public:
    ChooseVaultPage(const ChooseVaultForDeepLinkRoute& route, const ScreenContext& context);

    links::ChooseVaultState& state() { return *state_; }

private:
    ScreenContext context_;
    links::ChooseVaultState* state_;
};

} // namespace lockwren::app
