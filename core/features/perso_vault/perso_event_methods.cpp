/*
 * Turns operations on a vault's elements into events, queues them and has them synchronised. An
 * event for a personal element goes to the vault's own queue; one for a shared element goes to its
 * shared vault, carrying the id used inside that vault. Creations, deletions, moves and folder
 * renaming do this in a guarded run, which shows the synchronisation state, keeps the failure as a
 * value and rebuilds the full state when asked. Where an operation takes a GuardedFailure, it
 * decides whether that failure is also raised. Single-field edits work outside a guarded run and
 * leave the rebuild and the synchronisation to their caller.
 */
#include "core/features/perso_vault/perso_event_methods.h"

#include "core/api/partner_connector/partner_connector_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"
#include "core/utils/string_x.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lockwren {

namespace {

// Read when the event is built, so an event made inside a guarded run is dated when its work runs,
// not when the operation was requested.
DateTime elementEventDate()
{
    return DateTime::nowLocal();
}

} // namespace

// The vault comes from `sync`, so the events queued here and the synchronisation that sends them
// concern the same vault. An empty `partnerDeletion` selects the real partner API; passing a
// function replaces the call made before a connector account is deleted.
PersoEventMethods::PersoEventMethods(PersoVaultSync& sync, PartnerAccountDeletion partnerDeletion)
    : sync_(sync), vault_(sync.vault()), partnerDeletion_(std::move(partnerDeletion))
{
    if (!partnerDeletion_) partnerDeletion_ = &PartnerConnectorApi::deleteAccountAndData;
}

// Operations call this before their guarded run. There the exception reaches the awaiting caller
// whatever GuardedFailure says; inside the run it would be caught and become an outcome.
void PersoEventMethods::checkUnlocked() const
{
    if (vault_.value().isLocked() || !vault_.rawContent())
        throw VaultLockedException(ExceptionError::stack());
}

std::string PersoEventMethods::nextElementID()
{
    return vault_.nextElementID();
}

// Runs `work` under the synchronisation state and hands its failure back as a value. The body
// catches the exception, rebuilds the state, then rethrows: the loader still sees the failure, and
// by then the state already shows the events queued before it.
QCoro::Task<GuardedOutcome> runGuardedOnVault(PersoVaultOrchestrator& vault,
                                              std::function<QCoro::Task<void>()> work, bool rebuild)
{
    // Held through a shared pointer because the loader may run a copy of `body`: a plain variable
    // captured by value would be set in that copy, out of reach of the line that builds the
    // outcome.
    auto failure = std::make_shared<std::exception_ptr>();
    auto body = [&vault, work = std::move(work), rebuild, failure]() -> QCoro::Task<void> {
        try {
            co_await work();
        } catch (...) {
            *failure = std::current_exception();
        }
        // A failed run rebuilds too, since it may have queued events before failing. The raw
        // content is tested again because the vault can have been locked while the work was
        // waiting.
        if (rebuild && vault.rawContent()) vault.rebuildFullState();
        if (*failure) std::rethrow_exception(*failure);
    };
    auto step1 = runWithSyncLoader(body);
    co_await std::move(step1);
    GuardedOutcome result{*failure};
    co_return result;
}

QCoro::Task<PersoEventMethods::Outcome> PersoEventMethods::guardedRun(Work work, bool rebuild)
{
    return runGuardedOnVault(vault_, std::move(work), rebuild);
}

QCoro::Task<void> PersoEventMethods::deviceSync()
{
    co_await sync_.launchDeviceSynchro();
}

// Sends one operation to the store that `id` belongs to. `shared` is the same operation with its
// ids translated to those used inside the shared vault; when it is absent, `personal` is applied
// there as it stands. The shared branch passes `withSync` on to the shared vault and returns
// without a device synchronisation.
QCoro::Task<void> PersoEventMethods::queueFor(std::string id, LockWrenEvent personal,
                                              std::optional<LockWrenEvent> shared, bool withSync)
{
    if (ElementIDX::isShared(id)) {
        auto apply = sync_.collaborators().applySharedEvent(vault_, ElementIDX::parentSharedVaultID(id),
                                                            shared ? *shared : personal, withSync);
        auto step2 = std::move(apply);
        co_await std::move(step2);
        co_return;
    }
    // Queued before the synchronisation, so a failure to synchronise leaves the event in the
    // queue. Callers therefore can't read a failure of this method as "nothing happened".
    vault_.addEvent(std::move(personal));
    if (withSync) co_await deviceSync();
}

// --- Creations -------------------------------------------------------------------------------------

void PersoEventMethods::Creation::raiseUnqueued(GuardedFailure failure) const
{
    // A failure after the event was queued stays in the outcome only. The element is already held
    // by then, and a caller that took the exception as a refusal and tried again would create it
    // twice.
    if (outcome.failure && !queued && failure == GuardedFailure::alsoRaised)
        std::rethrow_exception(outcome.failure);
}

