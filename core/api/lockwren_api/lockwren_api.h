/*
 * Offers the operations of the personal server as coroutines, grouped by vault events, shared
 * vaults, contacts, transfers, checks and migration. Each operation takes its arguments by value,
 * so the coroutine keeps its own copies while it waits for the answer. The client itself is not
 * copied and must outlive the tasks started on it. Operations without a result report trouble only
 * through exceptions, so their tasks must be awaited for a failure to be noticed. Ids and codes
 * are all plain strings, and the compiler does not notice two of them swapped.
 */
#pragma once

#include "core/api/lockwren_api/app_information_records.h"
#include "core/api/lockwren_api/perso_vault_sync_records.h"
#include "core/api/lockwren_api/physical_transfer_records.h"
#include "core/build_settings.h"
#include "core/errors/error_reporter.h"
#include "core/model/events/encrypted_event.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// The client of the personal server. It holds no login state: every request carries in its JSON
// body the application version first, then the credentials and values of its operation. One
// instance serves the whole process; it is stateless, so its operations may run concurrently.
//
// Failures: transport failures and server trouble come from the transport already reported;
// refusals become core exceptions; an answer of the wrong shape throws `ApiReplyFormatError`.
class LockWrenApi {
public:
    // `appVersion`: the package version without build number. `origin`: scheme and host of the
    // personal server, no trailing "/". The flavor is kept for the record; no request uses it.
    explicit LockWrenApi(std::string appVersion, std::string origin = build::kPersonalServerOrigin,
                         AppFlavor flavor = AppFlavor::prod);

    // `api::call` reads this for each request body. The reference is valid only as long as the
    // client.
    const std::string& appVersion() const { return appVersion_; }
    const std::string& origin() const { return origin_; }
    AppFlavor flavor() const { return flavor_; }

    // --- Vault synchronisation and devices ---------------------------------------------------
    // Registers a new vault under the sync authentication code the device chose; its server id.
    QCoro::Task<std::string> getVaultSyncID(std::string syncAuthCode);
    // The events after `lastEventIndex` (-1 for all) and the indexes other devices miss.
    QCoro::Task<PersoVaultEventsResponse> getPersoVaultEvents(std::string vaultSyncId,
                                                              std::string syncAuthCode,
                                                              std::int64_t lastEventIndex,
                                                              std::int64_t deviceIndex);
    // Uploads the queue and the re-encrypted missing events; the index the server gave each temp id.
    QCoro::Task<std::map<std::int64_t, std::int64_t>>
    updatePersoVaultEvents(std::string vaultSyncId, std::string syncAuthCode, std::int64_t deviceIndex,
                           std::vector<EncryptedEventQueueItem> queue,
                           std::vector<EncryptedEvent> missingEvents);
    // Reports how far this device has read: the last index it holds and the indexes it lacks below
    // or around it. Nothing comes back, so success is simply the absence of an exception.
    QCoro::Task<void> updateDeviceSyncStatus(std::string vaultSyncId, std::string syncAuthCode,
                                             std::int64_t deviceIndex, std::int64_t lastEventIndex,
                                             std::vector<std::int64_t> missingEventIds);
    // Takes no device index and no starting index, unlike `getPersoVaultEvents`: the vault id and
    // its code are enough to ask for the whole log.
    QCoro::Task<std::vector<ServerEventResponse>> getAllPersoVaultEvents(std::string vaultSyncId,
                                                                         std::string syncAuthCode);
    // Each record pairs a device index with its last event index and its missing indexes, which is
    // what shows whether a device lags behind.
    QCoro::Task<std::vector<DeviceSyncStatusResponse>>
    listDeviceSyncStatuses(std::string vaultSyncId, std::string syncAuthCode, std::int64_t deviceIndex);
    // The two leading integers have the same type, so swapping them compiles and names the wrong
    // device to revoke. The strings also come in the opposite order to the other vault methods:
    // code first, then vault id.
    QCoro::Task<void> revokeDevice(std::int64_t deviceIndex, std::int64_t deviceToRevokeIndex,
                                   std::string syncAuthCode, std::string vaultSyncId);

