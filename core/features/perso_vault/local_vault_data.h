#pragma once

#include "core/api/local_persistors/local_persistence.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"

#include <QCoro/QCoroTask>

namespace lockwren {

// Removes everything stored on this device for a vault index, in this order: its settings
// ("VAULT_<index>_..."), its biometric item, its files ("v6-vault<index>." and nothing of vault 10
// when the index is 1) and the browser extensions it authorised (revoked in the running channel of
// the service locator, then removed from storage). Stops at the first failing step and raises it.
// Leaves the vault list, the orchestrators and every server alone.
//
// The biometric item is deleted only when the vault's biometry flag (read before the settings go)
// says one was set up: an item is only ever stored after that flag, and a platform without a
// keychain (Linux) refuses the deletion, which would otherwise make every creation and deletion of
// a vault fail there.
QCoro::Task<void> clearAllLocalVaultData(LocalPersistence& persistence, int vaultIndex);

// Deletes a personal vault from this device. An unlocked vault first tells its devices and the
// server that this device leaves, under the synchronisation state (a failure there, offline for
// example, is shown and does not stop the deletion). Then the vault is locked (a failed write of
// what it still held is reported and does not stop it either) and its local data cleared.
QCoro::Task<void> deleteLocalVaultData(PersoVaultOrchestrator& vault, LocalPersistence& persistence);

} // namespace lockwren
