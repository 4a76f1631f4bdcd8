#pragma once

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/api/lockwren_pro_api/records/pro_sharing_records.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/deletion_status.h"
#include "core/exceptions/lockwren_core_exception.h"
#include "core/features/pro_shared_vault/pro_shared_vault_orchestrator.h"
#include "core/features/pro_vault/next_upload_encryption.h"
#include "core/features/pro_vault/pending_events.h"
#include "core/features/pro_vault/pro_vault_state.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/features/pro_vault/vault_stats_computation.h"
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"
#include "core/model/vault_description.h"
#include "core/model/vault_stats.h"
#include "core/sync/guarded_failure.h"
#include "core/sync/running_syncs.h"
#include "platform/runtime/async_mutex.h"
#include "platform/runtime/observable.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

class BiometryPersistor;
class LockWrenProApi;
class ProDeviceKeyPairPersistor;
class ProSharedVaultMethods;
class ProVaultEventsMethods;

// Asks a connector account's partner to delete the account and its data.
using ProPartnerAccountDeletion =
    std::function<QCoro::Task<DeletionStatus>(std::string url, std::string userId, std::string password)>;

// What a professional vault orchestrator works with, given at construction.
struct ProVaultOrchestratorDependencies {
    // The vault's own server client (made from the same description).
    std::shared_ptr<LockWrenProApi> proApi;
    std::shared_ptr<ProVaultOfflineCache> offlineCache;
    // The device's master-password backup key pairs.
    std::shared_ptr<ProDeviceKeyPairPersistor> passwordBackupKeys;
    // The device's signing key pairs, for the first upload of a new vault. May be null when the
    // vault never makes one.
    std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys;
    // Tells the browser extensions to refresh every vault; called without waiting. May be empty.
    std::function<void()> refreshBrowserExtensions;
    // The master password kept behind biometrics. May be null when the vault never uses it.
    std::shared_ptr<BiometryPersistor> biometry;
    // Whether the device is online: the moves and the folder sharing refuse to run offline. Empty:
    // always online.
    std::function<bool()> isOnline;
    // Empty: the partner connector client.
    ProPartnerAccountDeletion partnerAccountDeletion;
};

// Failures that did not stop a load, for the screens to show afterwards.
using LoadFailures = std::vector<std::shared_ptr<const LockWrenCoreException>>;

