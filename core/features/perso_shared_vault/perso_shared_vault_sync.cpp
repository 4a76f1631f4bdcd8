// The synchronisation of one personal shared vault with the personal server.
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_shared_vault/perso_shared_vault_key.h"
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"
#include "core/features/perso_shared_vault/perso_shared_vault_rules.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace lockwren {

namespace {

// A remote event of a shared vault that opened under the key but is not an event. It names the
// shared vault and the index only.
class UnreadableSharedRemoteEvent : public std::runtime_error {
public:
    UnreadableSharedRemoteEvent(const std::string& localId, std::int64_t index)
        : std::runtime_error("Remote event " + std::to_string(index) + " of shared vault " + localId +
                             " cannot be read")
    {}
};

enum class RemoteRead { event, notOpened, unreadable };

// The remote event decrypted and read, or why not.
RemoteRead readSharedRemoteEvent(const ServerEventResponse& remote, const SecretBytes& key,
                                 std::optional<LockWrenEvent>& out)
{
    try {
        const auto opened = LockWrenCryptographyV2::decryptWithSecretKey(remote.encryptedData, key);
        if (!opened.authenticationSuccess() || !opened.value()) return RemoteRead::notOpened;
        const Json json = parseJson(*opened.value(), kMaxReceivedJsonDepth);
        if (!json.is_object()) return RemoteRead::unreadable;
        out = LockWrenEvent::fromJsonSafe(json);
        // An id or recipient index that no counter can be raised past is refused like any unreadable
        // event: taking it would overflow this device's counters.
        if (isRefusedSharedEvent(*out)) return RemoteRead::unreadable;
        return RemoteRead::event;
    } catch (...) {
        // Not a text of the shared vault's format, or not JSON.
        return RemoteRead::unreadable;
    }
}

std::string sealSharedEvent(const LockWrenEvent& event, const SecretBytes& key)
{
    return LockWrenCryptographyV2::encryptWithSecretKey(event.toJsonSafe().dump(), key);
}

bool isRevocation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SharedVaultAccessRevokedException&) {
        return true;
    } catch (const SharedVaultMissingException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<bool> PersoSharedVaultOrchestrator::synchronizeSharedVault()
{
    checkServices();
    const auto keep = shared_from_this();
    RunningSyncs::Ticket ticket;
    if (services_.beginHolderSynchronisation) ticket = services_.beginHolderSynchronisation();
    auto run = synchronizeSharedVaultWithinHolderSynchro();
    const bool revoked = co_await std::move(run);
    co_return revoked;
}

QCoro::Task<bool> PersoSharedVaultOrchestrator::synchronizeSharedVaultWithinHolderSynchro()
{
    checkServices();
    const auto keep = shared_from_this();
    auto guard = co_await syncMutex_.lock();
    auto run = synchronizeHoldingLock();
    const bool revoked = co_await std::move(run);
    co_return revoked;
}

QCoro::Task<bool> PersoSharedVaultOrchestrator::synchronizeHoldingLock()
{
    if (revoked_) co_return true;
    std::exception_ptr failure;
    try {
        auto steps = synchronizeSteps();
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return false;
    if (isRevocation(failure)) {
        co_await onSharedVaultRevoked();
        co_return true;
    }
    // The remote events merged and the queue as it stands reach the file, so nothing is lost.
    if (initialized_) {
        try {
            co_await persistSharedVault();
        } catch (...) {
            report(std::current_exception());
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> PersoSharedVaultOrchestrator::synchronizeSteps()
{
    if (!initialized_) {
        co_await initFromFile();
        if (!initialized_) throw std::runtime_error("The shared vault's file cannot be read");
    }
    const SecretBytes key = decodeSharedVaultKey(identity_.secretKey);
    const std::int64_t deviceIndex = identity_.currentDeviceIndex;

    // Fetch.
    auto fetch = services_.api->getSharedVaultEvents(
        identity_.syncID, identity_.syncAuthCode, lastEventIndex(eventList), deviceIndex, identity_.serverId);
    const PersoVaultEventsResponse remote = co_await std::move(fetch);

    // Merge: the remote events trim the queue, in the order received, and take their indexes (all in
    // one pass, whatever order the server gave them in).
    std::vector<EventsByIndex::value_type> merged;
    for (const auto& received : remote.events) {
        std::optional<LockWrenEvent> event;
        const RemoteRead read = readSharedRemoteEvent(received, key, event);
        if (read == RemoteRead::unreadable && unreadableReported_.insert(received.eventIndex).second)
            report(
                std::make_exception_ptr(UnreadableSharedRemoteEvent(identity_.localId, received.eventIndex)));
        if (read != RemoteRead::event) continue; // stays missing, so another device may send it again
        merged.emplace_back(received.eventIndex, std::move(*event));
    }
    trimQueueForReceivedEvents(eventQueue, merged, {.personalMergesAt = std::nullopt});
    eventList.events.insertOrAssignAll(std::move(merged));
    // The ids and recipient indexes the merged events use are never handed out again.
    if (!remote.events.empty()) refreshVaultRecipientList();

    // A raised element counter reaches the file before an event carrying a new id leaves the
    // device: a restart after the upload then counts from it. A creation during the write raises it
    // again, so the file is written until it holds the counter the queue was taken at (a revoked
    // vault, whose file is gone, writes nothing and would never get there).
    while (!revoked_ && lastElementIndex > writtenLastElementIndex_)
        co_await persistSharedVault();

    // Upload the queue as it stands now, with the events other devices miss.
    const std::vector<LockWrenEvent> sent = eventQueue;
    std::vector<EncryptedEventQueueItem> upload;
    upload.reserve(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        upload.push_back(
            {.tempId = static_cast<std::int64_t>(i), .encryptedData = sealSharedEvent(sent[i], key)});
    std::vector<EncryptedEvent> missing;
    for (const std::int64_t index : remote.otherDevicesMissingEventIndices)
        if (const auto held = eventList.events.find(index); held != eventList.events.end())
            missing.push_back({.eventIndex = index, .encryptedData = sealSharedEvent(held->second, key)});
    std::map<std::int64_t, std::int64_t> answer;
    if (!upload.empty() || !missing.empty()) {
        auto update =
            services_.api->updateSharedVaultEvents(identity_.syncID, identity_.syncAuthCode, deviceIndex,
                                                   identity_.serverId, std::move(upload), std::move(missing));
        answer = co_await std::move(update);
    }
    if (answer.size() != sent.size()) throw IncompleteServerUpdateException(ExceptionError::stack());
    for (const auto& [tempId, eventIndex] : answer)
        if (tempId < 0 || tempId >= static_cast<std::int64_t>(sent.size()))
            throw IncompleteServerUpdateException(ExceptionError::stack());
    std::vector<EventsByIndex::value_type> accepted;
    accepted.reserve(answer.size());
    for (const auto& [tempId, eventIndex] : answer)
        accepted.emplace_back(eventIndex, sent[static_cast<std::size_t>(tempId)]);
    eventList.events.insertOrAssignAll(std::move(accepted));
    // Exactly the events sent leave the queue: those queued during the upload wait for the next one.
    removeUploadedEvents(eventQueue, sent);

    // Write, then report where this device stands.
    co_await persistSharedVault();
    refreshVaultRecipientList();
    const std::int64_t last = lastEventIndex(eventList);
    std::vector<std::int64_t> missingIndexes = missingEventIndices(eventList);
    auto status = services_.api->updateSharedVaultDeviceSyncStatus(identity_.syncID, identity_.syncAuthCode,
                                                                   identity_.serverId, deviceIndex, last,
                                                                   std::move(missingIndexes));
    co_await std::move(status);
}

QCoro::Task<void> PersoSharedVaultOrchestrator::onSharedVaultRevoked()
{
    revoked_ = true;
    if (services_.onRevoked) services_.onRevoked(identity_.localId);
    // What this vault held of the shared vault goes with its file: the state rebuilt from now on no
    // longer shows it.
    setContent(RawPersoSharedVaultContent::virgin());
    membership_ = {};
    auto cleanUp = cleanUpRemovedSharedVault(identity_, services_);
    co_await std::move(cleanUp);
}

} // namespace lockwren
