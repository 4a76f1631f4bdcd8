/*
 * Converts the states published by the two kinds of vault orchestrator into one common form of
 * element lists. Each source converts the current state when it is built and then each state its
 * observer receives, keeping the last result for lists(). Password counts do not come from these
 * lists; the orchestrator is asked at each call.
 */
#include "app/features/credentials/vault_content_source.h"

#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"

namespace lockwren::app {

namespace {

template <typename Unlocked> CredentialListsPtr listsOf(const Unlocked& state)
{
    auto lists = std::make_shared<CredentialLists>();
    lists->folders = state.folders();
    lists->internetAccounts = state.internetAccounts();
    lists->secureCodes = state.secureCodes();
    lists->connectorAccounts = state.connectorAccounts();
    return lists;
}

const CredentialListsPtr& emptyLists()
{
    // Locked states share this one constant object, so readers get a valid pointer without a new
    // allocation.
    static const CredentialListsPtr empty = std::make_shared<const CredentialLists>();
    return empty;
}

} // namespace

CredentialListsPtr credentialListsOf(const PersoVaultState& state)
{
    if (const auto* unlocked = state.unlockedState()) return listsOf(*unlocked);
    return emptyLists();
}

CredentialListsPtr credentialListsOf(const ProVaultState& state)
{
    const auto* unlocked = state.asUnlocked();
    if (!unlocked) return emptyLists();
    // This state exposes its lists as data members, while listsOf calls accessor functions, so the
    // fields are assigned here.
    auto lists = std::make_shared<CredentialLists>();
    lists->folders = unlocked->folders;
    lists->internetAccounts = unlocked->internetAccounts;
    lists->secureCodes = unlocked->secureCodes;
    lists->connectorAccounts = unlocked->connectorAccounts;
    return lists;
}

PersoVaultContentSource::PersoVaultContentSource(PersoVaultOrchestrator& vault, QObject* parent)
    : VaultContentSource(parent), vault_(vault), lists_(credentialListsOf(vault.value()))
{
    // The lists are replaced before the signal, so a slot that calls lists() reads the new state.
    // A holder of the earlier pointer keeps its old lists unchanged.
    observer_ = vault_.observe([this](const PersoVaultState& state) {
        lists_ = credentialListsOf(state);
        Q_EMIT changed();
    });
}

int PersoVaultContentSource::passwordOccurrences(const std::string& password) const
{
    return vault_.getPasswordOccurencesCount(password);
}

ProVaultContentSource::ProVaultContentSource(ProVaultOrchestrator& vault, QObject* parent)
    : VaultContentSource(parent), vault_(vault), lists_(credentialListsOf(vault.value()))
{
    observer_ = vault_.observe([this](const ProVaultState& state) {
        lists_ = credentialListsOf(state);
        Q_EMIT changed();
    });
}

int ProVaultContentSource::passwordOccurrences(const std::string& password) const
{
    return static_cast<int>(vault_.getPasswordOccurencesCount(password));
}

} // namespace lockwren::app
