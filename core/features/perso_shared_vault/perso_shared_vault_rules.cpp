/*
 * Derives facts about shared vaults from event logs, without state of its own and without input or
 * output. The membership reader replays events in the order given, so the result depends on
 * callers passing the log in order. The counter functions build and scan ids of the form
 * "<recipient>_<device>_<n>", and isRefusedSharedEvent rejects indexes and counters too large to
 * count past. heldSharedVaults works on a personal vault's log instead, and there the order does
 * not matter.
 */
#include "core/features/perso_shared_vault/perso_shared_vault_rules.h"

#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/utils/json_value.h"

#include <algorithm>
#include <charconv>

namespace lockwren {

namespace {

// Collects additions, removals and ownership changes in log order.
class MembershipReader {
public:
    // Keeps a reference to the sync id, so the string must outlive the reader.
    explicit MembershipReader(const std::string& syncID) : syncID_(syncID) {}

    void read(const LockWrenEvent& event)
    {
        if (const auto* added = event.as<SharedVaultRecipientAdditionEvent>()) {
            membership_.recipients.emplace_back(added->idx(), added->name(), added->serverId());
            // A later addition with the same sync id overwrites the index, so a vault that was
            // removed and invited again goes by its newest one.
            if (added->serverId() == syncID_) membership_.myRecipientIndex = added->idx();
            if (!sawAddition_) membership_.ownerIndexes.insert(added->idx());
            sawAddition_ = true;
            // An oversized index is left out so that nextRecipientIndex cannot be pushed past the
            // limit. Removals never lower the maximum: after additions 1, 2 and 3 and the removal
            // of 3, the next index is 4.
            if (added->idx() <= kMaxElementCounter)
                membership_.highestRecipientIndex = std::max(membership_.highestRecipientIndex, added->idx());
        } else if (const auto* removed = event.as<SharedVaultRecipientRemovalEvent>()) {
            // Only the recipient list shrinks; the owner set and the highest index stay as they
            // are.
            std::erase_if(membership_.recipients, [idx = removed->idx()](const PersoSharedVaultRecipient& r) {
                return r.index() == idx;
            });
        } else if (const auto* given = event.as<GiveSharedVaultOwnershipEvent>()) {
            membership_.ownerIndexes.insert(given->idx());
        } else if (const auto* taken = event.as<RemoveSharedVaultOwnershipEvent>()) {
            membership_.ownerIndexes.erase(taken->idx());
        }
    }

    // Moves the result out, so the reader must not be used afterwards.
    SharedVaultMembership take() { return std::move(membership_); }

private:
    const std::string& syncID_;
    SharedVaultMembership membership_;
    bool sawAddition_ = false;
};

// Whether `digits` is a decimal number too large to be counted from.
bool isOversizedCounter(std::string_view digits)
{
    // A tail that is empty or has a non-digit is no counter at all, so it is not oversized either.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With digits only, the one error left is a value that does not fit 64 bits, such as the 20
    // digits "99999999999999999999".
    return error != std::errc() || value > kMaxElementCounter;
}

} // namespace

SharedVaultMembership readSharedVaultMembership(std::span<const LockWrenEvent> events,
                                                const std::string& syncID)
{
    MembershipReader reader(syncID);
    for (const auto& event : events)
        reader.read(event);
    return reader.take();
}

std::string sharedElementID(std::int64_t recipientIndex, std::int64_t deviceIndex, std::int64_t counter)
{
    return std::to_string(recipientIndex) + "_" + std::to_string(deviceIndex) + "_" + std::to_string(counter);
}

std::int64_t highestElementCounter(std::span<const LockWrenEvent> events, std::int64_t recipientIndex,
                                   std::int64_t deviceIndex)
{
    // The closing underscore keeps device 2 apart from device 23: "1_2_" does not match "1_23_4".
    const std::string prefix = std::to_string(recipientIndex) + "_" + std::to_string(deviceIndex) + "_";
    // -1 rather than 0 stands for none, because 0 is the counter of a real first id.
    std::int64_t highest = -1;
    for (const auto& event : events) {
        const auto* creation = event.as<CreationEvent>();
        if (!creation) continue;
        if (const auto counter = elementCounterAfter(creation->elId(), prefix))
            highest = std::max(highest, *counter);
    }
    return highest;
}

bool isRefusedSharedEvent(const LockWrenEvent& event)
{
    if (const auto* added = event.as<SharedVaultRecipientAdditionEvent>())
        return added->idx() < 0 || added->idx() > kMaxElementCounter;
    if (const auto* creation = event.as<CreationEvent>()) {
        const std::string_view id = creation->elId();
        // The counter is what follows the last underscore, "7" in "3_1_7". An id without an
        // underscore is not refused.
        const auto underscore = id.rfind('_');
        return underscore != std::string_view::npos && isOversizedCounter(id.substr(underscore + 1));
    }
    return false;
}

std::set<HeldSharedVault> heldSharedVaults(std::span<const LockWrenEvent> events)
{
    // The drops are gathered in a first pass, so one counts wherever it stands in the log.
    std::set<std::string> dropped;
    for (const auto& event : events)
        if (const auto* drop = event.as<SharedVaultDropEvent>()) dropped.insert(drop->elId());
    std::set<HeldSharedVault> held;
    for (const auto& event : events) {
        const auto* created = event.as<SharedVaultCreationEvent>();
        // Matched by the creation's element id, not by server id: if two creations name the same
        // server id and one is dropped, the other keeps it held. Creations with equal server id
        // and key collapse into one entry.
        if (created && !dropped.contains(created->elId()))
            held.insert({.serverId = created->serverId(), .secretKey = created->secretKey()});
    }
    return held;
}

} // namespace lockwren
