#pragma once

#include "core/features/pro_shared_vault/pro_shared_vault_state.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/model/credential_element_state.h"
#include "core/model/credit_card_dto.h"
#include "core/model/iban_dto.h"

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// What an unlocked professional vault shows: the own document's elements first, then those of every
// shared vault. Immutable once built.
class ProVaultStateUnlocked {
public:
    std::vector<CreditCardDTO> creditCards;
    std::vector<IbanDTO> ibans;
    std::vector<FolderState> folders;
    std::vector<SecureCodeState> secureCodes;
    std::vector<InternetAccountState> internetAccounts;
    std::vector<ConnectorAccountState> connectorAccounts;

    // The state of `document` with the shared vaults, in list order. A shared vault placed through
    // the document's parent map shows under the mapped folder; a one-element shared vault shows no
    // folder, its items under the mapped folder (or the root) flagged as one-element items.
    static ProVaultStateUnlocked rebuild(const RawProVaultContent& document,
                                         const std::vector<ProSharedVaultState>& sharedVaults);

    std::vector<FolderState> listFoldersWithParentID(const std::string& id) const;
    std::vector<InternetAccountState> listInternetAccountsWithParentID(const std::string& id) const;
    std::vector<SecureCodeState> listCodesWithParentID(const std::string& id) const;
    std::vector<ConnectorAccountState> listConnectorAccountsWithParentID(const std::string& id) const;
    // A code or account lies in the folder or, at any depth, in one of its folders.
    bool doesFolderContainSecrets(const std::string& folderId) const;
    // A shared vault's folder lies below the folder at any depth; each folder is visited once.
    bool hasSharedVaultChild(const std::string& folderId,
                             std::optional<std::set<std::string>> alreadyCheckedFolders = std::nullopt) const;
};

// The elements of an unlocked state by parent folder, indexed once for a walk of a folder tree. The
// depth of a shared vault's tree is its colleagues' choice: a walk keeps a list of its own (recursion
// overflows the stack on a long chain) and looks each folder up once (a scan of every list per folder
// is quadratic). The state must outlive the index.
class ProFolderIndex {
public:
    template <class State> using Elements = std::span<const State* const>;
    // In the state's list order.
    struct Children {
        Elements<FolderState> folders;
        Elements<InternetAccountState> internetAccounts;
        Elements<ConnectorAccountState> connectorAccounts;
        Elements<SecureCodeState> secureCodes;
    };

    explicit ProFolderIndex(const ProVaultStateUnlocked& state);

    Children in(std::string_view folderId) const;

    // The folder `rootId` and the folders below it, depth first, sub-folders in list order, each
    // folder once (a damaged tree may hold a cycle): `enter(id, folder)` before the folder's
    // sub-folders (`folder` null for the root), `leave(id)` after them. A folder whose id is in
    // `skipped` is neither entered nor walked below.
    template <class Enter, class Leave>
    void walk(const std::string& rootId, Enter&& enter, Leave&& leave,
              const std::set<std::string>* skipped = nullptr) const;

private:
    Elements<FolderState> foldersIn(std::string_view folderId) const;

    // The elements sorted by parent id, those of one parent in list order.
    template <class State> class ByParent {
    public:
        explicit ByParent(const std::vector<State>& states);
        Elements<State> of(std::string_view parentId) const;

    private:
        std::vector<const State*> sorted_;
    };

    const FolderState* firstFolder_;
    std::size_t folderCount_;
    ByParent<FolderState> folders_;
    ByParent<InternetAccountState> internetAccounts_;
    ByParent<ConnectorAccountState> connectorAccounts_;
    ByParent<SecureCodeState> secureCodes_;
};

template <class Enter, class Leave>
void ProFolderIndex::walk(const std::string& rootId, Enter&& enter, Leave&& leave,
                          const std::set<std::string>* skipped) const
{
    struct Level {
        const std::string* id;
        Elements<FolderState> below;
        std::size_t next;
    };
    std::vector<bool> entered(folderCount_, false);
    enter(rootId, static_cast<const FolderState*>(nullptr));
    std::vector<Level> levels{{&rootId, foldersIn(rootId), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.below.size()) {
            const std::string& id = *level.id;
            levels.pop_back();
            leave(id);
            continue;
        }
        const FolderState& folder = *level.below[level.next++];
        const auto position = static_cast<std::size_t>(&folder - firstFolder_);
        if (entered[position] || folder.id() == rootId || (skipped && skipped->contains(folder.id())))
            continue;
        entered[position] = true;
        enter(folder.id(), &folder);
        levels.push_back({&folder.id(), foldersIn(folder.id()), 0});
    }
}

// The published state of a professional vault: locked, or an unlocked state shared by everyone who
// reads it. Two values are equal only when they are the same publication.
class ProVaultState {
public:
    static ProVaultState locked() { return ProVaultState(nullptr); }
    static ProVaultState unlocked(ProVaultStateUnlocked state)
    {
        return ProVaultState(std::make_shared<const ProVaultStateUnlocked>(std::move(state)));
    }

    bool isLocked() const { return unlocked_ == nullptr; }
    // Null when locked.
    const ProVaultStateUnlocked* asUnlocked() const { return unlocked_.get(); }

    bool operator==(const ProVaultState& other) const { return unlocked_ == other.unlocked_; }

private:
    explicit ProVaultState(std::shared_ptr<const ProVaultStateUnlocked> unlocked)
        : unlocked_(std::move(unlocked))
    {}
    std::shared_ptr<const ProVaultStateUnlocked> unlocked_;
};

} // namespace lockwren
