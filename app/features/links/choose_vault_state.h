#pragma once

// The vault chooser of a link, without widgets: the rows it shows and what a tap on one does.

#include "app/features/browser-extension/browser_event_handler.h"
#include "core/model/vault_description.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace lockwren::links {

class VaultChooserInteractions {
public:
    virtual ~VaultChooserInteractions() = default;
    virtual bool isMounted() const = 0;
    virtual std::vector<VaultPublicDescription> vaults() const = 0;
    virtual QCoro::Task<void> lockAllVaults() = 0;
    virtual bool isJailbroken() const { return false; }
    virtual void notifyProUnlockForbidden() = 0;
    virtual void notify(BrowserEventNotice notice) = 0;
    virtual QCoro::Task<bool> unlockPersoVault(std::int64_t index, bool doNotKeepVaultUnlocked) = 0;
    virtual QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t index) = 0;
    virtual QCoro::Task<bool> unlockProVault(std::int64_t index, AuthenticationChallenges challenges,
                                             bool doNotKeepVaultUnlocked) = 0;
};

struct ChooserRow {
    std::int64_t index = 0;
    bool isPro = false;
    // A personal vault's name, or a professional vault's bank name, " - " and e-mail address.
    QString label;
};

class ChooseVaultState : public QObject {
    Q_OBJECT
public:
    using OnVaultUnlocked = std::function<QCoro::Task<void>(std::int64_t vaultIndex, bool isPro)>;

    ChooseVaultState(std::shared_ptr<VaultChooserInteractions> interactions, bool showOnlyPersonalVaults,
                     bool doNotKeepVaultUnlocked, OnVaultUnlocked onVaultUnlocked, QObject* parent = nullptr);

    std::vector<ChooserRow> rows() const;
    // Locks every vault, then unlocks the chosen one through the vault screens' flows; once it is
    // unlocked, onVaultUnlocked. A cancelled or failed unlock leaves the chooser as it is.
    QCoro::Task<void> choose(std::int64_t index);

private:
    std::shared_ptr<VaultChooserInteractions> interactions_;
    bool showOnlyPersonalVaults_;
    bool doNotKeepVaultUnlocked_;
    OnVaultUnlocked onVaultUnlocked_;
};

} // namespace lockwren::links
