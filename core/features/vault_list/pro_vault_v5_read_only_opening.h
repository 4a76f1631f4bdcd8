#pragma once

// A previous-version professional vault opened read-only among the vault list's orchestrators.
//
// Read-only vaults have an index space of their own, below every index the list gives out (those
// start at 0 and only grow): the vault of previous-version id n is registered at -1 - n. So an
// id of 0 can never take the place of the listed vault 0, and such a vault never appears among the
// list's descriptions.

#include "core/features/vault_list/vault_list_orchestrator.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace lockwren {

class ProVaultV5ReadOnly;

// -1 - v5Id; std::out_of_range for an id that has no such index (negative, or beyond an int).
int readOnlyProVaultIndex(std::int64_t v5Id);

// Builds the document of `vault` (which has authenticated), shows it in a professional vault
// orchestrator in compatibility mode and registers that orchestrator under the read-only index,
// replacing the one of an earlier opening of the same vault. Answers the index. A failure of the
// document propagates and nothing is registered then.
QCoro::Task<int> unlockProVaultV5ForReadOnly(VaultListOrchestrator& list,
                                             std::shared_ptr<ProVaultV5ReadOnly> vault);

} // namespace lockwren
