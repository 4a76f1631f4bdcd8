/*
 * Presents the core's personal and professional vaults to the browser requests through one
 * interface. Reading goes by index or by search: the result is a view whose pointers lead into an
 * unlocked state that the view itself keeps alive. Changing goes the other way: only the index and
 * the kind are taken from the view, the live vault is looked up again, and the edit is handed to
 * its engine. An edit of an existing account is then followed by a synchronisation that is started
 * but not waited for.
 */
#include "core/features/browser_extension_channel/browser_extension_vaults.h"

#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/element_id.h"
#include "platform/runtime/fire_and_forget.h"

#include <stdexcept>

namespace lockwren {

namespace {

// Yields nothing when the handle has no orchestrator or its state is not unlocked, so a caller can
// simply go on to the next vault.
std::optional<UnlockedVaultView> proView(const ProVaultHandle& handle, std::int64_t index)
{
    const auto orchestrator = handle.orchestrator();
    if (!orchestrator) return std::nullopt;
    const ProVaultState state = orchestrator->value();
    const ProVaultStateUnlocked* unlocked = state.asUnlocked();
    if (!unlocked) return std::nullopt;
    // The state is shared by its publication; a copy of the handle to it keeps the lists alive.
    auto holder = std::make_shared<ProVaultState>(state);
    // The lists are addressed through the holder's copy, not through `unlocked`, which belongs to
    // the local `state` and ends with this function.
    const ProVaultStateUnlocked* kept = holder->asUnlocked();
    return UnlockedVaultView{index, true, holder, &kept->folders, &kept->internetAccounts};
}

std::optional<UnlockedVaultView> persoView(const PersoVaultOrchestrator& vault, std::int64_t index)
{
    // This one pointer both tells whether the vault is unlocked and becomes the view's
    // `keepAlive`, so no separate holder is made as for a professional vault.
    const auto unlocked = vault.value().sharedUnlockedState();
    if (!unlocked) return std::nullopt;
    return UnlockedVaultView{index, false, unlocked, &unlocked->folders(), &unlocked->internetAccounts()};
}

class CoreBrowserExtensionVaults : public BrowserExtensionVaults {
public:
    CoreBrowserExtensionVaults(const VaultListOrchestrator& vaultList, PersoElementOperations persoOperations)
        : vaultList_(vaultList), persoOperations_(std::move(persoOperations))
    {}

    std::vector<VaultPublicDescription> vaultList() const override { return vaultList_.value(); }

    std::optional<UnlockedVaultView> findUnlockedVault(std::int64_t index) const override
    {
        if (const auto pro = vaultList_.proVaultOrchestrators.find(static_cast<int>(index));
            pro != vaultList_.proVaultOrchestrators.end() && pro->second) {
            // A professional vault that is locked does not end the search: the personal vaults are
            // still tried with the same index.
            if (auto view = proView(*pro->second, index)) return view;
        }
        if (const auto perso = vaultList_.persoVaultOrchestrators.find(static_cast<int>(index));
            perso != vaultList_.persoVaultOrchestrators.end() && perso->second)
            return persoView(*perso->second, index);
        return std::nullopt;
    }

    std::optional<UnlockedVaultView> vaultToList() const override
    {
        // Personal vaults come first, so one unlocked personal vault hides every unlocked
        // professional one. With personal 0 locked, personal 1 unlocked and professional 2
        // unlocked, the view is that of 1.
        for (const auto& [index, vault] : vaultList_.persoVaultOrchestrators) {
            if (!vault) continue;
            if (auto view = persoView(*vault, index)) return view;
        }
        for (const auto& [index, handle] : vaultList_.proVaultOrchestrators) {
            if (!handle) continue;
            if (auto view = proView(*handle, index)) return view;
        }
        return std::nullopt;
    }

    bool amIOwner(const UnlockedVaultView& view, const std::string& id) const override
    {
        // The two kinds differ when the vault is gone: a professional vault no longer unlocked
        // throws from `proVaultOf`, while a missing personal vault answers false.
        if (view.isPro) return proVaultOf(view)->amIOwner(id);
        const auto found = vaultList_.persoVaultOrchestrators.find(static_cast<int>(view.index));
        // The namespace must be spelled out, because the member of the same name hides the free
        // function here.
        return found != vaultList_.persoVaultOrchestrators.end() && found->second &&
               lockwren::amIOwner(*found->second, id);
    }

