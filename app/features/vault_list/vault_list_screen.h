#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/features/links/lockwren_links.h"
#include "app/features/vault_list/vault_list_conditions.h"
#include "app/features/vault_list/vault_list_view.h"
#include "app/routing/page_scope.h"
#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/vault_description.h"

namespace lockwren {
class BrowserExtensionEventStream;
}

namespace lockwren::app {

// The home screen: the list view over the vault list and its neighbours' providers, and the flows its
// intents start (open, create, delete a vault). While it is mounted it handles the links that reach
// the application and the browser extensions' lock and unlock requests.
class VaultListScreen : public QWidget {
    Q_OBJECT
public:
    VaultListScreen(const ScreenContext& context, std::optional<int> initialProVaultIndex);
    ~VaultListScreen() override;

private:
    QCoro::Task<void> openVault(bool isPro, int index);
    QCoro::Task<void> deleteVault(bool isPro, int index);
    void onVersionTapped();
    void refreshMigrationEntry();
    void refreshVersionLine();
    // The device-integrity warning or the migration offer, once, after the first frame.
    QCoro::Task<void> showFirstDisplay(FirstDisplay action);
    void followLinks(links::AppLinksListener* listener);
    void schedulePendingLink();
    QCoro::Task<void> openPersoVault(int index);
    QCoro::Task<void> openProVault(int index);
    QCoro::Task<void> setPasswordAndCreateProVault(int index, DeviceChallenge challenge);
    // Records the open vault and shows it.
    void openVaultScreen(bool isPro, int index, bool isPairing);
    // Shows the vault a flow of the page in `scope` unlocked; a vault unlocked after that page went is
    // locked again.
    static void openOrLockAgain(const PageScope& scope, bool isPro, int index, bool isPairing);

    ScreenContext context_;
    std::optional<int> initialProVaultIndex_;
    VaultListView* view_;
    std::optional<QString> appVersion_;
    QPointer<links::AppLinksListener> links_;
    QMetaObject::Connection linksConnection_;
    BrowserExtensionEventStream* extensionRequests_ = nullptr;
};

} // namespace lockwren::app
