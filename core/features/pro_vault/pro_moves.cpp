// Moves of items and folders within and across the stores of a professional vault, and the sharing
// of folders and single items.

#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/model/element_id.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace lockwren {

namespace {

// Events are queued per store and name elements as that store's own document does, so the shared
// vault's number is dropped before an id goes into an event: "3/12" becomes "12".
std::string innerId(const std::string& id)
{
    return ElementIDX::elementIDInSharedVault(id);
}

// What each kind of item needs for a move: its record in a document, its list in the state, its move
// and deletion events, and the creation event that copies it into another store.
template <class State> struct ItemKind;

// The primary template has no body, so moveItemBody or itemAsQueued used with a state type that
// lacks a specialisation here fails to compile.
template <> struct ItemKind<InternetAccountState> {
    using Record = InternetAccountDTO;
    using Move = InternetAccountMoveEvent;
    using Deletion = InternetAccountDeletionEvent;
    static const std::vector<InternetAccountState>& list(const ProVaultStateUnlocked& state)
    {
        return state.internetAccounts;
    }
    // The password history stays behind.
    static LockWrenEvent copy(const InternetAccountState& item, std::string elId, std::string parentID)
    {
        // The id and parent arrive already in the destination's terms and are moved in; the other
        // fields are copied, since the item still belongs to its caller. The date is the moment of
        // copying, not one taken from the item.
        return InternetAccountCreationEvent({.elId = std::move(elId),
                                             .name = item.name(),
                                             .urls = item.urls(),
                                             .login = item.login(),
                                             .pwd = item.password(),
                                             .note = item.note(),
                                             .totp = item.totp(),
                                             .parentID = std::move(parentID),
                                             .date = DateTime::nowLocal()});
    }
};

template <> struct ItemKind<SecureCodeState> {
    using Record = SecureCodeDTO;
    using Move = SecureCodeMoveEvent;
    using Deletion = SecureCodeDeletionEvent;
    static const std::vector<SecureCodeState>& list(const ProVaultStateUnlocked& state)
    {
        return state.secureCodes;
    }
    static LockWrenEvent copy(const SecureCodeState& item, std::string elId, std::string parentID)
    {
        // No date is passed here, unlike in the copies of the other two kinds.
        return SecureCodeCreationEvent({.elId = std::move(elId),
                                        .name = item.name(),
                                        .code = item.code(),
                                        .parentID = std::move(parentID),
                                        .note = item.note()});
    }
};

template <> struct ItemKind<ConnectorAccountState> {
    using Record = ConnectorAccountDTO;
    using Move = ConnectorAccountMoveEvent;
    using Deletion = ConnectorAccountDeletionEvent;
    static const std::vector<ConnectorAccountState>& list(const ProVaultStateUnlocked& state)
    {
        return state.connectorAccounts;
    }
    static LockWrenEvent copy(const ConnectorAccountState& item, std::string elId, std::string parentID)
    {
        // Started as an array rather than a default Json value: an account without entries then
        // gives an empty list, where a default value with nothing pushed into it would stay null.
        Json data = Json::array();
        for (const Json& entry : item.accountData())
            data.push_back(entry);
        return ConnectorAccountCreationEvent({.elId = std::move(elId),
                                              .name = item.name(),
                                              .url = item.url(),
                                              .login = item.login(),
                                              .pwd = item.password(),
                                              .note = item.note(),
                                              .parentID = std::move(parentID),
                                              .date = DateTime::nowLocal(),
                                              .accountData = JsonObjectList(std::move(data))});
    }
};

// Linear search; the first match wins. The result refers into the given list, so it lasts no
// longer than the state that owns that list.
template <class State> const State& findIn(const std::vector<State>& states, const std::string& id)
{
    for (const State& state : states)
        if (state.id() == id) return state;
    throw std::invalid_argument("the element is not in the vault");
}

// The item `id` as its document will hold it once the events queued for that document are applied:
// an edit still queued goes with a copy of it. Only its record and its queue are read, not the vault.
template <class State> State itemAsQueued(ProVaultOrchestrator& vault, const std::string& id)
{
    using Record = typename ItemKind<State>::Record;
    // The id alone decides which document and which queue are read: "3/12" goes to shared vault 3,
    // an id without a shared vault to the own document.
    const ProStore store = ProStore::of(id);
    std::optional<Record> record;
    if (!store.sharedVaultId) {
        const RawProVaultContent* document = vault.document();
        // Without an own document there is nothing to read the record from, which is reported as a
        // locked vault and not as a missing element.
        if (!document) throw VaultLockedException(ExceptionError::stack());
        record = document->recordAsQueued<Record>(id, vault.pendingEvents());
    } else if (const auto shared = vault.sharedVault(*store.sharedVaultId)) {
        record = shared->content().recordAsQueued<Record>(id, shared->pendingEvents());
    }
    // Reached both when the record is not in its document and when the shared vault itself is
    // unknown, since the latter leaves the record empty.
    if (!record) throw std::invalid_argument("the element is not in the vault");
    return State::fromDTO(*record);
}

// The reference points into the snapshot, so the snapshot must be a named object that outlives
// each use of the result; passing a temporary would leave it dangling.
const ProVaultStateUnlocked& unlockedOf(const ProVaultState& snapshot)
{
    const ProVaultStateUnlocked* state = snapshot.asUnlocked();
    if (!state) throw VaultLockedException(ExceptionError::stack());
    return *state;
}

} // namespace

