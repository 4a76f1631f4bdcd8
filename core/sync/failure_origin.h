#pragma once

#include <exception>
#include <optional>

namespace lockwren {

// Which professional vault's synchronisation a failure came from. The process-wide synchronisation
// state holds the failure alone; what acts on one vault (a revoked device removes that vault) asks
// here. The last few failures are remembered.
void noteProVaultFailure(std::exception_ptr failure, int vaultIndex);
std::optional<int> proVaultOfFailure(std::exception_ptr failure);

} // namespace lockwren
