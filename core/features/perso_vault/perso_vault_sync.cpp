#include "core/features/perso_vault/perso_vault_sync.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "core/utils/run_windowed.h"
#include "platform/runtime/fire_and_forget.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

namespace lockwren {

namespace {

SecretBytes syncDecodeKey(const std::string& syncKey)
{
    auto bytes = base64Decode(syncKey);
    if (!bytes || bytes->size() != 32) throw BadCryptoFormatException(ExceptionError::text("sync key"));
    WipedAtScopeEnd wiped(*bytes);
    return SecretBytes::copyOf(std::span<const std::uint8_t>(*bytes));
}

// The remote event, or nothing when its authentication fails (skipped without a report).
// UnreadableRemoteEvent when it is not an encrypted event of the vault or not an event.
std::optional<LockWrenEvent> syncDecryptRemoteEvent(const ServerEventResponse& remote, const SecretBytes& key)
{
    try {
        const auto result = LockWrenCryptographyV2::decryptWithSecretKey(remote.encryptedData, key);
        if (!result.authenticationSuccess() || !result.value()) return std::nullopt;
        const Json json = parseJson(*result.value(), kMaxReceivedJsonDepth);
        if (!json.is_object()) throw UnreadableRemoteEvent(remote.eventIndex);
        return LockWrenEvent::fromJsonSafe(json);
    } catch (const UnreadableRemoteEvent&) {
        throw;
    } catch (...) {
        throw UnreadableRemoteEvent(remote.eventIndex);
    }
}

std::string syncEncryptEvent(const LockWrenEvent& event, const SecretBytes& key)
{
    return LockWrenCryptographyV2::encryptWithSecretKey(event.toJsonSafe().dump(), key);
}

// A shared vault's synchronisation with every failure caught: a core exception as it is, any
// other failure (a transport failure included) as an UnhandledException carrying it.
QCoro::Task<void> syncSharedVaultCollecting(std::shared_ptr<PersoSyncCollaborators> collaborators,
                                            PersoVaultOrchestrator* vault,
                                            std::shared_ptr<PersoSharedVaultOrchestrator> shared,
                                            std::shared_ptr<std::shared_ptr<const LockWrenCoreException>> out)
{
    try {
        auto step1 = collaborators->synchronizeSharedVault(*vault, std::move(shared));
        co_await std::move(step1);
    } catch (const LockWrenCoreException& core) {
        *out = core.clone();
    } catch (...) {
        *out = std::make_shared<UnhandledException>(ExceptionError(std::current_exception()));
    }
}

std::shared_ptr<const LockWrenCoreException> syncAsCoreException(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LockWrenCoreException& core) {
        return core.clone();
    } catch (...) {
        return std::make_shared<UnhandledException>(ExceptionError(std::current_exception()));
    }
}

} // namespace

QCoro::Task<void> PersoSyncCollaborators::applySharedEvent(PersoVaultOrchestrator&, std::string,
                                                           LockWrenEvent, bool)
{
    throw std::invalid_argument("No shared vault with this id");
    co_return;
}

std::string PersoSyncCollaborators::nextSharedElementID(PersoVaultOrchestrator&, const std::string&)
{
    throw std::invalid_argument("No shared vault with this id");
}

PersoVaultSync::PersoVaultSync(PersoVaultOrchestrator& vault, LockWrenApi& api,
                               std::shared_ptr<PersoSyncCollaborators> collaborators)
    : vault_(vault), api_(api),
      collaborators_(collaborators ? std::move(collaborators) : std::make_shared<PersoSyncCollaborators>())
{}

void PersoVaultSync::checkUnlocked(std::uint64_t generation) const
{
    if (!vault_.rawContent() || vault_.lockGeneration() != generation)
        throw VaultLockedException(ExceptionError::stack());
}