// Tells whether a shared vault begins somewhere below the folder. Elements are judged against the
// folder that shows them, so a folder inside a shared vault that holds just that vault's elements
// gives false.
bool folderHoldsSharedElements(const ProVaultStateUnlocked& state, const std::string& folderId)
{
    bool found = false;
    const ProFolderIndex index(state);
    index.walk(
        folderId,
        [&](const std::string& id, const FolderState*) {
            // By store, not by the number before "/": an own folder "3" and shared vault 3 share it.
            const ProStore here = ProStore::of(id);
            // With own folder "3" showing "3/12", the stores differ and the element counts. With
            // folder "3/5" showing "3/12", both lie in shared vault 3 and it does not.
            const auto sharedHere = [&](const auto* element) {
                return ElementIDX::isShared(element->id()) && ProStore::of(element->id()) != here;
            };
            const auto children = index.in(id);
            // The callback cannot stop the walk, so later folders are still visited; once
            // something is found, the short circuit merely spares their lists from being searched.
            found = found || std::ranges::any_of(children.internetAccounts, sharedHere) ||
                    std::ranges::any_of(children.secureCodes, sharedHere) ||
                    std::ranges::any_of(children.connectorAccounts, sharedHere) ||
                    std::ranges::any_of(children.folders, sharedHere);
        },
        [](const std::string&) {});
    return found;
}

// The folder itself counts as inside. If C lies in B and B in A, asking for A with destination C
// visits C, B, then A and gives true; asking for C with destination A does not meet C and gives
// false.
bool isFolderOrInside(const ProVaultStateUnlocked& state, const std::string& folderId,
                      const std::string& destinationId)
{
    // Walks up from the destination; each folder once, so a damaged tree with a cycle ends.
    std::set<std::string> seen;
    // Ends on an empty id or on one already seen, because inserting a repeated id reports false.
    for (std::string at = destinationId; !at.empty() && seen.insert(at).second;) {
        if (at == folderId) return true;
        std::string parent;
        // If no folder has this id, as at the top of the tree, the parent stays empty and the loop
        // ends at its next test.
        for (const FolderState& folder : state.folders)
            if (folder.id() == at) parent = folder.parentID();
        at = parent;
    }
    return false;
}

