#include "app/features/vault/perso_vault_operations.h"

#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/service_locator.h"

namespace lockwren::app {

std::shared_ptr<PersoVaultOperations> persoVaultOperations(LockWrenCore& core, int index)
{
    const auto api = ServiceLocator::global().find<LockWrenApi>();
    if (!api) throw UnhandledException();
    return std::make_shared<PersoVaultOperations>(
        core.personalVault(index),
        PersoSharedVaultEnvironment{.api = api.get(), .files = &core.persistence().persoSharedVaults},
        PartnerAccountDeletion{});
}

} // namespace lockwren::app
