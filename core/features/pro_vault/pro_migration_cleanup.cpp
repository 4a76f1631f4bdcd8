/*
 * Finds and repairs shared items that carry the remigration prefix or exist twice, limited to
 * shared vaults the user owns. The listing functions only read the published state; the caller
 * passes the ids it wants removed to the clean-up. That deletes the items, synchronises, deletes
 * the shared vaults this emptied, and last runs the same renaming passes that can also be started
 * alone. Both changing operations run under the sync loader, and each step reads the state again
 * because the one before it has changed the vault.
 */
#include "core/features/pro_vault/pro_migration_cleanup.h"

#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"

#include <algorithm>
#include <set>

namespace lockwren {

namespace {

constexpr std::string_view kPrefixWithBlank = "[Remigration] ";

bool startsWithPrefix(const std::string& name)
{
    return name.starts_with(kRemigrationPrefix);
}

// Call only with a shared element's id: "sv12/0_3" gives 12, while an id without a shared vault
// number would make stoll throw. The callers test isShared first.
std::int64_t sharedVaultOf(const std::string& id)
{
    return std::stoll(ElementIDX::parentSharedVaultID(id));
}

// The order decides which copy survives: duplicatesOf keeps the first of equal items, so the one
// in the lowest numbered shared vault stays.
template <class State>
std::vector<State> managedShared(const std::vector<State>& states, const IsManagedSharedItem& managed)
{
    std::vector<State> found;
    for (const State& state : states)
        if (ElementIDX::isShared(state.id()) && managed(state.id())) found.push_back(state);
    // By shared vault; items of one shared vault keep their state order.
    std::stable_sort(found.begin(), found.end(), [](const State& a, const State& b) {
        // Compared as numbers, so 9 comes before 12; as text it would come after.
        return sharedVaultOf(a.id()) < sharedVaultOf(b.id());
    });
    return found;
}

// Each item is compared with those kept so far and listed when it equals one. For a walk A, B, A,
// A the last two are listed, so one copy always remains. `kept` points into `walk`, which must not
// change meanwhile.
template <class State, class Same>
std::vector<std::string> duplicatesOf(const std::vector<State>& walk, Same same)
{
    std::vector<const State*> kept;
    std::vector<std::string> listed;
    for (const State& item : walk) {
        const bool duplicate =
            std::any_of(kept.begin(), kept.end(), [&](const State* other) { return same(item, *other); });
        if (duplicate)
            listed.push_back(item.id());
        else
            kept.push_back(&item);
    }
    return listed;
}

// The urls are sorted in copies, so their order does not matter. The prefix is ignored in names:
// "[Remigration] Mail" and "Mail" match when the rest is equal.
bool sameAccount(const InternetAccountState& a, const InternetAccountState& b)
{
    auto urlsA = a.urls();
    auto urlsB = b.urls();
    std::sort(urlsA.begin(), urlsA.end());
    std::sort(urlsB.begin(), urlsB.end());
    return urlsA == urlsB && withoutRemigrationPrefix(a.name()) == withoutRemigrationPrefix(b.name()) &&
           a.login() == b.login() && a.password() == b.password() && a.note() == b.note();
}

bool sameCode(const SecureCodeState& a, const SecureCodeState& b)
{
    return a.code() == b.code() && withoutRemigrationPrefix(a.name()) == withoutRemigrationPrefix(b.name()) &&
           a.note() == b.note();
}

// The returned function refers to the vault without owning it, so it must not outlive the caller's
// hold on it.
IsManagedSharedItem managedBy(const ProVaultOrchestrator& vault)
{
    return [&vault](const std::string& id) { return vault.amIOwner(id); };
}

// The three renaming passes, each over the state published when it starts; raises the first failure.
QCoro::Task<void> renamePrefixed(std::shared_ptr<ProVaultOrchestrator> vault)
{
    const auto managed = managedBy(*vault);
    // Returns a copy that each pass holds while it walks, so the rebuild inside the folder loop
    // does not disturb the iteration. A vault locked between passes ends the renaming with an
    // exception.
    const auto current = [&vault]() {
        const ProVaultState state = vault->value();
        if (!state.asUnlocked()) throw VaultLockedException(ExceptionError::stack());
        return state;
    };
    const ProVaultState folders = current();
    for (const FolderState& folder : folders.asUnlocked()->folders) {
        if (!ElementIDX::isShared(folder.id()) || !managed(folder.id()) || !startsWithPrefix(folder.name()))
            continue;
        auto renaming =
            vault->events().editFolderNameBody(folder.id(), withoutRemigrationPrefix(folder.name()), false);
        co_await std::move(renaming);
        // Rebuilt after each folder, so the account pass starts from a state that follows all
        // folder renames.
        vault->rebuildFullState();
    }
    const ProVaultState accounts = current();
    // Unlike the folders, accounts and codes are renamed without an await in these loops; the one
    // synchronisation at the end follows them all.
    for (const InternetAccountState& account : accounts.asUnlocked()->internetAccounts)
        if (ElementIDX::isShared(account.id()) && managed(account.id()) && startsWithPrefix(account.name()))
            vault->events().editInternetAccountName(account.id(), withoutRemigrationPrefix(account.name()));
    const ProVaultState codes = current();
    for (const SecureCodeState& code : codes.asUnlocked()->secureCodes)
        if (ElementIDX::isShared(code.id()) && managed(code.id()) && startsWithPrefix(code.name()))
            vault->events().editSecureCodeName(code.id(), withoutRemigrationPrefix(code.name()));
    auto synchro = vault->fullSynchroBody(false);
    co_await std::move(synchro);
}

// Deletions come first, so that a duplicate about to go is not renamed, and the renaming still
// runs when deleting a shared vault failed.
QCoro::Task<void> cleanUp(std::shared_ptr<ProVaultOrchestrator> vault, std::vector<std::string> accountIds,
                          std::vector<std::string> codeIds)
{
    // A vault already locked makes this a quiet no-op, renaming included.
    if (vault->value().isLocked()) co_return;
    // A set, so a shared vault that lost several items is considered once.
    std::set<std::int64_t> touched;
    for (const std::string& id : accountIds) {
        // The event names the element by its id inside the shared vault, while the full id is
        // passed beside it.
        auto deleting = vault->events().deleteItemBody(
            InternetAccountDeletionEvent({.elId = ElementIDX::elementIDInSharedVault(id)}), id, false);
        co_await std::move(deleting);
        if (ElementIDX::isShared(id)) touched.insert(sharedVaultOf(id));
    }
    for (const std::string& id : codeIds) {
        auto deleting = vault->events().deleteItemBody(
            SecureCodeDeletionEvent({.elId = ElementIDX::elementIDInSharedVault(id)}), id, false);
        co_await std::move(deleting);
        if (ElementIDX::isShared(id)) touched.insert(sharedVaultOf(id));
    }
    vault->rebuildFullState();
    auto synchro = vault->fullSynchroBody(false);
    co_await std::move(synchro);

    // Only a shared vault that these deletions emptied goes; one that was empty before (a colleague's
    // new shared vault) is not this clean-up's to delete.
    std::exception_ptr firstFailure;
    // Read only after the deletions and the synchronisation, since an earlier state would still
    // show the deleted items.
    const ProVaultState emptied = vault->value();
    for (const std::int64_t id : touched) {
        const std::string root = stateID(id, kRootFolderID);
        const ProVaultStateUnlocked* state = emptied.asUnlocked();
        // Skipped when the vault was locked meanwhile, when the user does not own the shared
        // vault, or when secrets remain under its root, for instance "sv7/0_0" for shared vault 7.
        if (!state || !vault->amIOwner(root) || state->doesFolderContainSecrets(root)) continue;
        try {
            auto deleting = vault->sharing().deleteSharedVaultBody(id, true);
            co_await std::move(deleting);
        } catch (...) {
            // One failed deletion does not stop the others: each is reported here, and the first
            // is kept to be raised at the end.
            reportWithoutWaiting(std::current_exception(), StackTrace::capture());
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    auto renaming = renamePrefixed(vault);
    co_await std::move(renaming);
    // Reached only when the renaming succeeded; a failure there leaves first and takes this one's
    // place.
    if (firstFailure) std::rethrow_exception(firstFailure);
}

} // namespace

// Removes the first occurrence only: "[Remigration] Mail" becomes "Mail", and a name without the
// prefix comes back unchanged.
std::string withoutRemigrationPrefix(const std::string& name)
{
    std::string result = name;
    const auto at = result.find(kPrefixWithBlank);
    if (at != std::string::npos) result.erase(at, kPrefixWithBlank.size());
    return result;
}

// Asks the same three questions as renamePrefixed (shared, managed, prefixed), so the two must
// change together.
bool hasRemigrationPrefixedSharedItems(const ProVaultStateUnlocked& state, const IsManagedSharedItem& managed)
{
    const auto prefixed = [&](const auto& item) {
        return ElementIDX::isShared(item.id()) && managed(item.id()) && startsWithPrefix(item.name());
    };
    return std::any_of(state.folders.begin(), state.folders.end(), prefixed) ||
           std::any_of(state.internetAccounts.begin(), state.internetAccounts.end(), prefixed) ||
           std::any_of(state.secureCodes.begin(), state.secureCodes.end(), prefixed);
}

DuplicateSharedItems listDuplicateSharedItems(const ProVaultStateUnlocked& state,
                                              const IsManagedSharedItem& managed)
{
    return {duplicatesOf(managedShared(state.internetAccounts, managed), sameAccount),
            duplicatesOf(managedShared(state.secureCodes, managed), sameCode)};
}

bool hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(const ProVaultOrchestrator& vault)
{
    const ProVaultState state = vault.value();
    if (!state.asUnlocked()) throw VaultLockedException(ExceptionError::stack());
    return hasRemigrationPrefixedSharedItems(*state.asUnlocked(), managedBy(vault));
}

DuplicateSharedItems listDuplicateSharedItemsFollowingMigrationBadLogic(const ProVaultOrchestrator& vault)
{
    const ProVaultState state = vault.value();
    // A locked vault gives empty lists here, whereas the prefix check above throws.
    if (!state.asUnlocked()) return {};
    return listDuplicateSharedItems(*state.asUnlocked(), managedBy(vault));
}

QCoro::Task<void> renameSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(
    std::shared_ptr<ProVaultOrchestrator> vault)
{
    // Both refusals are raised before the sync loader starts, so they reach the caller directly.
    if (vault->v5CompatMode()) throw V5CompatModeUnimplementedException();
    if (vault->value().isLocked()) throw VaultLockedException(ExceptionError::stack());
    auto body = [vault]() -> QCoro::Task<void> {
        auto renaming = renamePrefixed(vault);
        co_await std::move(renaming);
    };
    auto running = runWithSyncLoader(body);
    co_await std::move(running);
}

QCoro::Task<void> cleanDuplicatesFollowingMigrationBadLogic(std::shared_ptr<ProVaultOrchestrator> vault,
                                                            std::vector<std::string> internetAccountIds,
                                                            std::vector<std::string> secureCodeIds)
{
    auto body = [vault, internetAccountIds, secureCodeIds]() -> QCoro::Task<void> {
        // Thrown inside the body, so this refusal goes through the sync loader, and outside the
        // try, so it is not reported as a clean-up failure.
        if (vault->v5CompatMode()) throw V5CompatModeUnimplementedException();
        try {
            auto cleaning = cleanUp(vault, internetAccountIds, secureCodeIds);
            co_await std::move(cleaning);
        } catch (...) {
            reportWithoutWaiting(std::current_exception(), StackTrace::capture());
            throw;
        }
    };
    auto running = runWithSyncLoader(body);
    co_await std::move(running);
}

} // namespace lockwren
