#pragma once

// The vault list as the browser extensions see it: every vault of the list, and the folder and
// account tree of the one vault shown open. Passwords never appear in it.

#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "core/model/strength.h"
#include "core/utils/json_value.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lockwren {

struct AccountForBE {
    std::string id, name, login;
    std::vector<std::string> redirectUrls;
    bool hasPassword = false;
    std::size_t pwdLength = 0;
    Strength passwordShield = Strength::unknown;

    Json toMap() const&;
    // The same, moving the texts out (the list is written once, then dropped).
    Json toMap() &&;
    std::string toString() const;
};

struct FolderForBE {
    std::string id, name;
    bool isShared = false;
    // Folders first (by their place in the tree's list), then accounts, each in list order.
    std::vector<std::size_t> folders;
    std::vector<AccountForBE> accounts;

    std::string toString() const;
};

// A folder tree as one list, its root first and each folder after its parent. The depth of a shared
// vault's tree is its members' choice: it is built, copied and written without a call per level.
struct FolderTreeForBE {
    std::vector<FolderForBE> folders; // empty: no root, no children

    std::size_t childCount() const;
    // The JSON values of the root's children.
    Json childrenMap() &&;
};

struct VaultForBE {
    bool isPro = false;
    std::int64_t id = 0;
    std::string name;      // personal vaults
    std::string bankName;  // professional vaults
    std::string userEmail; // professional vaults
    bool isLocked = true;
    FolderTreeForBE tree; // its root's folders and accounts are the vault's children
    std::vector<std::string> ownedSharedVaultIds;

    Json toMap() const&;
    Json toMap() &&;
    std::string toString() const;
};

// The strength shown for an account; the same function over the same account gives the same value.
using AccountStrength = std::function<Strength(const InternetAccountState&)>;

// Remembers the strength of each account by a keyed digest of what it is computed from (never the
// password itself), so that listing an unchanged vault again does not estimate every password anew.
// Safe to use from several threads at once.
class StrengthCache {
public:
    StrengthCache();
    // Estimates when not known; a failed estimate is reported, so the event loop's thread only.
    Strength strengthOf(const InternetAccountState& account);
    // The known strength, never estimating; any thread.
    std::optional<Strength> known(const InternetAccountState& account) const;
    // Estimates on worker threads, in parallel, the strengths `cache` does not know yet of the
    // accounts of `view`. A failed estimate is made again, and reported, on the event loop. One fill
    // at a time: a list asked while a warm-up runs waits for it instead of estimating the same
    // passwords again. On the event loop's thread.
    static QCoro::Task<void> fillOnWorkers(std::shared_ptr<StrengthCache> cache, UnlockedVaultView view);
    void clear();

private:
    using Digest = std::string;
    using Missing = std::vector<std::pair<Digest, const InternetAccountState*>>;
    static QCoro::Task<std::vector<const InternetAccountState*>>
    estimateSlice(std::shared_ptr<StrengthCache> cache, std::shared_ptr<const void> keepAlive, Missing slice);
    Digest digestOf(const InternetAccountState& account) const;
    // `account` (when given) is one of the content being filled.
    void keep(Digest digest, Strength strength, const InternetAccountState* account = nullptr);
    // The place of `account` in the content filled last, and its strength there; under `mutex_`.
    std::optional<std::size_t> filledPlace(const InternetAccountState& account) const;
    std::optional<Strength> filledStrength(const InternetAccountState& account) const;

    std::vector<unsigned char> key_;
    mutable std::mutex mutex_;
    std::unordered_map<Digest, Strength> entries_;
    // The strengths of the accounts of the content filled last, by their place in its list: the list
    // written right after the fill (at each publication) finds them without computing every digest
    // again, half of its work. Used only while that content is published (it never changes then).
    struct Filled {
        std::weak_ptr<const void> content;
        const std::vector<InternetAccountState>* accounts = nullptr;
        std::vector<std::optional<Strength>> strengths;
    };
    Filled filled_;
    AsyncMutex filling_;
};

struct VaultListContentForBrowserExtensions {
    std::vector<VaultForBE> persoVaults;
    std::vector<VaultForBE> proVaults;

    // Every vault of `vaults` in order; `open` (when given) with its tree, the others locked and empty.
    static VaultListContentForBrowserExtensions compute(const std::vector<VaultPublicDescription>& vaults,
                                                        const std::optional<UnlockedVaultView>& open,
                                                        const AccountStrength& strength);
    // {"persoVaults": [...], "proVaults": [...]}.
    Json toMap() const&;
    Json toMap() &&;
    // The JSON text of toMap() written straight from the items, without building the JSON value
    // (the list of a large vault is written on every request). std::invalid_argument for a text
    // that is not UTF-8.
    std::string toJsonText() const;
};

// The tree below the root "0_0": elements whose chain of parents does not reach it are left out.
FolderTreeForBE computeFoldersAndAccounts(const std::vector<FolderState>& folders,
                                          const std::vector<InternetAccountState>& accounts,
                                          const AccountStrength& strength);

} // namespace lockwren
