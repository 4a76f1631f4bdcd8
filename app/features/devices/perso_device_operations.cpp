/*
 * Builds the synchronisation and pairing operations of one personal vault from what the core
 * holds, as a new object for each call.
 */
#include "app/features/devices/perso_device_operations.h"

#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/vault_list_orchestrator.h"

namespace lockwren::app {
namespace {

std::shared_ptr<PersoSyncCollaborators> collaboratorsOf(const PersoVaultCreationSources& sources)
{
    // The factory is optional: without one, the synchronisation is given null collaborators.
    return sources.syncCollaborators ? sources.syncCollaborators(sources.api) : nullptr;
}

} // namespace

// sync has to stay declared before pairing in the struct: members are built in declaration order,
// and pairing is built from sync.
PersoDeviceOperations::PersoDeviceOperations(LockWrenCore& core, int vaultIndex)
    : sync(core.personalVault(vaultIndex), core.vaultListOrchestrator().dependencies().creationSources().api,
           collaboratorsOf(core.vaultListOrchestrator().dependencies().creationSources())),
      pairing(sync)
{}

std::shared_ptr<PersoDeviceOperations> persoDeviceOperations(LockWrenCore& core, int vaultIndex)
{
    return std::make_shared<PersoDeviceOperations>(core, vaultIndex);
}

} // namespace lockwren::app