namespace {

// The number of ids copyContent takes for the folder: one per folder below it and per item.
std::size_t copiedContentSize(const ProVaultStateUnlocked& state, const std::string& folderId)
{
    // Must count just what copyContent takes ids for, or the room check made with it is wrong. The
    // starting folder comes without a FolderState and is not counted: two accounts and a
    // sub-folder with one code give 2 + 1 + 1 = 4. A move across stores adds 1 for its own copy of
    // the folder; sharing does not, as the content goes straight into the new vault's root.
    std::size_t size = 0;
    const ProFolderIndex index(state);
    index.walk(
        folderId,
        [&](const std::string& id, const FolderState* folder) {
            const auto children = index.in(id);
            size += (folder ? 1 : 0) + children.internetAccounts.size() + children.connectorAccounts.size() +
                    children.secureCodes.size();
        },
        [](const std::string&) {});
    return size;
}

} // namespace

// Queues creation events and uploads nothing: the caller checks the room for the ids beforehand
// and synchronises the store afterwards. The starting folder is not copied itself; what it holds
// lands under parentInStore, which must already be an id in the destination's own terms.
void ProVaultEventsMethods::copyContent(const ProVaultStateUnlocked& state, const std::string& folderId,
                                        const ProStore& store, const std::string& parentInStore)
{
    // The id of each folder's copy, for the copies of what it holds.
    std::unordered_map<std::string_view, std::string> copies;
    const ProFolderIndex index(state);
    index.walk(
        folderId,
        [&](const std::string& id, const FolderState* folder) {
            // The starting folder stands for parentInStore. Say "4" holds folder "9", which holds
            // an account: "4" maps to parentInStore, "9" gets a new id with parentInStore as
            // parent, and the account's copy gets the new id of "9" as parent.
            std::string copied = parentInStore;
            if (folder) {
                copied = nextIdIn(store);
                // Relies on the walk visiting a parent before its sub-folders; in another order,
                // at() would raise std::out_of_range for a parent not yet recorded. Queued before
                // the folder's items, so their parent exists when the events are applied in order.
                queue(store, FolderCreationEvent({.elId = copied,
                                                  .name = folder->name(),
                                                  .parentID = copies.at(folder->parentID())}));
            }
            const auto children = index.in(id);
            for (const auto* item : children.internetAccounts)
                queue(store, ItemKind<InternetAccountState>::copy(*item, nextIdIn(store), copied));
            for (const auto* item : children.connectorAccounts)
                queue(store, ItemKind<ConnectorAccountState>::copy(*item, nextIdIn(store), copied));
            for (const auto* item : children.secureCodes)
                queue(store, ItemKind<SecureCodeState>::copy(*item, nextIdIn(store), copied));
            // Recorded last because the id is moved away here, after the items have used it. The
            // key is a view of the id and no copy, so the strings the walk passes must last until
            // it ends.
            copies.emplace(id, std::move(copied));
        },
        [](const std::string&) {});
}

// --- Item moves -------------------------------------------------------------------------------------

template <class State>
QCoro::Task<void> ProVaultEventsMethods::moveItemBody(std::string id, std::string newParentID, bool withSync)
{
    using Kind = ItemKind<State>;
    // Keeps the orchestrator alive over the waits below, even if its other owners let go of it
    // meanwhile.
    const auto self = vault_.shared_from_this();
    const ProStore source = ProStore::of(id);
    const ProStore destination = ProStore::of(newParentID);
    // Within one store the item keeps its id and a single event changes its parent: "3/12" to
    // "3/5" queues a move of "12" to "5" in shared vault 3. From "3/12" to own folder "8" the
    // stores differ, so the item is created anew with a new id and then deleted at its source.
    if (source == destination) {
        auto moving =
            handTo(source,
                   typename Kind::Move(
                       {.elId = innerId(id), .parentID = innerId(newParentID), .date = DateTime::nowLocal()}),
                   withSync);
        co_await std::move(moving);
        co_return;
    }
    // Made before the first wait, of the item with what is queued for it.
    LockWrenEvent copy =
        Kind::copy(itemAsQueued<State>(vault_, id), nextIdIn(destination), innerId(newParentID));
    // The copy reaches its server before the source loses the element. A shared destination is
    // uploaded now even without synchronisation; the own document goes first in any full
    // synchronisation, and a failed own upload stops it before the shared vaults.
    const bool uploadCopy = withSync || destination.sharedVaultId.has_value();
    // A failure here leaves the method before the deletion is handed over, so the item stays in
    // its source; at worst it exists twice, not nowhere.
    auto copying = handTo(destination, std::move(copy), uploadCopy);
    co_await std::move(copying);
    // The deletion follows the caller's withSync, even where the copy was uploaded regardless
    // because its destination is shared.
    auto deleting = handTo(source, typename Kind::Deletion({.elId = innerId(id)}), withSync);
    co_await std::move(deleting);
}

