#pragma once

#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/cryptography/base64_key_pair.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/features/pro_vault/pending_events.h"
#include "core/features/pro_vault/vault_stats_computation.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lockwren {

class LockWrenProApi;

// One professional shared vault of a professional vault: its decrypted document, its key, the
// server's last update token it saw and the events not yet accepted. Held by its vault's
// orchestrator through a shared pointer, which a synchronisation keeps while it waits.
class ProSharedVaultOrchestrator : public std::enable_shared_from_this<ProSharedVaultOrchestrator> {
public:
    // Opens the sealed key with the vault's sharing key pair (its failure propagates), decrypts the
    // document (UnableToDecryptProSharedVaultException with the record's name when it does not
    // authenticate) and reads it (JsonReadError for a document that is not a shared document).
    static std::shared_ptr<ProSharedVaultOrchestrator> fromRemoteData(const ProSharedVaultRemoteData& record,
                                                                      const Base64KeyPair& sharingKeyPair);

    // The costly part of fromRemoteData (same failures), which may run on a worker: the opened key
    // and the read document. The orchestrator itself must be made on the event loop's thread
    // (fromOpened): its synchronisation lock resumes waiters through that thread's event loop.
    struct Opened {
        SecretBytes key;
        RawProSharedVaultContent content;
        // The digest of the record's ciphertext: the server copy it was opened from.
        UploadDigest digest{};
    };
    static Opened openRemoteData(const ProSharedVaultRemoteData& record, const Base64KeyPair& sharingKeyPair);
    static std::shared_ptr<ProSharedVaultOrchestrator> fromOpened(const ProSharedVaultRemoteData& record,
                                                                  Opened opened);

    // Applies the pending events, downloads the server's copy and, when events are pending, uploads
    // the document (rebased onto a newer server copy when there is one). Synchronisations of one
    // shared vault run one after the other. Publishes nothing.
    QCoro::Task<void> synchroniseSharedVault(std::shared_ptr<LockWrenProApi> api,
                                             PasswordOccurrences passwordOccurrences);

    // The record for the offline cache: the current document encrypted under the shared key, with
    // the token of the last server copy seen.
    ProSharedVaultRemoteData getCachableSharedVaultData() const;

    std::int64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    bool isManager() const { return isManager_; }
    const std::string& lastUpdatedAt() const { return lastUpdatedAt_; }
    const std::string& encryptedKey() const { return encryptedKey_; }
    const RawProSharedVaultContent& content() const { return content_; }
    // What the shared-vault operations change once the server took the change.
    void setName(std::string name) { name_ = std::move(name); }
    void setManager(bool isManager) { isManager_ = isManager; }
    // The shared vault's key sealed for a colleague's public key, which is checked first
    // (recipient_key.h).
    QCoro::Task<std::string> sealKeyForRecipient(std::string recipientPublicKey) const;
    // For the shared-vault operations: the document whose counter hands out new identifiers.
    RawProSharedVaultContent& mutableContent() { return content_; }
    const PendingEventQueue& pendingEvents() const { return *pending_; }
    void appendPendingEvent(LockWrenEvent event) { pending_->append(std::move(event)); }
    // Hands the pending events over to the vault (when this orchestrator is dropped or its vault
    // locked). A synchronisation of this orchestrator still under way then takes nothing over but
    // removes from the handed queue the events the server accepted from it.
    std::shared_ptr<PendingEventQueue> takePendingEvents();
    // Takes over events made against an earlier copy of the document whose counter had reached
    // `earlierCounter`: their creations take identifiers above both counters, and they are applied.
    // When this copy is an upload of theirs whose answer was lost, the events it carried are
    // dropped first.
    void adoptPendingEvents(std::shared_ptr<PendingEventQueue> events, std::int64_t earlierCounter);

    ProSharedVaultOrchestrator(std::int64_t id, std::string name, bool isManager, std::string lastUpdatedAt,
                               std::string encryptedKey, SecretBytes secretKey,
                               RawProSharedVaultContent content);

private:
    QCoro::Task<void> synchroniseLocked(std::shared_ptr<LockWrenProApi> api, PasswordOccurrences occurrences);
    // The shared document in a server record, decrypted with this shared vault's key and read.
    RawProSharedVaultContent openRemote(const ProSharedVaultRemoteData& record) const;
    // Uploads `document`, which carries the events of `queue` up to `carriedUpTo` (its creations
    // numbered through `table` when it is a rebase); an upload left without an answer is noted in
    // the queue.
    QCoro::Task<std::string> upload(LockWrenProApi& api, const RawProSharedVaultContent& document,
                                    std::string lastUpdatedAt, const PasswordOccurrences& occurrences,
                                    std::shared_ptr<PendingEventQueue> queue, std::uint64_t carriedUpTo,
                                    IdRemap table);

    std::int64_t id_;
    std::string name_;
    bool isManager_;
    std::string lastUpdatedAt_;
    std::string encryptedKey_;
    SecretBytes secretKey_; // the 32 bytes of the shared document's key
    RawProSharedVaultContent content_;
    std::shared_ptr<PendingEventQueue> pending_ = std::make_shared<PendingEventQueue>();
    // The server copy this orchestrator was opened from; none when it was made here.
    std::optional<UploadDigest> loadedFrom_;
    bool handedOver_ = false;
    PasswordRatingCache ratingCache_;
    AsyncMutex syncMutex_;
};

} // namespace lockwren
