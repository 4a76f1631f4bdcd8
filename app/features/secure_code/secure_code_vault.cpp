/*
 * Puts one interface over two kinds of vault, so that the secure code screens need not know which
 * is open. secureCodeVaultFor picks the adapter from the current vault's index and kind, and gives
 * null when there is nothing to call. The personal adapter forwards to a shared operations object,
 * the professional one to its orchestrator's events. Neither keeps state besides those handles,
 * and work that may outlast the adapter takes its own share of them.
 */
#include "app/features/secure_code/secure_code_vault.h"

#include "app/features/credentials/credential_kind_calls.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

namespace {

class PersoSecureCodeVault final : public SecureCodeVault {
public:
    // The vault is kept by reference and must outlive this object, while the operations are kept
    // alive by the shared pointer.
    PersoSecureCodeVault(PersoVaultOrchestrator& vault, std::shared_ptr<PersoVaultOperations> operations)
        : vault_(vault), operations_(std::move(operations))
    {}

    QCoro::Task<void> create(std::string name, std::string code, std::string note, std::string parentId,
                             KeptCreation::Recorder = {}) override
    {
        return operations_->elements.createSecureCode(std::move(name), std::move(code), std::move(note),
                                                      std::move(parentId), GuardedFailure::alsoRaised);
    }
    // Never asked: a personal creation names no code it queued.
    QCoro::Task<void> sendQueuedCreation(std::string) override
    {
        // This method is a coroutine, and the adapter may be destroyed while it is suspended. The
        // local share keeps the operations alive until the synchronisation ends, so nothing after
        // the wait reads a member. The id is not used, as a full synchronisation is not limited to
        // one code.
        const std::shared_ptr<PersoVaultOperations> operations = operations_;
        auto syncing = operations->sync.launchFullSynchro();
        co_await std::move(syncing);
    }
    QCoro::Task<void> remove(std::string id) override
    {
        return operations_->elements.deleteSecureCode(std::move(id), true, true, GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> editName(std::string id, std::string name) override
    {
        return operations_->elements.editSecureCodeName(std::move(id), std::move(name));
    }
    QCoro::Task<void> editCode(std::string id, std::string code) override
    {
        return operations_->elements.editSecureCodeCode(std::move(id), std::move(code));
    }
    QCoro::Task<void> editNote(std::string id, std::optional<std::string> note) override
    {
        return operations_->elements.editSecureCodeNote(std::move(id), std::move(note));
    }
    void launchFullSynchro() override
    {
        // The lambda holds a share of the operations instead of `this`, because nobody waits for
        // the task and the adapter may be gone before it ends.
        fireAndForget([operations = operations_] { return operations->sync.launchFullSynchro(); });
    }
    bool amIOwner(const std::string& id) const override { return lockwren::amIOwner(vault_, id); }
    std::unique_ptr<VaultContentSource> contentSource() const override
    {
        return std::make_unique<PersoVaultContentSource>(vault_);
    }

private:
    PersoVaultOrchestrator& vault_;
    std::shared_ptr<PersoVaultOperations> operations_;
};

// Holds the orchestrator by shared pointer and dereferences it without a check in its methods, so
// it must never be built with null. secureCodeVaultFor checks this before it calls
// proSecureCodeVault; another caller must do the same.
class ProSecureCodeVault final : public SecureCodeVault {
public:
    explicit ProSecureCodeVault(std::shared_ptr<ProVaultOrchestrator> vault) : vault_(std::move(vault)) {}

    QCoro::Task<void> create(std::string name, std::string code, std::string note, std::string parentId,
                             KeptCreation::Recorder queued = {}) override
    {
        // The recorder is passed down to the creation itself, which is where the new id becomes
        // known. An empty recorder, the default, is passed on as it is.
        return vault_->events().createSecureCode(std::move(name), std::move(code), std::move(note),
                                                 std::move(parentId), GuardedFailure::alsoRaised,
                                                 std::move(queued));
    }
    QCoro::Task<void> sendQueuedCreation(std::string id) override
    {
        // Synchronises the store of this one element, where the personal adapter runs a full
        // synchronisation.
        return vault_->events().synchroniseElementStore(std::move(id), GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> remove(std::string id) override
    {
        return vault_->events().deleteSecureCode(std::move(id), true, true, GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> editName(std::string id, std::string name) override
    {
        // queuedEdit supplies the task that the interface asks for around a call whose own result
        // is dropped. The lambda copies the vault pointer, the id and the new value, so it depends
        // neither on this adapter nor on the parameters. The two edits below work the same way.
        return queuedEdit([vault = vault_, id, name] { vault->events().editSecureCodeName(id, name); });
    }
    QCoro::Task<void> editCode(std::string id, std::string code) override
    {
        return queuedEdit([vault = vault_, id, code] { vault->events().editSecureCodeCode(id, code); });
    }
    QCoro::Task<void> editNote(std::string id, std::optional<std::string> note) override
    {
        return queuedEdit([vault = vault_, id, note] { vault->events().editSecureCodeNote(id, note); });
    }
    void launchFullSynchro() override
    {
        fireAndForget([vault = vault_] { return vault->launchFullSynchro(); });
    }
    bool amIOwner(const std::string& id) const override { return vault_->amIOwner(id); }
    std::unique_ptr<VaultContentSource> contentSource() const override
    {
        return std::make_unique<ProVaultContentSource>(*vault_);
    }

private:
    std::shared_ptr<ProVaultOrchestrator> vault_;
};

} // namespace

std::shared_ptr<SecureCodeVault> proSecureCodeVault(std::shared_ptr<ProVaultOrchestrator> vault)
{
    return std::make_shared<ProSecureCodeVault>(std::move(vault));
}

std::shared_ptr<SecureCodeVault> secureCodeVaultFor(LockWrenCore& core, const CurrentVault& vault)
{
    // A negative index stands for no vault and is answered first, so it never reaches the lookups
    // in the core.
    if (vault.vaultIndex < 0) return nullptr;
    if (vault.isPro) {
        std::shared_ptr<ProVaultOrchestrator> pro = core.proVault(vault.vaultIndex).orchestrator();
        // The handle can exist without an orchestrator. Null is returned here so that the adapter
        // is not built around a null pointer.
        if (!pro) return nullptr;
        return proSecureCodeVault(std::move(pro));
    }
    // The adapter keeps a reference to the core's personal vault, so the result must not be used
    // after that vault is gone.
    return std::make_shared<PersoSecureCodeVault>(core.personalVault(vault.vaultIndex),
                                                  persoVaultOperations(core, vault.vaultIndex));
}

} // namespace lockwren::app
