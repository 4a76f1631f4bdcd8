#pragma once

// The vault list's part in moving a professional vault of the previous major version to the current
// one: listing the migrated vault, migrating the data of a listed vault whose server still holds
// the previous version's data, then unlocking it, and bringing in later changes.

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/cryptography/base64_key_pair.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/pro_remigration_v5.h"
#include "core/migrations/from_v5_to_v6/vault_description_v5.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>

namespace lockwren {

// Stores both key pairs under the next free index and lists a professional vault of the previous
// description's device, address, server, name and device metadata; answers its index. A vault that
// an earlier attempt of the same migration listed (same device id, server and address, with its
// signing pair) is answered instead: it keeps the signing pair the server may already hold and
// takes the new backup pair, so a migration run again after a failure lists nothing twice.
QCoro::Task<std::int64_t> addProVaultFromV5(VaultListOrchestrator& list,
                                            ProVaultPublicDescriptionV5 description,
                                            Base64KeyPair signingKeys, Base64KeyPair backupKeys);

// Migrates the listed vault's previous-version data on its server (an expired challenge is asked
// again once and the migration run again when the server still holds previous-version data), then
// unlocks the vault with the password once the server answers current challenges;
// MigrationFailedException when it does not.
QCoro::Task<void> migrateDataOnlyFromV5ToV6ForV6Device(VaultListOrchestrator& list, std::int64_t index,
                                                       std::string password,
                                                       DeviceAndPasswordChallengeV5 challenge);

// Brings into professional vault `index` what was changed with the previous version after its
// migration (pro_remigration_v5.h), then rebuilds its state. Never raises: an index without an
// engine is reported as any failure of the run is, and answered as a failed run.
QCoro::Task<RemigrationOutcome> remigrateProVault(VaultListOrchestrator& list, std::int64_t index);

} // namespace lockwren
