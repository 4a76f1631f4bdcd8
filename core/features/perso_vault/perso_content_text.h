#pragma once

// The content JSON of the vault file, written again at every write of the file. Events are
// immutable values: the text of each accepted event is kept from one write to the next, so a
// write costs the events that changed, not a new serialisation of the whole log.

#include "core/features/perso_vault/perso_vault_content.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace lockwren {

// Not thread-safe: one write at a time uses it (the vault's writes are serialised). The texts it
// keeps are wiped when it goes.
class PersoContentText {
public:
    PersoContentText() = default;
    PersoContentText(const PersoContentText&) = delete;
    PersoContentText& operator=(const PersoContentText&) = delete;
    ~PersoContentText();

    // Exactly RawPersoVaultContent::toJsonText() of `content`.
    std::string write(const RawPersoVaultContent& content);

private:
    // The text of each accepted event at the last write, with the event it was made from.
    std::map<std::int64_t, std::pair<LockWrenEvent, std::string>> accepted_;
};

} // namespace lockwren
