#pragma once

// The repair of what an earlier migration of professional data left in shared vaults: items twice
// (once with their name prefixed by "[Remigration]"), and items whose only defect is that prefix.
// Only items of shared vaults that the user manages are looked at; connector accounts never.

#include "core/features/pro_vault/pro_vault_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

class ProVaultOrchestrator;

inline constexpr std::string_view kRemigrationPrefix = "[Remigration]";

// The name without the first occurrence of "[Remigration] " (with its blank), wherever it stands.
std::string withoutRemigrationPrefix(const std::string& name);

struct DuplicateSharedItems {
    std::vector<std::string> internetAccountIds;
    std::vector<std::string> secureCodeIds;
    bool operator==(const DuplicateSharedItems&) const = default;
};

// Whether an element id lies in a shared vault that the user manages.
using IsManagedSharedItem = std::function<bool(const std::string& elementId)>;

// True when a managed shared folder, internet account or secure code has a name that begins with the
// prefix.
bool hasRemigrationPrefixedSharedItems(const ProVaultStateUnlocked& state,
                                       const IsManagedSharedItem& managed);
// Of each group of equal managed shared items (names compared without the prefix, urls regardless
// of order), the item of the shared vault with the lowest id stays; the others are listed, in
// shared-vault order.
DuplicateSharedItems listDuplicateSharedItems(const ProVaultStateUnlocked& state,
                                              const IsManagedSharedItem& managed);

// The operations on a vault. The first two read the published state: locked, the check raises
// VaultLockedException and the listing answers nothing.
bool hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(const ProVaultOrchestrator& vault);
DuplicateSharedItems listDuplicateSharedItemsFollowingMigrationBadLogic(const ProVaultOrchestrator& vault);
// Renames the prefixed managed shared folders, accounts and codes, then synchronises everything, under
// the synchronisation state. VaultLockedException when locked.
QCoro::Task<void> renameSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(
    std::shared_ptr<ProVaultOrchestrator> vault);
// Deletes the listed items, synchronises, deletes the shared vaults that these deletions left without
// a secret (and only those: a colleague's new, empty shared vault stays), then renames. Under the
// synchronisation state, which ends in failure when any step failed (each failure also goes to the
// error reporter). Nothing on a locked vault.
QCoro::Task<void> cleanDuplicatesFollowingMigrationBadLogic(std::shared_ptr<ProVaultOrchestrator> vault,
                                                            std::vector<std::string> internetAccountIds,
                                                            std::vector<std::string> secureCodeIds);

} // namespace lockwren
