#include "core/features/perso_shared_vault/perso_move_methods.h"

#include "core/exceptions/core_exceptions.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"

#include <algorithm>
#include <optional>

namespace lockwren {

namespace {

DateTime copyDate()
{
    return DateTime::nowLocal();
}

template <class State> const State* stateElementById(const std::vector<State>& list, const std::string& id)
{
    const auto found = std::find_if(list.begin(), list.end(), [&id](const State& s) { return s.id() == id; });
    return found == list.end() ? nullptr : &*found;
}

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

void PersoMoveMethods::checkUnlocked() const
{
    if (vault_.value().isLocked() || !vault_.rawContent())
        throw VaultLockedException(ExceptionError::stack());
}

std::shared_ptr<const PersoVaultStateUnlocked> PersoMoveMethods::publishedState() const
{
    auto state = vault_.value().sharedUnlockedState();
    if (!state) throw VaultLockedException(ExceptionError::stack());
    return state;
}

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
    return std::nullopt;
}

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

LockWrenEvent deletionEventOf(int kind, const std::string& elId)
{
    switch (kind) {
    case 0:
        return InternetAccountDeletionEvent({.elId = elId});
    case 1:
        return SecureCodeDeletionEvent({.elId = elId});
    default:
        return ConnectorAccountDeletionEvent({.elId = elId});
    }
}

bool inOneStore(const std::string& id, const std::string& newParentID)
{
    if (ElementIDX::isShared(id) != ElementIDX::isShared(newParentID)) return false;
    return !ElementIDX::isShared(id) ||
           ElementIDX::parentSharedVaultID(id) == ElementIDX::parentSharedVaultID(newParentID);
}

} // namespace

QCoro::Task<void> PersoMoveMethods::confirmCopies(std::shared_ptr<PersoSharedVaultOrchestrator> destination,
                                                  std::vector<LockWrenEvent> copies)
{
    bool revoked = false;
    std::exception_ptr failure;
    try {
        revoked = co_await destination->synchronizeSharedVault();
    } catch (...) {
        failure = std::current_exception();
    }
    if (revoked || destination->isRevoked()) throw SharedVaultAccessRevokedException(ExceptionError::stack());
    const auto& queue = destination->eventQueue;
    for (const auto& copy : copies) {
        if (std::find(queue.begin(), queue.end(), copy) == queue.end()) continue;
        if (failure) std::rethrow_exception(failure);
        throw CopyNotConfirmedError();
    }
    // Every copy reached the server; a later step of that synchronisation that failed (its status
    // report) does not undo them.
}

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

QCoro::Task<void> PersoMoveMethods::moveAcross(Kind kind, std::string id, std::string newParentID,
                                               bool withSync,
                                               std::shared_ptr<const PersoVaultStateUnlocked> state)
{
    const int k = static_cast<int>(kind);
    if (!showsElement(k, *state, id)) throw std::invalid_argument("No element with this id");
    if (ElementIDX::isShared(newParentID)) {
        const auto destination = findSharedVault(vault_, ElementIDX::parentSharedVaultID(newParentID));
        if (!destination) throw std::invalid_argument("No shared vault with this id");
        const LockWrenEvent copy = *copyCreation(k, *state, id, destination->nextSharedElementID(),
                                                 ElementIDX::elementIDInSharedVault(newParentID));
        destination->addEvent(copy);
        std::vector<LockWrenEvent> copies{copy};
        auto confirm = confirmCopies(destination, std::move(copies));
        co_await std::move(confirm);
    } else {
        vault_.addEvent(*copyCreation(k, *state, id, elements_.nextElementID(), newParentID));
        if (withSync) co_await sync_.launchDeviceSynchro();
    }
    LockWrenEvent personal = deletionEventOf(k, id);
    LockWrenEvent shared = deletionEventOf(k, ElementIDX::elementIDInSharedVault(id));
    auto deletion = queueDeletion(id, std::move(personal), std::move(shared), withSync);
    co_await std::move(deletion);
}

