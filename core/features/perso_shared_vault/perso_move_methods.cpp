/*
 * Moves and shares elements between stores, a store being the personal vault or one shared vault.
 * Within one store a move is handed to the element methods; across stores it is a copy under a new
 * id, then a deletion of the original, and a copy bound for a shared vault must first be confirmed
 * by a synchronisation. The work runs guarded: its failure comes back in an outcome and is
 * rethrown only if the caller asked. Single moves started in one event loop turn share one
 * replayed state, while folder trees are walked with an explicit stack.
 */
#include "core/features/perso_shared_vault/perso_move_methods.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"

#include <QMetaObject>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lockwren {

namespace {

DateTime copyDate()
{
    return DateTime::nowLocal();
}

// Returns a pointer into `list`, valid only while that list lives unchanged, or null when no
// element has the id. It scans the whole list, so tree walks use MovedTreeIndex for their lookups
// by parent instead.
template <class State> const State* stateElementById(const std::vector<State>& list, const std::string& id)
{
    const auto found = std::find_if(list.begin(), list.end(), [&id](const State& s) { return s.id() == id; });
    return found == list.end() ? nullptr : &*found;
}

// Regroups the state's items into one Json array, the form the creation event takes, keeping their
// order.
JsonObjectList accountDataOf(const ConnectorAccountState& account)
{
    Json list = Json::array();
    for (const auto& item : account.accountData())
        list.push_back(item);
    return JsonObjectList(std::move(list));
}

} // namespace

PersoMoveMethods::PersoMoveMethods(PersoVaultSync& sync, PersoEventMethods& elements,
                                   SharedVaultMethods& shares)
    : sync_(sync), elements_(elements), shares_(shares), vault_(sync.vault())
{}

// The operations call this before their guarded run, so a locked vault is thrown to the caller
// whatever its GuardedFailure says.
void PersoMoveMethods::checkUnlocked() const
{
    if (vault_.value().isLocked() || !vault_.rawContent())
        throw VaultLockedException(ExceptionError::stack());
}

// The state as last published, without a replay of queued edits. It serves for an early refusal;
// copies are made from stateWithQueuedEdits() so that they carry edits still waiting. The shared
// pointer keeps the snapshot alive while the caller reads it.
std::shared_ptr<const PersoVaultStateUnlocked> PersoMoveMethods::publishedState() const
{
    auto state = vault_.value().sharedUnlockedState();
    if (!state) throw VaultLockedException(ExceptionError::stack());
    return state;
}

std::shared_ptr<const PersoVaultStateUnlocked> PersoMoveMethods::stateWithQueuedEdits()
{
    return vault_.replayedState();
}

// A failure of `work` is handed back in the outcome instead of being thrown, so each caller
// decides: the public operations rethrow it on request, and the folder walk marks the parent level
// and goes on.
QCoro::Task<PersoMoveMethods::Outcome> PersoMoveMethods::guardedRun(Work work, bool rebuild)
{
    return runGuardedOnVault(vault_, std::move(work), rebuild);
}

// --- One element ---------------------------------------------------------------------------------------

namespace {

// The creation of a copy of element `id` (as `state` shows it) under `elId` in `parentID`.
std::optional<LockWrenEvent> copyCreation(int kind, const PersoVaultStateUnlocked& state,
                                          const std::string& id, const std::string& elId,
                                          const std::string& parentID)
{
    // Kinds travel as plain numbers here: 0 an internet account, 1 a secure code, 2 a connector
    // account. copyAcross casts a Kind to such a number and moveFolderAcross casts one back, so
    // the enumerators must keep these values.
    switch (kind) {
    case 0:
        if (const auto* a = stateElementById(state.internetAccounts(), id))
            return InternetAccountCreationEvent({.elId = elId,
                                                 .name = a->name(),
                                                 .urls = a->urls(),
                                                 .login = a->login(),
                                                 .pwd = a->password(),
                                                 .note = a->note(),
                                                 .totp = a->totp(),
                                                 .parentID = parentID,
                                                 .date = copyDate()});
        break;
    case 1:
        if (const auto* c = stateElementById(state.secureCodes(), id))
            return SecureCodeCreationEvent({.elId = elId,
                                            .name = c->name(),
                                            .code = c->code(),
                                            .parentID = parentID,
                                            .note = c->note()});
        break;
    default:
        if (const auto* c = stateElementById(state.connectorAccounts(), id))
            return ConnectorAccountCreationEvent({.elId = elId,
                                                  .name = c->name(),
                                                  .url = c->url(),
                                                  .login = c->login(),
                                                  .pwd = c->password(),
                                                  .note = c->note(),
                                                  .parentID = parentID,
                                                  .date = copyDate(),
                                                  .accountData = accountDataOf(*c)});
        break;
    }
    // Reached when the state does not show the element. The callers dereference the result, so
    // they either ask showsElement first or take the id from an index of the same state.
    return std::nullopt;
}

// Looks in the same lists as copyCreation, kind by kind; the two must stay in step, since a yes
// here is what allows copyCreation's result to be dereferenced.
bool showsElement(int kind, const PersoVaultStateUnlocked& state, const std::string& id)
{
    switch (kind) {
    case 0:
        return stateElementById(state.internetAccounts(), id) != nullptr;
    case 1:
        return stateElementById(state.secureCodes(), id) != nullptr;
    default:
        return stateElementById(state.connectorAccounts(), id) != nullptr;
    }
}

// The kind a folder's removal is listed under, beside the element kinds 0 to 2.
constexpr int kMovedFolderKind = 3;

// `elId` must be written as the target store knows it: the full id for the personal vault, the id
// inside the vault for a shared one. Folders need a case of their own, because the default takes
// what is left as a connector account.
LockWrenEvent deletionEventOf(int kind, const std::string& elId)
{
    switch (kind) {
    case 0:
        return InternetAccountDeletionEvent({.elId = elId});
    case 1:
        return SecureCodeDeletionEvent({.elId = elId});
    case kMovedFolderKind:
        return FolderDeletionEvent({.elId = elId});
    default:
        return ConnectorAccountDeletionEvent({.elId = elId});
    }
}

// Keys are views of the states' parent ids and values point at the states themselves, so nothing
// is copied and the index is valid only as long as the list. Elements of one parent keep the order
// of the list.
template <class State>
std::unordered_map<std::string_view, std::vector<const State*>>
movedByParent(const std::vector<State>& states)
{
    std::unordered_map<std::string_view, std::vector<const State*>> index;
    for (const State& state : states)
        index[state.parentID()].push_back(&state);
    return index;
}

// A state's folders and elements by parent, listed once for a whole tree: a folder's tree may be as
// deep as a shared vault's members made it, so it is walked with a list of its own (recursion
// overflows the stack), each folder looked up once here (a scan of every list per folder is
// quadratic) and entered once (a damaged tree may hold a cycle). Views into `state`.
class MovedTreeIndex {
public:
    explicit MovedTreeIndex(const PersoVaultStateUnlocked& state)
        : folders_(movedByParent(state.folders())), accounts_(movedByParent(state.internetAccounts())),
          connectors_(movedByParent(state.connectorAccounts())), codes_(movedByParent(state.secureCodes()))
    {}