template <class State>
QCoro::Task<void> ProVaultEventsMethods::moveItem(std::string id, std::string newParentID, bool withSync,
                                                  bool withStateRebuild, GuardedFailure failure)
{
    // Both refusals stand outside the guarded work, so they reach the awaiting caller whatever
    // `failure` says, and nothing has been queued yet.
    refuseOffline();
    refuseCompatModeOrLocked();
    // Started once per element of a selection: a move builds no state of the vault.
    auto work = [this, id, newParentID, withSync]() -> QCoro::Task<void> {
        // The captures live in the closure and not in this coroutine's frame, so the closure must
        // exist until the task it returned has finished.
        auto moving = moveItemBody<State>(id, newParentID, withSync);
        co_await std::move(moving);
    };
    // With withStateRebuild false no rebuild is asked for even after success, so a caller that
    // moves many elements can rebuild once at the end.
    auto run = guarded(work, withStateRebuild ? RebuildAfter::success : RebuildAfter::never, failure);
    co_await std::move(run);
}

// The id must be that of an internet account: a move within one store queues its event in
// moveItemBody without looking the item up there. The same holds for the two methods below with
// their own kinds.
QCoro::Task<void> ProVaultEventsMethods::moveInternetAccount(std::string id, std::string newParentID,
                                                             bool withSync, bool withStateRebuild,
                                                             GuardedFailure failure)
{
    auto moving = moveItem<InternetAccountState>(std::move(id), std::move(newParentID), withSync,
                                                 withStateRebuild, failure);
    co_await std::move(moving);
}

QCoro::Task<void> ProVaultEventsMethods::moveSecureCode(std::string id, std::string newParentID,
                                                        bool withSync, bool withStateRebuild,
                                                        GuardedFailure failure)
{
    auto moving =
        moveItem<SecureCodeState>(std::move(id), std::move(newParentID), withSync, withStateRebuild, failure);
    co_await std::move(moving);
}

QCoro::Task<void> ProVaultEventsMethods::moveConnectorAccount(std::string id, std::string newParentID,
                                                              bool withSync, bool withStateRebuild,
                                                              GuardedFailure failure)
{
    auto moving = moveItem<ConnectorAccountState>(std::move(id), std::move(newParentID), withSync,
                                                  withStateRebuild, failure);
    co_await std::move(moving);
}

// --- Folder moves -----------------------------------------------------------------------------------

