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

std::unordered_map<std::string, int> countPasswordOccurrences(const PersoVaultStateUnlocked& state)
{
    std::unordered_map<std::string, int> counts;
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
    if (const auto* unlocked = state.unlockedState())
        passwordOccurrences_ = countPasswordOccurrences(*unlocked);
}

} // namespace lockwren
