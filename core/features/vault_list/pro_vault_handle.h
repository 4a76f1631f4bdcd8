#pragma once

// What the vault list and the core facade use of a professional vault's orchestrator, and the
// factory that makes one per professional vault.

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/model/vault_description.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

namespace lockwren {

class ProVaultHandle {
public:
    virtual ~ProVaultHandle() = default;
    virtual const ProVaultPublicDescription& description() const = 0;
    virtual bool isUnlocked() const = 0;
    virtual QCoro::Task<void> lock() = 0;
    // A full synchronisation of an unlocked vault; reports its own failures.
    virtual QCoro::Task<void> launchFullSynchro(bool onlyIfNeededAfterOfflineChanges) = 0;
    // Sends the device's name, OS version and application version to the vault's server through
    // the vault's own client; swallows every failure.
    virtual QCoro::Task<void> updateDeviceMetadata(std::string deviceName, std::string osVersion) = 0;
};

class ProVaultOrchestratorFactory {
public:
    virtual ~ProVaultOrchestratorFactory() = default;
    virtual std::shared_ptr<ProVaultHandle> create(ProVaultPublicDescription description) = 0;
};

// The factory in use until the professional vault engine provides its own: each vault stays locked
// and only sends its device metadata, through a server client of its own.
class LockedProVaultFactory : public ProVaultOrchestratorFactory {
public:
    explicit LockedProVaultFactory(std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys)
        : deviceAuthenticationKeys_(std::move(deviceAuthenticationKeys))
    {}
    std::shared_ptr<ProVaultHandle> create(ProVaultPublicDescription description) override;

private:
    std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys_;
};

} // namespace lockwren
