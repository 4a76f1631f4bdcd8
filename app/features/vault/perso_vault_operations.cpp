/*
 * Gathers from the core what the operations of one personal vault need, and starts a full
 * synchronisation that goes on after its caller returns.
 */
#include "app/features/vault/perso_vault_operations.h"

#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

std::shared_ptr<PersoVaultOperations> persoVaultOperations(LockWrenCore& core, int index)
{
    const PersoVaultCreationSources sources = core.vaultListOrchestrator().dependencies().creationSources();
    return std::make_shared<PersoVaultOperations>(
        core.personalVault(index),
        PersoSharedVaultEnvironment{.api = &sources.api, .files = &core.persistence().persoSharedVaults},
        PartnerAccountDeletion{});
}

void launchPersoFullSynchro(LockWrenCore& core, int index)
{
    auto operations = persoVaultOperations(core, index);
    // The lambda shares ownership of the operations, since the local pointer is gone as soon as
    // this function returns.
    fireAndForget([operations]() -> QCoro::Task<void> { co_await operations->sync.launchFullSynchro(); });
}

} // namespace lockwren::app
