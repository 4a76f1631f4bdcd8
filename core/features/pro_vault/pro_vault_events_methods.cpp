/*
 * Turns changes to a password vault's content into events, queues each one for the store that
 * holds the element, either the user's own vault or one shared vault, and starts the
 * synchronisation of that store. The element's full id picks the store through ProStore::of, while
 * the event itself carries the shorter id known inside that store. Creations, deletions and folder
 * renames are coroutines: they refuse compat mode or a locked vault first, then run their work
 * through a guarded run that can be followed by a state rebuild. Single-field edits are plain
 * calls that only queue, so a synchronisation has to follow separately. Queuing comes before any
 * wait for the upload, and new ids come from the counter of the document that will receive the
 * event.
 */
#include "core/features/pro_vault/pro_vault_events_methods.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/model/element_id.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

namespace {

// Gives the form of an id that events carry. The shared vault it belongs to is left out, because
// queue() receives that separately as a ProStore; passing the full id in an event would name the
// vault twice.
std::string inside(const std::string& id)
{
    return ElementIDX::elementIDInSharedVault(id);
}

} // namespace

// An empty ProStore stands for the own vault, a filled one for the shared vault with that number.
// The number is parsed from the id with std::stoll, which throws if that part is not numeric or
// does not fit in 64 bits.
ProStore ProStore::of(const std::string& id)
{
    if (!ElementIDX::isShared(id)) return {};
    return {std::stoll(ElementIDX::parentSharedVaultID(id))};
}

// --- Checks and routing -----------------------------------------------------------------------------

void ProVaultEventsMethods::refuseCompatMode() const
{
    if (vault_.v5CompatMode()) throw V5CompatModeUnimplementedException();
}

// Needs both an unlocked state and a loaded document, since the operations read the one and write
// to the other. The coroutines call this before their guarded run, so these exceptions reach
// whoever awaits them whatever GuardedFailure was asked for.
void ProVaultEventsMethods::refuseCompatModeOrLocked() const
{
    refuseCompatMode();
    if (vault_.value().isLocked() || !vault_.document()) throw VaultLockedException(ExceptionError::stack());
}

void ProVaultEventsMethods::refuseOffline() const
{
    if (!vault_.isOnline()) throw ForbiddenOperationWhenOffline();
}

namespace {

// The documents that hand out ids: the own one, or the shared vault's; raising when it is not held.
RawProVaultContent& ownDocumentOf(ProVaultOrchestrator& vault)
{
    RawProVaultContent* document = vault.document();
    if (!document) throw VaultLockedException(ExceptionError::stack());
    return *document;
}

// The reference leads into content owned by the vault, so callers use it within a single
// expression and do not keep it over a wait, during which the vault may change.
RawProSharedVaultContent& sharedDocumentOf(ProVaultOrchestrator& vault, std::int64_t id)
{
    const auto shared = vault.sharedVault(id);
    if (!shared) throw std::invalid_argument("the shared vault is not loaded in this vault");
    return shared->mutableContent();
}

} // namespace

// Returns the id as known inside the store. For a shared vault it is not yet usable as an id in
// the state; create() combines it with the vault's number for that.
std::string ProVaultEventsMethods::nextIdIn(const ProStore& store)
{
    // The test is on whether a shared vault is named, not on its number, so a vault numbered 0
    // would still count as shared.
    if (!store.sharedVaultId) return ownDocumentOf(vault_).nextElementID();
    return sharedDocumentOf(vault_, *store.sharedVaultId).nextElementID();
}

// Looks at the last id already given in the store's document and takes no id itself. The limit and
// the refusal are left to requireElementCounterRoom; this method only picks the right counter,
// which the two kinds of document expose under different names.
void ProVaultEventsMethods::requireRoomIn(const ProStore& store, std::size_t count)
{
    requireElementCounterRoom(store.sharedVaultId
                                  ? sharedDocumentOf(vault_, *store.sharedVaultId).lastElementID()
                                  : ownDocumentOf(vault_).lastElementIndex(),
                              count);
}

