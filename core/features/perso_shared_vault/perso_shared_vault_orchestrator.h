#pragma once

// One personal shared vault that a personal vault belongs to: its server identity, its log (the
// events the server accepted and the queue of events not accepted yet), its local file, who its
// recipients and owners are, and its synchronisation with the personal server.

#include "core/api/local_persistors/vault_file_persistors.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/errors/error_reporter.h"
#include "core/features/perso_shared_vault/perso_shared_vault_rules.h"
#include "core/model/events/event_list_serializer.h"
#include "core/model/events/lockwren_event.h"
#include "core/sync/running_syncs.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lockwren {

// Hands a trusted contact a shared vault: its server id and the base64 of its key, sent as the
// contact message "sharedVault" under the relationship's key.
using SharedVaultInvitationSender = std::function<QCoro::Task<void>(
    std::string contactRelationshipId, std::string serverSharedVaultID, std::string sharedVaultSecret)>;

// The content of a shared vault's local file "v6-vault<i>.sharedVault<local id>.txt", before it is
// encrypted under the shared vault's key.
struct RawPersoSharedVaultContent {
    EventLog eventList;
    std::vector<LockWrenEvent> eventQueue;
    // The counter of the element ids made in the shared vault on this device; -1 when new.
    std::int64_t lastElementIndex = -1;

    static RawPersoSharedVaultContent virgin() { return {}; }

    // {"eventList": {...}, "eventQueue": [...], "lastElementIndex": n}. Each key may be missing; an
    // unreadable member of "eventList" is handed to `report` (its key only) and kept aside, a
    // queued event of an unknown kind is kept as read. JsonReadError (by position or key, never
    // quoting the text) when the text is not JSON or not of that shape.
    static RawPersoSharedVaultContent fromJsonText(std::string_view text,
                                                   const EventListSerializer::FailureReporter& report = {});
    std::string toJsonText() const;
};

// Who a shared vault is and under which credentials its holding vault reaches it.
struct PersoSharedVaultIdentity {
    int vaultIndex = 0;
    // The element id of the holding vault's "createSharedVault" event.
    std::string localId;
    std::string serverId;
    // Standard base64 of the 32-byte key of the shared vault's events and file.
    std::string secretKey;
    // The holding vault's credentials, copied when the orchestrator is built.
    std::string syncID;
    std::string syncAuthCode;
    std::int64_t currentDeviceIndex = -1;
};

// What a shared vault's operations use.
struct PersoSharedVaultServices {
    LockWrenApi* api = nullptr;
    PersoSharedVaultPersistor* files = nullptr;
    std::shared_ptr<ErrorReporter> reporter;
    // The server said this vault's access ended: the holding vault queues the drop of `localId`.
    std::function<void(const std::string& localId)> onRevoked;
    // The holding vault's ticket for a synchronisation of this shared vault started on its own (its
    // lock waits for it; VaultLockedException once that lock has begun). Empty: none is taken.
    std::function<RunningSyncs::Ticket()> beginHolderSynchronisation;
};

class PersoSharedVaultOrchestrator : public std::enable_shared_from_this<PersoSharedVaultOrchestrator> {
public:
    // A shared vault known by its local id only, holding events in memory (no server, no file).
    explicit PersoSharedVaultOrchestrator(std::string localId);
    // Not initialised: no content until `initFromFile`.
    PersoSharedVaultOrchestrator(PersoSharedVaultIdentity identity, PersoSharedVaultServices services);

    // A new shared vault, initialised, with its first events queued: "sharedVaultSetUniqueElement"
    // when it has no name, its name ("-" without one), and this vault as recipient 1 under
    // `myRecipientName`. Nothing is written.
    static std::shared_ptr<PersoSharedVaultOrchestrator> create(PersoSharedVaultIdentity identity,
                                                                PersoSharedVaultServices services,
                                                                std::optional<std::string> name,
                                                                std::string myRecipientName);

    const PersoSharedVaultIdentity& identity() const { return identity_; }
    const std::string& localId() const { return identity_.localId; }
    const std::string& serverId() const { return identity_.serverId; }
    const std::string& secretKey() const { return identity_.secretKey; }
    const std::string& syncID() const { return identity_.syncID; }

    // --- Content -------------------------------------------------------------------------------
    EventLog eventList;
    std::vector<LockWrenEvent> eventQueue;
    std::int64_t lastElementIndex = -1;

    RawPersoSharedVaultContent content() const { return {eventList, eventQueue, lastElementIndex}; }
    void setContent(RawPersoSharedVaultContent content);

    // The accepted events in ascending index order, then the queue.
    std::vector<LockWrenEvent> allSharedVaultEvents() const
    {
        return eventsInLogOrder(eventList, eventQueue);
    }
    // Appends the event to the queue; nothing is written.
    void addEvent(LockWrenEvent event) { eventQueue.push_back(std::move(event)); }

    // "<myRecipientIndex>_<currentDeviceIndex>_<n>" with the counter raised by one. The counter is
    // never below an id of that form already in the log, also when the file was lost.
    // std::logic_error while this vault's addition to the shared vault has not been seen.
    std::string nextSharedElementID();

