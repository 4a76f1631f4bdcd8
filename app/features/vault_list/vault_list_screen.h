#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/features/links/lockwren_links.h"
#include "app/features/vault_list/vault_list_conditions.h"
#include "app/routing/screen_context.h"
#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/vault_description.h"

class QVBoxLayout;
class QLabel;

namespace lockwren {
class BrowserExtensionEventStream;
}

namespace lockwren::app {

// One vault of the list: a full-width button with the vault's name (personal) or organisation and
// e-mail (professional); with a delete action, a menu button beside it.
class VaultTile : public QWidget {
    Q_OBJECT
public:
    VaultTile(const VaultPublicDescription& description, const AppLocalizations& l10n,
              std::function<void()> onTap, std::function<void()> onDelete, QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }

private:
    QPushButton* button_;
};

class VersionWithHiddenActions;

// The home screen: the logo, one tile per vault, the migration entry, "Add a vault", the settings
// button and the version line with its hidden settings. While it is mounted it handles the links
// that reach the application and the browser extensions' lock and unlock requests.
class VaultListScreen : public QWidget {
    Q_OBJECT
public:
    VaultListScreen(const ScreenContext& context, std::optional<int> initialProVaultIndex);
    ~VaultListScreen() override;

    QCoro::Task<void> onSelectVault(VaultPublicDescription description);
    QCoro::Task<void> onDeleteVaultPressed(VaultPublicDescription description);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void showList(const VaultDescriptionList& list);
    std::vector<QWidget*> tabOrder() const;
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
    // Records the open vault and shows it; a vault unlocked after this screen went is locked again.
    void openVaultScreen(bool isPro, int index, bool isPairing);

    ScreenContext context_;
    std::optional<int> initialProVaultIndex_;
    QVBoxLayout* tiles_;
    VersionWithHiddenActions* version_;
    QPushButton* migrate_;
    std::optional<QString> appVersion_;
    QPointer<links::AppLinksListener> links_;
    QMetaObject::Connection linksConnection_;
    BrowserExtensionEventStream* extensionRequests_ = nullptr;
};

} // namespace lockwren::app
