#pragma once

#include <memory>

#include "core/features/vault_list/perso_vault_collaborators.h"

namespace lockwren {
class LockWrenCore;
}

namespace lockwren::app {

// The operations of personal vault `index` (with its contacts and shared vaults), over the core's
// personal server client, for the calls of one flow (the flow keeps them while it runs).
std::shared_ptr<PersoVaultOperations> persoVaultOperations(LockWrenCore& core, int index);

// Starts the full synchronisation of personal vault `index`, contacts and shared vaults included,
// without waiting for it; its operations live until it ends.
void launchPersoFullSynchro(LockWrenCore& core, int index);

} // namespace lockwren::app