QCoro::Task<void> PersoMoveMethods::moveElement(Kind kind, std::string id, std::string newParentID,
                                                bool withSync, bool withStateRebuild, GuardedFailure failure)
{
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
        auto move = moveAcross(kind, id, newParentID, withSync, publishedState());
        co_await std::move(move);
    };
    auto run = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(run);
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

QCoro::Task<void> PersoMoveMethods::removeMovedFolder(std::string id, bool withSync,
                                                      std::shared_ptr<const PersoVaultStateUnlocked> state)
{
    // The content in the order of a folder deletion (connector accounts without their partner).
    std::vector<std::pair<int, std::string>> content;
    for (const auto& account : state->listInternetAccountsWithParentID(id))
        content.emplace_back(0, account.id());
    for (const auto& account : state->listConnectorAccountsWithParentID(id))
        content.emplace_back(2, account.id());
    for (const auto& code : state->listCodesWithParentID(id))
        content.emplace_back(1, code.id());
    for (const auto& [kind, elId] : content) {
        LockWrenEvent personal = deletionEventOf(kind, elId);
        LockWrenEvent shared = deletionEventOf(kind, ElementIDX::elementIDInSharedVault(elId));
        auto deletion = queueDeletion(elId, std::move(personal), std::move(shared), false);
        co_await std::move(deletion);
    }
    for (const auto& folder : state->listFoldersWithParentID(id)) {
        auto inner = removeMovedFolder(folder.id(), false, state);
        co_await std::move(inner);
    }
    LockWrenEvent personal = FolderDeletionEvent({.elId = id});
    LockWrenEvent shared = FolderDeletionEvent({.elId = ElementIDX::elementIDInSharedVault(id)});
    auto deletion = queueDeletion(id, std::move(personal), std::move(shared), withSync);
    co_await std::move(deletion);
}

QCoro::Task<void> PersoMoveMethods::moveFolderAcross(std::string id, std::string newParentID, bool withSync,
                                                     std::shared_ptr<const PersoVaultStateUnlocked> state)
{
    const auto* folder = stateElementById(state->folders(), id);
    if (!folder) throw std::invalid_argument("No folder with this id");
    // A shared vault placed in the folder would end up inside another store.
    if (state->hasSharedVaultChild(id))
        throw MoveSharedVaultInsideSharedVaultException(ExceptionError::stack());

    std::shared_ptr<PersoSharedVaultOrchestrator> destination;
    std::optional<LockWrenEvent> folderCopy;
    std::string newFolderId;
    if (ElementIDX::isShared(newParentID)) {
        destination = findSharedVault(vault_, ElementIDX::parentSharedVaultID(newParentID));
        if (!destination) throw std::invalid_argument("No shared vault with this id");
        const std::string inside = destination->nextSharedElementID();
        folderCopy = FolderCreationEvent({.elId = inside,
                                          .name = folder->name(),
                                          .parentID = ElementIDX::elementIDInSharedVault(newParentID)});
        destination->addEvent(*folderCopy);
        newFolderId = destination->localId() + "/" + inside;
    } else {
        newFolderId = elements_.nextElementID();
        vault_.addEvent(
            FolderCreationEvent({.elId = newFolderId, .name = folder->name(), .parentID = newParentID}));
    }

    // Each element is moved on its own; one that fails is published and the others go on.
    bool anyFailed = false;
    const auto moveChild = [&](Kind kind, const std::string& childId) -> Work {
        return [this, kind, childId, newFolderId, state]() -> QCoro::Task<void> {
            auto move = moveAcross(kind, childId, newFolderId, false, state);
            co_await std::move(move);
        };
    };
    std::vector<Work> children;
    for (const auto& account : state->listInternetAccountsWithParentID(id))
        children.push_back(moveChild(Kind::internetAccount, account.id()));
    for (const auto& account : state->listConnectorAccountsWithParentID(id))
        children.push_back(moveChild(Kind::connectorAccount, account.id()));
    for (const auto& code : state->listCodesWithParentID(id))
        children.push_back(moveChild(Kind::secureCode, code.id()));
    for (const auto& sub : state->listFoldersWithParentID(id))
        children.push_back([this, subId = sub.id(), newFolderId, state]() -> QCoro::Task<void> {
            auto move = moveFolderAcross(subId, newFolderId, false, state);
            co_await std::move(move);
        });
    for (const auto& child : children) {
        auto run = guardedRun(child, false);
        const Outcome outcome = co_await std::move(run);
        if (outcome.failure) anyFailed = true;
    }

    if (destination) {
        std::vector<LockWrenEvent> copies{*folderCopy};
        auto confirm = confirmCopies(destination, std::move(copies));
        co_await std::move(confirm);
    } else if (withSync) {
        co_await sync_.launchDeviceSynchro();
    }
    if (anyFailed) throw FolderPartlyMovedError();
    auto removal = removeMovedFolder(id, withSync, state);
    co_await std::move(removal);
}

