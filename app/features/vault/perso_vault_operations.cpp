#include "app/features/vault/perso_vault_operations.h"

#include "core/features/vault_list/lockwren_core.h"

namespace lockwren::app {

std::shared_ptr<PersoVaultOperations> persoVaultOperations(LockWrenCore& core, int index)
{
    const PersoVaultCreationSources sources = core.vaultListOrchestrator().dependencies().creationSources();
    return std::make_shared<PersoVaultOperations>(
        core.personalVault(index),
        PersoSharedVaultEnvironment{.api = &sources.api, .files = &core.persistence().persoSharedVaults},
        PartnerAccountDeletion{});
}

} // namespace lockwren::app
