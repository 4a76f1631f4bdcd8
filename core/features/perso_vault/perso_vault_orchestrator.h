#pragma once

// One personal vault for the life of the process: its published state, and while unlocked its raw
// content, master password and encrypted master-password backup. The vault's other operations
// (unlock, creation, element operations, synchronisation, devices, contacts, shared vaults) build
// on the members and steps defined here.

#include "core/api/local_persistors/settings_persistors.h"
#include "core/api/local_persistors/vault_file_persistors.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/errors/error_reporter.h"
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"
#include "core/features/perso_vault/account_password_methods.h"
#include "core/features/perso_vault/browser_refresh_notifier.h"
#include "core/features/perso_vault/perso_content_text.h"
#include "core/features/perso_vault/perso_vault_content.h"
#include "core/features/perso_vault/perso_vault_state.h"
#include "core/features/perso_vault/perso_vault_steps.h"
#include "core/features/trusted_contacts/trusted_contact_cache.h"
#include "core/model/password_history_entry.h"
#include "core/model/vault_description.h"
#include "core/sync/running_syncs.h"
#include "platform/runtime/async_mutex.h"
#include "platform/runtime/memory_allocator.h"
#include "platform/runtime/observable.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace lockwren {

// What a personal vault's engine uses, handed in when it is built (one set per device in tests).
struct PersoVaultDependencies {
    PersoVaultPersistor& vaultFiles;
    HasPasswordPersistor& hasPassword;
    std::shared_ptr<ErrorReporter> reporter;
    std::shared_ptr<BrowserRefreshNotifier> browser;
    // The biometric set-up (unlock by biometry, password changes); null where none is used.
    BiometryPersistor* biometry = nullptr;
    // What other operations of the vault add to unlocks, password changes and deletions; null:
    // nothing (PersoVaultSteps' defaults).
    std::shared_ptr<PersoVaultSteps> steps = nullptr;
};

// True when `password` is the built-in password of vaults without a password of their own.
bool isDefaultMasterPassword(std::string_view password);

// What an opening of a vault file finds prepared while its password was asked.
struct PreparedOpening {
    // Written to ahead by threads of their own.
    std::shared_ptr<PreparedHeaps> heaps;
    // The file as it was read then, its box decoded where it lies (still enciphered).
    struct FileRead {
        VaultTextFilePersistor::Stamp stamp;
        std::string head;
        std::string line2;
        v2format::DecodedPasswordText box;
    };
    std::optional<FileRead> file;
};

class PersoVaultOrchestrator : public Observable<PersoVaultState> {
public:
    // Locked, no content.
    PersoVaultOrchestrator(PersoVaultPublicDescription description, PersoVaultDependencies dependencies);
    // Locked, with the empty content and empty passwords: where the creation flows start.
    static std::unique_ptr<PersoVaultOrchestrator> virgin(PersoVaultPublicDescription description,
                                                          PersoVaultDependencies dependencies);
    ~PersoVaultOrchestrator() override;

    const PersoVaultPublicDescription& description() const { return description_; }
    const PersoVaultDependencies& dependencies() const { return deps_; }
    // The steps of the vault's other operations (their defaults when none were given).
    PersoVaultSteps& steps() const;
    int index() const { return static_cast<int>(description_.index()); }

    // --- Content -----------------------------------------------------------------------------
    // The raw content, or null while locked.
    const RawPersoVaultContent* rawContent() const { return rawContent_ ? &*rawContent_ : nullptr; }
    // For the operations that change the content (the next lock writes what changed).
    // VaultLockedException while locked.
    RawPersoVaultContent& mutableRawContent();
    void setRawContent(RawPersoVaultContent content);

    // Appends the event to the queue; nothing else (no write, no synchronisation, no rebuild).
    // VaultLockedException while locked.
    void addEvent(LockWrenEvent event);

    // The accepted events in ascending index order, then the queued events in queue order.
    std::vector<LockWrenEvent> allVaultEvents() const;

