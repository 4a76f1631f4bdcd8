/*
 * Answers browser-extension requests from a map that tests fill directly, looking it up afresh at
 * every call. The views it hands out point into the map's entries instead of copying them, so the
 * fake has to outlive its views, and an entry must stay in the map while a view of it is in use.
 * Creating or editing an account leaves the stored accounts as they were and appends a line to a
 * shared log that tests read afterwards. The derived class also hangs a replaceable shared object
 * on the view of the vault to list, so that a test can imitate a new publication.
 */
#pragma once

// The vaults a browser extension's requests reach, kept in memory: each index with its lists and
// whether it is unlocked; element edits are logged as text.

#include "core/features/browser_extension_channel/browser_extension_vaults.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren::testing::extension {

class FakeExtensionVaults : public BrowserExtensionVaults {
public:
    struct Vault {
        bool isPro = false;
        bool unlocked = false;
        std::vector<FolderState> folders;
        std::vector<InternetAccountState> accounts;
    };
    // Ordered by index, which fixes the order of vaultList. Adding another vault does not move the
    // existing ones, so the pointers held by views stay valid.
    std::map<std::int64_t, Vault> vaults;
    std::vector<std::string> calls;
    bool failEdits = false;
    // The elements of other people's shared vaults.
    std::set<std::string> notOwned;

    std::vector<VaultPublicDescription> vaultList() const override
    {
        std::vector<VaultPublicDescription> list;
        for (const auto& [index, vault] : vaults) {
            if (vault.isPro)
                list.emplace_back(ProVaultPublicDescription(index, "d", "bob@corp.test",
                                                            ProVaultConfig("Corp"), "https://corp.test",
                                                            ProVaultDeviceMetadata("", "", "")));
            else
                list.emplace_back(PersoVaultPublicDescription(index, "Home " + std::to_string(index)));
        }
        return list;
    }
    std::optional<UnlockedVaultView> findUnlockedVault(std::int64_t index) const override
    {
        // An unknown index and a locked vault give the same empty answer.
        const auto found = vaults.find(index);
        if (found == vaults.end() || !found->second.unlocked) return std::nullopt;
        return view(index, found->second);
    }
    std::optional<UnlockedVaultView> vaultToList() const override
    {
        // Two passes, so an unlocked personal vault wins over a Pro one whatever their indexes:
        // with Pro vault 0 and personal vault 3 both unlocked, vault 3 is listed.
        for (const auto& [index, vault] : vaults)
            if (!vault.isPro && vault.unlocked) return view(index, vault);
        for (const auto& [index, vault] : vaults)
            if (vault.isPro && vault.unlocked) return view(index, vault);
        return std::nullopt;
    }
    bool amIOwner(const UnlockedVaultView&, const std::string& id) const override
    {
        return !notOwned.contains(id);
    }
    QCoro::Task<void> createInternetAccount(UnlockedVaultView view, NewInternetAccount a) override
    {
        // Thrown inside the coroutine, so the failure comes out where the task is awaited, and
        // nothing is logged.
        if (failEdits) throw std::runtime_error("locked meanwhile");
        // Brackets make an empty login or password visible as "[]". An account without any address
        // makes at(0) throw.
        calls.push_back("create " + std::to_string(view.index) + " " + a.name + " " + a.urls.at(0) + " [" +
                        a.login + "] [" + a.password + "]");
        co_return;
    }
    QCoro::Task<void> editInternetAccountLogin(UnlockedVaultView, std::string id, std::string login) override
    {
        calls.push_back("login " + id + " " + login);
        co_return;
    }
    QCoro::Task<void> editInternetAccountPassword(UnlockedVaultView, std::string id,
                                                  std::string password) override
    {
        calls.push_back("password " + id + " " + password);
        co_return;
    }

private:
    static UnlockedVaultView view(std::int64_t index, const Vault& vault)
    {
        return UnlockedVaultView{index, vault.isPro, nullptr, &vault.folders, &vault.accounts};
    }
};

// Vaults whose views carry the published content they show, as the engines' views do.
class PublishedExtensionVaults : public FakeExtensionVaults {
public:
    std::optional<UnlockedVaultView> vaultToList() const override
    {
        auto view = FakeExtensionVaults::vaultToList();
        if (view) view->keepAlive = content;
        return view;
    }
    std::shared_ptr<const void> content = std::make_shared<int>(0);
};

} // namespace lockwren::testing::extension