QCoro::Task<void> ProVaultEventsMethods::moveFolder(std::string id, std::string newParentID, bool withSync,
                                                    bool withStateRebuild, GuardedFailure failure)
{
    refuseOffline();
    refuseCompatModeOrLocked();
    const ProStore source = ProStore::of(id);
    const ProStore destination = ProStore::of(newParentID);
    // The tree as it is, with the edits and moves still queued: a copy into another store carries
    // them. Kept only by a move across stores, which deletes the tree it copied.
    std::optional<ProVaultState> snapshot = vault_.stateWithPendingEvents();
    // Checked for both sorts of move and before anything is queued. Queued moves count: with B
    // already queued to go into A, moving A into B walks from B up to A and is refused.
    if (isFolderOrInside(unlockedOf(*snapshot), id, newParentID))
        throw std::invalid_argument("A folder cannot be moved into itself or its own sub-folders");
    // From here on an empty snapshot is the sign of a move within one store, which the work below
    // tests.
    if (source == destination) snapshot.reset();
    // Mutable because the snapshot is moved out at the end of the work; for that reason the work
    // can run just once.
    auto work = [this, snapshot = std::move(snapshot), id, newParentID, source, destination,
                 withSync]() mutable -> QCoro::Task<void> {
        if (!snapshot) {
            // One event is enough for the whole tree, since what lies in the folder refers to it
            // by an id that does not change.
            auto moving = handTo(
                source,
                FolderMoveEvent(
                    {.elId = innerId(id), .parentID = innerId(newParentID), .date = DateTime::nowLocal()}),
                withSync);
            co_await std::move(moving);
            co_return;
        }
        // These references point into the held snapshot and end with its hand-over to the deletion
        // below; neither may be used after that.
        const ProVaultStateUnlocked& state = unlockedOf(*snapshot);
        // Raises if the id names no folder, before any id is taken or event queued.
        const FolderState& folder = findIn(state.folders, id);
        // Asked just for a shared destination, as one shared vault cannot hold another. It comes
        // before the first event, so a refusal leaves both stores as they were.
        if (destination.sharedVaultId && folderHoldsSharedElements(state, id))
            throw MoveSharedVaultInsideSharedVaultException();
        // The whole tree is copied first, with one upload of the destination; every id it takes is
        // checked before the first, so that a counter that runs out half-way copies nothing.
        requireRoomIn(destination, 1 + copiedContentSize(state, id));
        // The folder itself is created here, because copyContent begins with its contents; this is
        // the 1 added to the room asked for above.
        const std::string copied = nextIdIn(destination);
        queue(destination,
              FolderCreationEvent({.elId = copied, .name = folder.name(), .parentID = innerId(newParentID)}));
        copyContent(state, id, destination, copied);
        // As for single items, a shared destination is uploaded even without withSync. If the
        // upload fails, the deletion below is not reached and the source tree remains.
        if (withSync || destination.sharedVaultId) {
            auto uploading = synchroniseStore(destination);
            co_await std::move(uploading);
        }
        // Then the source tree goes; its connector accounts live on in their copies.
        auto removing = deleteFolderBody(std::move(*snapshot), id, withSync, ConnectorRemoval::eventOnly);
        co_await std::move(removing);
    };
    auto run =
        guarded(std::move(work), withStateRebuild ? RebuildAfter::success : RebuildAfter::never, failure);
    co_await std::move(run);
}

// --- Shared vaults in folders, shared folders and shared items ------------------------------------

QCoro::Task<void> ProVaultEventsMethods::moveSharedVaultIntoFolder(std::string idInSharedVault,
                                                                   std::string folderId, bool withSync,
                                                                   GuardedFailure failure)
{
    // The placement of a shared vault is kept in the own document, so the target has to be an own
    // folder. Raised before the guarded work, hence independent of `failure`.
    if (ElementIDX::isShared(folderId)) throw MoveSharedVaultInsideSharedVaultException();
    auto work = [this, idInSharedVault, folderId, withSync]() -> QCoro::Task<void> {
        // Any id within the shared vault will do, since only its vault part is used: "3/12" places
        // shared vault 3.
        vault_.appendPendingEvent(SharedVaultMoveToFolder(
            {.sharedVaultId = ElementIDX::parentSharedVaultID(idInSharedVault), .elId = folderId}));
        if (!withSync) co_return;
        // A store without a shared vault id is the own document, where the placement was queued.
        auto uploading = synchroniseStore(ProStore{});
        co_await std::move(uploading);
    };
    // The event is queued before the upload, so even a failed upload leaves a placement to show:
    // hence the rebuild whatever the outcome.
    auto run = guarded(work, withSync ? RebuildAfter::always : RebuildAfter::never, failure);
    co_await std::move(run);
}

