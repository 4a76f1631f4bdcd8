#pragma once

#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/persistence_reporter.h"
#include "core/model/raw_vault_list.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <string_view>

namespace lockwren {

// The vault list cannot be read at all (the file is empty or nearly so).
class VaultListParseException : public std::runtime_error {
public:
    VaultListParseException() : std::runtime_error("Cannot parse vault list") {}
};

// The vault list "v6-vaults.json", read and written whole on the event loop under its own lock.
class RawVaultListPersistor {
public:
    RawVaultListPersistor(LockWrenFiles files, PersistenceReporter reporter);

    // The stored list; on first start the default list (next index 1, no vault) is written and
    // returned. A damaged text is repaired in memory (one report), the file keeping its content
    // until the next persist.
    QCoro::Task<RawVaultList> read();
    QCoro::Task<void> persist(RawVaultList list);

private:
    LockWrenFiles files_;
    PersistenceReporter reporter_;
    AsyncMutex mutex_;
};

// Reads a vault list text, repairing a damaged one. Throws VaultListParseException when nothing of
// it can be read, and the record reader's error for JSON that is not a vault list. `damaged`
// tells whether a repair was needed; `errorPosition` where the text stopped decoding.
RawVaultList repairParseVaultList(std::string_view text, bool& damaged, std::size_t& errorPosition);

} // namespace lockwren
