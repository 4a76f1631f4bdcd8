#pragma once

#include <QCoro/QCoroTask>

#include <vector>

#include "core/migrations/from_v5_to_v6/vault_description_v5.h"
#include "platform/runtime/observable.h"

namespace lockwren {

// The vaults of the previous major version still on the device, read at start-up and published to
// whoever watches (the vault list's migration offer). This base finds none; the migration overrides
// it with the reader of the previous version's files.
class VaultListV5 : public Observable<std::vector<VaultDescriptionV5>> {
public:
    // Reads the previous version's list; no file means no such vaults.
    virtual QCoro::Task<void> fetchVaultList() { co_return; }
};

} // namespace lockwren