// Only records the event as pending and never waits, which lets callers take an id and queue its
// event as one uninterrupted step. The upload is the business of synchroniseStore().
void ProVaultEventsMethods::queue(const ProStore& store, LockWrenEvent event)
{
    if (store.sharedVaultId)
        sharing_.queueForSharedVault(*store.sharedVaultId, std::move(event));
    else
        vault_.appendPendingEvent(std::move(event));
}

// The store is taken by value because a coroutine's reference parameters could dangle once it has
// been suspended.
QCoro::Task<void> ProVaultEventsMethods::synchroniseStore(ProStore store)
{
    // Keeps the vault alive across the waits below, even if its other owners let go of it
    // meanwhile.
    const auto self = vault_.shared_from_this();
    if (store.sharedVaultId) {
        // The task is a named local, so it lives in the coroutine frame until the wait is over.
        // The same pattern is used for the other awaited tasks here.
        auto synchro = vault_.launchProSharedVaultSynchro(*store.sharedVaultId);
        co_await std::move(synchro);
        co_return;
    }
    auto synchro = vault_.launchProVaultSynchro(false);
    co_await std::move(synchro);
}

// Queues first, then synchronises if asked. QCoro tasks start at once, so the event is already
// pending when the call hands back its task; without withSync it stays pending until the store is
// synchronised by some other call.
QCoro::Task<void> ProVaultEventsMethods::handTo(ProStore store, LockWrenEvent event, bool withSync)
{
    queue(store, std::move(event));
    if (!withSync) co_return;
    auto synchro = synchroniseStore(store);
    co_await std::move(synchro);
}

