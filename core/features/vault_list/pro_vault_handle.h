#pragma once

// What the vault list and the core facade use of a professional vault's orchestrator, and the
// factory that makes one per professional vault.

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/model/vault_description.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace lockwren {

class ErrorReporter;
class ProVaultOrchestrator;
class ProVaultOfflineCache;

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
    // The vault's engine; null for a vault that only stays locked.
    virtual std::shared_ptr<ProVaultOrchestrator> orchestrator() const { return nullptr; }
};

class ProVaultOrchestratorFactory {
public:
    virtual ~ProVaultOrchestratorFactory() = default;
    virtual std::shared_ptr<ProVaultHandle> create(ProVaultPublicDescription description) = 0;
};

// What an enrolment sends and stores of this device.
struct ProDeviceFacts {
    std::string deviceName;
    std::string osVersion;
    std::string deviceType;
    std::string appVersion;
};

// What the vault list's professional operations use besides the list.
struct ProVaultListSources {
    std::shared_ptr<ProVaultOrchestratorFactory> factory;
    std::shared_ptr<ProVaultOfflineCache> offlineCache;
    std::function<QCoro::Task<ProDeviceFacts>()> deviceFacts;
    // Log lines and failures of the unlocks; may be null.
    std::shared_ptr<ErrorReporter> reporter;
};

} // namespace lockwren