    // --- Shared vaults -------------------------------------------------------------------------
    QCoro::Task<std::string> createSharedVault(std::string vaultId, std::string vaultAuthCode,
                                               std::int64_t deviceIndex);
    // Answers with the same record as `getPersoVaultEvents`, but for one shared vault. `vaultId`
    // and `vaultAuthCode` belong to the caller's own vault; the shared vault is named by the last
    // argument.
    QCoro::Task<PersoVaultEventsResponse> getSharedVaultEvents(std::string vaultId, std::string vaultAuthCode,
                                                               std::int64_t lastSharedEventIndex,
                                                               std::int64_t deviceIndex,
                                                               std::string sharedVaultId);
    // The counterpart of `updatePersoVaultEvents` for a shared vault, with the same map from temp
    // id to server index. Throws `IncompleteServerUpdateException` when no such map can be read
    // from the answer.
    QCoro::Task<std::map<std::int64_t, std::int64_t>>
    updateSharedVaultEvents(std::string vaultId, std::string vaultAuthCode, std::int64_t deviceIndex,
                            std::string sharedVaultId, std::vector<EncryptedEventQueueItem> queue,
                            std::vector<EncryptedEvent> missingEvents);
    // The shared vault id comes before the device index here, whereas most shared vault methods
    // take the device index first.
    QCoro::Task<void> updateSharedVaultDeviceSyncStatus(std::string vaultId, std::string vaultAuthCode,
                                                        std::string sharedVaultId, std::int64_t deviceIndex,
                                                        std::int64_t lastEventIndex,
                                                        std::vector<std::int64_t> missingEventIds);
    // `allVaultEvents` travels in the same request as the invitation, so the caller must have the
    // list ready beforehand. An empty list is sent as an empty array.
    QCoro::Task<void> inviteContactToSharedVault(std::string vaultId, std::string vaultAuthCode,
                                                 std::int64_t deviceIndex, std::string sharedVaultId,
                                                 std::string contactRelationshipId,
                                                 std::vector<EncryptedEvent> allVaultEvents);
    // Here `vaultId` is the caller's vault and `recipientVaultId` the one to remove. Both are
    // strings, so a mix-up is not caught at compile time.
    QCoro::Task<void> removeRecipientFromSharedVault(std::string vaultId, std::string vaultAuthCode,
                                                     std::int64_t deviceIndex, std::string sharedVaultId,
                                                     std::string recipientVaultId);
    // Names only the shared vault, with no recipient, unlike `removeRecipientFromSharedVault`.
    QCoro::Task<void> acknowledgeSharedVaultRevocation(std::string vaultId, std::string vaultAuthCode,
                                                       std::int64_t deviceIndex, std::string sharedVaultId);

    // --- Trusted contacts ----------------------------------------------------------------------
    QCoro::Task<std::string> createTrustedContactRelationship(std::string vaultId, std::string vaultAuthCode,
                                                              std::int64_t deviceIndex);
    // The relationship id comes first here, but `createTrustedContactRelationship` starts with the
    // vault id. Check the order at each call, since both are strings.
    QCoro::Task<void> revokeContactRelationship(std::string contactRelationshipId, std::string vaultId,
                                                std::string vaultAuthCode, std::int64_t deviceIndex);
    // Has the same parameter list as `revokeContactRelationship`, so calling one in place of the
    // other compiles without a warning.
    QCoro::Task<void> cleanupContactRelationship(std::string contactRelationshipId, std::string vaultId,
                                                 std::string vaultAuthCode, std::int64_t deviceIndex);
    // The last three arguments are all strings: the encrypted data, then the code of the
    // invitation, then the relationship id.
    QCoro::Task<TrustedContactInvitationResponse>
    generateContactInvitation(std::string vaultId, std::string vaultAuthCode, std::int64_t deviceIndex,
                              std::string encryptedContactData, std::string invitationAuthCode,
                              std::string contactRelationshipId);
    // Two codes are needed: `vaultAuthCode` goes with the caller's vault and `invitationAuthCode`
    // with the invitation.
    QCoro::Task<std::string> getContactInvitationData(std::string vaultId, std::string vaultAuthCode,
                                                      std::int64_t deviceIndex, std::string invitationId,
                                                      std::string invitationAuthCode);
    // The `vaultId` argument is the caller's own vault; the contact's vault id is the result.
    QCoro::Task<std::string> getContactVaultId(std::string contactRelationshipId, std::string vaultId,
                                               std::string vaultAuthCode, std::int64_t deviceIndex);
    // The relationship id follows the device index here, while `getContactMessages` takes it
    // first.
    QCoro::Task<void> sendMessageToTrustedContact(std::string vaultId, std::string vaultAuthCode,
                                                  std::int64_t deviceIndex, std::string contactRelationshipId,
                                                  std::string encryptedMessage);
    // The vector can hold several messages or none, so callers must handle an empty one.
    QCoro::Task<std::vector<std::string>> getContactMessages(std::string contactRelationshipId,
                                                             std::string vaultId, std::string vaultAuthCode,
                                                             std::int64_t deviceIndex);
    // Takes the same arguments in the same order as `getContactMessages`, but gives no result to
    // check.
    QCoro::Task<void> cleanUpContactMessages(std::string contactRelationshipId, std::string vaultId,
                                             std::string vaultAuthCode, std::int64_t deviceIndex);
    // Shares its first four arguments with `getContactDataBackups` and
    // `stopTrustingContactWithDataBackups`; the backups come last.
    QCoro::Task<void> entrustContactWithDataBackups(std::string contactRelationshipId, std::string vaultId,
                                                    std::string vaultAuthCode, std::int64_t deviceIndex,
                                                    std::string encryptedDeviceBackups);
    // The backups the contact entrusted to this vault; nothing when the server holds none.
    QCoro::Task<std::optional<std::string>> getContactDataBackups(std::string contactRelationshipId,
                                                                  std::string vaultId,
                                                                  std::string vaultAuthCode,
                                                                  std::int64_t deviceIndex);
    // Takes no backup data: the relationship and the caller's vault are all it needs.
    QCoro::Task<void> stopTrustingContactWithDataBackups(std::string contactRelationshipId,
                                                         std::string vaultId, std::string vaultAuthCode,
                                                         std::int64_t deviceIndex);

