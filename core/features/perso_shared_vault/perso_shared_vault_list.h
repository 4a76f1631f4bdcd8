#pragma once

// The shared vaults of one personal vault: the map of shared-vault orchestrators built from the
// vault's own events, the clean-up of the shared vaults it dropped, and the small operations that
// the element operations use to reach a shared vault. Also the two hooks by which the vault's
// unlock and synchronisation run them.

#include "core/api/local_persistors/vault_file_persistors.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/perso_vault/perso_vault_steps.h"
#include "core/features/perso_vault/perso_vault_sync.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The server and the files the shared vaults of a personal vault use.
struct PersoSharedVaultEnvironment {
    LockWrenApi* api = nullptr;
    PersoSharedVaultPersistor* files = nullptr;
};

// The orchestrator of shared vault `localId` in the vault's map, or null.
std::shared_ptr<PersoSharedVaultOrchestrator> findSharedVault(PersoVaultOrchestrator& vault,
                                                              std::string_view localId);
// The orchestrator of the shared vault that holds `elementId` (the part of the id before its first
// "/"). std::invalid_argument when the vault has no such shared vault.
std::shared_ptr<PersoSharedVaultOrchestrator> sharedVaultOfElement(PersoVaultOrchestrator& vault,
                                                                   std::string_view elementId);

// A shared vault of `vault` as its events name it, with the vault's current credentials.
PersoSharedVaultIdentity sharedVaultIdentity(const PersoVaultOrchestrator& vault, std::string localId,
                                             std::string serverId, std::string secretKey);
// The server, files and reporter of `vault`'s shared vaults; a revocation queues the shared vault's
// drop in `vault`, unless the vault was locked since.
PersoSharedVaultServices sharedVaultServices(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env);

// Builds the map from the vault's events (accepted by index, then the queue): a "createSharedVault"
// adds an orchestrator under its "elId" unless one is there or one already holds its server id (two
// devices both read the invitation), a "dropSharedVault" removes it; then
// the new orchestrators are loaded from their files, one after the other. A "createSharedVault"
// whose "elId" cannot name a file is passed over, so one bad event never stops an unlock; it is
// reported with `reportUnsafeIds` (the unlock asks for it, the synchronisations do not, so it is
// reported once per unlock). VaultLockedException while locked.
QCoro::Task<void> refreshSharedVaultList(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env,
                                         bool reportUnsafeIds = false);

// For each accepted "dropSharedVault", the shared vault's revocation is acknowledged and its file
// deleted when it still has one; then the state is rebuilt. A drop without an accepted creation is
// reported and passed over.
QCoro::Task<void> cleanUpRemovedSharedVaults(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env);

// Queues `event` in shared vault `localId` and, with `withSync`, synchronises it.
// std::invalid_argument when the vault has no such shared vault.
QCoro::Task<void> applySharedEvent(PersoVaultOrchestrator& vault, std::string localId, LockWrenEvent event,
                                   bool withSync);

// The shared vault's accepted events by index, then its queue. std::invalid_argument when unknown.
std::vector<LockWrenEvent> allSharedVaultEventsOf(PersoVaultOrchestrator& vault, std::string_view localId);

// True for a personal id (without "/"); otherwise whether this vault owns the element's shared
// vault (false when that shared vault is not loaded).
bool amIOwner(PersoVaultOrchestrator& vault, std::string_view elementId);
// This vault's recipient index in the element's shared vault. std::invalid_argument when the shared
// vault is unknown, std::logic_error before this vault's addition has been seen.
std::int64_t sharedVaultMyRecipientIndex(PersoVaultOrchestrator& vault, std::string_view elementId);
// Whether recipient `recipientIndex` owns the element's shared vault. std::invalid_argument when unknown.
bool isRecipientOwner(PersoVaultOrchestrator& vault, std::string_view elementId, std::int64_t recipientIndex);

// What the shared vaults add to the vault's synchronisation: each shared vault synchronised, the
// map refreshed and the dropped shared vaults cleaned up after every device synchronisation, and
// the element operations' access to a shared vault's queue and ids.
class PersoSharedVaultSyncCollaborators : public PersoSyncCollaborators {
public:
    explicit PersoSharedVaultSyncCollaborators(PersoSharedVaultEnvironment env) : env_(env) {}

    QCoro::Task<bool> synchronizeSharedVault(PersoVaultOrchestrator&,
                                             std::shared_ptr<PersoSharedVaultOrchestrator> shared) override;
    QCoro::Task<void> refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault) override;
    QCoro::Task<void> applySharedEvent(PersoVaultOrchestrator& vault, std::string localId,
                                       LockWrenEvent event, bool withSync) override;
    std::string nextSharedElementID(PersoVaultOrchestrator& vault, const std::string& localId) override;

    const PersoSharedVaultEnvironment& environment() const { return env_; }

private:
    PersoSharedVaultEnvironment env_;
};

// What the shared vaults add to an unlock: the map built and loaded before the state is published.
class PersoSharedVaultSteps : public PersoVaultSteps {
public:
    explicit PersoSharedVaultSteps(PersoSharedVaultEnvironment env) : env_(env) {}

    QCoro::Task<void> refreshAfterLoad(PersoVaultOrchestrator& vault) override;

private:
    PersoSharedVaultEnvironment env_;
};

} // namespace lockwren