    // --- Recipients and owners -------------------------------------------------------------------
    // Rebuilt from the log: the recipients, this vault's index and the owners.
    void refreshVaultRecipientList();
    const std::vector<PersoSharedVaultRecipient>& recipients() const { return membership_.recipients; }
    std::optional<std::int64_t> myRecipientIndex() const { return membership_.myRecipientIndex; }
    const std::set<std::int64_t>& ownerIndexes() const { return membership_.ownerIndexes; }
    bool isOwner() const;
    bool isRecipientOwner(std::int64_t recipientIndex) const;
    // Above every index the shared vault ever gave.
    std::int64_t nextRecipientIndex() const { return membership_.nextRecipientIndex(); }

    bool isInitialized() const { return initialized_; }
    // The server ended this vault's access; the local trace is gone and nothing more is synchronised.
    bool isRevoked() const { return revoked_; }

    // --- Local file ----------------------------------------------------------------------------
    // Loads the content from the local file. No file: the empty content. A file that does not open
    // under the key, or does not read: reported, and the empty content (the next synchronisation
    // fetches the whole log and rewrites the file). A failure to read the file is reported and
    // leaves the orchestrator not initialised (the next synchronisation tries again).
    QCoro::Task<void> initFromFile();
    // Writes the content, encrypted under the key, to the local file.
    QCoro::Task<void> persistSharedVault();
    // Whether the queue or the element counter differs from what the local file holds: an event
    // queued reaches the file with a synchronisation, persistUnwrittenContent or the holding vault's
    // lock. Never for a shared vault without a file of its own, not loaded yet or revoked.
    bool hasUnwrittenContent() const;
    // Writes what the local file lacks (see hasUnwrittenContent), once a synchronisation of this
    // shared vault under way has ended: it writes the file itself, and nothing writes beside it. An
    // event queued without a synchronisation is then in the file, as the holding vault's own edits
    // are in its file. A failed write is reported, not raised: the event stays queued, and the next
    // synchronisation or the holding vault's lock writes it.
    QCoro::Task<void> persistUnwrittenContent();

    // --- Synchronisation -----------------------------------------------------------------------
    // Fetches the remote events, trims the queue, uploads it with the events other devices miss,
    // writes the file and reports this device's status. True when the server said the access was
    // revoked or the shared vault is missing: the holding vault has queued its drop and the local
    // trace is removed. Other failures are raised after the file is written. One synchronisation
    // of a shared vault runs at a time: a request made while one runs waits for it.
    QCoro::Task<bool> synchronizeSharedVault();
    // The same as a step of the holding vault's own synchronisation, under the ticket that one holds.
    QCoro::Task<bool> synchronizeSharedVaultWithinHolderSynchro();

    // --- Operations ----------------------------------------------------------------------------
    // Adds the contact as a new recipient and hands them the shared vault (see the definition).
    // "You must be owner to invite a recipient." when this vault is not an owner.
    QCoro::Task<void> inviteTrustedContactToShareVaultWithSync(std::string contactRelationshipId,
                                                               std::string contactVaultServerId,
                                                               std::string contactName,
                                                               SharedVaultInvitationSender send);
    // Removes recipient `recipientIndex`. Leaving (this vault's own index, always allowed): the
    // removal queued and synchronised, then this vault's access removed at the server. Excluding
    // another recipient ("You must be owner to remove a recipient." unless an owner): its access is
    // removed at the server first, then the removal queued and synchronised.
    QCoro::Task<void> removeRecipientWithSync(std::int64_t recipientIndex);
    // Removes every recipient at the server, this vault last. "You must be owner to revoke
    // recipients from a vault." when this vault is not an owner.
    QCoro::Task<void> removeAllRecipients();
    // Acknowledges the revocation and deletes the local file; never fails.
    QCoro::Task<void> cleanUpForRemoval();

    // Acknowledges the revocation at the server and deletes the local file, when the file exists.
    // Every failure is ignored: a second call for the same shared vault does nothing.
    static QCoro::Task<void> cleanUpRemovedSharedVault(PersoSharedVaultIdentity identity,
                                                       PersoSharedVaultServices services);

private:
    QCoro::Task<bool> synchronizeHoldingLock();
    QCoro::Task<void> synchronizeSteps();
    QCoro::Task<void> onSharedVaultRevoked();
    void raiseElementCounter();
    void report(std::exception_ptr failure) const;
    void checkServices() const;

    PersoSharedVaultIdentity identity_;
    PersoSharedVaultServices services_;
    SharedVaultMembership membership_;
    bool initialized_ = false;
    bool revoked_ = false;
    // The element counter the shared vault's file holds (-1: none written yet).
    std::int64_t writtenLastElementIndex_ = -1;
    // The queue the shared vault's file holds (copies of the same immutable events).
    std::vector<LockWrenEvent> writtenQueue_;
    AsyncMutex syncMutex_;
    // Remote events that did not read once decrypted, each reported once.
    std::set<std::int64_t> unreadableReported_;
};

// An owner-only operation asked by a vault that is not an owner of the shared vault.
class NotSharedVaultOwnerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace lockwren