void PersoVaultSync::report(std::exception_ptr failure) const
{
    const auto reporter = vault_.dependencies().reporter;
    if (!reporter) {
        std::cerr << describeFailure(failure) << '\n';
        return;
    }
    fireAndForget([reporter, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

QCoro::Task<void> PersoVaultSync::ensureVaultServerRegistration()
{
    if (!vault_.rawContent()) throw VaultLockedException(ExceptionError::stack());
    if (vault_.rawContent()->metadata.syncID()) co_return;
    const auto ticket = vault_.beginSynchronisation();
    co_await registrationUnderTicket();
}

QCoro::Task<void> PersoVaultSync::registrationUnderTicket()
{
    if (!vault_.rawContent()) throw VaultLockedException(ExceptionError::stack());
    if (vault_.rawContent()->metadata.syncID()) co_return;
    const std::uint64_t generation = vault_.lockGeneration();
    try {
        const std::string authCode = vault_.rawContent()->metadata.syncAuthCode();
        auto request = api_.getVaultSyncID(authCode);
        const std::string syncId = co_await std::move(request);
        checkUnlocked(generation);
        auto& content = vault_.mutableRawContent();
        // Two registrations side by side (a synchronisation and a sharing, say): the first answer
        // stays the vault's, which what was made under it already uses; the other names a vault
        // that nothing will use.
        if (content.metadata.syncID()) co_return;
        content.metadata = content.metadata.withSyncID(syncId);
        co_await vault_.persist();
    } catch (const VaultLockedException&) {
        throw;
    } catch (...) {
        throw CannotRegisterVaultException(ExceptionError(std::current_exception()));
    }
}

QCoro::Task<void> PersoVaultSync::launchDeviceSynchro()
{
    const auto ticket = vault_.beginSynchronisation();
    co_await deviceSynchroUnderTicket();
}

QCoro::Task<void> PersoVaultSync::launchDeviceSynchroUnderTicket(RunningSyncs::Ticket held)
{
    if (!held.holds()) throw VaultLockedException(ExceptionError::stack());
    co_await deviceSynchroUnderTicket();
}

QCoro::Task<void> PersoVaultSync::deviceSynchroUnderTicket()
{
    auto guard = co_await vault_.deviceSyncMutex().lock();
    if (!vault_.rawContent()) throw VaultLockedException(ExceptionError::stack());
    const std::uint64_t generation = vault_.lockGeneration();
    std::exception_ptr failure;
    try {
        auto step2 = deviceSynchroSteps(generation);
        co_await std::move(step2);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Whatever failed, the queue and the remote events merged so far reach the file, unless the
    // vault was locked meanwhile (its lock wrote them) or the file holds them already.
    if (vault_.rawContent() && vault_.lockGeneration() == generation && vault_.hasUnwrittenContent()) {
        try {
            co_await vault_.persist();
        } catch (...) {
            report(std::current_exception());
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> PersoVaultSync::deviceSynchroSteps(std::uint64_t generation)
{
    co_await registrationUnderTicket();
    checkUnlocked(generation);

    const PersoVaultMetadata metadata = vault_.rawContent()->metadata;
    const std::string syncId = *metadata.syncID();
    const std::int64_t deviceIndex = metadata.currentDeviceIndex();
    auto fetch = api_.getPersoVaultEvents(syncId, metadata.syncAuthCode(),
                                          lastEventIndex(vault_.rawContent()->eventList), deviceIndex);
    const PersoVaultEventsResponse remote = co_await std::move(fetch);
    checkUnlocked(generation);

    const SecretBytes key = syncDecodeKey(metadata.syncKey());
    std::vector<EventsByIndex::value_type> received;
    for (const auto& item : remote.events) {
        try {
            if (auto event = syncDecryptRemoteEvent(item, key))
                received.emplace_back(item.eventIndex, std::move(*event));
        } catch (...) {
            // Skipped and reported once while the vault stays unlocked: it counts as missing, so
            // another device may re-send it.
            if (vault_.noteUnreadableRemoteEvent(item.eventIndex)) report(std::current_exception());
        }
    }
    const bool anyReceived = !received.empty();
    if (anyReceived) {
        auto& content = vault_.mutableRawContent();
        trimQueueForReceivedEvents(content.eventQueue, received, {.personalMergesAt = DateTime::nowLocal()});
        // In one pass, whatever order the server gave them in.
        content.eventList.events.insertOrAssignAll(std::move(received));
        // This device's own creations may come back here (uploaded, then a restart lost the file
        // write): their ids are never handed out again.
        vault_.repairElementCounter();
    }

    // A raised counter reaches the file before an event that may carry a new id leaves the
    // device, so a restart after the upload counts from it. A creation during the write raises it
    // again and queues its event, which goes up with the others: the file is written again then.
    while (vault_.hasUnwrittenElementCounter() && !vault_.rawContent()->eventQueue.empty()) {
        co_await vault_.persist();
        checkUnlocked(generation);
    }

    const std::vector<LockWrenEvent> sent = vault_.rawContent()->eventQueue;
    std::vector<EncryptedEventQueueItem> upload;
    upload.reserve(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        upload.push_back(
            {.tempId = static_cast<std::int64_t>(i), .encryptedData = syncEncryptEvent(sent[i], key)});
    std::vector<EncryptedEvent> missing;
    for (const std::int64_t index : remote.otherDevicesMissingEventIndices) {
        const auto& events = vault_.rawContent()->eventList.events;
        if (const auto held = events.find(index); held != events.end())
            missing.push_back({.eventIndex = index, .encryptedData = syncEncryptEvent(held->second, key)});
    }

    std::map<std::int64_t, std::int64_t> answer;
    if (!upload.empty() || !missing.empty()) {
        auto update = api_.updatePersoVaultEvents(syncId, metadata.syncAuthCode(), deviceIndex,
                                                  std::move(upload), std::move(missing));
        answer = co_await std::move(update);
        checkUnlocked(generation);
    }
    if (answer.size() != sent.size()) throw IncompleteServerUpdateException(ExceptionError::stack());
    for (const auto& [tempId, eventIndex] : answer)
        if (tempId < 0 || tempId >= static_cast<std::int64_t>(sent.size()))
            throw IncompleteServerUpdateException(ExceptionError::stack());
    if (!answer.empty()) {
        auto& content = vault_.mutableRawContent();
        std::vector<EventsByIndex::value_type> accepted;
        accepted.reserve(answer.size());
        for (const auto& [tempId, eventIndex] : answer)
            accepted.emplace_back(eventIndex, sent[static_cast<std::size_t>(tempId)]);
        content.eventList.events.insertOrAssignAll(std::move(accepted));
        removeUploadedEvents(content.eventQueue, sent);
    }
    // A synchronisation that changed nothing writes nothing.
    if (anyReceived || !answer.empty()) {
        co_await vault_.persist();
        checkUnlocked(generation);
    }

    const auto& log = vault_.rawContent()->eventList;
    const std::int64_t last = lastEventIndex(log);
    const std::vector<std::int64_t> missingIndices = missingEventIndices(log);
    auto step3 = collaborators_->refreshAfterDeviceSynchro(vault_);
    co_await std::move(step3);
    checkUnlocked(generation);
    auto status =
        api_.updateDeviceSyncStatus(syncId, metadata.syncAuthCode(), deviceIndex, last, missingIndices);
    auto step4 = std::move(status);
    co_await std::move(step4);
}

QCoro::Task<void> PersoVaultSync::launchDeviceSynchroThenRefreshState()
{
    auto body = [this]() -> QCoro::Task<void> {
        const auto ticket = vault_.beginSynchronisation();
        std::exception_ptr failure;
        try {
            co_await deviceSynchroUnderTicket();
        } catch (...) {
            failure = std::current_exception();
        }
        // A device synchronisation that went through has published the state already (its refresh
        // ends with the rebuild); one that failed may have stopped before it.
        if (!failure) co_return;
        if (vault_.rawContent()) vault_.rebuildFullState();
        std::rethrow_exception(failure);
    };
    auto step5 = runWithSyncLoader(body);
    co_await std::move(step5);
}

QCoro::Task<std::vector<std::shared_ptr<const LockWrenCoreException>>> PersoVaultSync::launchFullSynchro()
{
    auto errors = std::make_shared<std::vector<std::shared_ptr<const LockWrenCoreException>>>();
    auto body = [this, errors]() -> QCoro::Task<void> {
        // One ticket for every step: a lock begun meanwhile waits for the end of the whole run.
        const auto ticket = vault_.beginSynchronisation();
        std::exception_ptr failure;
        try {
            co_await deviceSynchroUnderTicket();
            // One pull at a time per vault, like the device synchronisation: two would both take
            // a message before either emptied the inbox, and add its event twice.
            std::vector<PersoSyncCollaborators::ContactPull> pulled;
            {
                auto guard = co_await vault_.deviceSyncMutex().lock();
                auto pulls = collaborators_->pullTrustedContactEvents(vault_);
                pulled = co_await std::move(pulls);
            }
            bool changed = false;
            for (const auto& pull : pulled) {
                changed = changed || pull.changed;
                if (pull.error) errors->push_back(syncAsCoreException(pull.error));
            }
            if (changed) co_await deviceSynchroUnderTicket();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && vault_.rawContent()) {
            // No shared vault is synchronised (offline, say): what was queued in them reaches their
            // files, as the vault's own queue reached its file.
            auto write = vault_.persistSharedVaults();
            co_await std::move(write);
        }
        if (!failure && vault_.rawContent()) {
            // Every shared vault started at once, awaited 50 at a time; no failure stops the others.
            std::vector<std::shared_ptr<std::shared_ptr<const LockWrenCoreException>>> outcomes;
            std::vector<QCoro::Task<void>> runs;
            for (const auto& shared : vault_.sharedVaultOrchestrators()) {
                outcomes.push_back(std::make_shared<std::shared_ptr<const LockWrenCoreException>>());
                runs.push_back(syncSharedVaultCollecting(collaborators_, &vault_, shared, outcomes.back()));
            }
            auto step6 = runWindowed(std::move(runs), 50);
            co_await std::move(step6);
            for (const auto& outcome : outcomes)
                if (*outcome) errors->push_back(*outcome);
        }
        if (vault_.rawContent()) vault_.rebuildFullState();
        if (failure) std::rethrow_exception(failure);
    };
    auto step7 = runWithSyncLoader(body);
    co_await std::move(step7);
    std::vector<std::shared_ptr<const LockWrenCoreException>> result = *errors;
    co_return result;
}

} // namespace lockwren
