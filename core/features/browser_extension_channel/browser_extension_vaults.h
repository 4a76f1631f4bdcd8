#pragma once

// What the browser-extension requests read and change of the vaults, behind one interface: the
// vault list, the unlocked vaults' accounts and folders, and the element operations of the engines.

#include "core/model/credential_element_state.h"
#include "core/model/vault_description.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

class VaultListOrchestrator;
class PersoEventMethods;
class PersoVaultSync;

// The accounts and folders of one unlocked vault, kept alive by the state they come from.
struct UnlockedVaultView {
    std::int64_t index = 0;
    bool isPro = false;
    std::shared_ptr<const void> keepAlive;
    const std::vector<FolderState>* folders = nullptr;
    const std::vector<InternetAccountState>* internetAccounts = nullptr;
};

struct NewInternetAccount {
    std::string name;
    std::vector<std::string> urls;
    std::string login;
    std::string password;
};

class BrowserExtensionVaults {
public:
    virtual ~BrowserExtensionVaults() = default;

    // The vault list's descriptions, in list order.
    virtual std::vector<VaultPublicDescription> vaultList() const = 0;
    // The unlocked vault of that index, professional vaults looked at first; none when there is no
    // such vault or it is locked.
    virtual std::optional<UnlockedVaultView> findUnlockedVault(std::int64_t index) const = 0;
    // The vault the extensions see open: the first unlocked professional vault, replaced by the
    // first unlocked personal vault when there is one.
    virtual std::optional<UnlockedVaultView> vaultToList() const = 0;
    // Whether the user may change the element of `view`: always outside shared vaults; in a shared
    // vault only as its owner (personal) or manager (professional).
    virtual bool amIOwner(const UnlockedVaultView& view, const std::string& id) const = 0;

    // The engines' element operations, in the vault of `view` (synchronised and published as the
    // screens' own edits are). Fail with the engine's error (a vault locked meanwhile, for example).
    virtual QCoro::Task<void> createInternetAccount(UnlockedVaultView view, NewInternetAccount account) = 0;
    virtual QCoro::Task<void> editInternetAccountLogin(UnlockedVaultView view, std::string id,
                                                       std::string login) = 0;
    virtual QCoro::Task<void> editInternetAccountPassword(UnlockedVaultView view, std::string id,
                                                          std::string password) = 0;
};

// A personal vault's element operations and synchronisation, as the application's screens use them.
struct PersoElementAccess {
    PersoEventMethods* methods = nullptr;
    PersoVaultSync* sync = nullptr;
};
// Null members when the vault has none (an edit is then refused).
using PersoElementOperations = std::function<PersoElementAccess(std::int64_t index)>;

// What follows a browser's edit of element `id` in a personal vault, once its event is queued: the
// vault file written now, then, without waiting, the vault synchronised and its state rebuilt, as
// after a screen's edit. An element of a shared vault has its edit queued in that shared vault (and
// written to its file by the edit), which only the full synchronisation sends.
QCoro::Task<void> keepPersoEdit(PersoElementAccess operations, std::string id);

// Over the core's vault-list orchestrator: personal vaults through `persoOperations`, professional
// vaults through their orchestrator's element operations.
std::unique_ptr<BrowserExtensionVaults> makeBrowserExtensionVaults(const VaultListOrchestrator& vaultList,
                                                                   PersoElementOperations persoOperations);

} // namespace lockwren