QCoro::Task<void> ProVaultEventsMethods::makeFolderShared(std::string folderId, std::string folderName,
                                                          std::string parentId, GuardedFailure failure)
{
    refuseOffline();
    refuseCompatModeOrLocked();
    if (ElementIDX::isShared(folderId))
        throw std::invalid_argument("Cannot share a folder that is already in a shared vault");
    // This first check, on the published state, refuses before a shared vault is created on the
    // folder's behalf; the work repeats it on the state found after the wait.
    const ProVaultState snapshot = vault_.value();
    if (folderHoldsSharedElements(unlockedOf(snapshot), folderId))
        throw CannotShareAFolderAlreadyContainingASharedFolder();
    auto work = [this, folderId, folderName, parentId]() -> QCoro::Task<void> {
        auto creating = sharing_.createSharedFolderBody(folderName, false);
        const std::int64_t sharedVaultId = co_await std::move(creating);
        // The tree as it is now: an edit made while the shared vault was made is copied too, also
        // one still queued (and what was placed in it meanwhile is refused as before).
        const ProVaultState current = vault_.stateWithPendingEvents();
        if (folderHoldsSharedElements(unlockedOf(current), folderId))
            throw CannotShareAFolderAlreadyContainingASharedFolder();
        const ProStore shared{sharedVaultId};
        // No 1 is added for the folder: the new shared vault takes its place and name, and its
        // contents go directly under that vault's root.
        requireRoomIn(shared, copiedContentSize(unlockedOf(current), folderId));
        copyContent(unlockedOf(current), folderId, shared, std::string(kRootFolderID));
        vault_.appendPendingEvent(
            SharedVaultMoveToFolder({.sharedVaultId = std::to_string(sharedVaultId), .elId = parentId}));
        // The copies are uploaded before the originals are deleted; a failure here ends the work
        // with the folder still in place.
        auto uploading = synchroniseStore(shared);
        co_await std::move(uploading);
        // The own upload carries the placement together with the deletions.
        auto removing = deleteFolderBody(current, folderId, true, ConnectorRemoval::eventOnly);
        co_await std::move(removing);
    };
    // Several steps may already have taken effect when one fails, such as the new shared vault or
    // queued events, so the state is rebuilt in either case.
    auto run = guarded(work, RebuildAfter::always, failure);
    co_await std::move(run);
}

// Puts a single item into a shared vault of its own: the vault is created and synchronised, its
// place in folderId is queued, and the item is then moved into its root as a move across stores.
template <class State>
QCoro::Task<void> ProVaultEventsMethods::setupUnique(std::string id, std::string folderId,
                                                     GuardedFailure failure)
{
    auto work = [this, id, folderId]() -> QCoro::Task<void> {
        auto creating = sharing_.createSharedFolderBody(std::nullopt, true);
        const std::int64_t sharedVaultId = co_await std::move(creating);
        auto synchro = synchroniseStore(ProStore{sharedVaultId});
        co_await std::move(synchro);
        // Must be the id as the state writes it, with the shared vault's number: moveItemBody
        // derives the destination store from it, and the bare root id would name the own vault.
        const std::string root = stateID(sharedVaultId, kRootFolderID);
        if (ElementIDX::isShared(folderId)) throw MoveSharedVaultInsideSharedVaultException();
        vault_.appendPendingEvent(
            SharedVaultMoveToFolder({.sharedVaultId = std::to_string(sharedVaultId), .elId = folderId}));
        refuseOffline();
        refuseCompatModeOrLocked();
        // The element as it is now, with an edit still queued.
        auto moving = moveItemBody<State>(id, root, true);
        co_await std::move(moving);
    };
    auto run = guarded(work, RebuildAfter::always, failure);
    co_await std::move(run);
}

