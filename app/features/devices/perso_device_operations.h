#pragma once

#include <memory>

#include "app/features/vault/perso_vault_operations.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/vault_list/perso_vault_collaborators.h"

namespace lockwren {
class LockWrenCore;
}

// The operations of one personal vault that the device and shared-vault screens call, built over the
// vault's synchronisation for each call: a screen keeps no orchestrator, and a flow holds what it
// built until its call ends.
namespace lockwren::app {

struct PersoDeviceOperations {
    PersoDeviceOperations(LockWrenCore& core, int vaultIndex);

    PersoVaultSync sync;
    PairingMethods pairing;
};

std::shared_ptr<PersoDeviceOperations> persoDeviceOperations(LockWrenCore& core, int vaultIndex);

} // namespace lockwren::app
