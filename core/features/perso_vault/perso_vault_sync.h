#pragma once

// A personal vault's synchronisation with the personal server: the device synchronisation that
// exchanges events, the vault's registration, and the full synchronisation that also pulls the
// trusted contacts' messages and synchronises the shared vaults before it rebuilds the state.

#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/lockwren_core_exception.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {

// What the trusted-contact and shared-vault operations add to a synchronisation. Each default
// does nothing beyond what a vault without contacts or shared vaults needs.
class PersoSyncCollaborators {
public:
    virtual ~PersoSyncCollaborators() = default;

    // One contact's messages pulled: whether they queued events, and the failure if any.
    struct ContactPull {
        bool changed = false;
        std::exception_ptr error;
    };
    // The trusted contacts' messages pulled one after another, in cache order.
    virtual QCoro::Task<std::vector<ContactPull>> pullTrustedContactEvents(PersoVaultOrchestrator&)
    {
        co_return std::vector<ContactPull>{};
    }
    // Synchronises one shared vault of the vault.
    virtual QCoro::Task<bool> synchronizeSharedVault(PersoVaultOrchestrator&,
                                                     std::shared_ptr<PersoSharedVaultOrchestrator>)
    {
        co_return false;
    }
    // After the exchange with the server: the contact cache and the shared-vault list refreshed,
    // the dropped shared vaults cleaned up, ending with the state rebuilt and published.
    virtual QCoro::Task<void> refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault)
    {
        vault.rebuildFullState();
        co_return;
    }
    // Appends `event` to the queue of the shared vault `localId` and, with `withSync`, synchronises
    // it. std::invalid_argument when the vault has no such shared vault.
    virtual QCoro::Task<void> applySharedEvent(PersoVaultOrchestrator&, std::string localId, LockWrenEvent,
                                               bool withSync);
    // The next element id of the shared vault `localId` ("<recipient>_<device>_<n>").
    virtual std::string nextSharedElementID(PersoVaultOrchestrator&, const std::string& localId);
};

// A remote event that could not be read (not an encrypted event of the vault's format, or not an
// event once decrypted). It names the event's index only.
class UnreadableRemoteEvent : public std::runtime_error {
public:
    explicit UnreadableRemoteEvent(std::int64_t index)
        : std::runtime_error("Remote event " + std::to_string(index) + " cannot be read"), index_(index)
    {}
    std::int64_t index() const { return index_; }

private:
    std::int64_t index_;
};

// The synchronisation of one personal vault. One device synchronisation of the vault runs at a
// time: a request made while one runs waits for it, then runs on what it left. Each
// synchronisation holds the vault's ticket while it runs (a full one for all its steps, its shared
// vaults' included): the vault's lock waits for it, and none starts once the lock has begun.
class PersoVaultSync {
public:
    PersoVaultSync(PersoVaultOrchestrator& vault, LockWrenApi& api,
                   std::shared_ptr<PersoSyncCollaborators> collaborators = nullptr);

    PersoVaultOrchestrator& vault() const { return vault_; }
    LockWrenApi& api() const { return api_; }
    PersoSyncCollaborators& collaborators() const { return *collaborators_; }

    // Under the synchronisation state: the device synchronisation, the contacts' messages (and a
    // second device synchronisation when they queued events), every shared vault (when a step
    // before failed, only their files written with what was queued in them), then the state
    // rebuilt and published. Returns the failures that did not stop it; never throws.
    QCoro::Task<std::vector<std::shared_ptr<const LockWrenCoreException>>> launchFullSynchro();
    // Under the synchronisation state: the device synchronisation, then the state rebuilt.
    QCoro::Task<void> launchDeviceSynchroThenRefreshState();
    // Exchanges events with the server and writes the vault file, also after a failure (which is
    // then thrown on). VaultLockedException when the vault is locked, before or while it runs: a
    // locked vault is neither changed nor written (its lock wrote what it held).
    QCoro::Task<void> launchDeviceSynchro();
    // The same as a step of work that holds the vault's ticket `held` already (a password change):
    // a lock begun meanwhile waits for it rather than refusing it.
    QCoro::Task<void> launchDeviceSynchroUnderTicket(RunningSyncs::Ticket held);
    // Registers the vault at the server when it has no sync id yet, and writes the file.
    // CannotRegisterVaultException carrying the failure.
    QCoro::Task<void> ensureVaultServerRegistration();

    // The indexes of the remote events skipped as unreadable since the unlock, each reported once
    // whichever engine of the vault met it.
    const std::vector<std::int64_t>& skippedRemoteEvents() const { return vault_.unreadableRemoteEvents(); }

private:
    // The device synchronisation and the registration, under a ticket their caller holds.
    QCoro::Task<void> deviceSynchroUnderTicket();
    QCoro::Task<void> registrationUnderTicket();
    QCoro::Task<void> deviceSynchroSteps(std::uint64_t generation);
    void checkUnlocked(std::uint64_t generation) const;
    void report(std::exception_ptr failure) const;

    PersoVaultOrchestrator& vault_;
    LockWrenApi& api_;
    std::shared_ptr<PersoSyncCollaborators> collaborators_;
};

} // namespace lockwren