QCoro::Task<void> ProVaultEventsMethods::setupSharedVaultWithUniqueInternetAccount(std::string id,
                                                                                   std::string folderId,
                                                                                   GuardedFailure failure)
{
    auto setting = setupUnique<InternetAccountState>(std::move(id), std::move(folderId), failure);
    co_await std::move(setting);
}

QCoro::Task<void> ProVaultEventsMethods::setupSharedVaultWithUniqueSecureCode(std::string id,
                                                                              std::string folderId,
                                                                              GuardedFailure failure)
{
    auto setting = setupUnique<SecureCodeState>(std::move(id), std::move(folderId), failure);
    co_await std::move(setting);
}

QCoro::Task<void> ProVaultEventsMethods::setupSharedVaultWithUniqueConnectorAccount(std::string id,
                                                                                    std::string folderId,
                                                                                    GuardedFailure failure)
{
    auto setting = setupUnique<ConnectorAccountState>(std::move(id), std::move(folderId), failure);
    co_await std::move(setting);
}

// Brings the item out of its shared vault and then deletes that vault. The order is copy, upload
// of the own document, deletion of the vault, full synchronisation; a failure at any step keeps
// the later ones from running.
template <class State>
QCoro::Task<void> ProVaultEventsMethods::unshare(std::string id, std::string destinationFolderId,
                                                 GuardedFailure failure)
{
    auto work = [this, id, destinationFolderId]() -> QCoro::Task<void> {
        // The id has to lie in a shared vault, "3/12" giving 3. The number is needed after the
        // move, when the item has a new id elsewhere.
        const std::int64_t sharedVaultId = std::stoll(ElementIDX::parentSharedVaultID(id));
        refuseOffline();
        refuseCompatModeOrLocked();
        // Without synchronisation, a copy bound for the own vault is just queued here; the
        // explicit upload below sends it. The item's deletion in the shared vault need not be
        // sent, since the vault as a whole goes.
        auto moving = moveItemBody<State>(id, destinationFolderId, false);
        co_await std::move(moving);
        // The own copy is on the server before the shared vault goes: a failure here keeps both.
        auto uploading = synchroniseStore(ProStore{});
        co_await std::move(uploading);
        // Deletes the entire shared vault and not merely the item, so anything else in it goes
        // too; the method is meant for a vault holding this one item.
        auto deleting = sharing_.deleteSharedVaultBody(sharedVaultId, false);
        co_await std::move(deleting);
        auto synchro = vault_.launchFullSynchro();
        co_await std::move(synchro);
    };
    auto run = guarded(work, RebuildAfter::never, failure);
    co_await std::move(run);
}

// Expects the id of an account in a shared vault and a destination in the own vault, as the upload
// that precedes the vault's deletion is that of the own document. The two methods below expect the
// same.
QCoro::Task<void> ProVaultEventsMethods::unshareSharedInternetAccount(std::string id,
                                                                      std::string destinationFolderId,
                                                                      GuardedFailure failure)
{
    auto unsharing = unshare<InternetAccountState>(std::move(id), std::move(destinationFolderId), failure);
    co_await std::move(unsharing);
}

QCoro::Task<void> ProVaultEventsMethods::unshareSharedSecureCode(std::string id,
                                                                 std::string destinationFolderId,
                                                                 GuardedFailure failure)
{
    auto unsharing = unshare<SecureCodeState>(std::move(id), std::move(destinationFolderId), failure);
    co_await std::move(unsharing);
}

QCoro::Task<void> ProVaultEventsMethods::unshareSharedConnectorAccount(std::string id,
                                                                       std::string destinationFolderId,
                                                                       GuardedFailure failure)
{
    auto unsharing = unshare<ConnectorAccountState>(std::move(id), std::move(destinationFolderId), failure);
    co_await std::move(unsharing);
}

} // namespace lockwren