// The engine of one professional vault: its server client, decrypted document, pending events,
// shared vaults and permissions, published as an observable `ProVaultState`. Every publication
// notifies, also when nothing changed. Held through a shared pointer: an operation keeps the
// orchestrator alive while it waits.
//
// Own-document synchronisations run one after the other; a load during one makes it stop at its
// next step without taking anything over (except that events the server accepted are no longer
// pending). A lock waits for the running loads and synchronisations to end. Locking keeps the pending events
// for the next unlock, where they are renumbered onto the loaded document, and wipes the decrypted documents
// at once.
class ProVaultOrchestrator : public Observable<ProVaultState>,
                             public std::enable_shared_from_this<ProVaultOrchestrator> {
public:
    using SharedVaultMap = std::vector<std::pair<std::int64_t, std::shared_ptr<ProSharedVaultOrchestrator>>>;

    ProVaultOrchestrator(ProVaultPublicDescription description,
                         ProVaultOrchestratorDependencies dependencies);
    ~ProVaultOrchestrator() override;

    // Loads: the server's copy after an authentication, or the offline copy (`doNotKeepVaultUnlocked`
    // only checks the held password against it). Both publish the vault unlocked.
    QCoro::Task<LoadFailures> initVaultData(bool refreshBrowserExtensions);
    QCoro::Task<LoadFailures> initVaultDataOffline(RawProVaultOfflineCacheContent cache,
                                                   bool doNotKeepVaultUnlocked);

    // Uploads the own document with the pending events applied, rebasing them onto a newer server
    // copy when the upload is outdated. Publishes nothing. VaultLockedException when locked.
    QCoro::Task<void> launchProVaultSynchro(bool onlyIfNeededAfterOfflineChanges = false);
    // Synchronises one shared vault (which must be loaded) and refreshes its offline record.
    QCoro::Task<void> launchProSharedVaultSynchro(std::int64_t sharedVaultId);
    // Both, for the own document and every shared vault (in windows of 50), under the
    // synchronisation state, then a rebuild. A locked vault is left alone. A failure shows as the
    // synchronisation state's failure and reaches the error reporter; the caller sees none.
    QCoro::Task<void> launchFullSynchro(bool onlyIfNeededAfterOfflineChanges = false);
    // The own upload and a rebuild under the synchronisation state; the caller sees no failure.
    QCoro::Task<void> launchProVaultSynchroThenRefreshState();

    // The full synchronisation's body, outside the synchronisation state: a failure is reported and
    // raised (for operations that must tell their own outcome).
    QCoro::Task<void> fullSynchroBody(bool onlyIfNeededAfterOfflineChanges);

    // Publishes the unlocked state built from the document and the shared vaults; nothing while the
    // vault is locked (its documents are wiped).
    void rebuildFullState();
    // The same state, not published, with every pending event of the document and of each shared
    // vault applied: an edit still queued (a synchronisation brings it into the document, and into
    // the published state only at its end) is in it. VaultLockedException while locked.
    ProVaultState stateWithPendingEvents() const;
    // The states stateWithPendingEvents built so far: each costs a copy of every document and a
    // replay of every queue, which an operation run once per element of a selection must not pay.
    std::size_t statesWithPendingEventsBuilt() const { return statesWithPendingEventsBuilt_; }

    // The operations on shared vaults, and on items and folders (each keeps this orchestrator alive
    // while it runs).
    ProSharedVaultMethods& sharing() { return *sharing_; }
    ProVaultEventsMethods& events() { return *events_; }
    bool isOnline() const { return !isOnline_ || isOnline_(); }
    const ProPartnerAccountDeletion& partnerAccountDeletion() const { return partnerAccountDeletion_; }
    // A shared vault made by this device joins the vault (vault data taken in meanwhile may have
    // brought it already: the same key sealed for this vault keeps that one); one left or deleted
    // leaves it, with its pending events. Either outdates the server's vault data asked for before it.
    void registerSharedVault(std::int64_t id, std::shared_ptr<ProSharedVaultOrchestrator> vault);
    void dropSharedVault(std::int64_t id);
    // The shared vault's record in the offline cache is written, or removed.
    QCoro::Task<void> cacheSharedVault(std::int64_t id);
    QCoro::Task<void> uncacheSharedVault(std::int64_t id);
    // The first upload of a vault whose device was just authorised and whose server holds no data:
    // an empty document under `password`, then the password backups (PasswordBackupFailedException
    // after the vault was published unlocked).
    QCoro::Task<void> setupVirginData(DeviceChallenge deviceChallenge, std::string password);
    // Waits for the running loads and synchronisations to end (none starts once the lock has
    // begun), then publishes Locked and wipes the decrypted documents before the server is told;
    // keeps the pending events. Never fails.
    QCoro::Task<void> lock();
    // Hands what this engine keeps for the next unlock (the pending events, the own document's and
    // the shared vaults', with the identifiers they may name) to `successor`, a new engine that
    // replaces it for the same vault; locks this one first when it is unlocked or still
    // synchronising, so that nothing is taken out of its queues afterwards.
    QCoro::Task<void> handOverKeptEvents(std::shared_ptr<ProVaultOrchestrator> successor);
    // Held by each load and synchronisation while it runs; the lock waits for every one to end.
    // VaultLockedException once a lock has begun: nothing starts then.
    RunningSyncs::Ticket beginSynchronisation();
    const RunningSyncs& runningSyncs() const { return runningSyncs_; }
    // The next upload's password encryption, derived ahead from the unlock and after each upload on;
    // wiped by a lock and a password change.
    const NextUploadEncryption& nextUploadEncryption() const { return nextEncryption_; }

    // Master-password backups.
    QCoro::Task<void> registerPasswordBackups();
    // A step of the load: its upload runs under the load's ticket.
    QCoro::Task<void> registerPasswordBackupForCurrentDevice();
    QCoro::Task<bool> hasMismatchedPublicPasswordBackupKey();

    // Reset of a forgotten master password through the organisation's administrator, on a locked
    // vault: the request, then the code the user received (this device's sealed backup is fetched
    // and opened: the retrieved password is held, the vault stays locked), then the new password.
    // The new password is held only once the server accepted the document under it, so a failed
    // upload can be retried with the retrieved password still held. Compatibility mode refuses them.
    QCoro::Task<PasswordResetRequestStatus> requestPasswordReset();
    QCoro::Task<void> verifyResetToken(std::string resetToken);
    // Loads the vault, uploads it under `newPassword`, then updates the biometric item and registers
    // the password backups (their failures, and the offline copy's, join the returned load failures).
    // An upload whose answer was lost counts as accepted when the server's copy, downloaded at once,
    // is that upload.
    QCoro::Task<LoadFailures> updateMasterPasswordFromLockedVault(std::string newPassword);
    // Changes the password of the unlocked vault under the synchronisation state (the caller sees
    // no failure): the document is uploaded under `newPassword`, which is held as soon as the server
    // took it (an upload whose answer was lost, as soon as the server's copy shows it); then the
    // offline copy, the biometric item and the backups. A copy found outdated is
    // reloaded with the old password and the change started again, kMaxPasswordChangeAttempts times
    // at most. With GuardedFailure::alsoRaised the published failure is raised to the caller as well,
    // unless the new password was held: the failures of the offline copy, the biometric item and the
    // backups are then published and returned, the change stands.
    QCoro::Task<LoadFailures> updateMasterPassword(std::string newPassword,
                                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    static constexpr int kMaxPasswordChangeAttempts = 3;

    // The master password behind biometrics, as the vault's biometric item. Reading it shows the
    // platform's prompt with those texts and answers the password: BiometryNotUsedException when the
    // vault has no biometric set-up, each refused read its own exception (a device whose biometry is
    // no longer enrolled or allowed loses the vault's set-up first), BiometricOkButCorruptException
    // for an answer without a value.
    QCoro::Task<std::string> authenticateWithBiometry(std::string prompt, std::string cancelText);
    // Keeps the held master password as the biometric item (std::logic_error when none is held;
    // BiometrySetupException when the platform refuses it); the other removes the item and the set-up.
    QCoro::Task<void> setupAuthenticationWithBiometrics();
    QCoro::Task<void> setupAuthenticationWithoutBiometrics();

    // Appends an event of the own document (the element operations queue through here).
    void appendPendingEvent(LockWrenEvent event) { pending_.append(std::move(event)); }
    const PendingEventQueue& pendingEvents() const { return pending_; }
    // The document while unlocked (null when locked).
    RawProVaultContent* document() { return document_ ? &*document_ : nullptr; }
    const SharedVaultMap& sharedVaultOrchestrators() const { return sharedVaults_; }
    std::shared_ptr<ProSharedVaultOrchestrator> sharedVault(std::int64_t id) const;

    const ProVaultPublicDescription& description() const { return description_; }
    LockWrenProApi& proApi() { return *proApi_; }
    const std::optional<std::string>& lastUpdatedAt() const { return lastUpdatedAt_; }
    bool allowedToExport() const { return allowedToExport_; }
    // std::logic_error before the first load.
    bool allowedOffline() const;
    bool v5CompatMode() const { return v5CompatMode_; }
    void setV5CompatMode(bool on) { v5CompatMode_ = on; }
    // Shows a document made in memory from a previous-version vault: the compatibility mode on,
    // offline use off, export allowed; publishes the vault unlocked. Nothing of it is ever uploaded,
    // cached or kept past a lock.
    void openInCompatMode(RawProVaultContent document);
    const PasswordOccurrences& passwordOccurrences() const { return passwordOccurrences_; }
    std::int64_t getPasswordOccurencesCount(const std::string& password) const;
    // The statistics of the document's accounts and codes. Waits for a synchronisation under way:
    // the strength estimates it keeps are filled on a worker meanwhile.
    QCoro::Task<VaultStats> stats();
    bool amIOwner(const std::string& elementId) const;
    // The name of the shared vault of a shared element id; std::invalid_argument when that shared
    // vault is not loaded.
    const std::string& getSharedVaultName(const std::string& elementId) const;
    // The element's password history with a non-empty password, in history order, from its shared
    // vault's document for a shared id. V5CompatModeUnimplementedException in compatibility mode.
    std::vector<PasswordHistoryEntry> getPasswordEditionHistory(const std::string& elementId) const;
    bool checkPassword(const std::string& password) const;

    // The server's operations, passed to the client; those marked refuse in compatibility mode
    // (V5CompatModeUnimplementedException) before anything is sent.
    QCoro::Task<std::vector<ProAuthorizedDevice>> getAuthorizedDevices();
    QCoro::Task<void> renameDevice(std::string deviceId, std::string newName); // refused
    QCoro::Task<void> revokeDeviceAuthenticated(std::string deviceId);
    QCoro::Task<void> checkDevice(std::string validationCode); // refused
    QCoro::Task<std::vector<ProSharedVaultRecipientWithEmail>>
    getRecipientsForSharedVaults(std::int64_t sharedVaultId); // refused
    QCoro::Task<void> removeRecipientFromSharedVault(std::int64_t recipientId,
                                                     std::int64_t sharedVaultId);                  // refused
    QCoro::Task<std::vector<std::string>> getMatchingEmailAddressesForSharing(std::string search); // refused
    QCoro::Task<std::vector<WebsiteConfig>> getUrlList();                                          // refused

    // One shared vault of a load: built, or the failure that kept it out.
    struct SharedVaultLoad {
        std::int64_t id = 0;
        std::shared_ptr<ProSharedVaultOrchestrator> vault;
        std::shared_ptr<const LockWrenCoreException> failure;
    };

private:
    int vaultIndex() const { return static_cast<int>(description_.index()); }
    void requireUnlocked() const;
    // The shared vaults' states, from their documents (with their pending events applied to copies
    // when `withPendingEvents`).
    std::vector<ProSharedVaultState> sharedVaultStates(bool withPendingEvents) const;
    void onAccountListUpdate(const ProVaultState& state);
    // Builds the shared vaults of `records` with `sharingKeyPair`, all at once on workers, awaited
    // in windows of 50, in record order; failures are collected.
    static QCoro::Task<std::vector<SharedVaultLoad>>
    buildSharedVaults(std::vector<ProSharedVaultRemoteData> records, Base64KeyPair sharingKeyPair);
    // Moves the built shared vaults of `loads` into `sharedVaults`, in order; returns the failures.
    static LoadFailures takeBuiltSharedVaults(std::vector<SharedVaultLoad>& loads,
                                              SharedVaultMap& sharedVaults);
    // Makes `document` current (with the token and shared vaults given), gives the pending events
    // kept over a lock or a replacement their identifiers in it and applies them.
    void takeOverDocument(RawProVaultContent document, SharedVaultMap sharedVaults);
    // The highest identifier this device may have handed out in the own document: the current
    // one's counter, or the last wiped one's.
    std::int64_t handedOutCounter() const;
    QCoro::Task<void> synchroniseLocked(bool onlyIfNeededAfterOfflineChanges);
    // The own upload and one shared vault's synchronisation, under a ticket their caller holds.
    QCoro::Task<void> proVaultSynchroUnderTicket(bool onlyIfNeededAfterOfflineChanges);
    QCoro::Task<void> sharedVaultSynchroUnderTicket(std::int64_t sharedVaultId);
    QCoro::Task<LoadFailures> initVaultDataUnderTicket(bool refreshBrowserExtensions);
    QCoro::Task<void> onOutdated(std::uint64_t generation);
    struct SealedDocument {
        std::string ciphertext;
        VaultStats stats;
    };
    // The document encrypted with the held password, with challenge, and its statistics; what the
    // document holds is read before this returns. VaultLockedException when the vault was locked or
    // reloaded meanwhile.
    QCoro::Task<SealedDocument> sealDocument(const RawProVaultContent& document, std::uint64_t generation);
    QCoro::Task<SealedDocument>
    sealDocument(QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>> preparing, std::string text,
                 std::vector<InternetAccountDTO> accounts, std::int64_t nbCodes, std::uint64_t generation);
    // The failures of what follows the new password's being held (offline copy, biometric item,
    // backups).
    QCoro::Task<LoadFailures> changeMasterPassword(std::string newPassword);
    // The new password's backups; their failure is returned, not raised.
    QCoro::Task<LoadFailures> backupsOfNewPassword();
    // The biometric item, then the backups, of a new password the server took: their failures are
    // returned, not raised, since the change stands.
    QCoro::Task<LoadFailures> keychainAndBackupsOfNewPassword();
    // The offline copy of a document the server accepted under a new password, with its token. The
    // change stands whatever becomes of it: its failure is returned, not raised.
    QCoro::Task<LoadFailures> cacheNewPasswordDocument(std::string token, std::string ciphertext);
    // The document as it stands encrypted under a new password, with its statistics, and what it was
    // read against.
    struct PasswordChangeUpload {
        std::uint64_t generation = 0;
        std::optional<std::string> lastUpdatedAt;
        std::string ciphertext;
        VaultStats stats;
    };
    QCoro::Task<PasswordChangeUpload> encryptForPasswordChange(std::string newPassword);
    // Uploads the document encrypted under a new password and answers the server's token. When the
    // upload's answer was lost (uploadMayHaveBeenStored), the server's copy is downloaded once: when
    // it is this very upload, the server took it and its token is answered; otherwise, or when that
    // download fails too, the upload's failure is raised.
    QCoro::Task<std::string> sendUnderNewPassword(std::string lastUpdatedAt, std::string ciphertext,
                                                  VaultStats stats);
    // Under the synchronisation lock: whether `upload` still holds the document the server has
    // (false when a synchronisation uploaded meanwhile); VaultLockedException after a lock.
    bool holdsTheServersDocument(const PasswordChangeUpload& upload) const;
    // Starts deriving the next upload's encryption on a worker; nothing while locked or once a lock
    // has begun.
    void prepareNextUpload();
    // The held master password is now `password`: what was prepared under the old one goes.
    void holdMasterPassword(std::string password);
    // A vault with a biometric set-up gets the held master password in its item again.
    QCoro::Task<void> updateMasterPasswordInKeychain();
    BiometryPersistor& biometry() const;
    void refreshBrowserExtensions() const;

    ProVaultPublicDescription description_;
    std::shared_ptr<LockWrenProApi> proApi_;
    std::shared_ptr<ProVaultOfflineCache> offlineCache_;
    std::shared_ptr<ProDeviceKeyPairPersistor> passwordBackupKeys_;
    std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys_;
    std::function<void()> refreshBrowserExtensions_;
    std::shared_ptr<BiometryPersistor> biometry_;
    std::function<bool()> isOnline_;
    ProPartnerAccountDeletion partnerAccountDeletion_;
    std::unique_ptr<ProSharedVaultMethods> sharing_;
    std::unique_ptr<ProVaultEventsMethods> events_;

    std::optional<RawProVaultContent> document_;
    PendingEventQueue pending_;
    SharedVaultMap sharedVaults_;
    // Pending events of shared vaults kept over a lock or a replacement of the map, by shared-vault
    // id, with the counter of the document they were made against.
    std::map<std::int64_t, std::pair<std::shared_ptr<PendingEventQueue>, std::int64_t>> heldSharedPending_;
    // The counter of the last document wiped by a lock: identifiers handed out up to it may be named
    // by kept events, so the next document hands out identifiers above it.
    std::int64_t wipedDocumentCounter_ = 0;
    std::optional<std::string> lastUpdatedAt_;
    bool allowedToExport_ = false;
    std::optional<bool> allowedOffline_;
    bool v5CompatMode_ = false;
    PasswordOccurrences passwordOccurrences_;
    PasswordRatingCache ratingCache_;
    AsyncMutex syncMutex_;
    RunningSyncs runningSyncs_;
    NextUploadEncryption nextEncryption_;
    // Raised by every lock and load: a synchronisation that sees it changed stops.
    std::uint64_t generation_ = 0;
    // Raised when this device creates, leaves or deletes a shared vault: the server's vault data
    // asked for before then lists the shared vaults as they were, and must not replace the current
    // ones.
    std::uint64_t sharedVaultMembership_ = 0;
    mutable std::size_t statesWithPendingEventsBuilt_ = 0;
};

} // namespace lockwren