    // The elements right in `folderId`, by kind, in the order they are moved, copied and deleted:
    // internet accounts, connector accounts, codes.
    std::vector<std::pair<int, std::string>> elementsIn(std::string_view folderId) const
    {
        // Yields only the element kinds 0 to 2, never a folder, so each entry can be passed to
        // copyCreation or cast to Kind. An unknown or empty folder gives an empty list.
        std::vector<std::pair<int, std::string>> elements;
        const auto add = [&](const auto& index, int kind) {
            if (const auto found = index.find(folderId); found != index.end())
                for (const auto* element : found->second)
                    elements.emplace_back(kind, element->id());
        };
        add(accounts_, 0);
        add(connectors_, 2);
        add(codes_, 1);
        return elements;
    }

    const std::vector<const FolderState*>& foldersIn(std::string_view folderId) const
    {
        // One shared empty list lets the method return a reference for a folder without
        // sub-folders too; the walks keep a pointer to the result in their levels, which a
        // temporary would leave dangling.
        static const std::vector<const FolderState*> none;
        const auto found = folders_.find(folderId);
        return found != folders_.end() ? found->second : none;
    }

    // The deletions of folder `rootId`'s tree: a folder's elements, each sub-folder's tree in list
    // order, then the folder.
    std::vector<std::pair<int, std::string>> treeRemovals(const std::string& rootId) const
    {
        struct Level {
            std::string_view id;
            const std::vector<const FolderState*>* below;
            std::size_t next;
        };
        // For a folder F holding account a and sub-folder G, which holds code c, the list is a, c,
        // G, F: F's elements first, then G is entered and adds c, G is closed, and F last. The
        // root folder is thus the final entry, and the size is the number of elements plus the
        // number of folders, root included; callers use both facts.
        std::vector<std::pair<int, std::string>> removals = elementsIn(rootId);
        std::unordered_set<std::string_view> entered{rootId};
        std::vector<Level> levels{{rootId, &foldersIn(rootId), 0}};
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.below->size()) {
                removals.emplace_back(kMovedFolderKind, std::string(level.id));
                levels.pop_back();
                continue;
            }
            const FolderState& sub = *(*level.below)[level.next++];
            // A folder met a second time is skipped, so a cycle of parents ends the walk and no
            // folder is listed twice.
            if (!entered.insert(sub.id()).second) continue;
            auto inner = elementsIn(sub.id());
            removals.insert(removals.end(), std::make_move_iterator(inner.begin()),
                            std::make_move_iterator(inner.end()));
            // Adding a level may move the others in memory, so `level` must not be used after this
            // line.
            levels.push_back({sub.id(), &foldersIn(sub.id()), 0});
        }
        return removals;
    }

private:
    std::unordered_map<std::string_view, std::vector<const FolderState*>> folders_;
    std::unordered_map<std::string_view, std::vector<const InternetAccountState*>> accounts_;
    std::unordered_map<std::string_view, std::vector<const ConnectorAccountState*>> connectors_;
    std::unordered_map<std::string_view, std::vector<const SecureCodeState*>> codes_;
};

// A shared id is the vault's local id, "/" and the id inside the vault; a personal id has no such
// prefix. Two personal ids are in one store, as are "v1/0_3" and "v1/0_0"; "v1/0_3" and "v2/0_0"
// are not, nor is a personal id with a shared one. Callers use this to choose between a plain move
// and a copy with deletion.
bool inOneStore(const std::string& id, const std::string& newParentID)
{
    if (ElementIDX::isShared(id) != ElementIDX::isShared(newParentID)) return false;
    return !ElementIDX::isShared(id) ||
           ElementIDX::parentSharedVaultID(id) == ElementIDX::parentSharedVaultID(newParentID);
}

