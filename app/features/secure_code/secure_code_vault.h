#pragma once

// The calls the secure code screens make on the open vault, personal or professional, and the
// vault's lists they read.

#include "app/features/credentials/kept_creation.h"
#include "app/features/credentials/vault_content_source.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace lockwren {
class LockWrenCore;
class ProVaultOrchestrator;
} // namespace lockwren

namespace lockwren::app {

struct CurrentVault;

class SecureCodeVault {
public:
    virtual ~SecureCodeVault() = default;
    // Queues the creation, synchronises and rebuilds the vault's state. `queued` is told the new
    // code's id once its creation is queued, where a failure may follow that leaves it queued (a
    // professional upload refused); a personal vault raises only before it queues and tells nothing.
    virtual QCoro::Task<void> create(std::string name, std::string code, std::string note,
                                     std::string parentId, KeptCreation::Recorder queued = {}) = 0;
    // Sends what is queued for a code whose creation was queued, as its creation does: at once,
    // the vault's state rebuilt, a failure raised.
    virtual QCoro::Task<void> sendQueuedCreation(std::string id) = 0;
    // Deletes the code, synchronised at once, the vault's state rebuilt; a failure raised.
    virtual QCoro::Task<void> remove(std::string id) = 0;
    // Each queues one edit event (a professional shared vault applies it at once).
    virtual QCoro::Task<void> editName(std::string id, std::string name) = 0;
    virtual QCoro::Task<void> editCode(std::string id, std::string code) = 0;
    virtual QCoro::Task<void> editNote(std::string id, std::optional<std::string> note) = 0;
    // A full synchronisation, which the caller does not wait for.
    virtual void launchFullSynchro() = 0;
    virtual bool amIOwner(const std::string& id) const = 0;
    // The vault's lists, following it (the vault outlives the source while this object lives).
    virtual std::unique_ptr<VaultContentSource> contentSource() const = 0;
};

// A professional vault's calls; its creation raises a refused write.
std::shared_ptr<SecureCodeVault> proSecureCodeVault(std::shared_ptr<ProVaultOrchestrator> vault);

// The open vault's calls, or null when it has no engine here.
std::shared_ptr<SecureCodeVault> secureCodeVaultFor(LockWrenCore& core, const CurrentVault& vault);

} // namespace lockwren::app
