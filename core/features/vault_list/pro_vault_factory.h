#pragma once

// Professional vaults of the vault list as real orchestrators, each with its own server client made
// from the vault's description.

#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/v2_formats.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"
#include "core/features/vault_list/pro_vault_handle.h"

#include <functional>
#include <memory>

namespace lockwren {

// A professional vault's orchestrator as the vault list and the facade hold it.
class ProVaultOrchestratorHandle final : public ProVaultHandle {
public:
    explicit ProVaultOrchestratorHandle(std::shared_ptr<ProVaultOrchestrator> orchestrator)
        : orchestrator_(std::move(orchestrator))
    {}
    const ProVaultPublicDescription& description() const override { return orchestrator_->description(); }
    bool isUnlocked() const override { return !orchestrator_->value().isLocked(); }
    QCoro::Task<void> lock() override;
    QCoro::Task<void> launchFullSynchro(bool onlyIfNeededAfterOfflineChanges) override;
    QCoro::Task<void> updateDeviceMetadata(std::string deviceName, std::string osVersion) override;
    std::shared_ptr<ProVaultOrchestrator> orchestrator() const override { return orchestrator_; }

private:
    std::shared_ptr<ProVaultOrchestrator> orchestrator_;
};

struct ProVaultSources {
    std::shared_ptr<LocalPersistence> persistence;
    // Shared by every vault of the process.
    std::shared_ptr<ProVaultOfflineCache> offlineCache;
    // Tells the browser extensions to refresh; may be empty.
    std::function<void()> refreshBrowserExtensions;
    // Whether the device is online; empty: always.
    std::function<bool()> isOnline;
    // The password hashing costs a server's challenge may name.
    v2format::ChallengeCostBounds challengeCostBounds = v2format::ChallengeCostBounds::standard();
};

// The offline cache over the persistence's cache files.
std::shared_ptr<ProVaultOfflineCache>
makeProVaultOfflineCache(const std::shared_ptr<LocalPersistence>& persistence);

class ProVaultFactory final : public ProVaultOrchestratorFactory {
public:
    explicit ProVaultFactory(ProVaultSources sources) : sources_(std::move(sources)) {}
    // A locked orchestrator with a server client of its own.
    std::shared_ptr<ProVaultHandle> create(ProVaultPublicDescription description) override;

private:
    ProVaultSources sources_;
};

} // namespace lockwren
