#include "core/features/perso_vault/account_password_methods.h"

#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/model/element_id.h"

#include <stdexcept>

namespace lockwren {

std::vector<PasswordHistoryEntry> passwordEditionHistory(std::span<const LockWrenEvent> events,
                                                         std::string_view elementId)
{
    std::vector<PasswordHistoryEntry> history;
    for (const auto& event : events) {
        const auto* change = event.as<InternetAccountHistoryEvent>();
        if (change && change->elId() == elementId && !change->pwd().empty())
            history.push_back(PasswordHistoryEntry::fromEvent(*change));
    }
    return history;
}

PasswordCounts countPasswordOccurrences(const PersoVaultStateUnlocked& state)
{
    PasswordCounts counts;
    counts.reserve(state.internetAccounts().size());
    for (const auto& account : state.internetAccounts())
        if (!account.password().empty()) ++counts[account.password()];
    return counts;
}

std::vector<PasswordHistoryEntry>
PersoVaultOrchestrator::getPasswordEditionHistory(const std::string& elementId) const
{
    if (!ElementIDX::isShared(elementId)) return passwordEditionHistory(allVaultEvents(), elementId);
    const std::string sharedVaultId = ElementIDX::parentSharedVaultID(elementId);
    for (const auto& shared : sharedVaultOrchestrators_)
        if (shared->localId() == sharedVaultId)
            return passwordEditionHistory(shared->allSharedVaultEvents(),
                                          ElementIDX::elementIDInSharedVault(elementId));
    throw std::invalid_argument("No shared vault " + sharedVaultId + " in this vault");
}

int PersoVaultOrchestrator::getPasswordOccurencesCount(const std::string& password) const
{
    const auto found = passwordOccurrences_.find(password);
    return found == passwordOccurrences_.end() ? 0 : found->second;
}

void PersoVaultOrchestrator::onAccountListUpdate(const PersoVaultState& state)
{
    // The counts see the passwords where the state holds them (no copy of each password): the state
    // they were counted in is kept with them.
    if (auto unlocked = state.sharedUnlockedState()) {
        passwordOccurrences_ = countPasswordOccurrences(*unlocked);
        countedState_ = std::move(unlocked);
    }
}

} // namespace lockwren