// Whether folder `id`'s tree holds something of another store: a shared vault placed in it, or a
// credential shared alone kept in it. Moving or sharing the tree would copy that to other recipients
// and delete it for its own.
bool holdsOtherStores(const MovedTreeIndex& index, const std::string& id)
{
    // The list includes the folder itself, which passes trivially; any other entry whose store
    // differs from the folder's makes the answer yes.
    return std::ranges::any_of(index.treeRemovals(id),
                               [&id](const auto& removal) { return !inOneStore(id, removal.second); });
}

} // namespace

// Synchronises the shared vault, then looks for each copy in its queue: one still waiting there
// was not taken by the server. The caller must have queued the copies already and may delete the
// originals only after this returns without throwing.
QCoro::Task<void> PersoMoveMethods::confirmCopies(std::shared_ptr<PersoSharedVaultOrchestrator> destination,
                                                  std::vector<LockWrenEvent> copies)
{
    bool revoked = false;
    std::exception_ptr failure;
    try {
        revoked = co_await destination->synchronizeSharedVault();
    } catch (...) {
        // Kept rather than thrown at once, because whether it matters depends on which copies are
        // still queued.
        failure = std::current_exception();
    }
    // Lost access comes before any other failure: an empty queue proves nothing about copies in a
    // vault that can no longer be reached.
    if (revoked || destination->isRevoked()) throw SharedVaultAccessRevokedException(ExceptionError::stack());
    const auto& queue = destination->eventQueue;
    for (const auto& copy : copies) {
        if (std::find(queue.begin(), queue.end(), copy) == queue.end()) continue;
        // The synchronisation's own error explains the waiting copy best; the general error is for
        // a synchronisation that ended without one and still left the copy queued.
        if (failure) std::rethrow_exception(failure);
        throw CopyNotConfirmedError();
    }
    // Every copy reached the server; a later step of that synchronisation that failed (its status
    // report) does not undo them.
}

// Takes the deletion in both forms and uses the one that fits the store named by `id`: the shared
// form goes to that shared vault, the personal form into this vault's queue. Without `withSync`
// the personal deletion is only queued, which lets a series of deletions end in a single
// synchronisation.
QCoro::Task<void> PersoMoveMethods::queueDeletion(std::string id, LockWrenEvent personal,
                                                  LockWrenEvent shared, bool withSync)
{
    if (ElementIDX::isShared(id)) {
        auto apply = sync_.collaborators().applySharedEvent(vault_, ElementIDX::parentSharedVaultID(id),
                                                            std::move(shared), withSync);
        co_await std::move(apply);
        co_return;
    }
    vault_.addEvent(std::move(personal));
    if (withSync) co_await sync_.launchDeviceSynchro();
}

// Prepares a copy without queuing it: the creation event, and the shared vault it is meant for, or
// null when it goes to the personal vault. It has no await, so `state` is read in one go. `copyId`
// is an id taken beforehand by a folder move; without it the next id of the destination is taken.
PersoMoveMethods::CrossStoreCopy PersoMoveMethods::copyAcross(Kind kind, const std::string& id,
                                                              const std::string& newParentID,
                                                              const PersoVaultStateUnlocked& state,
                                                              std::optional<std::string> copyId)
{
    const int k = static_cast<int>(kind);
    // Checked before an id is drawn, so an unknown element does not use one up, and the
    // dereference of copyCreation's result below holds.
    if (!showsElement(k, state, id)) throw std::invalid_argument("No element with this id");
    if (!ElementIDX::isShared(newParentID)) {
        const std::string elId = copyId ? *copyId : elements_.nextElementID();
        return {.destination = nullptr, .creation = *copyCreation(k, state, id, elId, newParentID)};
    }
    // For the parent "v/0_4" the copy goes to shared vault v, and its event names the parent as
    // "0_4", since events inside a shared vault use the ids of that vault.
    auto destination = findSharedVault(vault_, ElementIDX::parentSharedVaultID(newParentID));
    if (!destination) throw std::invalid_argument("No shared vault with this id");
    const std::string elId = copyId ? *copyId : destination->nextSharedElementID();
    LockWrenEvent creation =
        *copyCreation(k, state, id, elId, ElementIDX::elementIDInSharedVault(newParentID));
    return {.destination = std::move(destination), .creation = std::move(creation)};
}

// Queues the copy, then the deletion; the order matters, as a failure in between leaves the
// element twice rather than nowhere. A copy into a shared vault is synchronised and confirmed even
// when `withSync` is false, because the original must not go on the strength of a copy that is
// only queued here.
QCoro::Task<void> PersoMoveMethods::moveCopyAcross(Kind kind, std::string id, bool withSync,
                                                   CrossStoreCopy copy)
{
    const int k = static_cast<int>(kind);
    if (copy.destination) {
        copy.destination->addEvent(copy.creation);
        std::vector<LockWrenEvent> copies{std::move(copy.creation)};
        auto confirm = confirmCopies(copy.destination, std::move(copies));
        co_await std::move(confirm);
    } else {
        vault_.addEvent(std::move(copy.creation));
        if (withSync) co_await sync_.launchDeviceSynchro();
    }
    // Both forms are built and queueDeletion picks one by the id's store.
    LockWrenEvent personal = deletionEventOf(k, id);
    LockWrenEvent shared = deletionEventOf(k, ElementIDX::elementIDInSharedVault(id));
    auto deletion = queueDeletion(id, std::move(personal), std::move(shared), withSync);
    co_await std::move(deletion);
}

