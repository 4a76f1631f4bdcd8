#pragma once

// Bringing into an unlocked professional vault what was changed with the previous major version
// after the vault's migration: the server keeps the previous version's data, which is read again;
// what the vault does not hold yet is queued for it, and shared items are made shared vaults again.

#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lockwren {

class ProVaultOrchestrator;

// The name prefix of the folders' items added by a remigration.
inline constexpr std::string_view kRemigratedItemPrefix = "[remigration] ";

// What the previous data add to the document, in queue order: a folder per category whose name no
// folder bears yet (wherever it lies), then the codes and accounts that have no twin, named with
// the prefix. Each addition takes the document's next id as it is made. A failure while making one
// stops there: `failure` holds it and `events` what was made before.
struct RemigrationAdditionsV5 {
    std::vector<LockWrenEvent> events;
    // Previous category id -> the folder it maps to (found or new).
    std::map<std::string, std::string> folderIds;
    std::exception_ptr failure;
};
RemigrationAdditionsV5 remigrationAdditionsV5(const PersoDataV5Json& data, RawProVaultContent& document,
                                              const DateTime& now);

// How a remigration ended for the screen that asked for it. Every failure has been reported to the
// error reporter already.
enum class RemigrationOutcome {
    completed,          // ran to its end (a failed synchronisation included: it shows on its own)
    nothingToRemigrate, // the server keeps no previous data for the user
    wrongPassword,      // the vault's password does not open the previous data; nothing changed
    failed,             // stopped by a failure; what was queued before stays queued
};

// Reads the previous data kept for the vault's user, queues what the vault misses, turns the
// shared items the user manages that were not migrated (or lost their twin) into shared vaults,
// runs a full synchronisation and marks the migrated items on the server. Never raises.
QCoro::Task<RemigrationOutcome> proVaultRemigrate(std::shared_ptr<ProVaultOrchestrator> vault);

// The remigration, then the vault's state rebuilt. Never raises.
QCoro::Task<RemigrationOutcome> remigrate(std::shared_ptr<ProVaultOrchestrator> vault);

} // namespace lockwren
