#pragma once

// The pure decisions about one personal shared vault: who its recipients and owners are, which
// recipient index an invitee gets, where its element counter stands; and which shared vaults a
// personal vault holds. Its synchronisation trims its queue as a personal vault's does
// (trimQueueForReceivedEvents), without a personal vault's merges.

#include "core/features/perso_vault/perso_vault_state.h"
#include "core/model/events/lockwren_event.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The recipients of a shared vault as its log tells them.
struct SharedVaultMembership {
    // The current recipients, in the order of their additions.
    std::vector<PersoSharedVaultRecipient> recipients;
    // This vault's recipient index: the index of the last addition that names its sync id.
    std::optional<std::int64_t> myRecipientIndex;
    // The first recipient ever added (the creator), then whoever the ownership events name, in log
    // order. A removed recipient that was an owner keeps its index here.
    std::set<std::int64_t> ownerIndexes;
    // The largest index any addition ever gave, removed recipients included; 0 when none.
    std::int64_t highestRecipientIndex = 0;

    // The index of the next invitee: above every index ever given, so that an invitee never takes
    // over a removed recipient's ownership or element ids. An index beyond kMaxElementCounter is
    // not counted (the synchronisation refuses such additions).
    std::int64_t nextRecipientIndex() const { return highestRecipientIndex + 1; }
};

// Reads the membership from the shared vault's events in log order (accepted by index, then the
// queue); `syncID` is the holding vault's server id.
SharedVaultMembership readSharedVaultMembership(std::span<const LockWrenEvent> events,
                                                const std::string& syncID);

// The largest counter n among the ids "<recipient>_<device>_<n>" that the events create, for one
// recipient index and device index; -1 when they create none.
std::int64_t highestElementCounter(std::span<const LockWrenEvent> events, std::int64_t recipientIndex,
                                   std::int64_t deviceIndex);

// "<recipient>_<device>_<counter>".
std::string sharedElementID(std::int64_t recipientIndex, std::int64_t deviceIndex, std::int64_t counter);

// Whether a remote event must be refused as unreadable: a recipient index, or the counter of an
// element id it creates, beyond what can be counted past (kMaxElementCounter) or negative.
bool isRefusedSharedEvent(const LockWrenEvent& event);

// A shared vault as an invitation hands it over: its server id and the base64 of its key. Any
// contact can name any server id, so the id alone does not tell an invitation: one under another
// key is another invitation, and the key the shared vault's members use must not be shut out by a
// contact's other key read first.
struct HeldSharedVault {
    std::string serverId;
    std::string secretKey;
    auto operator<=>(const HeldSharedVault&) const = default;
};

// The shared vaults a personal vault holds, from its events (accepted, then queued): those of its
// "createSharedVault" events whose "elId" no "dropSharedVault" names. A shared vault the vault left
// is not held, so an invitation back into it is taken again.
std::set<HeldSharedVault> heldSharedVaults(std::span<const LockWrenEvent> events);

} // namespace lockwren
