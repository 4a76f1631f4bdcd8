#pragma once

// Password history and reuse counts of a personal vault's internet accounts.

#include "core/features/perso_vault/perso_vault_state.h"
#include "core/model/password_history_entry.h"

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lockwren {

// The non-empty passwords given to `elementId` by its creation and password edits, in log order.
std::vector<PasswordHistoryEntry> passwordEditionHistory(std::span<const LockWrenEvent> events,
                                                         std::string_view elementId);

// How many internet accounts (personal and shared) use each non-empty password; the keys are views
// of the passwords in `state`, valid while it is.
using PasswordCounts = std::unordered_map<std::string_view, int>;
PasswordCounts countPasswordOccurrences(const PersoVaultStateUnlocked& state);

} // namespace lockwren
