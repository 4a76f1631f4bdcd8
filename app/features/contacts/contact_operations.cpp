#include "app/features/contacts/contact_operations.h"

#include "app/features/vault/current_vault.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/service_locator.h"

namespace lockwren::app {

std::shared_ptr<PersoVaultOperations> persoVaultOperations(const ScreenContext& context, int index)
{
    const auto api = ServiceLocator::global().find<LockWrenApi>();
    if (!api) throw UnhandledException();
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    return std::make_shared<PersoVaultOperations>(
        core.personalVault(index),
        PersoSharedVaultEnvironment{.api = api.get(), .files = &core.persistence().persoSharedVaults},
        PartnerAccountDeletion{});
}

std::shared_ptr<PersoVaultOperations> currentPersoVaultOperations(const ScreenContext& context)
{
    return persoVaultOperations(context, context.container->read(currentVaultProvider).vaultIndex);
}

} // namespace lockwren::app
