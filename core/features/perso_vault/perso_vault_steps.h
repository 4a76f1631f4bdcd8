#pragma once

#include "core/sync/running_syncs.h"

#include <QCoro/QCoroTask>

namespace lockwren {

class PersoVaultOrchestrator;

// The steps that the vault's other operations add to an unlock, a password change and a deletion:
// the shared-vault and trusted-contact refreshes after the content is loaded, the data backups
// entrusted to contacts, the device synchronisation, and this device's own revocation at the
// server. Each default does nothing; the synchronisation, shared-vault and contact operations
// override them.
class PersoVaultSteps {
public:
    virtual ~PersoVaultSteps() = default;

    // After an unlock has loaded the content, before the state is published.
    virtual QCoro::Task<void> refreshAfterLoad(PersoVaultOrchestrator&) { co_return; }
    // Creates again every data backup a trusted contact holds of the vault (after a password change).
    virtual QCoro::Task<void> recreateDataBackups(PersoVaultOrchestrator&) { co_return; }
    // Uploads the queued events, under the ticket the password change holds: a lock begun during
    // the change waits for this step instead of refusing it.
    virtual QCoro::Task<void> deviceSynchro(PersoVaultOrchestrator&, RunningSyncs::Ticket) { co_return; }
    // Before an unlocked vault's local data is deleted: tells the vault's other devices and the
    // server that this device leaves.
    virtual QCoro::Task<void> revokeThisDevice(PersoVaultOrchestrator&) { co_return; }
};

} // namespace lockwren
