#pragma once

// Password history and reuse counts of a personal vault's internet accounts.

#include "core/features/perso_vault/perso_vault_state.h"
#include "core/model/password_history_entry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The non-empty passwords given to `elementId` by its creation and password edits, in log order.
std::vector<PasswordHistoryEntry> passwordEditionHistory(std::span<const LockWrenEvent> events,
                                                         std::string_view elementId);

// How many times each password was added: a table of views of the passwords, valid while the texts
// they view are. Counted again at every publication, on the event loop: an open-addressing table in
// one block, where a node per password (a map) cost twice as much at 50,000 accounts.
class PasswordCounts {
public:
    PasswordCounts() = default;
    // Room for `passwords` passwords without growing.
    explicit PasswordCounts(std::size_t passwords);

    void add(std::string_view password);
    // 0 for a password never added.
    int count(std::string_view password) const;
    bool empty() const { return used_ == 0; }
    void clear();

private:
    // 16 bytes: the table has room for twice the accounts, so its slot is most of its memory (a slot
    // that also kept the hash took 4 MiB at 50,000 accounts). Probing compares lengths first.
    struct Slot {
        const char* data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t count = 0; // 0: a free slot

        std::string_view password() const { return {data, length}; }
    };
    static_assert(sizeof(Slot) == 16);
    // The slot that holds `password`, or the free one where it would go.
    std::size_t slotOf(std::string_view password, std::size_t hash) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// How many internet accounts (personal and shared) use each non-empty password; the keys are views
// of the passwords in `state`, valid while it is.
PasswordCounts countPasswordOccurrences(const PersoVaultStateUnlocked& state);

} // namespace lockwren