    // --- Element ids -----------------------------------------------------------------------------
    // A new personal element id "<currentDeviceIndex>_<n>": the counter raised by one, in memory (it
    // reaches the file before the id leaves the device: see hasUnwrittenElementCounter).
    // VaultLockedException while locked; std::overflow_error past kMaxElementCounter.
    std::string nextElementID();
    // Raises the counter to the highest id of this device that the log and the queue hold, so that
    // no id is handed out twice (after a restart that lost the raised counter, say). Changes nothing
    // else, and nothing when locked.
    void repairElementCounter();
    // Whether the counter in memory is above the one the vault file holds: the file is written
    // before an event is uploaded then.
    bool hasUnwrittenElementCounter() const;

    // The personal shared vaults the vault belongs to, in the order they were registered.
    std::vector<std::shared_ptr<PersoSharedVaultOrchestrator>>& sharedVaultOrchestrators()
    {
        return sharedVaultOrchestrators_;
    }

    // The trusted contacts of the unlocked vault, rebuilt from its events at each unlock and device
    // synchronisation; empty while locked.
    std::vector<TrustedContactCache>& trustedContacts() { return trustedContacts_; }
    const std::vector<TrustedContactCache>& trustedContacts() const { return trustedContacts_; }

    // --- Replay and publication ----------------------------------------------------------------
    // Replays the vault's log and whole queue and its shared vaults' events into an unlocked state,
    // without publishing it: work that reads the content as it stands (queued edits included) and
    // publishes once, at its end. Events passed over are reported, each once while the vault stays
    // unlocked. VaultLockedException while locked.
    std::shared_ptr<const PersoVaultStateUnlocked> replayedState();
    // replayedState, published.
    std::shared_ptr<const PersoVaultStateUnlocked> initWithEvents();
    // How many states replayedState built since the start, and the last one while something holds
    // it: what a test or a benchmark reads of the work of replays and the memory they keep.
    std::uint64_t replayCount() const { return replays_; }
    std::weak_ptr<const PersoVaultStateUnlocked> lastReplay() const { return lastReplay_; }
    // initWithEvents, then the browser extensions are told to refresh.
    void rebuildFullState();
    // Once an unlock is published: the free pages that its reading left among the vault's values and
    // at the end of its heaps are given back, on a worker.
    QCoro::Task<void> giveBackFreePages();

    // --- Passwords -----------------------------------------------------------------------------
    // The master password, when one is held (after an unlock or while being created).
    std::optional<std::string> masterPassword() const;
    // The master password and line 2 of the vault file: `password` sealed under the vault's password
    // backup key (password_backup_key.h). Needs the content; std::logic_error without a key.
    void setMasterPassword(const std::string& password);
    // `password` sealed under the vault's password backup key (line 2 of the vault file).
    std::string sealMasterPasswordBackup(const std::string& password) const;
    const std::string& encryptedMasterPasswordBackup() const { return encryptedMasterPasswordBackup_; }
    void setEncryptedMasterPasswordBackup(std::string line)
    {
        encryptedMasterPasswordBackup_ = std::move(line);
    }
    // std::logic_error "Password backup key should have been set." when the log holds none.
    std::string getPasswordBackupKey() const;
    bool refreshBiometryOnNextUnlock = false;
    // Raised by every lock: work that waited on a server compares it to tell that the content it
    // started from is gone (also when the vault was unlocked again meanwhile), and an unlock to tell
    // that a lock came while it ran.
    std::uint64_t lockGeneration() const { return locks_; }

