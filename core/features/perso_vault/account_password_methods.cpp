/*
 * Lists the passwords an internet account has had and counts how many accounts use each password.
 * The history is read from an event log at each request, while the counts are a table built when
 * the account list changes and then only looked up. That table points into the password texts of
 * the unlocked state it was built from, so the orchestrator keeps the state beside the table and
 * replaces both together.
 */
#include "core/features/perso_vault/account_password_methods.h"

#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/model/element_id.h"

#include <algorithm>
#include <functional>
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

PasswordCounts::PasswordCounts(std::size_t passwords)
{
    // The capacity stays a power of two because slotOf uses capacity - 1 as a bit mask. For 20
    // passwords it goes 16, 32, 64 and stops there, the first power not below 40.
    std::size_t capacity = 16;
    while (capacity < 2 * passwords)
        capacity *= 2;
    slots_.resize(capacity);
}

std::size_t PasswordCounts::slotOf(std::string_view password, std::size_t hash) const
{
    // Linear probing in a table at most half full: the first free slot ends the search.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.count == 0 || slot.password() == password) return i;
    }
}

void PasswordCounts::add(std::string_view password)
{
    // Growing before the insertion keeps a free slot in the table, without which slotOf would loop
    // forever on a new password. With 16 slots and 8 passwords held, 2 * 9 > 16 doubles the table.
    // A default-made table has no slot at all and gets its first ones here.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(password);
    Slot& slot = slots_[slotOf(password, hash)];
    if (slot.count == 0) {
        slot.data = password.data();
        slot.length = static_cast<std::uint32_t>(password.size());
        ++used_;
    }
    ++slot.count;
}

int PasswordCounts::count(std::string_view password) const
{
    // With no slots, the mask in slotOf would wrap around and index an empty vector.
    if (slots_.empty()) return 0;
    return static_cast<int>(slots_[slotOf(password, std::hash<std::string_view>{}(password))].count);
}

void PasswordCounts::clear()
{
    slots_.clear();
    used_ = 0;
}

void PasswordCounts::grow()
{
    // The constructor makes at least twice as many slots as its argument, so passing the current
    // size doubles the table: 16 slots become 32, and 0 become 16.
    PasswordCounts bigger(std::max<std::size_t>(8, slots_.size()));
    for (const Slot& slot : slots_)
        if (slot.count != 0) {
            bigger.slots_[bigger.slotOf(slot.password(), std::hash<std::string_view>{}(slot.password()))] =
                slot;
            ++bigger.used_;
        }
    *this = std::move(bigger);
}

PasswordCounts countPasswordOccurrences(const PersoVaultStateUnlocked& state)
{
    PasswordCounts counts(state.internetAccounts().size());
    for (const auto& account : state.internetAccounts())
        if (!account.password().empty()) counts.add(account.password());
    return counts;
}

std::vector<PasswordHistoryEntry>
PersoVaultOrchestrator::getPasswordEditionHistory(const std::string& elementId) const
{
    // A shared element's events are in its shared vault's log, under the id used inside that
    // vault, so both the log and the id change.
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
    return passwordOccurrences_.count(password);
}

void PersoVaultOrchestrator::onAccountListUpdate(const PersoVaultState& state)
{
    // The counts see the passwords where the state holds them (no copy of each password): the state
    // they were counted in is kept with them.
    if (auto unlocked = state.sharedUnlockedState()) {
        passwordOccurrences_ = countPasswordOccurrences(*unlocked);
        // The old state is let go only after the table that points into it has been replaced.
        countedState_ = std::move(unlocked);
    }
}

} // namespace lockwren