// Not a coroutine itself: the copy is made during the call, so `state` and the other references
// need not outlive it. Only values go on into the task. An unknown element or destination is
// thrown from the call, before any task exists.
QCoro::Task<void> PersoMoveMethods::moveAcross(Kind kind, const std::string& id,
                                               const std::string& newParentID, bool withSync,
                                               const PersoVaultStateUnlocked& state,
                                               std::optional<std::string> copyId)
{
    CrossStoreCopy copy = copyAcross(kind, id, newParentID, state, std::move(copyId));
    return moveCopyAcross(kind, id, withSync, std::move(copy));
}

// The moves started in one turn of the event loop, whose copies are made together. `made` closes
// the batch, so that a later move opens a new one.
class PersoMoveMethods::CopyBatch {
public:
    struct Request {
        Kind kind;
        std::string id;
        std::string newParentID;
        // By the time the waiter is resumed either this or `failure` is set, and the awaiter
        // relies on that.
        std::optional<CrossStoreCopy> copy;
        std::exception_ptr failure;
        std::coroutine_handle<> waiter;
    };
    std::vector<std::shared_ptr<Request>> requests;
    bool made = false;
};

// Suspends a move until its batch is made. The awaiter and the batch share the request: the move
// leaves its handle in it, makeCopies fills in the copy or the failure, and the resumed move takes
// it out.
struct PersoMoveMethods::CopyAwaiter {
    std::shared_ptr<CopyBatch::Request> request;

    // The copy is made by a queued call, so it cannot be there yet when the move starts to wait.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { request->waiter = waiter; }
    CrossStoreCopy await_resume() const
    {
        if (request->failure) std::rethrow_exception(request->failure);
        // Moves the copy out, so a request can be read only once.
        return std::move(*request->copy);
    }
};

PersoMoveMethods::CopyAwaiter PersoMoveMethods::copyOnNextTurn(Kind kind, std::string id,
                                                               std::string newParentID)
{
    // The first move of a turn opens the batch and queues one call; those that follow in the same
    // turn only add their request. Ten moves started together thus replay the queued edits once,
    // not ten times.
    if (!batch_ || batch_->made) {
        batch_ = std::make_shared<CopyBatch>();
        // The queued call holds the batch by its own pointer, since `batch_` may already name a
        // newer one when it runs.
        QMetaObject::invokeMethod(
            &batchContext_, [this, batch = batch_] { makeCopies(*batch); }, Qt::QueuedConnection);
    }
    auto request = std::make_shared<CopyBatch::Request>(
        CopyBatch::Request{.kind = kind, .id = std::move(id), .newParentID = std::move(newParentID)});
    batch_->requests.push_back(request);
    return CopyAwaiter{std::move(request)};
}

// Works in two steps: first every copy is made, then the moves are resumed. Resuming in between
// would let one move queue its deletion while the others still wait for their copy.
void PersoMoveMethods::makeCopies(CopyBatch& batch)
{
    // A move started from here on makes a batch of its own.
    batch.made = true;
    // Taken out of the batch, because a resumed move runs arbitrary code, and the list must not
    // change under the loops.
    const auto requests = std::move(batch.requests);
    {
        // Every copy from the vault as it is now, before any of them is queued: a copy names a new
        // id, never an element another move copies.
        std::shared_ptr<const PersoVaultStateUnlocked> state;
        std::exception_ptr failure;
        try {
            // A replay that fails fails every move of the batch; it is handed to each request
            // below instead of escaping into the event loop.
            state = stateWithQueuedEdits();
        } catch (...) {
            failure = std::current_exception();
        }
        for (const auto& request : requests) {
            try {
                if (failure) std::rethrow_exception(failure);
                // One move's failure, such as an unknown id, stays in its own request and the
                // others still get their copy. New ids are drawn in the order the moves were
                // started.
                request->copy =
                    copyAcross(request->kind, request->id, request->newParentID, *state, std::nullopt);
            } catch (...) {
                request->failure = std::current_exception();
            }
        }
    }
    // In the order the moves were started. Each runs on from its await until it suspends again or
    // ends.
    for (const auto& request : requests)
        if (request->waiter) request->waiter.resume();
}