    // --- The vault file ------------------------------------------------------------------------
    // Opens the vault file with `password` for an unlock that began at lock generation
    // `unlockGeneration`: keeps line 2, holds the password and returns the decrypted content JSON.
    // EmptyVaultDataException without a file, VaultFileShapeError when it is not two lines,
    // BadCryptoFormatException for an unknown format, WrongMasterPasswordException when the password
    // does not open it. A lock since the unlock began wins: VaultLockedException, and nothing the
    // file gave is kept (the lock told everyone the vault is locked, and had nothing to write).
    QCoro::Task<std::string> openVaultFile(std::string password, std::uint64_t unlockGeneration);
    // Prepares the next opening while the password is asked: reads the vault file (enciphered) and
    // writes to the heaps that the opening's reading and publication will use, sized by the file,
    // so that the opening reads no file beside its derivation and writes to no page new to the
    // program. The caller holds the preparation until it asks no more (dropping it gives the heaps
    // back). An opening takes the file once, when it has not changed since, and the heaps until one
    // is unlocked (a wrong password leaves them for the next). None for a small or absent file, or
    // while the vault is unlocked; a file that does not decode is left for the opening to refuse.
    QCoro::Task<std::shared_ptr<PreparedOpening>> prepareOpening();
    // Reads the decrypted content JSON into the raw content on a worker (the vault's state is not
    // published yet). A content that cannot be read is reported, by position or key only, and
    // raised as CorruptedVaultDataException carrying the failure; the vault stays as it was. A lock
    // since the unlock began (at lock generation `unlockGeneration`), while it reads or before,
    // wins: VaultLockedException. The text is wiped.
    QCoro::Task<void> loadContent(std::string contentJson, std::uint64_t unlockGeneration);

    // Writes the vault file (the content under the master password, then line 2) and the
    // has-password flag. Writes are serialised; each takes the content as it stands when it
    // begins. VaultLockedException when no content or no master password is held: a locked vault
    // is never written under the empty password.
    QCoro::Task<void> persist();
    // Queues `announcement` (the event that tells the other devices) and writes the vault file
    // under `password` with line 2 sealed under the password backup key, then the has-password
    // flag, and only then holds `password` and that line 2. When the file or the flag cannot be
    // written the announcement is taken back and the old password stays held (the next write uses
    // it): the file always opens with the old or the new password and the log never announces a
    // password the vault is not under. Serialised with the other writes and locks.
    // VaultLockedException while locked.
    QCoro::Task<void> persistUnderNewPassword(std::string password, LockWrenEvent announcement);

    // Whether the content changed since the vault file was last written or read.
    bool hasUnwrittenContent() const;
    // Writes the file of each shared vault whose queue or counter it lacks (every shared vault, or
    // shared vault `localId` alone), each once a synchronisation of it under way has ended. Never
    // fails: a failed write is reported, and the next synchronisation or the lock writes again.
    QCoro::Task<void> persistSharedVaults(std::optional<std::string> localId = std::nullopt);

    // --- Running synchronisations ---------------------------------------------------------------
    // Held by each synchronisation of the vault while it runs (its shared vaults' included); a lock
    // waits for every one to end. VaultLockedException while the vault is locked or its lock has
    // begun: no synchronisation starts then.
    RunningSyncs::Ticket beginSynchronisation();
    const RunningSyncs& runningSyncs() const { return runningSyncs_; }
    // Held through each device synchronisation and each pull of the contacts' messages: one at a
    // time, whichever synchronisation engine of the vault runs it, so no event is sent or taken
    // twice.
    AsyncMutex& deviceSyncMutex() { return deviceSyncMutex_; }
    // Notes a remote event of the log that cannot be read: true the first time since the unlock,
    // when it is to be reported. The engines of the vault share the notes: the application makes
    // one for each action, and the server sends such an event again while the device lacks it.
    bool noteUnreadableRemoteEvent(std::int64_t eventIndex);
    // The remote events noted so since the unlock, in the order they were first met.
    const std::vector<std::int64_t>& unreadableRemoteEvents() const { return unreadableRemoteEvents_; }

