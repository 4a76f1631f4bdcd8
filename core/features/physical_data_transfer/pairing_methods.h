#pragma once

// Pairing a new device with a personal vault, and the devices of a vault: the one-time code that
// carries the vault to a new device, the vault's side of every transfer, a device's revocation,
// and the devices' synchronisation statuses.

#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/physical_data_transfer/physical_data_transfer.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lockwren {

// What a new device takes from a pairing payload: the vault's server identity and its accepted
// events by index. The sender's queue and its own device index are not taken.
struct DevicePairingDataToTransfer {
    std::string syncID;
    std::string syncAuthCode;
    std::string syncKey;
    EventsByIndex eventList;
};

// Opens a pairing payload (the vault's content encrypted under its master password).
// DecryptionException when the password does not open it, or when what it opens is not a vault's
// content with a sync id.
QCoro::Task<DevicePairingDataToTransfer> decryptPairingDataWithPassword(std::string payload,
                                                                        std::string password);
// The same with the built-in password of vaults without one.
QCoro::Task<DevicePairingDataToTransfer> decryptPairingDataWithDefaultPassword(std::string payload);

// The pairing and device operations of one unlocked personal vault. A vault not registered at the
// server yet is registered first (CannotRegisterVaultException when it cannot be).
class PairingMethods {
public:
    explicit PairingMethods(PersoVaultSync& sync);

    // A one-time code that carries the vault's whole content, encrypted under its master password,
    // to a new device. Queued events are uploaded first (a failure is raised).
    QCoro::Task<PhysicalDataTransferDTO> generateDevicePairingCode();
    // Leaves `payload` on the server as a transfer of `type` made by this vault's device.
    QCoro::Task<PhysicalDataTransferDTO> generatePhysicalDataTransferDTO(std::string payload,
                                                                         PhysicalDataTransferType type);

    // Tells the server (a refusal is raised and nothing is queued), then queues "removeDevice" and
    // uploads it, then rebuilds the published state. Once the server refuses the device the
    // revocation is made: a failed upload is published, not raised, and leaves the event queued (in
    // the file) for the next synchronisation. A lock asked meanwhile waits until the removal is
    // queued and its synchronisation has ended. The index is sent whole; a negative one is refused
    // first (std::invalid_argument).
    QCoro::Task<void> revokeDevice(std::int64_t deviceIndex);
    // Whether `deviceIndex` is this device's; false while locked.
    bool isCurrentDevice(std::int64_t deviceIndex) const;
    QCoro::Task<std::vector<DeviceSyncStatusResponse>> getDeviceSyncStatuses();

private:
    PersoVaultSync& sync_;
    PersoVaultOrchestrator& vault_;
};

} // namespace lockwren
