/*
 * Puts personal and professional vaults behind one set of calls, so that screens and the link flow
 * need not know which kind is open. connectorVaultFor picks the adapter, and each adapter forwards
 * to its own engine. storePartnerAccount builds on them: it creates the element and, if that
 * raises, reads the vault's lists to decide whether the account was stored after all. Passwords
 * stay guarded until the text is needed for a call.
 */
#include "app/features/connector/connector_vault.h"

#include "app/features/credentials/credential_kind_calls.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "platform/runtime/fire_and_forget.h"

#include <functional>

namespace lockwren::app {

namespace {

// The personal orchestrator is held by reference and used just for the content source, so it must
// outlive this object. The operations are shared, and the create and edit calls hand back their
// tasks directly.
class PersoConnectorVault final : public ConnectorVault {
public:
    PersoConnectorVault(PersoVaultOrchestrator& vault, std::shared_ptr<PersoVaultOperations> operations)
        : vault_(vault), operations_(std::move(operations))
    {}

    QCoro::Task<void> create(JsonObjectList accountData, std::string login, std::string name,
                             std::string password, std::string url) override
    {
        // alsoRaised makes a failure reach the awaiting caller; storePartnerAccount depends on
        // that to tell a stored account from a lost one.
        return operations_->elements.createConnectorAccount(std::move(accountData), std::move(login),
                                                            std::move(name), std::move(password),
                                                            std::move(url), GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> synchronise() override
    {
        // The coroutine's frame holds only a plain this pointer. The local copy of the shared
        // pointer keeps the operations alive while the synchronisation is suspended, even if this
        // object is destroyed meanwhile.
        auto operations = operations_;
        auto sync = operations->sync.launchFullSynchro();
        co_await std::move(sync);
    }
    QCoro::Task<void> editName(std::string id, std::string name) override
    {
        return operations_->elements.editConnectorAccountName(std::move(id), std::move(name));
    }
    QCoro::Task<void> editData(std::string id, JsonObjectList data) override
    {
        return operations_->elements.editConnectorAccountData(std::move(id), std::move(data));
    }
    QCoro::Task<void> editNote(std::string id, std::optional<std::string> note) override
    {
        return operations_->elements.editConnectorAccountNote(std::move(id), std::move(note));
    }
    void launchFullSynchro() override
    {
        fireAndForget([operations = operations_] { return operations->sync.launchFullSynchro(); });
    }
    std::unique_ptr<VaultContentSource> contentSource() const override
    {
        return std::make_unique<PersoVaultContentSource>(vault_);
    }

private:
    PersoVaultOrchestrator& vault_;
    std::shared_ptr<PersoVaultOperations> operations_;
};

// The event edits are plain calls here, so queuedEdit turns each into a task. The lambdas own the
// orchestrator and their arguments, so a queued edit does not depend on this object.
class ProConnectorVault final : public ConnectorVault {
public:
    explicit ProConnectorVault(std::shared_ptr<ProVaultOrchestrator> vault) : vault_(std::move(vault)) {}

    QCoro::Task<void> create(JsonObjectList accountData, std::string login, std::string name,
                             std::string password, std::string url) override
    {
        return vault_->events().createConnectorAccount(std::move(accountData), std::move(login),
                                                       std::move(name), std::move(password), std::move(url),
                                                       GuardedFailure::alsoRaised);
    }
    QCoro::Task<void> synchronise() override
    {
        // Same need as in the personal adapter: the frame must own the orchestrator across the
        // await.
        auto vault = vault_;
        auto sync = vault->launchFullSynchro();
        co_await std::move(sync);
    }
    QCoro::Task<void> editName(std::string id, std::string name) override
    {
        return queuedEdit([vault = vault_, id, name] { vault->events().editConnectorAccountName(id, name); });
    }
    QCoro::Task<void> editData(std::string id, JsonObjectList data) override
    {
        return queuedEdit([vault = vault_, id, data] { vault->events().editConnectorAccountData(id, data); });
    }
    QCoro::Task<void> editNote(std::string id, std::optional<std::string> note) override
    {
        return queuedEdit([vault = vault_, id, note] { vault->events().editConnectorAccountNote(id, note); });
    }
    void launchFullSynchro() override
    {
        fireAndForget([vault = vault_] { return vault->launchFullSynchro(); });
    }
    std::unique_ptr<VaultContentSource> contentSource() const override
    {
        return std::make_unique<ProVaultContentSource>(*vault_);
    }

private:
    std::shared_ptr<ProVaultOrchestrator> vault_;
};

} // namespace

std::vector<ConnectorAccountState> ConnectorVault::connectorAccounts() const
{
    const std::unique_ptr<VaultContentSource> source = contentSource();
    const CredentialListsPtr lists = source->lists();
    // Null lists give an empty vector, so a caller cannot tell that case from a vault without
    // connector accounts. The accounts are returned by value because the source ends with this
    // call.
    return lists ? lists->connectorAccounts : std::vector<ConnectorAccountState>{};
}

std::string passwordText(const SecretBytes& password)
{
    // The length is passed explicitly, so a zero byte inside the password does not cut the text
    // short.
    return std::string(reinterpret_cast<const char*>(password.data()), password.size());
}

std::shared_ptr<const SecretBytes> guardPassword(std::string& text)
{
    auto guarded = std::make_shared<const SecretBytes>(SecretBytes::copyOf(text));
    // The copy must come before the wipe. Clearing alone would only set the length to zero and
    // leave the characters in the buffer, so they are overwritten first. The caller's string is
    // empty afterwards.
    wipe(text.data(), text.size());
    text.clear();
    return guarded;
}

QCoro::Task<void> storePartnerAccount(std::shared_ptr<ConnectorVault> vault, JsonObjectList data,
                                      PartnerAccount account, std::string name, std::string url)
{
    // The failure is kept rather than handled in the catch block, so that the inner scope ends and
    // wipes the password text before the lists are searched.
    std::exception_ptr failure;
    {
        std::string password = passwordText(*account.password);
        const WipedAtScopeEnd wiped(password);
        // The call copies its parameters into its own frame before this scope ends.
        auto storing = vault->create(std::move(data), account.userId, std::move(name), password, url);
        // The user id and address were passed as copies because the search below compares them;
        // the data and name are no longer needed and were moved.
        try {
            co_await std::move(storing);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure) co_return;
    // Address and login together identify the account; name and password are not compared. For
    // example, if the element was written and the synchronisation then failed, the pair is found
    // and the call succeeds. If the vault refused the element and holds no such pair, the original
    // exception is raised again.
    for (const auto& held : vault->connectorAccounts())
        if (held.url() == url && held.login() == account.userId) co_return;
    std::rethrow_exception(failure);
}

std::shared_ptr<ConnectorVault> connectorVaultFor(LockWrenCore& core, const CurrentVault& vault)
{
    // A negative index means no vault is selected. A professional vault can also lack an
    // orchestrator, which gives null too; past the index check, a personal vault gets an adapter
    // without a further test.
    if (vault.vaultIndex < 0) return nullptr;
    if (vault.isPro) {
        std::shared_ptr<ProVaultOrchestrator> pro = core.proVault(vault.vaultIndex).orchestrator();
        if (!pro) return nullptr;
        return std::make_shared<ProConnectorVault>(std::move(pro));
    }
    return std::make_shared<PersoConnectorVault>(core.personalVault(vault.vaultIndex),
                                                 persoVaultOperations(core, vault.vaultIndex));
}

} // namespace lockwren::app