QCoro::Task<void> PersoMoveMethods::moveElement(Kind kind, std::string id, std::string newParentID,
                                                bool withSync, bool withStateRebuild, GuardedFailure failure)
{
    // Within one store the element keeps its id and only its parent changes, which the element
    // methods do with their own guard and `failure` handling.
    if (inOneStore(id, newParentID)) {
        switch (kind) {
        case Kind::internetAccount:
            co_await elements_.moveInternetAccount(id, newParentID, withSync, withStateRebuild, failure);
            break;
        case Kind::secureCode:
            co_await elements_.moveSecureCode(id, newParentID, withSync, withStateRebuild, failure);
            break;
        case Kind::connectorAccount:
            co_await elements_.moveConnectorAccount(id, newParentID, withSync, withStateRebuild, failure);
            break;
        }
        co_return;
    }
    checkUnlocked();
    auto work = [this, kind, id, newParentID, withSync]() -> QCoro::Task<void> {
        // The element as it is on the next turn, with an edit still queued: the copy carries it.
        CrossStoreCopy copy = co_await copyOnNextTurn(kind, id, newParentID);
        auto move = moveCopyAcross(kind, id, withSync, std::move(copy));
        co_await std::move(move);
    };
    auto run = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(run);
    // The failure has been through the guard by now; it is thrown again only for a caller that
    // asked to report the outcome itself.
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoMoveMethods::moveInternetAccount(std::string id, std::string newParentID,
                                                        bool withSync, bool withStateRebuild,
                                                        GuardedFailure failure)
{
    auto move = moveElement(Kind::internetAccount, std::move(id), std::move(newParentID), withSync,
                            withStateRebuild, failure);
    co_await std::move(move);
}

QCoro::Task<void> PersoMoveMethods::moveSecureCode(std::string id, std::string newParentID, bool withSync,
                                                   bool withStateRebuild, GuardedFailure failure)
{
    auto move = moveElement(Kind::secureCode, std::move(id), std::move(newParentID), withSync,
                            withStateRebuild, failure);
    co_await std::move(move);
}

QCoro::Task<void> PersoMoveMethods::moveConnectorAccount(std::string id, std::string newParentID,
                                                         bool withSync, bool withStateRebuild,
                                                         GuardedFailure failure)
{
    auto move = moveElement(Kind::connectorAccount, std::move(id), std::move(newParentID), withSync,
                            withStateRebuild, failure);
    co_await std::move(move);
}

// --- Folders -------------------------------------------------------------------------------------------

QCoro::Task<void> PersoMoveMethods::removeMovedFolder(std::vector<std::pair<int, std::string>> removals,
                                                      bool withSync)
{
    // Connector accounts go without their partner; the last deletion (the folder) synchronises.
    for (std::size_t i = 0; i < removals.size(); ++i) {
        // The list ends with the folder, so its contents are deleted first. With four entries only
        // the one at index 3 synchronises, and the three before it are queued.
        const auto& [kind, elId] = removals[i];
        LockWrenEvent personal = deletionEventOf(kind, elId);
        LockWrenEvent shared = deletionEventOf(kind, ElementIDX::elementIDInSharedVault(elId));
        auto deletion =
            queueDeletion(elId, std::move(personal), std::move(shared), withSync && i + 1 == removals.size());
        co_await std::move(deletion);
    }
}

// Walks the folder's tree with a stack of levels. A level is made in the destination, its elements
// are moved, its sub-folders are entered one by one, and then it is finished, which removes it
// from the source. `state` is held by value, because the index, the levels and the element moves
// read from it across many awaits.
QCoro::Task<void> PersoMoveMethods::moveFolderAcross(std::string id, std::string newParentID, bool withSync,
                                                     std::shared_ptr<const PersoVaultStateUnlocked> state)
{
    // The top folder's end: its copy confirmed, then the folder removed with what is left in it.
    Work last;
    {
        const auto* folder = stateElementById(state->folders(), id);
        if (!folder) throw std::invalid_argument("No folder with this id");
        // Built once for the whole walk; the levels keep pointers into it and the set of entered
        // folders keeps views into `state`, so both must outlast the loop.
        const MovedTreeIndex index(*state);
        // A shared vault or a credential shared alone in the folder would end up inside another store.
        if (holdsOtherStores(index, id))
            throw MoveSharedVaultInsideSharedVaultException(ExceptionError::stack());
        std::shared_ptr<PersoSharedVaultOrchestrator> destination;
        if (ElementIDX::isShared(newParentID)) {
            destination = findSharedVault(vault_, ElementIDX::parentSharedVaultID(newParentID));
            if (!destination) throw std::invalid_argument("No shared vault with this id");
        }
        // One id in the destination for each folder and element of the tree, all checked, then all taken
        // before the first await: a counter that ran out half-way would split the folder between the
        // stores, and so would ids taken as the copies go, which a move beside this one into the same
        // store (its check passed meanwhile) would take first.
        const RawPersoVaultContent* content = vault_.rawContent();
        if (!content) throw VaultLockedException(ExceptionError::stack());
        // The list of removals names each element and each folder once, which is exactly what
        // needs a new id: a folder with two accounts and a sub-folder holding one code needs 3 + 2
        // = 5.
        const std::size_t needed = index.treeRemovals(id).size();
        // Each store has its own counter, so the room is checked in the one the ids will come
        // from, before the first is taken.
        requireElementCounterRoom(
            destination ? destination->lastElementIndex : content->metadata.lastElementIndex(), needed);
        std::deque<std::string> ids;
        for (std::size_t i = 0; i < needed; ++i)
            ids.push_back(destination ? destination->nextSharedElementID() : elements_.nextElementID());
        // Hands out the reserved ids in walk order: the top folder's, those of its elements, then
        // each sub-folder's in the same way. If a sub-folder cannot be made, the ids meant for its
        // contents are simply left over.
        const auto takeId = [&ids] {
            if (ids.empty()) throw std::logic_error("The folder's tree needs more ids than it counted");
            std::string next = std::move(ids.front());
            ids.pop_front();
            return next;
        };

        // One folder of the tree on its way: made in the destination, then its elements and sub-folders
        // moved one by one, then it is confirmed and removed from the source. Each sub-folder is a
        // guarded run of its own as far as its parent is concerned: one that fails is published, and
        // its parent goes on with the next child and is kept.
        struct Level {
            std::string id;
            // The folder's full id in the destination, used as the parent of everything moved
            // below it.
            std::string newId;
            std::optional<LockWrenEvent> copy; // into a shared vault
            const std::vector<const FolderState*>* below = nullptr;
            std::size_t next = 0;
            // Set when an element or a sub-folder of this level failed. It makes the level's
            // finish throw, which sets the flag of the level above, so a failure deep in the tree
            // keeps each folder on the way up to the top one.
            bool anyFailed = false;
        };
        const auto makeLevel = [this, &destination, &index, &takeId](const FolderState& source,
                                                                     const std::string& parent) {
            Level level{.id = source.id(), .below = &index.foldersIn(source.id())};
            // In a shared vault the event uses the id inside the vault, while the level keeps the
            // full one: local id "v" and inside id "0_7" give "v/0_7". The creation is queued
            // here, ahead of those of its contents, and confirmed only when the level is finished.
            if (destination) {
                const std::string inside = takeId();
                level.copy = FolderCreationEvent({.elId = inside,
                                                  .name = source.name(),
                                                  .parentID = ElementIDX::elementIDInSharedVault(parent)});
                destination->addEvent(*level.copy);
                level.newId = destination->localId() + "/" + inside;
            } else {
                level.newId = takeId();
                vault_.addEvent(
                    FolderCreationEvent({.elId = level.newId, .name = source.name(), .parentID = parent}));
            }
            return level;
        };

        std::vector<Level> levels;
        // Made outside a guarded run of its own, unlike the sub-folders: if the top folder cannot
        // be made, the whole move fails.
        levels.push_back(makeLevel(*folder, newParentID));
        std::unordered_set<std::string_view> entered{folder->id()};
        // True when the level on top of the stack was just added and its own elements have not
        // been moved yet.
        bool entering = true;
        while (!levels.empty()) {
            if (entering) {
                entering = false;
                // Each element is moved on its own; one that fails is published and the others go on.
                const std::string newFolderId = levels.back().newId;
                for (const auto& element : index.elementsIn(levels.back().id)) {
                    // The reserved id is taken before the work runs, so a failing element uses up
                    // its own id and not the next one's. The move does not synchronise this
                    // device's vault; the top folder's end does that if asked.
                    Work child = [this, kind = element.first, childId = element.second, newFolderId, state,
                                  copyId = takeId()]() -> QCoro::Task<void> {
                        auto move =
                            moveAcross(static_cast<Kind>(kind), childId, newFolderId, false, *state, copyId);
                        co_await std::move(move);
                    };
                    auto run = guardedRun(child, false);
                    const Outcome outcome = co_await std::move(run);
                    if (outcome.failure) levels.back().anyFailed = true;
                }
                continue;
            }
            // One sub-folder per round: the position is advanced first, so a sub-folder that fails
            // or was met before is not tried again.
            if (levels.back().next < levels.back().below->size()) {
                const FolderState& sub = *(*levels.back().below)[levels.back().next++];
                // Damaged parents may form a cycle; a folder already entered is passed over, which
                // also keeps the number of ids used within the number counted.
                if (!entered.insert(sub.id()).second) continue;
                std::optional<Level> made;
                const std::string parent = levels.back().newId;
                // Captures by reference, which holds because the run is awaited before `made`,
                // `sub` or the index can go away.
                Work make = [&made, &makeLevel, &sub, parent]() -> QCoro::Task<void> {
                    made = makeLevel(sub, parent);
                    co_return;
                };
                auto run = guardedRun(make, false);
                const Outcome outcome = co_await std::move(run);
                if (outcome.failure) {
                    // Nothing below a sub-folder that could not be made is tried: its tree stays
                    // in the source, and so does this level's folder.
                    levels.back().anyFailed = true;
                    continue;
                }
                levels.push_back(std::move(*made));
                entering = true;
                continue;
            }

            // Everything in it was tried: its copy confirmed, it leaves the source with its elements
            // (its sub-folders left with their own moves).
            Level done = std::move(levels.back());
            // Taken off before the finish runs, so that levels.back() below is the parent, the one
            // to mark if the finish fails.
            levels.pop_back();
            const bool top = levels.empty();
            std::vector<std::pair<int, std::string>> removals = index.elementsIn(done.id);
            removals.emplace_back(kMovedFolderKind, done.id);
            Work finish = [this, destination, copy = done.copy, anyFailed = done.anyFailed,
                           removals = std::move(removals),
                           withSync = top && withSync]() -> QCoro::Task<void> {
                // Only the folder's own creation is confirmed here; its elements and sub-folders
                // were confirmed by their own moves.
                if (destination) {
                    std::vector<LockWrenEvent> copies{*copy};
                    auto confirm = confirmCopies(destination, std::move(copies));
                    co_await std::move(confirm);
                } else if (withSync) {
                    co_await sync_.launchDeviceSynchro();
                }
                // Thrown before anything is removed, so the source folder stays with whatever
                // could not be moved, while the contents already moved remain in the destination.
                if (anyFailed) throw FolderPartlyMovedError();
                auto removal = removeMovedFolder(removals, withSync);
                co_await std::move(removal);
            };
            // The top folder's finish is not guarded here: its failure is the outcome of the whole
            // move. It is kept for after the block, when the index, the ids and the levels are
            // gone.
            if (top) {
                last = std::move(finish);
            } else {
                auto run = guardedRun(finish, false);
                const Outcome outcome = co_await std::move(run);
                if (outcome.failure) levels.back().anyFailed = true;
            }
        }
    }
    // The tree is walked: its listing goes before the last waits.
    state.reset();
    // `last` must stay alive until the await below ends, because a lambda that is a coroutine
    // reads its captures from the lambda object, not from its own frame.
    auto end = last();
    co_await std::move(end);
}

QCoro::Task<void> PersoMoveMethods::moveFolder(std::string id, std::string newParentID, bool withSync,
                                               bool withStateRebuild, GuardedFailure failure)
{
    // Within one store only the folder's parent changes, and what it holds comes along without
    // being copied.
    if (inOneStore(id, newParentID)) {
        co_await elements_.moveFolder(id, newParentID, withSync, withStateRebuild, failure);
        co_return;
    }
    checkUnlocked();
    auto work = [this, id, newParentID, withSync]() -> QCoro::Task<void> {
        // The tree as it is, with the edits still queued: the copies carry them.
        auto move = moveFolderAcross(id, newParentID, withSync, stateWithQueuedEdits());
        co_await std::move(move);
    };
    auto run = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// --- Shared vaults in folders --------------------------------------------------------------------------

QCoro::Task<void> PersoMoveMethods::moveSharedVaultIntoFolder(std::string id, std::string folderId,
                                                              bool withSync, GuardedFailure failure)
{
    // Shared vaults do not nest. The refusal stands before the guarded run, so it reaches the
    // caller whatever `failure` says.
    if (ElementIDX::isShared(folderId))
        throw MoveSharedVaultInsideSharedVaultException(ExceptionError::stack());
    checkUnlocked();
    auto work = [this, id, folderId, withSync]() -> QCoro::Task<void> {
        // The placement is an event of the personal vault; nothing is queued in the shared vault,
        // and `elId` names the folder that will hold it.
        vault_.addEvent(SharedVaultMoveToFolder(
            {.sharedVaultId = ElementIDX::parentSharedVaultID(id), .elId = folderId}));
        if (withSync) co_await sync_.launchDeviceSynchro();
    };
    auto run = guardedRun(work, withSync);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// Queues copies of everything below `folderId` in the shared vault and adds each event to `copies`
// for confirmCopies. The folder gets no copy: its elements and sub-folders go right under
// `parentInside`. Ids are drawn as the copies are made, unlike in moveFolderAcross; this has no
// await, so no other move can draw ids in between, and the caller checks beforehand that the
// counter has room.
void PersoMoveMethods::copyFolderContent(const PersoVaultStateUnlocked& state, const std::string& folderId,
                                         PersoSharedVaultOrchestrator& destination,
                                         const std::string& parentInside, std::vector<LockWrenEvent>& copies)
{
    const MovedTreeIndex index(state);
    const auto copyElements = [&](const std::string& sourceId, const std::string& inside) {
        for (const auto& [kind, id] : index.elementsIn(sourceId)) {
            // The id comes from an index of the same state, so the element is found and the
            // dereference holds.
            const LockWrenEvent event =
                *copyCreation(kind, state, id, destination.nextSharedElementID(), inside);
            destination.addEvent(event);
            copies.push_back(event);
        }
    };
    // Depth first: a folder's elements, then each sub-folder with its own content.
    struct Level {
        // The id, inside the shared vault, of the copy that the sub-folders of this level get as
        // parent.
        std::string inside;
        const std::vector<const FolderState*>* below;
        std::size_t next;
    };
    std::unordered_set<std::string_view> entered{folderId};
    copyElements(folderId, parentInside);
    std::vector<Level> levels{{parentInside, &index.foldersIn(folderId), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.below->size()) {
            levels.pop_back();
            continue;
        }
        const FolderState& sub = *(*level.below)[level.next++];
        // Stops a cycle of parents, and keeps the copies to the number the caller counted.
        if (!entered.insert(sub.id()).second) continue;
        std::string inside = destination.nextSharedElementID();
        // The sub-folder is queued before its contents, whose events name its new id as parent.
        const LockWrenEvent event =
            FolderCreationEvent({.elId = inside, .name = sub.name(), .parentID = level.inside});
        destination.addEvent(event);
        copies.push_back(event);
        copyElements(sub.id(), inside);
        // `inside` is moved away only here, after the event and the elements have used it; `level`
        // may be invalid from here on.
        levels.push_back({std::move(inside), &index.foldersIn(sub.id()), 0});
    }
}

// Replaces a personal folder by a shared vault with the same contents: create the vault, copy the
// tree into it, place it in `parentID`, confirm all copies at once, then delete the folder's tree.
// Nothing is deleted unless every copy is confirmed, so a failure before that leaves the original
// folder whole.
QCoro::Task<void> PersoMoveMethods::makeFolderShared(std::string id, std::string name,
                                                     std::string myRecipientName, std::string parentID,
                                                     GuardedFailure failure)
{
    checkUnlocked();
    if (ElementIDX::isShared(id))
        throw std::invalid_argument("Cannot share a folder that is already in a shared vault");
    // Refused here, a folder costs nothing: no shared vault has been created yet. The published
    // state is enough for this, as the check is repeated on the replayed state before copying.
    if (const auto state = publishedState(); holdsOtherStores(MovedTreeIndex(*state), id))
        throw CannotShareAFolderAlreadyContainingASharedFolder(ExceptionError::stack());
    auto work = [this, id, name, myRecipientName, parentID]() -> QCoro::Task<void> {
        auto creation = shares_.createSharedVault(name, myRecipientName, false);
        const std::string localId = co_await std::move(creation);
        // The tree as it is now: an edit made while the shared vault was made is copied too, also
        // one still queued (and what was placed in it meanwhile is refused as before).
        const auto state = stateWithQueuedEdits();
        const MovedTreeIndex index(*state);
        if (holdsOtherStores(index, id))
            throw CannotShareAFolderAlreadyContainingASharedFolder(ExceptionError::stack());
        const auto destination = findSharedVault(vault_, localId);
        if (!destination) throw std::invalid_argument("No shared vault with this id");
        // The folder itself is not copied: its shared vault takes its place.
        requireElementCounterRoom(destination->lastElementIndex, index.treeRemovals(id).size() - 1);
        std::vector<LockWrenEvent> copies;
        // The folder's contents land under the shared vault's own root.
        copyFolderContent(*state, id, *destination, std::string(kRootFolderID), copies);
        // Queued in the personal vault, as in moveSharedVaultIntoFolder; a shared `parentID`
        // queues no placement.
        if (!ElementIDX::isShared(parentID))
            vault_.addEvent(SharedVaultMoveToFolder({.sharedVaultId = localId, .elId = parentID}));
        auto confirm = confirmCopies(destination, copies);
        co_await std::move(confirm);
        // Listed from the state the copies were made from, so apart from the folder itself it
        // names only what was copied. The folder comes last, and its deletion synchronises.
        auto removals = index.treeRemovals(id);
        auto removal = removeMovedFolder(std::move(removals), true);
        co_await std::move(removal);
    };
    auto run = guardedRun(work, true);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// --- One shared element --------------------------------------------------------------------------------

QCoro::Task<void> PersoMoveMethods::setupSharedVaultWithUniqueElement(Kind kind, std::string id,
                                                                      std::string folderId,
                                                                      std::string myRecipientName,
                                                                      GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, kind, id, folderId, myRecipientName]() -> QCoro::Task<void> {
        // A vault made for one element is created without a name.
        auto creation = shares_.createSharedVault(std::nullopt, myRecipientName, false);
        const std::string localId = co_await std::move(creation);
        if (ElementIDX::isShared(folderId))
            throw MoveSharedVaultInsideSharedVaultException(ExceptionError::stack());
        // Places the new shared vault in the personal folder given, since the element's old place
        // is emptied by the move that follows.
        vault_.addEvent(SharedVaultMoveToFolder({.sharedVaultId = localId, .elId = folderId}));
        // The element as it is now: an edit made while the shared vault was made is copied too, also
        // one still queued.
        auto move =
            moveAcross(kind, id, localId + "/" + std::string(kRootFolderID), true, *stateWithQueuedEdits());
        co_await std::move(move);
    };
    auto run = guardedRun(work, true);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// Brings an element shared alone back: it is copied into `folderId`, the vault is written to its
// file, the shared vault is deleted for all its recipients, and a final synchronisation follows.
// The steps must keep this order, because the shared vault holds the only other copy.
QCoro::Task<void> PersoMoveMethods::unshareSharedElement(Kind kind, std::string id, std::string folderId,
                                                         GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, kind, id, folderId]() -> QCoro::Task<void> {
        // No synchronisation of this device's vault yet: the copy and the deletion are followed by
        // the one at the end.
        auto move = moveAcross(kind, id, folderId, false, *stateWithQueuedEdits());
        co_await std::move(move);
        // In the vault's file before the shared vault goes: a kill while its recipients are removed
        // (or its file deleted) leaves the element in the vault, not nowhere.
        auto write = vault_.persist();
        co_await std::move(write);
        auto deletion = shares_.deleteSharedVaultForAllRecipientsSteps(id);
        co_await std::move(deletion);
        co_await sync_.launchDeviceSynchro();
    };
    auto run = guardedRun(work, true);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// Defines the two public methods for one kind of element: InternetAccount gives
// setupSharedVaultWithUniqueInternetAccount and unshareSharedInternetAccount. Each only adds the
// kind and passes on the rest, so behaviour is changed in the two shared methods above, not here.
#define LOCKWREN_ONE_ELEMENT_OPERATIONS(Name, kind)                                                          \
    QCoro::Task<void> PersoMoveMethods::setupSharedVaultWithUnique##Name(                                    \
        std::string id, std::string folderId, std::string myRecipientName, GuardedFailure failure)           \
    {                                                                                                        \
        auto setup = setupSharedVaultWithUniqueElement(kind, std::move(id), std::move(folderId),             \
                                                       std::move(myRecipientName), failure);                 \
        co_await std::move(setup);                                                                           \
    }                                                                                                        \
    QCoro::Task<void> PersoMoveMethods::unshareShared##Name(std::string id, std::string folderId,            \
                                                            GuardedFailure failure)                          \
    {                                                                                                        \
        auto unshare = unshareSharedElement(kind, std::move(id), std::move(folderId), failure);              \
        co_await std::move(unshare);                                                                         \
    }
LOCKWREN_ONE_ELEMENT_OPERATIONS(InternetAccount, Kind::internetAccount)
LOCKWREN_ONE_ELEMENT_OPERATIONS(SecureCode, Kind::secureCode)
LOCKWREN_ONE_ELEMENT_OPERATIONS(ConnectorAccount, Kind::connectorAccount)
#undef LOCKWREN_ONE_ELEMENT_OPERATIONS

} // namespace lockwren