// Runs the work through proGuardedRun, which returns a failure as a value in the outcome instead
// of throwing it. The exception is raised again only for alsoRaised; otherwise the wait ends
// normally, and the caller cannot tell from it alone that the work failed.
QCoro::Task<void> ProVaultEventsMethods::guarded(std::function<QCoro::Task<void>()> work,
                                                 RebuildAfter rebuild, GuardedFailure failure)
{
    auto run = proGuardedRun(vault_.shared_from_this(), std::move(work), rebuild);
    const ProGuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

// --- Creations ------------------------------------------------------------------------------------

QCoro::Task<void>
ProVaultEventsMethods::create(std::string parentID,
                              std::function<LockWrenEvent(std::string elId, std::string parent)> make,
                              GuardedFailure failure, CreationQueued queued)
{
    refuseCompatModeOrLocked();
    // A coroutine lambda reads its captures from the closure for as long as it runs, so they are
    // copies rather than references to this call's variables, and the closure has to outlive the
    // task it returns.
    auto work = [this, parentID, make, queued]() -> QCoro::Task<void> {
        // The parent decides the store: an item created under a folder of a shared vault takes its
        // id from that vault and is queued there.
        const ProStore store = ProStore::of(parentID);
        // The id is taken and the event queued without a wait in between.
        const std::string elId = nextIdIn(store);
        queue(store, make(elId, inside(parentID)));
        // The caller learns the new id once the event is queued but before the upload, so it has
        // the id even if the synchronisation then fails. For a shared vault it gets the id
        // combined with the vault's number, the form the other operations expect. An empty
        // callback is skipped.
        if (queued) queued(store.sharedVaultId ? stateID(*store.sharedVaultId, elId) : elId);
        auto synchro = synchroniseStore(store);
        co_await std::move(synchro);
    };
    auto run = guarded(work, RebuildAfter::always, failure);
    co_await std::move(run);
}

// The counterpart of create() for items that always go to the own vault. No parent is passed to
// make, and the callback gets the id unchanged, as own ids need no vault number.
QCoro::Task<void> ProVaultEventsMethods::createOwn(std::function<LockWrenEvent(std::string elId)> make,
                                                   GuardedFailure failure, CreationQueued queued)
{
    refuseCompatModeOrLocked();
    auto work = [this, make, queued]() -> QCoro::Task<void> {
        // The id is taken and the event queued without a wait in between.
        const std::string elId = nextIdIn(ProStore{});
        queue(ProStore{}, make(elId));
        if (queued) queued(elId);
        auto synchro = synchroniseStore(ProStore{});
        co_await std::move(synchro);
    };
    auto run = guarded(work, RebuildAfter::always, failure);
    co_await std::move(run);
}

QCoro::Task<void> ProVaultEventsMethods::createInternetAccount(
    std::string name, std::vector<std::string> urls, std::string login, std::string password,
    std::optional<std::string> note, std::optional<std::string> totp, std::string parentID,
    GuardedFailure failure, CreationQueued queued)
{
    // The fields are copied into the lambda because it runs later, inside the guarded work. The
    // date is therefore that of the moment of queuing. parentID is not used in it and so not
    // captured, which leaves it free to be moved into create(); the lambda gets the inner parent
    // id back as an argument.
    auto make = [=](std::string elId, std::string parent) -> LockWrenEvent {
        return InternetAccountCreationEvent({.elId = std::move(elId),
                                             .name = name,
                                             .urls = urls,
                                             .login = login,
                                             .pwd = password,
                                             .note = note,
                                             .totp = totp,
                                             .parentID = std::move(parent),
                                             .date = DateTime::nowLocal()});
    };
    auto creating = create(std::move(parentID), make, failure, std::move(queued));
    co_await std::move(creating);
}

QCoro::Task<void> ProVaultEventsMethods::createSecureCode(std::string name, std::string code,
                                                          std::optional<std::string> note,
                                                          std::string parentID, GuardedFailure failure,
                                                          CreationQueued queued)
{
    auto make = [=](std::string elId, std::string parent) -> LockWrenEvent {
        return SecureCodeCreationEvent({.elId = std::move(elId),
                                        .name = name,
                                        .code = code,
                                        .parentID = std::move(parent),
                                        .note = note});
    };
    auto creating = create(std::move(parentID), make, failure, std::move(queued));
    co_await std::move(creating);
}

QCoro::Task<void> ProVaultEventsMethods::createFolder(std::string name, std::string parentID,
                                                      GuardedFailure failure)
{
    auto make = [=](std::string elId, std::string parent) -> LockWrenEvent {
        return FolderCreationEvent({.elId = std::move(elId), .name = name, .parentID = std::move(parent)});
    };
    // No callback is passed, so the caller is not told the new folder's id directly.
    auto creating = create(std::move(parentID), make, failure);
    co_await std::move(creating);
}

// A connector account is created at the root of the own vault and without a note, which can be set
// later with editConnectorAccountNote().
QCoro::Task<void> ProVaultEventsMethods::createConnectorAccount(JsonObjectList accountData, std::string login,
                                                                std::string name, std::string password,
                                                                std::string url, GuardedFailure failure)
{
    auto make = [=](std::string elId) -> LockWrenEvent {
        return ConnectorAccountCreationEvent({.elId = std::move(elId),
                                              .name = name,
                                              .url = url,
                                              .login = login,
                                              .pwd = password,
                                              .note = std::nullopt,
                                              .parentID = std::string(kRootFolderID),
                                              .date = DateTime::nowLocal(),
                                              .accountData = accountData});
    };
    auto creating = createOwn(make, failure);
    co_await std::move(creating);
}

// Cards, like IBANs below, have no parent folder in their creation event, which is why createOwn()
// is enough for them.
QCoro::Task<void> ProVaultEventsMethods::createCreditCard(std::string cardNumber, std::string cardTitle,
                                                          std::optional<std::string> cvv, DateTime expiryDate,
                                                          std::string nameOnCard, std::string postalCode,
                                                          GuardedFailure failure, CreationQueued queued)
{
    auto make = [=](std::string elId) -> LockWrenEvent {
        return CreditCardCreationEvent({.elId = std::move(elId),
                                        .cardTitle = cardTitle,
                                        .cardNumber = cardNumber,
                                        .nameOnCard = nameOnCard,
                                        .expiryDate = expiryDate,
                                        .postalCode = postalCode,
                                        .cvv = cvv});
    };
    auto creating = createOwn(make, failure, std::move(queued));
    co_await std::move(creating);
}

QCoro::Task<void> ProVaultEventsMethods::createIban(std::string bic, std::string holderName,
                                                    std::string ibanNumber, std::string ibanTitle,
                                                    GuardedFailure failure, CreationQueued queued)
{
    auto make = [=](std::string elId) -> LockWrenEvent {
        return IbanCreationEvent({.elId = std::move(elId),
                                  .ibanTitle = ibanTitle,
                                  .ibanNumber = ibanNumber,
                                  .bic = bic,
                                  .holderName = holderName});
    };
    auto creating = createOwn(make, failure, std::move(queued));
    co_await std::move(creating);
}

// Queues nothing itself: it sends what is pending for the store that holds the element. It is the
// natural follow-up to the single-field edits, which leave their events waiting.
QCoro::Task<void> ProVaultEventsMethods::synchroniseElementStore(std::string id, GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    auto work = [this, id]() -> QCoro::Task<void> {
        auto synchro = synchroniseStore(ProStore::of(id));
        co_await std::move(synchro);
    };
    auto run = guarded(work, RebuildAfter::always, failure);
    co_await std::move(run);
}

// --- Single-field edits -----------------------------------------------------------------------------

// Every edit event holds the element's id, the new value and the date, in this order (the CVV edit
// excepted, written out below).
template <class Event, class Value>
void ProVaultEventsMethods::editAnywhere(const std::string& id, Value value)
{
    // There is no guarded run here, so a refusal is thrown straight at the caller, and neither a
    // synchronisation nor a state rebuild is started.
    refuseCompatModeOrLocked();
    // The values are matched to the event's fields by position. For a text value, swapping id and
    // value would still compile, so a new event type has to be checked for this field order before
    // it is routed here.
    queue(ProStore::of(id), Event({inside(id), std::move(value), DateTime::nowLocal()}));
}

// Used for card and IBAN fields. The id goes into the event as given and the store is the own
// vault without looking at the id.
template <class Event, class Value> void ProVaultEventsMethods::editOwn(const std::string& id, Value value)
{
    refuseCompatModeOrLocked();
    queue(ProStore{}, Event({id, std::move(value), DateTime::nowLocal()}));
}

// clang-format off
#define LOCKWREN_PRO_EDIT(Operation, Route, Event, Type)                                                     \
    void ProVaultEventsMethods::Operation(const std::string& id, Type value)                                 \
    {                                                                                                        \
        Route<Event>(id, std::move(value));                                                                  \
    }
// clang-format on

LOCKWREN_PRO_EDIT(editInternetAccountName, editAnywhere, InternetAccountNameEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editInternetAccountLogin, editAnywhere, InternetAccountLoginEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editInternetAccountPassword, editAnywhere, InternetAccountPasswordEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editInternetAccountUrls, editAnywhere, InternetAccountUrlsEditionEvent,
                  std::vector<std::string>)
LOCKWREN_PRO_EDIT(editInternetAccountNote, editAnywhere, InternetAccountNoteEditionEvent,
                  std::optional<std::string>)
LOCKWREN_PRO_EDIT(editInternetAccountTotp, editAnywhere, InternetAccountTotpEditionEvent,
                  std::optional<std::string>)
LOCKWREN_PRO_EDIT(editSecureCodeName, editAnywhere, SecureCodeNameEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editSecureCodeCode, editAnywhere, SecureCodeCodeEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editSecureCodeNote, editAnywhere, SecureCodeNoteEditionEvent, std::optional<std::string>)
LOCKWREN_PRO_EDIT(editConnectorAccountName, editAnywhere, ConnectorAccountNameEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editConnectorAccountNote, editAnywhere, ConnectorAccountNoteEditionEvent,
                  std::optional<std::string>)
LOCKWREN_PRO_EDIT(editConnectorAccountData, editAnywhere, ConnectorAccountDataEditionEvent, JsonObjectList)
LOCKWREN_PRO_EDIT(editCreditCardTitle, editOwn, CreditCardTitleEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editCreditCardNumber, editOwn, CreditCardNumberEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editCreditCardNameOnCard, editOwn, CreditCardNameOnCardEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editCreditCardExpiryDate, editOwn, CreditCardExpiryDateEditionEvent, DateTime)
LOCKWREN_PRO_EDIT(editCreditCardPostalCode, editOwn, CreditCardPostalCodeEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editIbanTitle, editOwn, IbanTitleEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editIbanNumber, editOwn, IbanNumberEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editIbanHolderName, editOwn, IbanHolderNameEditionEvent, std::string)
LOCKWREN_PRO_EDIT(editIbanBic, editOwn, IbanBicEditionEvent, std::string)

#undef LOCKWREN_PRO_EDIT

void ProVaultEventsMethods::editCreditCardCVV(const std::string& id, std::optional<std::string> cvv)
{
    // Written out because this event has the date before the value; the fields are named so that
    // the order is visible. A missing CVV is passed on as it is.
    refuseCompatModeOrLocked();
    queue(ProStore{},
          CreditCardCvvEditionEvent({.elId = id, .date = DateTime::nowLocal(), .cvv = std::move(cvv)}));
}

// --- Deletions and renaming ---------------------------------------------------------------------------

QCoro::Task<void> ProVaultEventsMethods::deleteItemBody(LockWrenEvent deletionInside, std::string id,
                                                        bool withSync)
{
    // The body methods do no compat or lock check and catch nothing. They are meant to run inside
    // work that has already been checked and is guarded, and let failures pass to it. Here the
    // event must already hold the inner id, while id is the full one that selects the store.
    const auto self = vault_.shared_from_this();
    auto handing = handTo(ProStore::of(id), std::move(deletionInside), withSync);
    co_await std::move(handing);
}

// withSync and withStateRebuild are independent. With both false the deletion is only queued, so a
// series of deletions can be closed by a single synchronisation and rebuild.
QCoro::Task<void> ProVaultEventsMethods::deleteInternetAccount(std::string id, bool withSync,
                                                               bool withStateRebuild, GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    auto work = [this, id, withSync]() -> QCoro::Task<void> {
        auto body = deleteItemBody(InternetAccountDeletionEvent({.elId = inside(id)}), id, withSync);
        co_await std::move(body);
    };
    auto run = guarded(work, withStateRebuild ? RebuildAfter::always : RebuildAfter::never, failure);
    co_await std::move(run);
}

QCoro::Task<void> ProVaultEventsMethods::deleteSecureCode(std::string id, bool withSync,
                                                          bool withStateRebuild, GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    // The full id is used twice: shortened for the event, and whole for deleteItemBody(), which
    // derives the store from it.
    auto work = [this, id, withSync]() -> QCoro::Task<void> {
        auto body = deleteItemBody(SecureCodeDeletionEvent({.elId = inside(id)}), id, withSync);
        co_await std::move(body);
    };
    auto run = guarded(work, withStateRebuild ? RebuildAfter::always : RebuildAfter::never, failure);
    co_await std::move(run);
}

// Takes the whole account rather than its id, because the partner has to be given the address,
// login and password before the entry may leave the vault.
QCoro::Task<void> ProVaultEventsMethods::deleteConnectorAccount(ConnectorAccountState account, bool withSync,
                                                                bool withStateRebuild, GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    auto work = [this, account, withSync]() -> QCoro::Task<void> {
        auto asking = vault_.partnerAccountDeletion()(account.url(), account.login(), account.password());
        const DeletionStatus status = co_await std::move(asking);
        // Any answer but done stops here, before an event is queued, so the entry and its
        // credentials stay in the vault. After done, the deletion is queued without a further
        // wait.
        if (status != DeletionStatus::done) throw CannotDeleteConnectorAccountException(status);
        auto body = deleteItemBody(ConnectorAccountDeletionEvent({.elId = inside(account.id())}),
                                   account.id(), withSync);
        co_await std::move(body);
    };
    auto run = guarded(work, withStateRebuild ? RebuildAfter::always : RebuildAfter::never, failure);
    co_await std::move(run);
}

// Synchronises and rebuilds in all cases, unlike the deletions above. It calls proGuardedRun
// directly and then applies the same rule as guarded() for raising the failure.
QCoro::Task<void> ProVaultEventsMethods::deleteCreditCard(std::string id, GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    auto work = [this, id]() -> QCoro::Task<void> {
        auto handing = handTo(ProStore{}, CreditCardDeletionEvent({.elId = id}), true);
        co_await std::move(handing);
    };
    auto run = proGuardedRun(vault_.shared_from_this(), work, RebuildAfter::always);
    const ProGuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> ProVaultEventsMethods::deleteIban(std::string id, GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    // An IBAN lives in the own vault, so the id goes into the event unshortened and the store is
    // the empty ProStore.
    auto work = [this, id]() -> QCoro::Task<void> {
        auto handing = handTo(ProStore{}, IbanDeletionEvent({.elId = id}), true);
        co_await std::move(handing);
    };
    auto run = proGuardedRun(vault_.shared_from_this(), work, RebuildAfter::always);
    const ProGuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> ProVaultEventsMethods::deleteFolderBody(ProVaultState snapshot, std::string id,
                                                          bool withSync, ConnectorRemoval connectors)
{
    const auto self = vault_.shared_from_this();
    // This pointer, and the account pointers gathered below, lead into snapshot, so they hold only
    // as long as snapshot is left untouched.
    const ProVaultStateUnlocked* state = snapshot.asUnlocked();
    if (!state) throw VaultLockedException(ExceptionError::stack());
    // The whole tree's deletions, each folder's content before the folder, sub-folders depth first.
    std::vector<std::pair<ProStore, LockWrenEvent>> deletions;
    // Accounts whose partner must agree first, in the order of the walk. It stays empty unless
    // connectors is atPartner; the entries are then deleted from the vault without asking anyone.
    std::vector<const ConnectorAccountState*> atPartner;
    // A shared vault placed in the tree (its root folder, or the item of one shared alone) is its
    // members' content, not the tree's: it is left whole and placed where the folder was.
    const ProStore here = ProStore::of(id);
    // Numbers of the shared vaults met in the tree, each kept once, in the order found.
    std::vector<std::int64_t> placed;
    std::set<std::string> placedRoots;
    // Tells whether an element belongs to another store than the deleted folder, and notes its
    // shared vault as a side effect. Say an own folder holds two items of shared vault 7: the
    // first adds 7 to placed, the second finds it there, and both return true and get no deletion.
    // If the deleted folder is itself in vault 7, those items match here, return false and are
    // deleted.
    const auto placedHere = [&](const std::string& elementId) {
        const ProStore store = ProStore::of(elementId);
        if (store == here) return false;
        if (store.sharedVaultId && std::ranges::find(placed, *store.sharedVaultId) == placed.end())
            placed.push_back(*store.sharedVaultId);
        return true;
    };
    const ProFolderIndex index(*state);
    // The first callback runs on entering a folder, the second on leaving it. For a folder A
    // holding item x and a sub-folder B with item y, the deletions come out as x, y, B, A, so no
    // folder is deleted while its content still refers to it.
    index.walk(
        id,
        [&](const std::string& folderId, const FolderState*) {
            const auto children = index.in(folderId);
            // Not walked into: the walk reads the set before it enters a sub-folder.
            for (const auto* folder : children.folders)
                if (placedHere(folder->id())) placedRoots.insert(folder->id());
            for (const auto* account : children.internetAccounts)
                if (!placedHere(account->id()))
                    deletions.emplace_back(ProStore::of(account->id()),
                                           InternetAccountDeletionEvent({.elId = inside(account->id())}));
            for (const auto* account : children.connectorAccounts) {
                if (placedHere(account->id())) continue;
                // The account goes into both lists. If every partner agrees, only deletions is
                // queued; atPartner serves for the asking and for the partial case after a
                // refusal.
                if (connectors == ConnectorRemoval::atPartner) atPartner.push_back(account);
                deletions.emplace_back(ProStore::of(account->id()),
                                       ConnectorAccountDeletionEvent({.elId = inside(account->id())}));
            }
            for (const auto* code : children.secureCodes)
                if (!placedHere(code->id()))
                    deletions.emplace_back(ProStore::of(code->id()),
                                           SecureCodeDeletionEvent({.elId = inside(code->id())}));
        },
        [&](const std::string& folderId) {
            deletions.emplace_back(ProStore::of(folderId), FolderDeletionEvent({.elId = inside(folderId)}));
        },
        &placedRoots);
    // Every partner is asked before anything is queued, so that a refusal leaves the tree whole; only
    // the accounts already gone at their partner leave it.
    for (std::size_t asked = 0; asked < atPartner.size(); ++asked) {
        // Partners are asked one after the other. With three accounts of which the third is
        // refused, asked is 2, so the inner loop queues the deletions of accounts 0 and 1 and the
        // exception follows. If the first is refused, the inner loop does nothing. The throw skips
        // the synchronisation below, so those events stay pending.
        const ConnectorAccountState& account = *atPartner[asked];
        auto asking = vault_.partnerAccountDeletion()(account.url(), account.login(), account.password());
        const DeletionStatus status = co_await std::move(asking);
        if (status == DeletionStatus::done) continue;
        for (std::size_t gone = 0; gone < asked; ++gone)
            queue(ProStore::of(atPartner[gone]->id()),
                  ConnectorAccountDeletionEvent({.elId = inside(atPartner[gone]->id())}));
        throw CannotDeleteConnectorAccountException(status);
    }
    // There is no wait between here and the last event queued below, so nothing else can slip in
    // between the deletions and the moves. The events are moved out, which leaves the list spent.
    for (auto& [store, event] : deletions)
        queue(store, std::move(event));
    if (!placed.empty()) {
        // The folder is looked up in the snapshot to find where it stood. If folder 5 contains
        // folder 12 and that one holds shared vault 7, deleting 12 queues a move of "7" to "5". A
        // folder not listed in the state falls back to the root.
        const auto folder =
            std::ranges::find_if(state->folders, [&id](const FolderState& f) { return f.id() == id; });
        const std::string parent =
            folder != state->folders.end() ? folder->parentID() : std::string(kRootFolderID);
        // Where a shared vault is placed is recorded in the own vault, so the move is queued there
        // and not in the shared vault.
        for (const std::int64_t sharedVaultId : placed)
            queue(ProStore{},
                  SharedVaultMoveToFolder({.sharedVaultId = std::to_string(sharedVaultId), .elId = parent}));
    }
    // The state walked (a whole vault, for a folder moved to another store) is not kept over the upload.
    snapshot = ProVaultState::locked();
    // From here on state and the pointers taken from it must not be used, as the snapshot they
    // lead into has been replaced.
    if (!withSync) co_return;
    // Elements of other stores were filtered out during the walk, so the deletions belong to this
    // one store and a single synchronisation sends them.
    auto synchro = synchroniseStore(ProStore::of(id));
    co_await std::move(synchro);
}

QCoro::Task<void> ProVaultEventsMethods::deleteFolder(std::string id, bool withSync, bool withStateRebuild,
                                                      GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    // The tree is fixed when the call is made. The body works on this copy, so changes to the
    // vault's state during the waits for partners do not disturb the walk or its pointers.
    const ProVaultState snapshot = vault_.value();
    auto work = [this, snapshot, id, withSync]() -> QCoro::Task<void> {
        auto body = deleteFolderBody(snapshot, id, withSync, ConnectorRemoval::atPartner);
        co_await std::move(body);
    };
    auto run = guarded(work, withStateRebuild ? RebuildAfter::always : RebuildAfter::never, failure);
    co_await std::move(run);
}

QCoro::Task<void> ProVaultEventsMethods::editFolderNameBody(std::string id, std::string name, bool withSync)
{
    const auto self = vault_.shared_from_this();
    const ProStore store = ProStore::of(id);
    // The root folder of a shared vault stands for the vault itself, so renaming it renames the
    // shared vault and queues no folder event here. Any other folder of that vault, say folder 3
    // in vault 7, gets an edition event for "3" queued for vault 7. withSync has no effect on the
    // root branch.
    if (store.sharedVaultId && inside(id) == kRootFolderID) {
        auto renaming = sharing_.renameSharedVaultBody(*store.sharedVaultId, name);
        co_await std::move(renaming);
        co_return;
    }
    auto handing =
        handTo(store, FolderEditionEvent({.elId = inside(id), .name = name, .date = DateTime::nowLocal()}),
               withSync);
    co_await std::move(handing);
}

// The state is rebuilt whether or not withSync is set, so this method has no counterpart to the
// withStateRebuild choice of the deletions.
QCoro::Task<void> ProVaultEventsMethods::editFolderName(std::string id, std::string name, bool withSync,
                                                        GuardedFailure failure)
{
    refuseCompatModeOrLocked();
    auto work = [this, id, name, withSync]() -> QCoro::Task<void> {
        auto body = editFolderNameBody(id, name, withSync);
        co_await std::move(body);
    };
    auto run = guarded(work, RebuildAfter::always, failure);
    co_await std::move(run);
}

} // namespace lockwren
