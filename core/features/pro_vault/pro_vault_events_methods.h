#pragma once

// The item and folder operations of a professional vault: creations, single-field edits, deletions,
// folder renaming, moves within and across its shared vaults, the sharing of folders and of single
// items. Each turns a request into vault events queued in the own document or in the shared vault
// that holds the element (an id containing "/"); the documents change when a synchronisation applies
// the queues.
//
// Refusals reach the caller before anything is queued: offline (moves and folder sharing only,
// ForbiddenOperationWhenOffline), then the compatibility mode (V5CompatModeUnimplementedException),
// then a locked vault (VaultLockedException). Creations, deletions, renamings, moves and sharing then
// run guarded: the synchronisation state shows their outcome and the caller sees no failure, except
// where a call takes a `GuardedFailure` and is given `alsoRaised` (a screen that must not report
// success after a failure).
// Single-field edits only queue. A copy always reaches its server before its source is deleted.

#include "core/features/pro_vault/pro_guarded_run.h"
#include "core/features/pro_vault/pro_vault_state.h"
#include "core/model/credential_element_state.h"
#include "core/model/events/lockwren_event.h"
#include "core/sync/guarded_failure.h"
#include "core/utils/date_time.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

class ProVaultOrchestrator;
class ProSharedVaultMethods;

// The store that holds an element: the own document, or the shared vault of that id.
struct ProStore {
    std::optional<std::int64_t> sharedVaultId;
    bool operator==(const ProStore&) const = default;
    // The store of an element or folder id as the vault sees it ("sv<id>/<inner id>" for a shared one).
    static ProStore of(const std::string& id);
};

// How the connector accounts of a folder that is deleted leave it: deleted at their partner first
// (a real deletion), or by their event only (they were carried over to another store).
enum class ConnectorRemoval { atPartner, eventOnly };

// True when the folder holds, at any depth, something of another store: a shared vault's root or an
// item of a one-element shared vault placed there. Such a folder is neither moved into a shared vault
// nor shared, as its shared content would leave the shared vault its colleagues see.
bool folderHoldsSharedElements(const ProVaultStateUnlocked& state, const std::string& folderId);
// True when `destinationId` is the folder or lies inside it (a move there would cut the folder off
// the tree).
bool isFolderOrInside(const ProVaultStateUnlocked& state, const std::string& folderId,
                      const std::string& destinationId);

// Told the new element's id, as the vault lists it, once its creation is queued: a creation whose
// upload then fails stays queued, and a screen that stays after the failure changes that element
// rather than creating a second one.
using CreationQueued = std::function<void(const std::string& id)>;

class ProVaultEventsMethods {
public:
    ProVaultEventsMethods(ProVaultOrchestrator& vault, ProSharedVaultMethods& sharing)
        : vault_(vault), sharing_(sharing)
    {}

