#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"

#include "core/cryptography/password_strength.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <sstream>
#include <unordered_set>

namespace lockwren {

namespace {

const char* strengthName(Strength strength)
{
    switch (strength) {
    case Strength::weak:
        return "weak";
    case Strength::medium:
        return "medium";
    case Strength::strong:
        return "strong";
    case Strength::unknown:
        break;
    }
    return "unknown";
}

std::size_t utf16Length(const std::string& text)
{
    return static_cast<std::size_t>(QString::fromStdString(text).size());
}

AccountForBE accountFromState(const InternetAccountState& account, const AccountStrength& strength)
{
    return AccountForBE{account.id(),
                        account.name(),
                        account.login(),
                        account.urls(),
                        !account.password().empty(),
                        utf16Length(account.password()),
                        strength(account)};
}

struct ChildIndex {
    std::unordered_map<std::string_view, std::vector<const FolderState*>> folders;
    std::unordered_map<std::string_view, std::vector<const InternetAccountState*>> accounts;
};

void addChildren(FolderForBE& folder, const ChildIndex& index, const AccountStrength& strength,
                 std::unordered_set<std::string>& placed)
{
    if (const auto found = index.folders.find(folder.id); found != index.folders.end()) {
        for (const auto* child : found->second) {
            if (!placed.insert(child->id()).second) continue;
            folder.folders.push_back(FolderForBE{child->id(), child->name(), child->isSharedVault(), {}, {}});
        }
    }
    if (const auto found = index.accounts.find(folder.id); found != index.accounts.end()) {
        for (const auto* account : found->second)
            folder.accounts.push_back(accountFromState(*account, strength));
    }
    for (auto& child : folder.folders)
        addChildren(child, index, strength, placed);
}

} // namespace

Json AccountForBE::toMap() const
{
    Json map = Json::object();
    map["type"] = "account";
    map["id"] = id;
    map["name"] = name;
    map["login"] = login;
    map["redirectUrls"] = redirectUrls;
    map["hasPassword"] = hasPassword;
    map["pwdLength"] = pwdLength;
    map["passwordShield"] = strengthName(passwordShield);
    return map;
}

std::string AccountForBE::toString() const
{
    std::ostringstream out;
    out << "_AccountForBE(id: " << id << ", name: " << name << ", redirectUrls: " << redirectUrls.size()
        << ", hasPassword: " << hasPassword << ", pwdLength: " << pwdLength
        << ", passwordShield: " << strengthName(passwordShield) << ")";
    return out.str();
}

Json FolderForBE::toMap() const
{
    Json map = Json::object();
    map["type"] = "folder";
    map["id"] = id;
    map["name"] = name;
    map["isShared"] = isShared;
    Json children = Json::array();
    for (const auto& folder : folders)
        children.push_back(folder.toMap());
    for (const auto& account : accounts)
        children.push_back(account.toMap());
    map["children"] = std::move(children);
    return map;
}

std::string FolderForBE::toString() const
{
    std::ostringstream out;
    out << "_FolderForBE(id: " << id << ", name: " << name << ", isShared: " << isShared
        << ", children: " << folders.size() + accounts.size() << ")";
    return out.str();
}

Json VaultForBE::toMap() const
{
    Json map = Json::object();
    map["id"] = id;
    if (isPro) {
        map["bankName"] = bankName;
        map["userEmail"] = userEmail;
    } else {
        map["name"] = name;
    }
    map["isLocked"] = isLocked;
    map["children"] = root.toMap()["children"];
    map["ownedSharedVaultIds"] = ownedSharedVaultIds;
    return map;
}

std::string VaultForBE::toString() const
{
    std::ostringstream out;
    out << (isPro ? "_ProVaultForBE(id: " : "_PersoVaultForBE(id: ") << id << ", isLocked: " << isLocked
        << ", children: " << root.folders.size() + root.accounts.size() << ")";
    return out.str();
}

StrengthCache::StrengthCache() : key_(crypto_generichash_KEYBYTES)
{
    randombytes_buf(key_.data(), key_.size());
}

Strength StrengthCache::strengthOf(const InternetAccountState& account)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), 32);
    const auto feed = [&state](const std::string& text) {
        const std::uint64_t size = text.size();
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size), sizeof size);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    feed(account.password());
    feed(account.login());
    feed(account.name());
    for (const auto& url : account.urls())
        feed(url);
    std::string digest(32, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    if (const auto found = entries_.find(digest); found != entries_.end()) return found->second;
    // Bounded: a cache that grew past every vault's size starts afresh.
    if (entries_.size() > 100000) entries_.clear();
    const Strength strength = getAccountStatePasswordStrength(account);
    entries_.emplace(std::move(digest), strength);
    return strength;
}

FolderForBE computeFoldersAndAccounts(const std::vector<FolderState>& folders,
                                      const std::vector<InternetAccountState>& accounts,
                                      const AccountStrength& strength)
{
    ChildIndex index;
    for (const auto& folder : folders)
        index.folders[folder.parentID()].push_back(&folder);
    for (const auto& account : accounts)
        index.accounts[account.parentID()].push_back(&account);
    FolderForBE root{"0_0", "", false, {}, {}};
    std::unordered_set<std::string> placed{"0_0"};
    addChildren(root, index, strength, placed);
    return root;
}

VaultListContentForBrowserExtensions
VaultListContentForBrowserExtensions::compute(const std::vector<VaultPublicDescription>& vaults,
                                              const std::optional<UnlockedVaultView>& open,
                                              const AccountStrength& strength)
{
    VaultListContentForBrowserExtensions content;
    for (const auto& description : vaults) {
        VaultForBE vault;
        if (const auto* pro = std::get_if<ProVaultPublicDescription>(&description)) {
            vault.isPro = true;
            vault.id = pro->index();
            vault.bankName = pro->config().bankName();
            vault.userEmail = pro->email();
        } else {
            const auto& perso = std::get<PersoVaultPublicDescription>(description);
            vault.id = perso.index();
            vault.name = perso.name();
        }
        if (open && open->index == vault.id && open->isPro == vault.isPro) {
            vault.isLocked = false;
            vault.root = computeFoldersAndAccounts(*open->folders, *open->internetAccounts, strength);
        }
        (vault.isPro ? content.proVaults : content.persoVaults).push_back(std::move(vault));
    }
    return content;
}

Json VaultListContentForBrowserExtensions::toMap() const
{
    Json perso = Json::array();
    for (const auto& vault : persoVaults)
        perso.push_back(vault.toMap());
    Json pro = Json::array();
    for (const auto& vault : proVaults)
        pro.push_back(vault.toMap());
    Json map = Json::object();
    map["persoVaults"] = std::move(perso);
    map["proVaults"] = std::move(pro);
    return map;
}

} // namespace lockwren
