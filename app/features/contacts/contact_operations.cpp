#include "app/features/contacts/contact_operations.h"

#include "app/features/vault/current_vault.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/service_locator.h"

namespace lockwren::app {

std::shared_ptr<PersoVaultOperations> persoVaultOperations(const ScreenContext& context, int index)
{
    return persoVaultOperations(context.container->read(vaultServicesProvider).facade(), index);
}

std::shared_ptr<PersoVaultOperations> currentPersoVaultOperations(const ScreenContext& context)
{
    return persoVaultOperations(context, context.container->read(currentVaultProvider).vaultIndex);
}

} // namespace lockwren::app
