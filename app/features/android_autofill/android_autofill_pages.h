#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

#include "app/components/page_frame.h"
#include "app/features/android_autofill/android_autofill_channel.h"
#include "app/routing/screen_context.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/vault_description.h"
#include "platform/runtime/observable.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

// The two pages the system's autofill service opens on Android: a vault to unlock, then its accounts.
// Nothing in the application leads to them; the platform starts the application at the vault list's
// location. Where no native side answers (every platform but Android) their channel is absent.
namespace lockwren::app {

class SyncButton;
class VaultTabSelector;

extern const state::Provider<std::shared_ptr<AndroidAutofillResponseChannel>> androidAutofillChannelProvider;

// The vaults, each a button without menu; pressing one unlocks it and shows its accounts. A single
// vault is pressed once by itself, unless the device-integrity warning is due.
class AndroidAutofillVaultListView : public QWidget {
    Q_OBJECT
public:
    explicit AndroidAutofillVaultListView(const ScreenContext& context, QWidget* parent = nullptr);

    QCoro::Task<void> pressVault(VaultPublicDescription description);
    bool automaticPressDone() const { return automaticPressDone_; }

private:
    void showList(const VaultDescriptionList& list);
    QCoro::Task<void> firstChecks();
    QCoro::Task<void> pressPersoVault(int index);
    QCoro::Task<void> pressProVault(int index);
    void openAccounts(bool isPro, int index);

    ScreenContext context_;
    QVBoxLayout* tiles_;
    bool automaticPressDone_ = false;
};

// The logo, the invitation to choose a vault, the list and the version; a cancel button in the
// corner gives the request back to the platform.
class AndroidAutofillVaultListScreen : public PageFrame {
    Q_OBJECT
public:
    explicit AndroidAutofillVaultListScreen(const ScreenContext& context);

    AndroidAutofillVaultListView* list() const { return list_; }

private:
    AndroidAutofillVaultListView* list_;
};

// The unlocked vault's accounts in the autofill mode of the credentials tab, under a bar with the
// synchronisation and lock buttons and the tab segments (only the credentials one can be chosen).
class AndroidAutofillVaultScreen : public QWidget {
    Q_OBJECT
public:
    explicit AndroidAutofillVaultScreen(const ScreenContext& context);

    VaultTabSelector* tabSelector() const { return selector_; }
    // Back to the vault list, then the vault locked.
    void lockFromButton();

private:
    void refreshLockButton();

    ScreenContext context_;
    bool isPro_;
    int vaultIndex_;
    bool known_ = false;
    QToolButton* lock_ = nullptr;
    VaultTabSelector* selector_ = nullptr;
    ObserverHandle syncObserver_;
};

} // namespace lockwren::app
