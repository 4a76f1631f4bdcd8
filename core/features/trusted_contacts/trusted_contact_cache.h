#pragma once

// The trusted contacts of an unlocked personal vault as its engine uses them (names, secret keys,
// server ids), rebuilt from the vault's events.

#include "core/model/events/lockwren_event.h"

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {

struct TrustedContactCache {
    std::string contactRelationshipID;
    // The name this vault gives the contact.
    std::string name;
    // Base64 of the relationship's 32-byte secret key.
    std::string secretKey;
    // The contact's vault at the server; none until the relationship is confirmed.
    std::optional<std::string> serverVaultID;
    bool hasMyDataBackup = false;
    bool operator==(const TrustedContactCache&) const = default;
};

// A trusted-contact event that names a relationship no earlier event added. It carries the event's
// kind only: contact events hold secret keys.
class ContactEventParsingFailure : public std::runtime_error {
public:
    explicit ContactEventParsingFailure(std::string_view kind)
        : std::runtime_error("Trusted contact event parsing failed: " + std::string(kind) +
                             " names no known contact")
    {}
};

// The cache from the vault's events (accepted events in index order, then the queue). An event
// that cannot be applied is handed to `onFailure` and passed over. Pure.
std::vector<TrustedContactCache>
buildTrustedContactCache(std::span<const LockWrenEvent> events,
                         const std::function<void(std::exception_ptr)>& onFailure);

// The first entry with that relationship id, or null.
const TrustedContactCache* findTrustedContact(const std::vector<TrustedContactCache>& cache,
                                              std::string_view contactRelationshipID);

} // namespace lockwren