    // Locks: first stops new synchronisations and waits for the running ones to end, so none is
    // cut half-way; then writes what the vault's file and its shared vaults' files do not hold yet
    // (waiting for a write under way), so no queued event is lost; then drops the content and
    // passwords, empties the shared vaults and counts, publishes a locked state and tells the
    // browser extensions. A failed write is reported; the vault is locked all the same and the
    // failure raised afterwards.
    QCoro::Task<void> lock();

    // --- Password history and reuse counts -----------------------------------------------------
    // The passwords the internet account has had, oldest first (shared accounts: from their shared
    // vault's log; std::invalid_argument when that shared vault is not known).
    std::vector<PasswordHistoryEntry> getPasswordEditionHistory(const std::string& elementId) const;
    // How many internet accounts of the unlocked vault use `password`.
    int getPasswordOccurencesCount(const std::string& password) const;
    const PasswordCounts& passwordOccurrences() const { return passwordOccurrences_; }

private:
    // Raises the element counter to `repaired` when that differs from it (the content is held).
    void raiseElementCounterTo(std::int64_t repaired);
    // Line 2 of a vault file, and its box decoded where it lies.
    struct DecodedVaultFile {
        std::string line2;
        v2format::DecodedPasswordText box;
    };
    // Reads the vault file and decodes its box where it lies.
    QCoro::Task<DecodedVaultFile> readAndDecodeVaultFile();
    // The file as the preparation read it, when the file has not changed since; taken once.
    QCoro::Task<std::optional<PreparedOpening::FileRead>> takePreparedFile();
    QCoro::Task<void> persistHoldingLock(std::optional<std::string> newPassword = std::nullopt);
    void report(std::exception_ptr failure) const;
    // Recounts the passwords after each publication of an unlocked state.
    void onAccountListUpdate(const PersoVaultState& state);

    PersoVaultPublicDescription description_;
    PersoVaultDependencies deps_;
    std::optional<RawPersoVaultContent> rawContent_;
    // The personal log as the unlock replayed it while reading the content, and the content's
    // version then: the first publication finishes it unless the content changed meanwhile.
    std::optional<PersoVaultReplay> loadedReplay_;
    std::uint64_t loadedReplayVersion_ = 0;
    std::shared_ptr<const SecretBytes> masterPassword_;
    // The key that seals the vault file under the master password, while unlocked.
    std::shared_ptr<const PasswordFileKey> fileKey_;
    // From an opened file to the unlock's end: the heaps prepared for the reading of its content.
    std::shared_ptr<PreparedHeaps> readingHeaps_;
    // Prepared while the password is asked, held by whoever asks it.
    std::weak_ptr<PreparedOpening> preparedOpening_;
    // The content JSON of the last write, kept for the next (shared with the write under way).
    std::shared_ptr<PersoContentText> contentText_ = std::make_shared<PersoContentText>();
    std::vector<std::shared_ptr<PersoSharedVaultOrchestrator>> sharedVaultOrchestrators_;
    std::vector<TrustedContactCache> trustedContacts_;
    std::string encryptedMasterPasswordBackup_;
    PasswordCounts passwordOccurrences_;
    std::shared_ptr<const PersoVaultStateUnlocked> countedState_;
    // What the replays skipped and was reported since the unlock.
    std::set<std::string> reportedSkips_;
    std::uint64_t replays_ = 0;
    std::weak_ptr<const PersoVaultStateUnlocked> lastReplay_;
    // The remote events that could not be read and were reported since the unlock.
    std::vector<std::int64_t> unreadableRemoteEvents_;

    // Every change of the content raises the version; a write records the version it wrote.
    std::uint64_t contentVersion_ = 0;
    std::uint64_t writtenVersion_ = 0;
    std::uint64_t locks_ = 0;
    // The element counter the vault file holds (-1 before a write or a read).
    std::int64_t writtenLastElementIndex_ = -1;
    AsyncMutex writeMutex_;
    AsyncMutex deviceSyncMutex_;
    RunningSyncs runningSyncs_;
};

} // namespace lockwren
