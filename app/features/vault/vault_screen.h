#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <array>
#include <vector>

#include "app/features/vault/vault_tabs.h"
#include "app/routing/page_back_guard.h"
#include "app/routing/screen_context.h"
#include "platform/runtime/observable.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace lockwren::app {

class AutoLock;
class SyncButton;

// Where an unlocked vault is used: its name, the tab selector with the selected tab's view, the
// synchronisation, settings and lock buttons; it locks the vault when the user leaves it, presses
// lock, or keeps the application out of sight longer than the vault's auto-lock delay.
class VaultScreen : public QWidget, public PageBackGuard {
    Q_OBJECT
public:
    VaultScreen(const ScreenContext& context, bool shouldPromptPasswordSetup, bool isPairing);
    ~VaultScreen() override;

    VaultTab selectedTab() const { return selected_; }
    // Ends any credential selection, then shows the tab.
    void selectTab(VaultTab tab);
    VaultTabSelector* tabSelector() const { return selector_; }
    AutoLock& autoLock() const { return *autoLock_; }

    // The lock button: back to the vault list, then the open vault locked.
    void lockFromButton();
    // The system back: the vault locks (a professional one fully) before the screen closes.
    void onBackRequested() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    // The view of the selector's `index`th tab, in place of its stand-in unless already built.
    void buildTab(std::size_t index);
    // The first view not yet built; then again on the next turn of the event loop, until all are.
    void buildNextTab();
    void onVaultLocked();
    void autoLockFired();
    QCoro::Task<void> lockThenClose();
    QCoro::Task<void> offerPasswordSetup();
    void offerBiometry(const state::AsyncValue<bool>& available);
    // What an earlier migration left in the professional vault's shared items.
    QCoro::Task<void> offerMigrationCleanUp();
    // The PRO badge asked for the recovery of changes made after the vault's migration.
    void recoverChangesAfterMigration();

    ScreenContext context_;
    bool isPro_;
    int vaultIndex_;
    bool shouldPromptPasswordSetup_;
    bool isPairing_;
    bool passwordPromptOffered_ = false;
    bool biometryOffered_ = false;
    bool firstShown_ = false;
    bool leaving_ = false;
    bool known_ = false;
    bool compatMode_ = false;
    bool remigrating_ = false;
    VaultTab selected_ = VaultTab::credentials;
    QToolButton* lock_;
    SyncButton* sync_;
    QLabel* offline_;
    QStackedWidget* headers_;
    QStackedWidget* views_;
    std::vector<bool> tabBuilt_; // by the selector's segment
    VaultTabSelector* selector_;
    AutoLock* autoLock_;
    // The synchronisation, the connection and the vault, observed while the screen lives.
    std::vector<ObserverHandle> observers_;
};

} // namespace lockwren::app
