#pragma once

// A personal vault that already lives on the personal server, new on this device: joined from
// another device by pairing, or restored from a data backup a trusted contact handed back.

#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/data_backup_records.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lockwren {

// The received or downloaded events hold no password backup key: the vault cannot be joined.
class MissingPasswordBackupKeyError : public std::runtime_error {
public:
    MissingPasswordBackupKeyError() : std::runtime_error("Password backup key should have been set.") {}
};

// The vault of the pairing data, under `masterPassword` (the built-in one when none): unlocked,
// written and synchronised (the synchronisation reports its own failure through the
// synchronisation state). The device's index is chosen after the server's events newer than the
// pairing data were fetched, so that a device that joined since the code was made counts; past the
// int range the server knows, the join is refused (std::overflow_error) before anything is written.
QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
createPersoVaultFromPairingData(PersoVaultPublicDescription description, PersoVaultDependencies dependencies,
                                PersoVaultCreationSources sources, DevicePairingDataToTransfer data,
                                std::optional<std::string> masterPassword);

// The vault of a data backup, rebuilt from every server event that opens under `syncKey` (the
// others are left out), under `masterPassword`: unlocked, written and synchronised.
QCoro::Task<std::unique_ptr<PersoVaultOrchestrator>>
restorePersoVault(PersoVaultPublicDescription description, PersoVaultDependencies dependencies,
                  PersoVaultCreationSources sources, std::string syncKey, std::string authCode,
                  DataBackupToRestore backup, std::string masterPassword);

} // namespace lockwren
