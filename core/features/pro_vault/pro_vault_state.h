#pragma once

#include "core/features/pro_shared_vault/pro_shared_vault_state.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/model/credential_element_state.h"
#include "core/model/credit_card_dto.h"
#include "core/model/iban_dto.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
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

private:
    bool doesFolderContainSecrets(const std::string& folderId, std::set<std::string>& visited) const;
    bool hasSharedVaultChild(const std::string& folderId, std::set<std::string>& visited) const;
};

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