// Creates an element in the store of its parent: a shared `parentID` puts it in that shared vault,
// another one in the personal vault. `event` receives the new element id and the parent id, both
// as that store knows them. It is called inside the guarded run because the new id is only drawn
// there.
QCoro::Task<PersoEventMethods::Creation> PersoEventMethods::createPlaced(std::string parentID,
                                                                         PlacedEventFor event)
{
    // The shared vault's lookup and its element counter (exhausted, or not yet ours) may fail here,
    // inside the guarded run, before anything is queued.
    const auto queued = std::make_shared<bool>(false);
    // `queued` is shared with the work so that this coroutine can read it after the run, even if
    // the run used a copy of the lambda.
    auto work = [this, parentID, event = std::move(event), queued]() -> QCoro::Task<void> {
        if (ElementIDX::isShared(parentID)) {
            const std::string sharedVault = ElementIDX::parentSharedVaultID(parentID);
            LockWrenEvent created = event(sync_.collaborators().nextSharedElementID(vault_, sharedVault),
                                          ElementIDX::elementIDInSharedVault(parentID));
            // That shared vault was just found: what fails from here fails its synchronisation,
            // with the event in its queue.
            *queued = true;
            auto apply =
                sync_.collaborators().applySharedEvent(vault_, sharedVault, std::move(created), true);
            co_await std::move(apply);
            co_return;
        }
        // If drawing the id or adding the event throws, `queued` stays false and raiseUnqueued may
        // raise the failure. If only the synchronisation below throws, the flag is already true
        // and the caller sees a normal end.
        vault_.addEvent(event(nextElementID(), parentID));
        *queued = true;
        co_await deviceSync();
    };
    auto run = guardedRun(work, true);
    const Outcome outcome = co_await std::move(run);
    co_return Creation{.outcome = outcome, .queued = *queued};
}

QCoro::Task<void> PersoEventMethods::createInternetAccount(std::string name, std::vector<std::string> urls,
                                                           std::string login, std::string password,
                                                           std::optional<std::string> note,
                                                           std::optional<std::string> totp,
                                                           std::string parentID, GuardedFailure failure)
{
    checkUnlocked();
    // The fields are captured by value and copied into the event, because createPlaced calls the
    // lambda later, inside its run. Only the two ids are moved, as they are made for that one
    // call.
    auto creating = createPlaced(
        std::move(parentID), [name, urls, login, password, note, totp](std::string elId, std::string parent) {
            return LockWrenEvent(InternetAccountCreationEvent({.elId = std::move(elId),
                                                               .name = name,
                                                               .urls = urls,
                                                               .login = login,
                                                               .pwd = password,
                                                               .note = note,
                                                               .totp = totp,
                                                               .parentID = std::move(parent),
                                                               .date = elementEventDate()}));
        });
    const Creation creation = co_await std::move(creating);
    creation.raiseUnqueued(failure);
}

QCoro::Task<void> PersoEventMethods::createSecureCode(std::string name, std::string code,
                                                      std::optional<std::string> note, std::string parentID,
                                                      GuardedFailure failure)
{
    checkUnlocked();
    auto creating =
        createPlaced(std::move(parentID), [name, code, note](std::string elId, std::string parent) {
            return LockWrenEvent(SecureCodeCreationEvent({.elId = std::move(elId),
                                                          .name = name,
                                                          .code = code,
                                                          .parentID = std::move(parent),
                                                          .note = note}));
        });
    const Creation creation = co_await std::move(creating);
    creation.raiseUnqueued(failure);
}

QCoro::Task<void> PersoEventMethods::createFolder(std::string name, std::string parentID,
                                                  GuardedFailure failure)
{
    checkUnlocked();
    auto creating = createPlaced(std::move(parentID), [name](std::string elId, std::string parent) {
        return LockWrenEvent(
            FolderCreationEvent({.elId = std::move(elId), .name = name, .parentID = std::move(parent)}));
    });
    const Creation creation = co_await std::move(creating);
    creation.raiseUnqueued(failure);
}