    // --- One-time transfers --------------------------------------------------------------------
    QCoro::Task<PhysicalDataTransferServerMetadata>
    sendPhysicalTransferEncryptedData(std::string encryptedData, std::string syncCode,
                                      PhysicalDataTransferType type, std::int64_t deviceIndex,
                                      std::string vaultAuthCode, std::string vaultSyncId);
    // `syncId` and `syncCode` are both strings, with the id first. The type is sent as the text
    // given by `syncTypeText`.
    QCoro::Task<std::string> getPhysicalTransferEncryptedData(std::string syncId, std::string syncCode,
                                                              PhysicalDataTransferType type);
    // Has no type parameter because it sends the pairing type itself, so it cannot ask about a
    // recovery transfer. A status text it does not know throws `UnimplementedFeatureError`.
    QCoro::Task<PhysicalDataTransferStatus> getPhysicalTransferStatus(std::string syncId,
                                                                      std::string syncCode);
    // Sends the pairing type too, so it does not apply to recovery transfers.
    QCoro::Task<void> cancelPhysicalTransfer(std::string syncId, std::string syncCode);

    // --- Address checks ------------------------------------------------------------------------
    // Succeeds when the address is a registered professional server.
    QCoro::Task<void> checkIsPro(std::string proUrl);
    // Gives its verdict as a value, where `checkIsPro` has only success or an exception, so the
    // caller must test the result.
    QCoro::Task<bool> checkIsPartner(std::string dataReceiverUrl);

    // --- Application information (silent: nothing is reported) -----------------------------------
    QCoro::Task<AppVersionInformationsDto> fetchAppVersionInformations();
    // A reply without a message is a normal outcome: the optional inside the record is then empty,
    // while the check frequency is still filled in.
    QCoro::Task<EmergencyMessageResponseDto> getEmergencyMessage();

    // --- Registrations of the previous major version -------------------------------------------
    QCoro::Task<std::optional<V5MigrateTrustedContactRelationshipResult>>
    v5MigrateTrustedContactRelationship(std::string oldContactSyncCode, std::string oldContactSyncId,
                                        std::string vaultSyncId);
    // Returns nothing, unlike `v5MigrateTrustedContactRelationship`, whose optional result the
    // caller has to test.
    QCoro::Task<void> v5MigratePersoVault(std::string oldSyncAuthCode, std::string vaultSyncId);

private:
    // Set in the constructor and without a setter, so concurrent operations only read it.
    std::string appVersion_;
    // `operationUrl` receives this as the base of each request's address.
    std::string origin_;
    AppFlavor flavor_;
};

} // namespace lockwren
