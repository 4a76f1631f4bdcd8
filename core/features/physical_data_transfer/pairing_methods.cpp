#include "core/features/physical_data_transfer/pairing_methods.h"

#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_event_methods.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace lockwren {

namespace {

TransferMaker pairingMaker(const PersoVaultOrchestrator& vault)
{
    const auto* content = vault.rawContent();
    if (!content) throw VaultLockedException(ExceptionError::stack());
    const auto& metadata = content->metadata;
    if (!metadata.syncID()) throw CannotRegisterVaultException(ExceptionError::text("no sync id"));
    return {.syncID = *metadata.syncID(),
            .syncAuthCode = metadata.syncAuthCode(),
            .deviceIndex = metadata.currentDeviceIndex()};
}

DevicePairingDataToTransfer readPairingContent(const std::string& text)
{
    try {
        RawPersoVaultContent content = RawPersoVaultContent::fromJsonText(text, {}, false);
        if (!content.metadata.syncID()) throw JsonReadError("metadata: no sync id");
        return {.syncID = *content.metadata.syncID(),
                .syncAuthCode = content.metadata.syncAuthCode(),
                .syncKey = content.metadata.syncKey(),
                .eventList = std::move(content.eventList.events)};
    } catch (const JsonReadError&) {
        throw DecryptionException(ExceptionError::text("pairing data"));
    }
}

} // namespace

QCoro::Task<DevicePairingDataToTransfer> decryptPairingDataWithPassword(std::string payload,
                                                                        std::string password)
{
    auto decryption = LockWrenCryptographyV2::decryptWithPassword(std::move(payload), std::move(password));
    DecryptionResult opened = co_await std::move(decryption);
    if (!opened.authenticationSuccess() || !opened.value())
        throw DecryptionException(ExceptionError::stack());
    std::string text = *opened.value();
    WipedAtScopeEnd wiped(text);
    DevicePairingDataToTransfer data = readPairingContent(text);
    co_return data;
}

QCoro::Task<DevicePairingDataToTransfer> decryptPairingDataWithDefaultPassword(std::string payload)
{
    auto decryption =
        decryptPairingDataWithPassword(std::move(payload), std::string(build::kDefaultMasterPassword));
    DevicePairingDataToTransfer data = co_await std::move(decryption);
    co_return data;
}

PairingMethods::PairingMethods(PersoVaultSync& sync) : sync_(sync), vault_(sync.vault()) {}

QCoro::Task<PhysicalDataTransferDTO> PairingMethods::generateDevicePairingCode()
{
    co_await sync_.ensureVaultServerRegistration();
    // The new device takes the accepted events only: queued ones (the key event and this device's
    // "addDevice" of a vault made offline) are uploaded first, or it would join without a password
    // backup key or take this device's index.
    if (vault_.rawContent() && !vault_.rawContent()->eventQueue.empty()) co_await sync_.launchDeviceSynchro();
    const auto* content = vault_.rawContent();
    const auto password = vault_.masterPassword();
    if (!content || !password || password->empty()) throw VaultLockedException(ExceptionError::stack());
    std::string json = content->toJsonText();
    std::string secret = *password;
    auto encryption = LockWrenCryptographyV2::encryptWithPassword(std::move(json), std::move(secret), false);
    std::string payload = co_await std::move(encryption);
    auto transfer =
        generatePhysicalDataTransferDTO(std::move(payload), PhysicalDataTransferType::devicePairing);
    PhysicalDataTransferDTO dto = co_await std::move(transfer);
    co_return dto;
}

QCoro::Task<PhysicalDataTransferDTO>
PairingMethods::generatePhysicalDataTransferDTO(std::string payload, PhysicalDataTransferType type)
{
    co_await sync_.ensureVaultServerRegistration();
    const TransferMaker maker = pairingMaker(vault_);
    auto make = makePhysicalDataTransfer(sync_.api(), maker, std::move(payload), type);
    PhysicalDataTransferDTO dto = co_await std::move(make);
    co_return dto;
}

QCoro::Task<void> PairingMethods::revokeDevice(std::int64_t deviceIndex)
{
    // The server first: the "removeDevice" event hides the device on every device that replays it,
    // so it is written only once the server refuses the device. A refusal here changes nothing and
    // the revocation can be tried again. From then on the revocation is made: a failed
    // synchronisation is published, not raised (the event stays queued, in the file, for the next
    // one), or the user would be told it failed and could queue a second removal.
    // The index goes to the server whole: a device that joined past the int range (before such a
    // join was refused) is revoked by that index, never by its low bits. A negative one names no
    // device that can have joined.
    if (deviceIndex < 0) throw std::invalid_argument("No device with index " + std::to_string(deviceIndex));
    // The vault's ticket is held from before the server is asked until the removal has been sent: a
    // lock asked meanwhile (the automatic one, a browser's, the quit) waits for it, and writes it when
    // the synchronisation fails. Without it the lock ended during the request, and the removal of a
    // device the server already refused was dropped with the content, leaving it listed for good.
    const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
    const TransferMaker me = pairingMaker(vault_);
    auto tell = sync_.api().revokeDevice(me.deviceIndex, deviceIndex, me.syncAuthCode, me.syncID);
    co_await std::move(tell);
    vault_.addEvent(DeviceRemovalEvent({.index = deviceIndex}));
    // The published state lists the devices: the revoked one goes from it now, not at the next
    // replay (it would stay listed, and revocable again), also after a failed synchronisation.
    std::function<QCoro::Task<void>()> synchronise = [this, ticket] {
        return sync_.launchDeviceSynchroUnderTicket(ticket);
    };
    auto run = runGuardedOnVault(vault_, std::move(synchronise), true);
    co_await std::move(run);
}

bool PairingMethods::isCurrentDevice(std::int64_t deviceIndex) const
{
    const auto* content = vault_.rawContent();
    return content && content->metadata.currentDeviceIndex() == deviceIndex;
}

QCoro::Task<std::vector<DeviceSyncStatusResponse>> PairingMethods::getDeviceSyncStatuses()
{
    co_await sync_.ensureVaultServerRegistration();
    const TransferMaker me = pairingMaker(vault_);
    auto list = sync_.api().listDeviceSyncStatuses(me.syncID, me.syncAuthCode, me.deviceIndex);
    std::vector<DeviceSyncStatusResponse> statuses = co_await std::move(list);
    co_return statuses;
}

} // namespace lockwren