QCoro::Task<void> PersoEventMethods::createConnectorAccount(JsonObjectList accountData, std::string login,
                                                            std::string name, std::string password,
                                                            std::string url, GuardedFailure failure)
{
    checkUnlocked();
    // The partner already holds an account under this password: the element is written to the file
    // before the synchronisation, and taken back out of the queue when that write fails, so that a
    // raised failure means the vault does not hold it (a failed synchronisation after the write
    // leaves it held, to be sent later, and is only published).
    const auto unwritten = std::make_shared<bool>(false);
    auto work = [this, accountData, login, name, password, url, unwritten]() -> QCoro::Task<void> {
        // The parent is fixed and the event goes to the vault's own queue, so a connector account
        // is created in the personal vault and there is no shared branch here. The event is a
        // named constant because the undo below searches the queue for an equal one.
        const LockWrenEvent event = ConnectorAccountCreationEvent({.elId = nextElementID(),
                                                                   .name = name,
                                                                   .url = url,
                                                                   .login = login,
                                                                   .pwd = password,
                                                                   .note = std::nullopt,
                                                                   .parentID = "0_0",
                                                                   .date = elementEventDate(),
                                                                   .accountData = accountData});
        vault_.addEvent(event);
        std::exception_ptr writeFailure;
        try {
            auto write = vault_.persist();
            co_await std::move(write);
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure) {
            // The content is tested again since the vault may have been locked during the write.
            if (vault_.rawContent()) {
                auto& queue = vault_.mutableRawContent().eventQueue;
                // Other events can have joined the queue while the write was awaited, so the event
                // is searched for instead of being taken off the end. Searching from the back
                // picks the latest equal one.
                const auto found = std::find(queue.rbegin(), queue.rend(), event);
                // The base of a reverse iterator lies one past the element it designates, hence
                // the extra step. In a queue A, B, E with E found, found.base() is the end of the
                // queue and std::next(found).base() is E itself.
                if (found != queue.rend()) queue.erase(std::next(found).base());
            }
            *unwritten = true;
            std::rethrow_exception(writeFailure);
        }
        // Reached only once the write has succeeded. A failure from here leaves `unwritten` false,
        // so the check after the run doesn't raise it.
        co_await deviceSync();
    };
    auto step9 = guardedRun(work, true);
    const Outcome outcome = co_await std::move(step9);
    if (outcome.failure && failure == GuardedFailure::alsoRaised && *unwritten)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoEventMethods::createCreditCard(std::string cardNumber, std::string cardTitle,
                                                      std::optional<std::string> cvv, DateTime expiryDate,
                                                      std::string nameOnCard, std::string postalCode)
{
    checkUnlocked();
    auto work = [this, cardNumber, cardTitle, cvv, expiryDate, nameOnCard,
                 postalCode]() -> QCoro::Task<void> {
        // The event stores what removeNonNumericCharacters returns for the card number, not the
        // text as it was typed. The other fields are stored as received.
        vault_.addEvent(
            CreditCardCreationEvent({.elId = nextElementID(),
                                     .cardTitle = cardTitle,
                                     .cardNumber = StringX::removeNonNumericCharacters(cardNumber),
                                     .nameOnCard = nameOnCard,
                                     .expiryDate = expiryDate,
                                     .postalCode = postalCode,
                                     .cvv = cvv}));
        co_await deviceSync();
    };
    auto step10 = guardedRun(work, true);
    // The outcome isn't read and there is no GuardedFailure parameter: apart from the lock check
    // above, a failure of the work is not raised from its outcome. A caller that needs to know
    // whether the card was queued can't learn it from here.
    co_await std::move(step10);
}

QCoro::Task<void> PersoEventMethods::createIban(std::string bic, std::string holderName,
                                                std::string ibanNumber, std::string ibanTitle)
{
    checkUnlocked();
    auto work = [this, bic, holderName, ibanNumber, ibanTitle]() -> QCoro::Task<void> {
        vault_.addEvent(IbanCreationEvent({.elId = nextElementID(),
                                           .ibanTitle = ibanTitle,
                                           .ibanNumber = ibanNumber,
                                           .bic = bic,
                                           .holderName = holderName}));
        co_await deviceSync();
    };
    auto step11 = guardedRun(work, true);
    // As for a card, the outcome of the run is dropped and the work's failure is not raised from
    // it.
    co_await std::move(step11);
}

// --- Single-field edits ----------------------------------------------------------------------------

QCoro::Task<void> PersoEventMethods::editAnywhere(std::string id, EventFor event)
{
    // There is no guarded run here: a failure goes straight to the awaiting caller, and neither a
    // state rebuild nor a synchronisation is requested. This lets a caller make several edits of
    // one element and then synchronise once.
    checkUnlocked();
    if (ElementIDX::isShared(id)) {
        std::string localId = ElementIDX::parentSharedVaultID(id);
        // The builder gets the id used inside the shared vault, while the personal branch below
        // passes the full id. The final `false` asks for no synchronisation.
        auto apply = sync_.collaborators().applySharedEvent(
            vault_, localId, event(ElementIDX::elementIDInSharedVault(id)), false);
        auto step12 = std::move(apply);
        co_await std::move(step12);
        // Only the shared vault's synchronisation sends it, and the one the caller starts stops
        // before it when offline: the edit is in the shared vault's file now.
        auto write = vault_.persistSharedVaults(std::move(localId));
        co_await std::move(write);
        co_return;
    }
    vault_.addEvent(event(id));
}

// Serves cards and IBANs, whose creations above go to the personal queue only. The id therefore
// needs no translation, and the edit ends without anything to await, which is why these operations
// are plain functions and not coroutines.
void PersoEventMethods::editPersonal(const std::string& id, const EventFor& event)
{
    checkUnlocked();
    vault_.addEvent(event(id));
}

// clang-format off
#define LOCKWREN_EDIT_ANYWHERE(Operation, Event, Type, field)                                                \
    QCoro::Task<void> PersoEventMethods::Operation(std::string id, Type value)                               \
    {                                                                                                        \
        EventFor make = [value](std::string elId) -> LockWrenEvent {                                         \
            return Event({.elId = std::move(elId), .field = value, .date = elementEventDate()});             \
        };                                                                                                   \
        auto edit = editAnywhere(std::move(id), std::move(make));                                            \
        co_await std::move(edit);                                                                            \
    }
// The lambda can capture `value` by reference because editPersonal calls it before returning. In
// both macros the initialisers must follow the order in which the event declares its fields, as
// C++ requires of designated initialisers: elId, the edited field, then date.
#define LOCKWREN_EDIT_PERSONAL(Operation, Event, Type, field)                                                \
    void PersoEventMethods::Operation(const std::string& id, Type value)                                     \
    {                                                                                                        \
        editPersonal(id, [&value](std::string elId) -> LockWrenEvent {                                       \
            return Event({.elId = std::move(elId), .field = value, .date = elementEventDate()});                          \
        });                                                                                                  \
    }
// clang-format on

LOCKWREN_EDIT_ANYWHERE(editInternetAccountName, InternetAccountNameEditionEvent, std::string, name)
LOCKWREN_EDIT_ANYWHERE(editInternetAccountLogin, InternetAccountLoginEditionEvent, std::string, login)
LOCKWREN_EDIT_ANYWHERE(editInternetAccountPassword, InternetAccountPasswordEditionEvent, std::string, pwd)
LOCKWREN_EDIT_ANYWHERE(editInternetAccountUrls, InternetAccountUrlsEditionEvent, std::vector<std::string>,
                       urls)
LOCKWREN_EDIT_ANYWHERE(editInternetAccountNote, InternetAccountNoteEditionEvent, std::optional<std::string>,
                       note)
LOCKWREN_EDIT_ANYWHERE(editInternetAccountTotp, InternetAccountTotpEditionEvent, std::optional<std::string>,
                       totp)
LOCKWREN_EDIT_ANYWHERE(editSecureCodeName, SecureCodeNameEditionEvent, std::string, name)
LOCKWREN_EDIT_ANYWHERE(editSecureCodeCode, SecureCodeCodeEditionEvent, std::string, code)
LOCKWREN_EDIT_ANYWHERE(editSecureCodeNote, SecureCodeNoteEditionEvent, std::optional<std::string>, note)
LOCKWREN_EDIT_ANYWHERE(editConnectorAccountName, ConnectorAccountNameEditionEvent, std::string, name)
LOCKWREN_EDIT_ANYWHERE(editConnectorAccountData, ConnectorAccountDataEditionEvent, JsonObjectList,
                       accountData)
LOCKWREN_EDIT_ANYWHERE(editConnectorAccountNote, ConnectorAccountNoteEditionEvent, std::optional<std::string>,
                       note)
LOCKWREN_EDIT_PERSONAL(editCreditCardTitle, CreditCardTitleEditionEvent, std::string, cardTitle)
LOCKWREN_EDIT_PERSONAL(editCreditCardNumber, CreditCardNumberEditionEvent, std::string, cardNumber)
LOCKWREN_EDIT_PERSONAL(editCreditCardNameOnCard, CreditCardNameOnCardEditionEvent, std::string, nameOnCard)
LOCKWREN_EDIT_PERSONAL(editCreditCardExpiryDate, CreditCardExpiryDateEditionEvent, DateTime, expiryDate)
LOCKWREN_EDIT_PERSONAL(editCreditCardPostalCode, CreditCardPostalCodeEditionEvent, std::string, postalCode)
LOCKWREN_EDIT_PERSONAL(editIbanTitle, IbanTitleEditionEvent, std::string, ibanTitle)
LOCKWREN_EDIT_PERSONAL(editIbanNumber, IbanNumberEditionEvent, std::string, ibanNumber)
LOCKWREN_EDIT_PERSONAL(editIbanHolderName, IbanHolderNameEditionEvent, std::string, holderName)
LOCKWREN_EDIT_PERSONAL(editIbanBic, IbanBicEditionEvent, std::string, bic)

#undef LOCKWREN_EDIT_ANYWHERE
#undef LOCKWREN_EDIT_PERSONAL

void PersoEventMethods::editCreditCardCVV(const std::string& id, std::optional<std::string> cvv)
{
    // This event declares `date` before `cvv`, an order the macro above can't produce, so the edit
    // is written out.
    editPersonal(id, [&cvv](std::string elId) -> LockWrenEvent {
        return CreditCardCvvEditionEvent({.elId = std::move(elId), .date = elementEventDate(), .cvv = cvv});
    });
}

// --- Deletions and renaming ------------------------------------------------------------------------

template <class Event>
QCoro::Task<void> PersoEventMethods::deleteSimple(std::string id, bool withSync, bool withStateRebuild,
                                                  GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, id, withSync]() -> QCoro::Task<void> {
        // Both forms are built whatever the id, and queueFor uses one of them.
        // elementIDInSharedVault is therefore called on personal ids too and has to accept them.
        LockWrenEvent personal = Event({.elId = id});
        LockWrenEvent shared = Event({.elId = ElementIDX::elementIDInSharedVault(id)});
        auto step13 = queueFor(id, personal, shared, withSync);
        co_await std::move(step13);
    };
    auto step14 = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(step14);
    // Unlike a creation, a deletion raises its failure even when the event was already queued and
    // only the synchronisation failed. An exception from here doesn't prove that the element is
    // still in the vault.
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoEventMethods::deleteInternetAccount(std::string id, bool withSync,
                                                           bool withStateRebuild, GuardedFailure failure)
{
    auto step15 =
        deleteSimple<InternetAccountDeletionEvent>(std::move(id), withSync, withStateRebuild, failure);
    co_await std::move(step15);
}

QCoro::Task<void> PersoEventMethods::deleteSecureCode(std::string id, bool withSync, bool withStateRebuild,
                                                      GuardedFailure failure)
{
    auto step16 = deleteSimple<SecureCodeDeletionEvent>(std::move(id), withSync, withStateRebuild, failure);
    co_await std::move(step16);
}

QCoro::Task<void> PersoEventMethods::deleteConnectorAccount(ConnectorAccountState account, bool withSync,
                                                            bool withStateRebuild, GuardedFailure failure)
{
    checkUnlocked();
    // The account is captured by value: the work needs its credentials when it runs, and the state
    // the caller took it from may be replaced while the partner is answering.
    auto work = [this, account, withSync]() -> QCoro::Task<void> {
        // The partner is asked before anything is queued. If it answers with another status than
        // done, the exception leaves the element in the vault, with the login and password of an
        // account that may still exist.
        auto ask = partnerDeletion_(account.url(), account.login(), account.password());
        const DeletionStatus status = co_await std::move(ask);
        if (status != DeletionStatus::done) throw CannotDeleteConnectorAccountException(status);
        const std::string id = account.id();
        LockWrenEvent personal = ConnectorAccountDeletionEvent({.elId = id});
        LockWrenEvent shared =
            ConnectorAccountDeletionEvent({.elId = ElementIDX::elementIDInSharedVault(id)});
        auto step17 = queueFor(id, personal, shared, withSync);
        co_await std::move(step17);
    };
    auto step18 = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(step18);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

namespace {

// One deletion of a folder's tree: an element, or a folder once what it holds is gone.
struct TreeDeletion {
    // Selects the event that treeDeletionEvent makes. `folder` stands for sub-folders and also for
    // the folder whose deletion was requested.
    enum class Kind { internetAccount, connectorAccount, secureCode, folder };
    Kind kind;
    std::string id;
    // Deleted at its partner first; points into the state the deletions were listed from.
    const ConnectorAccountState* connector = nullptr;
};

// Groups elements by parent id in one pass and keeps the list order within each group. The keys
// and pointers refer to the elements of `states`, so the index must not outlive that vector, nor
// be used after the vector changes.
template <class State>
std::unordered_map<std::string_view, std::vector<const State*>>
elementsByParent(const std::vector<State>& states)
{
    std::unordered_map<std::string_view, std::vector<const State*>> index;
    for (const State& state : states)
        index[state.parentID()].push_back(&state);
    return index;
}

// What a folder's deletion does to its tree.
struct FolderTree {
    // The last entry is the requested folder itself. deleteFolderBody relies on this: it runs the
    // others one by one and queues that one separately.
    std::vector<TreeDeletion> deletions;
    // The local ids of the shared vaults placed in the tree. They are their members' content, not
    // the tree's: they are left whole and placed where the folder was.
    std::vector<std::string> placedSharedVaults;
};

// The store an id is in: a shared vault's local id, or "" for the vault itself.
std::string storeOf(const std::string& id)
{
    return ElementIDX::isShared(id) ? ElementIDX::parentSharedVaultID(id) : std::string();
}

// The deletions of folder `rootId`'s tree in the order they are queued: a folder's internet accounts,
// connector accounts and codes, then each sub-folder's tree in list order, then the folder. The
// depth of a shared vault's tree is its other members' choice: the walk keeps a list of its own
// (recursion overflows the stack on a long chain), looks each folder up once in an index by parent
// (a scan of every folder per folder is quadratic) and takes each folder once (a damaged tree may
// hold a cycle).
FolderTree folderTreeDeletions(const PersoVaultStateUnlocked& state, const std::string& rootId)
{
    using Kind = TreeDeletion::Kind;
    const auto folders = elementsByParent(state.folders());
    const auto accounts = elementsByParent(state.internetAccounts());
    const auto connectors = elementsByParent(state.connectorAccounts());
    const auto codes = elementsByParent(state.secureCodes());
    FolderTree tree;
    std::vector<TreeDeletion>& deletions = tree.deletions;
    const std::string store = storeOf(rootId);
    // A shared vault's root folder, or the element of one shared alone, shows under the folder
    // that holds it.
    const auto placedHere = [&tree, &store](const std::string& id) {
        // True means that the element belongs to another store than the tree and must not be
        // deleted with it. If two accounts of the same shared vault show in a personal folder, the
        // first call records the vault, the second finds it already listed, and both accounts are
        // skipped.
        std::string sharedVault = storeOf(id);
        if (sharedVault == store) return false;
        // An empty store is the personal vault, which is not a shared vault to place elsewhere: a
        // personal element met in a shared tree is skipped without being recorded.
        if (!sharedVault.empty() &&
            std::ranges::find(tree.placedSharedVaults, sharedVault) == tree.placedSharedVaults.end())
            tree.placedSharedVaults.push_back(std::move(sharedVault));
        return true;
    };
    const auto add = [&deletions, &placedHere](const auto& index, const std::string& folderId, Kind kind) {
        const auto found = index.find(folderId);
        if (found == index.end()) return;
        for (const auto* element : found->second) {
            if (placedHere(element->id())) continue;
            TreeDeletion deletion{.kind = kind, .id = element->id()};
            // Only connector accounts have a partner to ask. The constexpr test also keeps the
            // assignment from being compiled for the other element types, whose pointers don't
            // convert.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*element)>, ConnectorAccountState>)
                deletion.connector = element;
            deletions.push_back(std::move(deletion));
        }
    };
    const auto content = [&](const std::string& folderId) {
        add(accounts, folderId, Kind::internetAccount);
        add(connectors, folderId, Kind::connectorAccount);
        add(codes, folderId, Kind::secureCode);
    };
    // Static because subFolders returns its address for a folder without sub-folders, and that
    // address is kept in a Level after the call.
    static const std::vector<const FolderState*> kNoFolder;
    const auto subFolders = [&folders](const std::string& folderId) {
        const auto found = folders.find(folderId);
        return found != folders.end() ? &found->second : &kNoFolder;
    };

    // A folder being walked: its id, its sub-folders and the position of the next one to enter.
    // The pointers lead to `rootId`, the index, the state or the static empty list, not into
    // `levels`, so they stay valid when that vector reallocates.
    struct Level {
        const std::string* id;
        const std::vector<const FolderState*>* below;
        std::size_t next;
    };
    // The root is entered from the start, so a cycle that leads back to it doesn't walk it a
    // second time.
    std::unordered_set<std::string_view> entered{rootId};
    content(rootId);
    std::vector<Level> levels{{&rootId, subFolders(rootId), 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        // With no sub-folder left, the folder's own deletion follows everything found in it. For a
        // root R holding account a and sub-folder F, with code c in F, the list becomes a, c, F,
        // R.
        if (level.next == level.below->size()) {
            deletions.push_back({.kind = Kind::folder, .id = *level.id});
            levels.pop_back();
            continue;
        }
        // The position advances before the push below, which can reallocate `levels` and leave the
        // reference `level` dangling. Nothing may use `level` after that push.
        const FolderState& folder = *(*level.below)[level.next++];
        // A folder of another store is recorded by placedHere and its content is not walked. A
        // folder already entered is skipped, which is what ends the walk on a cycle.
        if (placedHere(folder.id()) || !entered.insert(folder.id()).second) continue;
        content(folder.id());
        levels.push_back({&folder.id(), subFolders(folder.id()), 0});
    }
    return tree;
}

// The folder that holds folder `id`, the root when the state does not know it.
std::string parentOfFolder(const PersoVaultStateUnlocked& state, const std::string& id)
{
    const auto found =
        std::ranges::find_if(state.folders(), [&id](const FolderState& folder) { return folder.id() == id; });
    return found != state.folders().end() ? found->parentID() : std::string(kRootFolderID);
}

LockWrenEvent treeDeletionEvent(TreeDeletion::Kind kind, const std::string& elId)
{
    // There is no default label, so a compiler can warn when a new Kind isn't handled. At run time
    // such a value would fall through to a folder deletion.
    switch (kind) {
    case TreeDeletion::Kind::internetAccount:
        return InternetAccountDeletionEvent({.elId = elId});
    case TreeDeletion::Kind::connectorAccount:
        return ConnectorAccountDeletionEvent({.elId = elId});
    case TreeDeletion::Kind::secureCode:
        return SecureCodeDeletionEvent({.elId = elId});
    case TreeDeletion::Kind::folder:
        break;
    }
    return FolderDeletionEvent({.elId = elId});
}

} // namespace

QCoro::Task<void> PersoEventMethods::deleteFolderBody(std::string id, bool withSync)
{
    checkUnlocked();
    // Kept while the deletions run: a connector account's deletion reads its account there.
    const auto state = vault_.value().sharedUnlockedState();
    // folderTreeDeletions takes the state by reference, so a missing state has to be refused
    // before the call.
    if (!state) throw VaultLockedException(ExceptionError::stack());
    const FolderTree tree = folderTreeDeletions(*state, id);
    // For a folder holding one account and one empty sub-folder the list has three entries. The
    // loop handles the account and the sub-folder; the third, the folder itself, is queued at the
    // end of this method.
    const std::vector<TreeDeletion>& deletions = tree.deletions;
    // Each nested deletion is a guarded run of its own; the first that fails stops the deletion. The
    // last one is the folder itself, which synchronises when asked.
    for (std::size_t i = 0; i + 1 < deletions.size(); ++i) {
        // The entry is copied, but its `connector` pointer still leads into `state`, which this
        // coroutine holds until it ends.
        auto nested = [this, deletion = deletions[i]]() -> QCoro::Task<void> {
            if (deletion.connector) {
                const ConnectorAccountState& account = *deletion.connector;
                // A refusal stops the whole deletion at this account. The deletions before it are
                // already queued and are not taken back; those after it are not queued.
                auto ask = partnerDeletion_(account.url(), account.login(), account.password());
                const DeletionStatus status = co_await std::move(ask);
                if (status != DeletionStatus::done) throw CannotDeleteConnectorAccountException(status);
            }
            LockWrenEvent personal = treeDeletionEvent(deletion.kind, deletion.id);
            LockWrenEvent shared =
                treeDeletionEvent(deletion.kind, ElementIDX::elementIDInSharedVault(deletion.id));
            // Nested deletions are queued without a synchronisation. When one was requested, it
            // comes with the folder's own deletion, after all the events are in place.
            auto step19 = queueFor(deletion.id, personal, shared, false);
            co_await std::move(step19);
        };
        // No rebuild for a nested run: it would rebuild the full state once per element. The run
        // around this method does it once, if asked.
        auto run20 = guardedRun(nested, false);
        // Rethrowing here hands the failure to the outer guarded run before the folder's own
        // deletion is queued, so the folder remains to hold whatever was not deleted.
        if (const Outcome outcome = co_await std::move(run20); outcome.failure)
            std::rethrow_exception(outcome.failure);
    }
    if (!tree.placedSharedVaults.empty()) {
        // Looked up in the state kept from the start, which still holds the folder. If folder F
        // lies in P and shared vault S is placed in F, S is moved to P. The moves are queued ahead
        // of the folder's deletion, so S has left F when that deletion applies.
        const std::string parent = parentOfFolder(*state, id);
        for (const std::string& sharedVault : tree.placedSharedVaults)
            vault_.addEvent(SharedVaultMoveToFolder({.sharedVaultId = sharedVault, .elId = parent}));
    }
    LockWrenEvent personal = FolderDeletionEvent({.elId = id});
    LockWrenEvent shared = FolderDeletionEvent({.elId = ElementIDX::elementIDInSharedVault(id)});
    auto step26 = queueFor(id, personal, shared, withSync);
    co_await std::move(step26);
}

QCoro::Task<void> PersoEventMethods::deleteFolder(std::string id, bool withSync, bool withStateRebuild,
                                                  GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, id, withSync]() -> QCoro::Task<void> {
        auto body = deleteFolderBody(id, withSync);
        co_await std::move(body);
    };
    // This outer run wraps the nested ones: the first nested failure comes out as its outcome, and
    // the requested rebuild happens here even when the deletion stopped halfway.
    auto step27 = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(step27);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoEventMethods::deleteCreditCard(std::string id, GuardedFailure failure)
{
    checkUnlocked();
    // A card has no shared form, so its event goes straight to the personal queue, and the
    // synchronisation and the rebuild are not optional as they are for an internet account.
    auto work = [this, id]() -> QCoro::Task<void> {
        vault_.addEvent(CreditCardDeletionEvent({.elId = id}));
        co_await deviceSync();
    };
    auto step28 = guardedRun(work, true);
    const Outcome outcome = co_await std::move(step28);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoEventMethods::deleteIban(std::string id, GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, id]() -> QCoro::Task<void> {
        vault_.addEvent(IbanDeletionEvent({.elId = id}));
        co_await deviceSync();
    };
    auto step29 = guardedRun(work, true);
    const Outcome outcome = co_await std::move(step29);
    // This also raises a failed synchronisation, in which case the IBAN's deletion is already in
    // the queue.
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoEventMethods::editFolderName(std::string id, std::string name, GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, id, name]() -> QCoro::Task<void> {
        const std::string inside = ElementIDX::elementIDInSharedVault(id);
        std::optional<LockWrenEvent> shared;
        // Inside a shared vault, "0_0" is the root folder, and renaming it renames the shared
        // vault itself through an event that carries no element id. Other shared folders, and
        // personal ones, get an ordinary folder edition.
        if (ElementIDX::isShared(id) && inside == "0_0")
            shared = SharedVaultNameEditionEvent({.name = name});
        else
            shared = FolderEditionEvent({.elId = inside, .name = name, .date = elementEventDate()});
        LockWrenEvent personal = FolderEditionEvent({.elId = id, .name = name, .date = elementEventDate()});
        auto step30 = queueFor(id, personal, shared, true);
        co_await std::move(step30);
    };
    auto step31 = guardedRun(work, true);
    const Outcome outcome = co_await std::move(step31);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// --- Moves within one store --------------------------------------------------------------------------

template <class Event>
QCoro::Task<void> PersoEventMethods::moveElement(std::string id, std::string newParentID, bool withSync,
                                                 bool withStateRebuild, GuardedFailure failure)
{
    checkUnlocked();
    auto work = [this, id, newParentID, withSync]() -> QCoro::Task<void> {
        // True when both ids are personal or both are in the same shared vault. The vault ids are
        // compared only once both are known to be shared: an element of S1 moved to a folder of S2
        // passes the first test and fails the last.
        const bool sameStore =
            ElementIDX::isShared(id) == ElementIDX::isShared(newParentID) &&
            (!ElementIDX::isShared(id) ||
             ElementIDX::parentSharedVaultID(id) == ElementIDX::parentSharedVaultID(newParentID));
        // A move event names the element and its parent with ids of a single store, so it can't
        // express a move between stores. Thrown inside the guarded run, this error is raised to
        // the caller only with GuardedFailure::alsoRaised.
        if (!sameStore) throw CrossStoreMoveError();
        LockWrenEvent personal = Event({.elId = id, .parentID = newParentID, .date = elementEventDate()});
        // Both ids are translated, because the shared vault's log knows neither the element nor
        // the parent by its full id.
        LockWrenEvent shared = Event({.elId = ElementIDX::elementIDInSharedVault(id),
                                      .parentID = ElementIDX::elementIDInSharedVault(newParentID),
                                      .date = elementEventDate()});
        auto step32 = queueFor(id, personal, shared, withSync);
        co_await std::move(step32);
    };
    auto step33 = guardedRun(work, withStateRebuild);
    const Outcome outcome = co_await std::move(step33);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> PersoEventMethods::moveInternetAccount(std::string id, std::string newParentID,
                                                         bool withSync, bool withStateRebuild,
                                                         GuardedFailure failure)
{
    auto move = moveElement<InternetAccountMoveEvent>(std::move(id), std::move(newParentID), withSync,
                                                      withStateRebuild, failure);
    co_await std::move(move);
}

QCoro::Task<void> PersoEventMethods::moveSecureCode(std::string id, std::string newParentID, bool withSync,
                                                    bool withStateRebuild, GuardedFailure failure)
{
    auto step34 = moveElement<SecureCodeMoveEvent>(std::move(id), std::move(newParentID), withSync,
                                                   withStateRebuild, failure);
    co_await std::move(step34);
}

QCoro::Task<void> PersoEventMethods::moveConnectorAccount(std::string id, std::string newParentID,
                                                          bool withSync, bool withStateRebuild,
                                                          GuardedFailure failure)
{
    auto move = moveElement<ConnectorAccountMoveEvent>(std::move(id), std::move(newParentID), withSync,
                                                       withStateRebuild, failure);
    co_await std::move(move);
}

QCoro::Task<void> PersoEventMethods::moveFolder(std::string id, std::string newParentID, bool withSync,
                                                bool withStateRebuild, GuardedFailure failure)
{
    checkUnlocked();
    // Walks up from the new parent: meeting the folder means the move would cut its sub-tree off
    // the root.
    const auto state = vault_.value().sharedUnlockedState();
    // Remembering the visited ids ends the walk if the folders already form a cycle. An id that no
    // folder has leaves `parent` empty, which ends it too.
    std::set<std::string> seen;
    for (std::string at = newParentID; !at.empty() && seen.insert(at).second;) {
        // With B in A and C in B, moving A under C visits C, B, then A and is refused; moving a
        // folder into itself is refused at the first step. This runs before the guarded run, so
        // the error is raised whatever `failure` says, unlike the cross-store one.
        if (at == id) throw FolderMoveIntoItselfError();
        std::string parent;
        for (const auto& folder : state->folders())
            if (folder.id() == at) parent = folder.parentID();
        at = parent;
    }
    // The ids are moved from only now, as the walk above still compares with `id` and starts from
    // a copy of `newParentID`.
    auto step35 = moveElement<FolderMoveEvent>(std::move(id), std::move(newParentID), withSync,
                                               withStateRebuild, failure);
    co_await std::move(step35);
}

} // namespace lockwren