    // --- Creations: guarded, synchronised at once, the state rebuilt (also after a failure) ------
    QCoro::Task<void> createInternetAccount(std::string name, std::vector<std::string> urls,
                                            std::string login, std::string password,
                                            std::optional<std::string> note, std::optional<std::string> totp,
                                            std::string parentID,
                                            GuardedFailure failure = GuardedFailure::publishedOnly,
                                            CreationQueued queued = {});
    QCoro::Task<void> createSecureCode(std::string name, std::string code, std::optional<std::string> note,
                                       std::string parentID,
                                       GuardedFailure failure = GuardedFailure::publishedOnly,
                                       CreationQueued queued = {});
    QCoro::Task<void> createFolder(std::string name, std::string parentID,
                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    // Always in the own vault, under the root, without a note.
    QCoro::Task<void> createConnectorAccount(JsonObjectList accountData, std::string login, std::string name,
                                             std::string password, std::string url,
                                             GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> createCreditCard(std::string cardNumber, std::string cardTitle,
                                       std::optional<std::string> cvv, DateTime expiryDate,
                                       std::string nameOnCard, std::string postalCode,
                                       GuardedFailure failure = GuardedFailure::publishedOnly,
                                       CreationQueued queued = {});
    QCoro::Task<void> createIban(std::string bic, std::string holderName, std::string ibanNumber,
                                 std::string ibanTitle,
                                 GuardedFailure failure = GuardedFailure::publishedOnly,
                                 CreationQueued queued = {});

    // The store that holds the element uploaded at once under the synchronisation state, the state
    // rebuilt after it (also after a failure): the upload of a creation, for the edits queued on an
    // element whose creation the server has not taken yet.
    QCoro::Task<void> synchroniseElementStore(std::string id,
                                              GuardedFailure failure = GuardedFailure::publishedOnly);

    // --- Single-field edits: queued, dated now; nothing synchronised or rebuilt ------------------
    void editInternetAccountName(const std::string& id, std::string name);
    void editInternetAccountLogin(const std::string& id, std::string login);
    void editInternetAccountPassword(const std::string& id, std::string password);
    void editInternetAccountUrls(const std::string& id, std::vector<std::string> urls);
    void editInternetAccountNote(const std::string& id, std::optional<std::string> note);
    void editInternetAccountTotp(const std::string& id, std::optional<std::string> totp);
    void editSecureCodeName(const std::string& id, std::string name);
    void editSecureCodeCode(const std::string& id, std::string code);
    void editSecureCodeNote(const std::string& id, std::optional<std::string> note);
    void editConnectorAccountName(const std::string& id, std::string name);
    void editConnectorAccountNote(const std::string& id, std::optional<std::string> note);
    void editConnectorAccountData(const std::string& id, JsonObjectList accountData);
    // Cards and IBANs live in the own vault only.
    void editCreditCardTitle(const std::string& id, std::string cardTitle);
    void editCreditCardNumber(const std::string& id, std::string cardNumber);
    void editCreditCardNameOnCard(const std::string& id, std::string nameOnCard);
    void editCreditCardExpiryDate(const std::string& id, DateTime expiryDate);
    void editCreditCardCVV(const std::string& id, std::optional<std::string> cvv);
    void editCreditCardPostalCode(const std::string& id, std::string postalCode);
    void editIbanTitle(const std::string& id, std::string ibanTitle);
    void editIbanNumber(const std::string& id, std::string ibanNumber);
    void editIbanHolderName(const std::string& id, std::string holderName);
    void editIbanBic(const std::string& id, std::string bic);

    // --- Deletions and folder renaming: guarded --------------------------------------------------
    // The state is rebuilt when asked, also after a failure.
    QCoro::Task<void> deleteInternetAccount(std::string id, bool withSync, bool withStateRebuild = true,
                                            GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> deleteSecureCode(std::string id, bool withSync, bool withStateRebuild = true,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    // The partner deletes the account first; any status but done stops it
    // (CannotDeleteConnectorAccountException) and nothing is queued.
    QCoro::Task<void> deleteConnectorAccount(ConnectorAccountState account, bool withSync,
                                             bool withStateRebuild = true,
                                             GuardedFailure failure = GuardedFailure::publishedOnly);
    // With GuardedFailure::alsoRaised the published failure is raised to the caller as well.
    QCoro::Task<void> deleteCreditCard(std::string id,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> deleteIban(std::string id, GuardedFailure failure = GuardedFailure::publishedOnly);
    // The folder's content (accounts, connector accounts, codes, sub-folders depth first, as the
    // published state lists them when the deletion starts), then the folder; synchronised once,
    // when asked. Every connector account of the tree is deleted at its partner before anything is
    // queued: a partner that refuses stops the deletion (CannotDeleteConnectorAccountException) and
    // the whole tree stays, but for the connector accounts already deleted at their partner, whose
    // deletions are queued.
    QCoro::Task<void> deleteFolder(std::string id, bool withSync, bool withStateRebuild,
                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    // The root of a shared vault renames the shared vault on its server.
    QCoro::Task<void> editFolderName(std::string id, std::string name, bool withSync = true,
                                     GuardedFailure failure = GuardedFailure::publishedOnly);

    // --- Moves and sharing (pro_moves.cpp) -------------------------------------------------------
    // Within one store a move event; across stores a copy under a new id in the destination, then the
    // deletion in the source. The destination is uploaded first: at once when it is a shared vault
    // (also with synchronisation off, so that a later upload of the source never carries the deletion
    // before the copy); the own document goes first in a full synchronisation anyway. The state is
    // rebuilt when asked and the move succeeded.
    QCoro::Task<void> moveInternetAccount(std::string id, std::string newParentID, bool withSync,
                                          bool withStateRebuild = true,
                                          GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> moveSecureCode(std::string id, std::string newParentID, bool withSync,
                                     bool withStateRebuild = true,
                                     GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> moveConnectorAccount(std::string id, std::string newParentID, bool withSync,
                                           bool withStateRebuild = true,
                                           GuardedFailure failure = GuardedFailure::publishedOnly);
    // Across stores the whole tree is copied first, the destination uploaded once, then the source
    // tree deleted (connector accounts by their event only) with one upload when asked.
    // std::invalid_argument (to the caller) for a destination inside the folder itself.
    QCoro::Task<void> moveFolder(std::string id, std::string newParentID, bool withSync,
                                 bool withStateRebuild,
                                 GuardedFailure failure = GuardedFailure::publishedOnly);
    // Places the shared vault of `idInSharedVault` under an own folder (MoveSharedVaultInside-
    // SharedVaultException for a folder inside a shared vault). No other check.
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string idInSharedVault, std::string folderId,
                                                bool withSync = true,
                                                GuardedFailure failure = GuardedFailure::publishedOnly);
    // A new shared vault named after the folder takes the folder's place with a copy of its content.
    // A folder inside a shared vault: std::invalid_argument "Cannot share a folder that is already in
    // a shared vault"; one that holds shared content:
    // CannotShareAFolderAlreadyContainingASharedFolder.
    QCoro::Task<void> makeFolderShared(std::string folderId, std::string folderName, std::string parentId,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    // A one-element shared vault placed in `folderId`, holding the item moved there.
    QCoro::Task<void>
    setupSharedVaultWithUniqueInternetAccount(std::string id, std::string folderId,
                                              GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    setupSharedVaultWithUniqueSecureCode(std::string id, std::string folderId,
                                         GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    setupSharedVaultWithUniqueConnectorAccount(std::string id, std::string folderId,
                                               GuardedFailure failure = GuardedFailure::publishedOnly);
    // The item of a one-element shared vault back into an own folder: the own copy is uploaded before
    // the shared vault is deleted on its server, so a failure in between loses nothing.
    QCoro::Task<void> unshareSharedInternetAccount(std::string id, std::string destinationFolderId,
                                                   GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> unshareSharedSecureCode(std::string id, std::string destinationFolderId,
                                              GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> unshareSharedConnectorAccount(std::string id, std::string destinationFolderId,
                                                    GuardedFailure failure = GuardedFailure::publishedOnly);

    // --- Bodies for composite operations (they raise their failures) ---------------------------
    QCoro::Task<void> deleteItemBody(LockWrenEvent deletionInside, std::string id, bool withSync);
    QCoro::Task<void> deleteFolderBody(ProVaultState snapshot, std::string id, bool withSync,
                                       ConnectorRemoval connectors);
    QCoro::Task<void> editFolderNameBody(std::string id, std::string name, bool withSync);
    // The event into the store's queue (no synchronisation).
    void queue(const ProStore& store, LockWrenEvent event);
    // The store's synchronisation: the own document's upload, or the shared vault's.
    QCoro::Task<void> synchroniseStore(ProStore store);

private:
    void refuseCompatMode() const;
    void refuseCompatModeOrLocked() const;
    void refuseOffline() const;
    std::string nextIdIn(const ProStore& store);
    // Raises what a counter that has run out raises unless the store's counter has room for `count`
    // more ids.
    void requireRoomIn(const ProStore& store, std::size_t count);
    QCoro::Task<void> handTo(ProStore store, LockWrenEvent event, bool withSync);
    QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> work, RebuildAfter rebuild,
                              GuardedFailure failure = GuardedFailure::publishedOnly);
    template <class Event, class Value> void editAnywhere(const std::string& id, Value value);
    template <class Event, class Value> void editOwn(const std::string& id, Value value);
    QCoro::Task<void> create(std::string parentID,
                             std::function<LockWrenEvent(std::string elId, std::string parent)> make,
                             GuardedFailure failure = GuardedFailure::publishedOnly,
                             CreationQueued queued = {});
    QCoro::Task<void> createOwn(std::function<LockWrenEvent(std::string elId)> make,
                                GuardedFailure failure = GuardedFailure::publishedOnly,
                                CreationQueued queued = {});
    // Across stores the copy is made before the first wait, of the item with what is queued for it.
    template <class State>
    QCoro::Task<void> moveItemBody(std::string id, std::string newParentID, bool withSync);
    template <class State>
    QCoro::Task<void> moveItem(std::string id, std::string newParentID, bool withSync, bool withStateRebuild,
                               GuardedFailure failure);
    // Queues copies of the folder's content under `parentInStore` of `store`, depth first.
    void copyContent(const ProVaultStateUnlocked& state, const std::string& folderId, const ProStore& store,
                     const std::string& parentInStore);
    template <class State>
    QCoro::Task<void> setupUnique(std::string id, std::string folderId, GuardedFailure failure);
    template <class State>
    QCoro::Task<void> unshare(std::string id, std::string destinationFolderId, GuardedFailure failure);

    ProVaultOrchestrator& vault_;
    ProSharedVaultMethods& sharing_;
};

} // namespace lockwren