QCoro::Task<void> PersoMoveMethods::moveFolder(std::string id, std::string newParentID, bool withSync,
                                               bool withStateRebuild, GuardedFailure failure)
{
    if (inOneStore(id, newParentID)) {
        co_await elements_.moveFolder(id, newParentID, withSync, withStateRebuild, failure);
        co_return;
    }
    checkUnlocked();
    auto work = [this, id, newParentID, withSync]() -> QCoro::Task<void> {
        auto move = moveFolderAcross(id, newParentID, withSync, publishedState());
        co_await std::move(move);
    };
    auto run = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// --- Shared vaults in folders --------------------------------------------------------------------------

QCoro::Task<void> PersoMoveMethods::moveSharedVaultIntoFolder(std::string id, std::string folderId,
                                                              bool withSync)
{
    if (ElementIDX::isShared(folderId))
        throw MoveSharedVaultInsideSharedVaultException(ExceptionError::stack());
    checkUnlocked();
    auto work = [this, id, folderId, withSync]() -> QCoro::Task<void> {
        vault_.addEvent(SharedVaultMoveToFolder(
            {.sharedVaultId = ElementIDX::parentSharedVaultID(id), .elId = folderId}));
        if (withSync) co_await sync_.launchDeviceSynchro();
    };
    auto run = guardedRun(work, withSync);
    co_await std::move(run);
}

void PersoMoveMethods::copyFolderContent(const PersoVaultStateUnlocked& state, const std::string& folderId,
                                         PersoSharedVaultOrchestrator& destination,
                                         const std::string& parentInside, std::vector<LockWrenEvent>& copies)
{
    const auto copy = [&](int kind, const std::string& id) {
        const LockWrenEvent event =
            *copyCreation(kind, state, id, destination.nextSharedElementID(), parentInside);
        destination.addEvent(event);
        copies.push_back(event);
    };
    for (const auto& account : state.listInternetAccountsWithParentID(folderId))
        copy(0, account.id());
    for (const auto& account : state.listConnectorAccountsWithParentID(folderId))
        copy(2, account.id());
    for (const auto& code : state.listCodesWithParentID(folderId))
        copy(1, code.id());
    for (const auto& sub : state.listFoldersWithParentID(folderId)) {
        const std::string inside = destination.nextSharedElementID();
        const LockWrenEvent event =
            FolderCreationEvent({.elId = inside, .name = sub.name(), .parentID = parentInside});
        destination.addEvent(event);
        copies.push_back(event);
        copyFolderContent(state, sub.id(), destination, inside, copies);
    }
}

QCoro::Task<void> PersoMoveMethods::makeFolderShared(std::string id, std::string name,
                                                     std::string myRecipientName, std::string parentID)
{
    checkUnlocked();
    if (ElementIDX::isShared(id))
        throw std::invalid_argument("Cannot share a folder that is already in a shared vault");
    if (publishedState()->hasSharedVaultChild(id))
        throw CannotShareAFolderAlreadyContainingASharedFolder(ExceptionError::stack());
    auto work = [this, id, name, myRecipientName, parentID]() -> QCoro::Task<void> {
        const auto state = publishedState();
        auto creation = shares_.createSharedVault(name, myRecipientName, false);
        const std::string localId = co_await std::move(creation);
        const auto destination = findSharedVault(vault_, localId);
        if (!destination) throw std::invalid_argument("No shared vault with this id");
        std::vector<LockWrenEvent> copies;
        copyFolderContent(*state, id, *destination, std::string(kRootFolderID), copies);
        if (!ElementIDX::isShared(parentID))
            vault_.addEvent(SharedVaultMoveToFolder({.sharedVaultId = localId, .elId = parentID}));
        auto confirm = confirmCopies(destination, copies);
        co_await std::move(confirm);
        auto removal = removeMovedFolder(id, true, state);
        co_await std::move(removal);
    };
    auto run = guardedRun(work, true);
    co_await std::move(run);
}

// --- One shared element --------------------------------------------------------------------------------

QCoro::Task<void> PersoMoveMethods::setupSharedVaultWithUniqueElement(Kind kind, std::string id,
                                                                      std::string folderId,
                                                                      std::string myRecipientName)
{
    checkUnlocked();
    auto work = [this, kind, id, folderId, myRecipientName]() -> QCoro::Task<void> {
        const auto state = publishedState();
        auto creation = shares_.createSharedVault(std::nullopt, myRecipientName, false);
        const std::string localId = co_await std::move(creation);
        if (ElementIDX::isShared(folderId))
            throw MoveSharedVaultInsideSharedVaultException(ExceptionError::stack());
        vault_.addEvent(SharedVaultMoveToFolder({.sharedVaultId = localId, .elId = folderId}));
        auto move = moveAcross(kind, id, localId + "/" + std::string(kRootFolderID), true, state);
        co_await std::move(move);
    };
    auto run = guardedRun(work, true);
    co_await std::move(run);
}

QCoro::Task<void> PersoMoveMethods::unshareSharedElement(Kind kind, std::string id, std::string folderId)
{
    checkUnlocked();
    auto work = [this, kind, id, folderId]() -> QCoro::Task<void> {
        auto move = moveAcross(kind, id, folderId, false, publishedState());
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
    co_await std::move(run);
}

#define LOCKWREN_ONE_ELEMENT_OPERATIONS(Name, kind)                                                          \
    QCoro::Task<void> PersoMoveMethods::setupSharedVaultWithUnique##Name(                                    \
        std::string id, std::string folderId, std::string myRecipientName)                                   \
    {                                                                                                        \
        auto setup = setupSharedVaultWithUniqueElement(kind, std::move(id), std::move(folderId),             \
                                                       std::move(myRecipientName));                          \
        co_await std::move(setup);                                                                           \
    }                                                                                                        \
    QCoro::Task<void> PersoMoveMethods::unshareShared##Name(std::string id, std::string folderId)            \
    {                                                                                                        \
        auto unshare = unshareSharedElement(kind, std::move(id), std::move(folderId));                       \
        co_await std::move(unshare);                                                                         \
    }
LOCKWREN_ONE_ELEMENT_OPERATIONS(InternetAccount, Kind::internetAccount)
LOCKWREN_ONE_ELEMENT_OPERATIONS(SecureCode, Kind::secureCode)
LOCKWREN_ONE_ELEMENT_OPERATIONS(ConnectorAccount, Kind::connectorAccount)
#undef LOCKWREN_ONE_ELEMENT_OPERATIONS

} // namespace lockwren
