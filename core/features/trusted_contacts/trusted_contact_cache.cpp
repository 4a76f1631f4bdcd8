/*
 * Replays a vault's events, in the order given, into a list of trusted contacts, and looks
 * contacts up in that list by relationship id. An addition creates an entry, later events change
 * or remove it, and events of other kinds leave the list as it was. A failure is confined to the
 * event that caused it, so the rest of the replay still counts.
 */
#include "core/features/trusted_contacts/trusted_contact_cache.h"

#include <algorithm>

namespace lockwren {

namespace {

// Throws instead of returning null, so callers can write through the result directly. The
// reference points into the vector: use it at once, before an entry is added or erased.
TrustedContactCache& contactCacheEntry(std::vector<TrustedContactCache>& cache, const std::string& id,
                                       std::string_view kind)
{
    const auto found = std::find_if(cache.begin(), cache.end(),
                                    [&](const auto& entry) { return entry.contactRelationshipID == id; });
    if (found == cache.end()) throw ContactEventParsingFailure(kind);
    return *found;
}

void applyContactEvent(std::vector<TrustedContactCache>& cache, const LockWrenEvent& event)
{
    const auto kind = event.kindName();
    if (const auto* add = event.as<TrustedContactAdditionEvent>()) {
        cache.push_back({.contactRelationshipID = add->contactRelationshipID(),
                         .name = add->name(),
                         .secretKey = add->secretKey()});
    } else if (const auto* edit = event.as<TrustedContactNameEditionEvent>()) {
        contactCacheEntry(cache, edit->contactRelationshipID(), kind).name = edit->name();
    } else if (const auto* confirm = event.as<TrustedContactConfirmationEvent>()) {
        contactCacheEntry(cache, confirm->contactRelationshipID(), kind).serverVaultID = confirm->serverId();
    } else if (const auto* drop = event.as<TrustedContactDropEvent>()) {
        // Unlike the other branches, a drop of an unknown id is no failure: nothing matches and
        // nothing is erased. Every entry with the id goes, not just the first.
        std::erase_if(cache, [&](const auto& entry) {
            return entry.contactRelationshipID == drop->contactRelationshipID();
        });
    } else if (const auto* mine = event.as<MyDataBackup>()) {
        contactCacheEntry(cache, mine->contactRelationshipID(), kind).hasMyDataBackup = true;
    } else if (const auto* cancel = event.as<MyDataBackupCancellation>()) {
        contactCacheEntry(cache, cancel->contactRelationshipID(), kind).hasMyDataBackup = false;
    } else if (const auto* e1 = event.as<ContactDataBackup>()) {
        // From here down the returned entry is ignored: these events store nothing in the cache,
        // and the call only makes an unknown contact fail.
        contactCacheEntry(cache, e1->contactRelationshipID(), kind);
    } else if (const auto* e2 = event.as<ContactDataBackupCancellation>()) {
        contactCacheEntry(cache, e2->contactRelationshipID(), kind);
    } else if (const auto* e3 = event.as<MyPasswordBackup>()) {
        contactCacheEntry(cache, e3->contactRelationshipID(), kind);
    } else if (const auto* e4 = event.as<MyPasswordBackupCancellation>()) {
        contactCacheEntry(cache, e4->contactRelationshipID(), kind);
    } else if (const auto* e5 = event.as<ContactPasswordBackup>()) {
        contactCacheEntry(cache, e5->contactRelationshipID(), kind);
    } else if (const auto* e6 = event.as<ContactPasswordBackupCancellation>()) {
        contactCacheEntry(cache, e6->contactRelationshipID(), kind);
    }
}

} // namespace

std::vector<TrustedContactCache>
buildTrustedContactCache(std::span<const LockWrenEvent> events,
                         const std::function<void(std::exception_ptr)>& onFailure)
{
    std::vector<TrustedContactCache> cache;
    for (const auto& event : events) {
        // The try sits inside the loop so that one bad event cannot end the replay. For example,
        // add "a", rename "b", confirm "a" reports the rename and still returns "a" with its
        // server id.
        try {
            applyContactEvent(cache, event);
        } catch (...) {
            // Calling an empty std::function would itself throw out of this handler, hence the
            // test; without a callback the event is skipped silently.
            if (onFailure) onFailure(std::current_exception());
        }
    }
    return cache;
}

const TrustedContactCache* findTrustedContact(const std::vector<TrustedContactCache>& cache,
                                              std::string_view contactRelationshipID)
{
    const auto found = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) {
        return entry.contactRelationshipID == contactRelationshipID;
    });
    // The pointer refers to an element of the caller's vector, so it lasts only until that vector
    // is modified or destroyed.
    return found == cache.end() ? nullptr : &*found;
}

} // namespace lockwren
