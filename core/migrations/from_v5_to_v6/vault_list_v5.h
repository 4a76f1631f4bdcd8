#pragma once

#include <QCoro/QCoroTask>

namespace lockwren {

// The vaults of the previous major version still on the device, read at start-up. This base finds
// none; the migration overrides it with the reader of the previous version's files.
class VaultListV5 {
public:
    virtual ~VaultListV5() = default;
    // Reads the previous version's list; no file means no such vaults.
    virtual QCoro::Task<void> fetchVaultList() { co_return; }
};

} // namespace lockwren
