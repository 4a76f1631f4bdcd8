/*
 * Keeps a personal vault's map of shared-vault orchestrators in step with the vault's own creation
 * and drop events, and takes element operations to an orchestrator by the prefix of the element's
 * id. Unlock and device synchronisation both replay the events through refreshSharedVaultList;
 * after a device synchronisation, cleanUpRemovedSharedVaults then goes through the accepted drops.
 * A revocation travels the other way: a service callback queues a drop in the holding vault, and a
 * later refresh takes the orchestrator out of the map. Building an identity needs an unlocked
 * vault, because the credentials come from its loaded metadata.
 */
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"

#include "core/api/local_persistors/file_naming.h"
#include "core/exceptions/core_exceptions.h"
#include "core/model/element_id.h"
#include "platform/runtime/fire_and_forget.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace lockwren {

namespace {

// A failure of the shared-vault list handed to the error reporter: ids and kinds only.
class SharedVaultListFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Without a reporter the message goes to standard error. Otherwise the report is started and not
// awaited, so the lambda owns its copies of the reporter pointer, the trace and the failure, which
// must outlive this call.
void reportListFailure(const PersoVaultOrchestrator& vault, const std::string& message)
{
    const auto failure = std::make_exception_ptr(SharedVaultListFailure(message));
    const auto reporter = vault.dependencies().reporter;
    if (!reporter) {
        std::cerr << message << '\n';
        return;
    }
    fireAndForget([reporter, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

// The id is not quoted: it is outside text that failed the file-name rule.
void reportUnsafeSharedVaultId(const PersoVaultOrchestrator& vault)
{
    reportListFailure(vault, "A shared vault of vault " + std::to_string(vault.index()) +
                                 " has an id that cannot name a file; it is passed over");
}

} // namespace

// Hands out a shared pointer, so a caller that awaits keeps its orchestrator alive even when a
// refresh removes it from the map meanwhile.
std::shared_ptr<PersoSharedVaultOrchestrator> findSharedVault(PersoVaultOrchestrator& vault,
                                                              std::string_view localId)
{
    for (const auto& shared : vault.sharedVaultOrchestrators())
        if (shared->localId() == localId) return shared;
    return nullptr;
}

std::shared_ptr<PersoSharedVaultOrchestrator> sharedVaultOfElement(PersoVaultOrchestrator& vault,
                                                                   std::string_view elementId)
{
    // For the element id "7/3" this looks for the shared vault "7".
    auto shared = findSharedVault(vault, ElementIDX::parentSharedVaultID(elementId));
    if (!shared) throw std::invalid_argument("No shared vault with this id");
    return shared;
}

PersoSharedVaultIdentity sharedVaultIdentity(const PersoVaultOrchestrator& vault, std::string localId,
                                             std::string serverId, std::string secretKey)
{
    const auto* content = vault.rawContent();
    if (!content) throw VaultLockedException(ExceptionError::stack());
    const auto& metadata = content->metadata;
    // A missing sync id becomes an empty string instead of an error, so the map can be built
    // without one.
    return {.vaultIndex = vault.index(),
            .localId = std::move(localId),
            .serverId = std::move(serverId),
            .secretKey = std::move(secretKey),
            .syncID = metadata.syncID().value_or(std::string()),
            .syncAuthCode = metadata.syncAuthCode(),
            .currentDeviceIndex = metadata.currentDeviceIndex()};
}

PersoSharedVaultServices sharedVaultServices(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env)
{
    // The callbacks hold a plain pointer, so the vault must outlive whatever keeps these services.
    PersoVaultOrchestrator* holder = &vault;
    // Taken when the services are made. After a lock and a new unlock the content is loaded again,
    // so the content check alone would let an old callback through; the changed generation stops
    // it.
    const std::uint64_t generation = vault.lockGeneration();
    return {.api = env.api,
            .files = env.files,
            .reporter = vault.dependencies().reporter,
            .onRevoked =
                [holder, generation](const std::string& localId) {
                    // A vault locked since then meets the revocation again at its next synchronisation.
                    if (!holder->rawContent() || holder->lockGeneration() != generation) return;
                    // The map is left alone here: the orchestrator goes when a refresh replays
                    // this drop.
                    holder->addEvent(SharedVaultDropEvent({.elId = localId}));
                },
            .beginHolderSynchronisation = [holder]() { return holder->beginSynchronisation(); }};
}

// The events are replayed onto the map as it stands, so an orchestrator already held is kept and
// not built again. Order matters: a shared vault created and later dropped may be added again by
// the replay, and its drop then removes it before any file is read.
QCoro::Task<void> refreshSharedVaultList(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env,
                                         bool reportUnsafeIds)
{
    if (!vault.rawContent()) throw VaultLockedException(ExceptionError::stack());
    auto& map = vault.sharedVaultOrchestrators();
    for (const auto& event : vault.allVaultEvents()) {
        if (const auto* created = event.as<SharedVaultCreationEvent>()) {
            if (findSharedVault(vault, created->elId())) continue;
            // Two devices that read one invitation before either emptied the inbox each queued a
            // creation of it: the one met first holds the shared vault, a later one adds nothing. A
            // creation under another key is another invitation (a contact can name any server id):
            // it is held too, so that a key read first never shuts out the one the members use.
            if (std::any_of(map.begin(), map.end(), [&](const auto& held) {
                    // With creations "4" and "9" of one server id and one key, only "4" is held;
                    // if the key of "9" differs, both are.
                    return held->serverId() == created->serverId() &&
                           held->secretKey() == created->secretKey();
                }))
                continue;
            if (!file_naming::isValidOutsideId(created->elId())) {
                if (reportUnsafeIds) reportUnsafeSharedVaultId(vault);
                continue;
            }
            map.push_back(std::make_shared<PersoSharedVaultOrchestrator>(
                sharedVaultIdentity(vault, created->elId(), created->serverId(), created->secretKey()),
                sharedVaultServices(vault, env)));
        } else if (const auto* dropped = event.as<SharedVaultDropEvent>()) {
            // Erases nothing when the shared vault is already out of the map, so replaying an old
            // drop is harmless.
            std::erase_if(map, [&](const auto& shared) { return shared->localId() == dropped->elId(); });
        }
    }
    // A copy: the map may change while a file is read.
    const std::vector<std::shared_ptr<PersoSharedVaultOrchestrator>> orchestrators = map;
    for (const auto& shared : orchestrators) {
        if (shared->isInitialized()) continue;
        // A load that throws ends the refresh and leaves the remaining orchestrators in the map
        // unloaded; the next refresh takes up those still not initialised.
        co_await shared->initFromFile();
    }
}

// No mark is kept of the drops already handled: an accepted drop comes up again at the next call,
// so its clean-up must bear repeating.
QCoro::Task<void> cleanUpRemovedSharedVaults(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env)
{
    if (!vault.rawContent()) throw VaultLockedException(ExceptionError::stack());
    // The accepted log as it stands now; the clean-ups await the server.
    const auto events = vault.rawContent()->eventList.events;
    const PersoSharedVaultServices services = sharedVaultServices(vault, env);
    for (const auto& [index, event] : events) {
        const auto* dropped = event.as<SharedVaultDropEvent>();
        if (!dropped) continue;
        // A drop carries only the local id; the server id and the key come from the creation,
        // searched for in the whole log whatever its position. The pointer refers to the local
        // copy of the log, so it stays valid across the awaits.
        const SharedVaultCreationEvent* creation = nullptr;
        for (const auto& [otherIndex, other] : events) {
            const auto* created = other.as<SharedVaultCreationEvent>();
            if (created && created->elId() == dropped->elId()) {
                creation = created;
                break;
            }
        }
        if (!creation) {
            reportListFailure(vault, "A dropped shared vault at index " + std::to_string(index) +
                                         " has no accepted creation");
            continue;
        }
        // Checked for each drop, because the vault may have been locked while the previous
        // clean-up was awaited.
        if (!vault.rawContent()) throw VaultLockedException(ExceptionError::stack());
        auto cleanUp = PersoSharedVaultOrchestrator::cleanUpRemovedSharedVault(
            sharedVaultIdentity(vault, creation->elId(), creation->serverId(), creation->secretKey()),
            services);
        co_await std::move(cleanUp);
    }
    // A lock during the last clean-up ends the call quietly: nothing is left to clean up, and
    // there is no content to rebuild from.
    if (vault.rawContent()) vault.rebuildFullState();
}

QCoro::Task<void> applySharedEvent(PersoVaultOrchestrator& vault, std::string localId, LockWrenEvent event,
                                   bool withSync)
{
    const auto shared = findSharedVault(vault, localId);
    if (!shared) throw std::invalid_argument("No shared vault with this id");
    // Queued before the synchronisation: when that throws, the event has already been added, so a
    // caller that simply tries again would add it twice.
    shared->addEvent(std::move(event));
    if (withSync) co_await shared->synchronizeSharedVault();
}

std::vector<LockWrenEvent> allSharedVaultEventsOf(PersoVaultOrchestrator& vault, std::string_view localId)
{
    const auto shared = findSharedVault(vault, localId);
    if (!shared) throw std::invalid_argument("No shared vault with this id");
    return shared->allSharedVaultEvents();
}

bool amIOwner(PersoVaultOrchestrator& vault, std::string_view elementId)
{
    if (!ElementIDX::isShared(elementId)) return true;
    const auto shared = findSharedVault(vault, ElementIDX::parentSharedVaultID(elementId));
    return shared && shared->isOwner();
}

std::int64_t sharedVaultMyRecipientIndex(PersoVaultOrchestrator& vault, std::string_view elementId)
{
    const auto index = sharedVaultOfElement(vault, elementId)->myRecipientIndex();
    // std::invalid_argument, thrown by the lookup above, derives from std::logic_error, so a
    // caller that tells the two failures apart must catch std::invalid_argument first.
    if (!index) throw std::logic_error("This vault is not yet a recipient of the shared vault");
    return *index;
}

bool isRecipientOwner(PersoVaultOrchestrator& vault, std::string_view elementId, std::int64_t recipientIndex)
{
    return sharedVaultOfElement(vault, elementId)->isRecipientOwner(recipientIndex);
}

// --- Hooks -----------------------------------------------------------------------------------------

QCoro::Task<bool> PersoSharedVaultSyncCollaborators::synchronizeSharedVault(
    PersoVaultOrchestrator&, std::shared_ptr<PersoSharedVaultOrchestrator> shared)
{
    // Called by the holding vault's full synchronisation, which holds the ticket.
    const bool revoked = co_await shared->synchronizeSharedVaultWithinHolderSynchro();
    // The result goes back to the holder's synchronisation, whereas applySharedEvent does not pass
    // on the result of its own.
    co_return revoked;
}

// The refresh comes first, so that dropped shared vaults have left the map before the clean-up
// deletes their files.
QCoro::Task<void> PersoSharedVaultSyncCollaborators::refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault)
{
    co_await refreshSharedVaultList(vault, env_);
    co_await cleanUpRemovedSharedVaults(vault, env_);
}

QCoro::Task<void> PersoSharedVaultSyncCollaborators::applySharedEvent(PersoVaultOrchestrator& vault,
                                                                      std::string localId,
                                                                      LockWrenEvent event, bool withSync)
{
    // The namespace is needed: the bare name would find this member function, which would then
    // call itself without end.
    auto apply = lockwren::applySharedEvent(vault, std::move(localId), std::move(event), withSync);
    co_await std::move(apply);
}

std::string PersoSharedVaultSyncCollaborators::nextSharedElementID(PersoVaultOrchestrator& vault,
                                                                   const std::string& localId)
{
    const auto shared = findSharedVault(vault, localId);
    if (!shared) throw std::invalid_argument("No shared vault with this id");
    return shared->nextSharedElementID();
}

QCoro::Task<void> PersoSharedVaultSteps::refreshAfterLoad(PersoVaultOrchestrator& vault)
{
    // Dropped shared vaults are not cleaned up here; that step awaits the server and is left to
    // the device synchronisation.
    co_await refreshSharedVaultList(vault, env_, true);
}

} // namespace lockwren