    QCoro::Task<void> createInternetAccount(UnlockedVaultView view, NewInternetAccount account) override
    {
        if (view.isPro) {
            // The pointer lives in the coroutine's frame, so the orchestrator stays alive until
            // the creation has been awaited.
            const auto vault = proVaultOf(view);
            auto create = vault->events().createInternetAccount(
                std::move(account.name), std::move(account.urls), std::move(account.login),
                std::move(account.password), std::nullopt, std::nullopt, "0_0");
            co_await std::move(create);
            co_return;
        }
        auto operations = persoOperationsOf(view);
        auto create = operations.methods->createInternetAccount(
            std::move(account.name), std::move(account.urls), std::move(account.login),
            std::move(account.password), std::nullopt, std::nullopt, "0_0");
        co_await std::move(create);
    }

    QCoro::Task<void> editInternetAccountLogin(UnlockedVaultView view, std::string id,
                                               std::string login) override
    {
        if (view.isPro) {
            const auto vault = proVaultOf(view);
            vault->events().editInternetAccountLogin(id, std::move(login));
            keepProEdit(vault);
            co_return;
        }
        auto operations = persoOperationsOf(view);
        // `id` is copied here because `keepPersoEdit` needs it afterwards; the login is used once
        // and can be moved.
        auto edit = operations.methods->editInternetAccountLogin(id, std::move(login));
        co_await std::move(edit);
        auto keep = keepPersoEdit(operations, std::move(id));
        co_await std::move(keep);
    }

    QCoro::Task<void> editInternetAccountPassword(UnlockedVaultView view, std::string id,
                                                  std::string password) override
    {
        if (view.isPro) {
            const auto vault = proVaultOf(view);
            vault->events().editInternetAccountPassword(id, std::move(password));
            keepProEdit(vault);
            co_return;
        }
        auto operations = persoOperationsOf(view);
        auto edit = operations.methods->editInternetAccountPassword(id, std::move(password));
        // Awaited before the vault is kept, so that the file is written with the edit's event in
        // it. An edit that throws leaves this coroutine at once, and nothing is written or
        // synchronised by `keepPersoEdit`.
        co_await std::move(edit);
        auto keep = keepPersoEdit(operations, std::move(id));
        co_await std::move(keep);
    }

private:
    // The unlocked professional vault of `view`; it must still be unlocked.
    std::shared_ptr<ProVaultOrchestrator> proVaultOf(const UnlockedVaultView& view) const
    {
        // The vault is looked up anew because a view may be older than a lock or a removal: its
        // lists remain readable then, but an edit must reach the live vault or fail.
        const auto found = vaultList_.proVaultOrchestrators.find(static_cast<int>(view.index));
        auto vault = found != vaultList_.proVaultOrchestrators.end() && found->second
                         ? found->second->orchestrator()
                         : nullptr;
        if (!vault || !vault->value().asUnlocked()) throw std::runtime_error("The vault is not unlocked");
        return vault;
    }

    // A professional edit only queues its event: the vault is synchronised (and its state rebuilt)
    // without waiting, as the screens' edits are.
    static void keepProEdit(const std::shared_ptr<ProVaultOrchestrator>& vault)
    {
        // The lambda holds its own reference to the orchestrator, since the caller's pointer goes
        // as soon as its coroutine returns.
        fireAndForget([vault]() { return vault->launchFullSynchro(); });
    }

    PersoElementAccess persoOperationsOf(const UnlockedVaultView& view) const
    {
        if (view.isPro) throw std::runtime_error("Professional vault edits are not available here");
        // Calling an empty `std::function` would throw `std::bad_function_call`; an empty access
        // gives the same error as a vault without operations.
        const auto operations = persoOperations_ ? persoOperations_(view.index) : PersoElementAccess{};
        // Both pointers are required together, so `keepPersoEdit` can use `sync` without testing
        // it.
        if (!operations.methods || !operations.sync)
            throw std::runtime_error("The vault has no element operations");
        return operations;
    }

    // Held by reference: the orchestrator must outlive this object.
    const VaultListOrchestrator& vaultList_;
    PersoElementOperations persoOperations_;
};

} // namespace

QCoro::Task<void> keepPersoEdit(PersoElementAccess operations, std::string id)
{
    // The file is written before any synchronisation starts. A failed write reaches the caller as
    // an exception, and no synchronisation is launched. The pointers in `operations` do not own
    // anything, so they must stay valid across this wait.
    auto persist = operations.sync->vault().persist();
    co_await std::move(persist);
    if (ElementIDX::isShared(id))
        fireAndForget(operations.sync->launchFullSynchro());
    else
        fireAndForget(operations.sync->launchDeviceSynchroThenRefreshState());
}

std::unique_ptr<BrowserExtensionVaults> makeBrowserExtensionVaults(const VaultListOrchestrator& vaultList,
                                                                   PersoElementOperations persoOperations)
{
    return std::make_unique<CoreBrowserExtensionVaults>(vaultList, std::move(persoOperations));
}

} // namespace lockwren
