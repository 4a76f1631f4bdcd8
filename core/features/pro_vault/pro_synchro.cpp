// The loads and the synchronisations of a professional vault.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/lost_upload_answer.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/sync/failure_origin.h"
#include "core/sync/sync_state.h"
#include "core/utils/json_parse.h"
#include "core/utils/run_windowed.h"
#include "platform/runtime/worker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace lockwren {

namespace {

RawProVaultContent readDocument(const std::string& text)
{
    return RawProVaultContent::fromJson(parseJson(text, kMaxReceivedJsonDepth));
}

} // namespace

namespace {

using SharedVaultLoads = std::vector<ProVaultOrchestrator::SharedVaultLoad>;

// One shared vault: its key opening, decryption and reading (the costly part) on a worker, the
// orchestrator made back on the event loop's thread, where its lock must live. Never fails: the
// failure is kept in the result.
QCoro::Task<void> buildSharedVault(ProSharedVaultRemoteData record, std::shared_ptr<const Base64KeyPair> keys,
                                   std::shared_ptr<SharedVaultLoads> loads, std::size_t slot)
{
    (*loads)[slot].id = record.id;
    auto work = [record, keys]() { return ProSharedVaultOrchestrator::openRemoteData(record, *keys); };
    try {
        auto opening = runOnWorker(std::move(work));
        ProSharedVaultOrchestrator::Opened opened = co_await std::move(opening);
        (*loads)[slot].vault = ProSharedVaultOrchestrator::fromOpened(record, std::move(opened));
    } catch (const UnableToDecryptProSharedVaultException& failure) {
        (*loads)[slot].failure = failure.clone();
    } catch (...) {
        // An unreadable key or document: the shared vault stays on the server, left out of this
        // load and reported.
        (*loads)[slot].failure = std::make_shared<DecryptionException>(std::current_exception());
    }
}

} // namespace

QCoro::Task<std::vector<ProVaultOrchestrator::SharedVaultLoad>>
ProVaultOrchestrator::buildSharedVaults(std::vector<ProSharedVaultRemoteData> records,
                                        Base64KeyPair sharingKeyPair)
{
    auto loads = std::make_shared<SharedVaultLoads>(records.size());
    const auto keys = std::make_shared<const Base64KeyPair>(std::move(sharingKeyPair));
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        tasks.push_back(buildSharedVault(std::move(records[i]), keys, loads, i));
    co_await runWindowed(std::move(tasks), 50);
    std::vector<SharedVaultLoad> result = std::move(*loads);
    co_return result;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::initVaultData(bool refreshBrowserExtensions)
{
    if (v5CompatMode_) co_return LoadFailures{};
    const auto self = shared_from_this();
    // A lock begun during the load waits for it: the vault is never published unlocked after it.
    const auto ticket = beginSynchronisation();
    auto load = initVaultDataUnderTicket(refreshBrowserExtensions);
    LoadFailures failures = co_await std::move(load);
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::initVaultDataUnderTicket(bool refreshBrowserExtensions)
{
    std::optional<ProDataResponse> data;
    std::optional<RawProVaultContent> document;
    SharedVaultMap sharedVaults;
    LoadFailures failures;
    for (;;) {
        const std::uint64_t membership = sharedVaultMembership_;
        data = co_await proApi_->getVaultData();
        auto opening = proApi_->decryptWithMasterPassword(data->encryptedData);
        const DecryptionResult opened = co_await std::move(opening);
        if (!opened.authenticationSuccess() || !opened.value())
            throw WrongMasterPasswordException(ExceptionError::stack());

        auto caching = offlineCache_->updateFullOfflineCache(data->allowedOffline, data->allowedToExport,
                                                             data->lastUpdatedAt, data->encryptedData,
                                                             data->sharedVaults, vaultIndex());
        co_await std::move(caching);
        document = readDocument(*opened.value());
        // Before the queued events are renumbered onto it: those of our own upload whose answer was
        // lost are in it already.
        pending_.takeStoredUpload(data->encryptedData,
                                  std::max(document->lastElementIndex(), handedOutCounter()), throughTable);

        auto building = buildSharedVaults(data->sharedVaults, document->sharingKeyPair());
        auto loads = co_await std::move(building);
        sharedVaults.clear();
        failures = takeBuiltSharedVaults(loads, sharedVaults);
        // A shared vault created, left or deleted here while the answer was on its way would come
        // back or go again with it: the data is asked for again.
        if (membership == sharedVaultMembership_) break;
    }

    lastUpdatedAt_ = data->lastUpdatedAt;
    allowedOffline_ = data->allowedOffline;
    allowedToExport_ = data->allowedToExport;
    takeOverDocument(std::move(*document), std::move(sharedVaults));
    rebuildFullState();
    prepareNextUpload();

    bool needsBackup = data->needsPasswordBackup;
    if (!needsBackup) needsBackup = co_await hasMismatchedPublicPasswordBackupKey();
    if (needsBackup) co_await registerPasswordBackupForCurrentDevice();
    if (refreshBrowserExtensions) this->refreshBrowserExtensions();
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::initVaultDataOffline(RawProVaultOfflineCacheContent cache,
                                                                     bool doNotKeepVaultUnlocked)
{
    if (v5CompatMode_) co_return LoadFailures{};
    const auto self = shared_from_this();
    // The hidden challenge fields are not needed to open the ciphertext.
    auto opening = proApi_->decryptWithMasterPassword(cache.encryptedDataWithoutChallenge);
    const DecryptionResult opened = co_await std::move(opening);
    if (!opened.authenticationSuccess() || !opened.value())
        throw WrongMasterPasswordException(ExceptionError::stack());
    if (doNotKeepVaultUnlocked) co_return LoadFailures{};
    const auto ticket = beginSynchronisation();

    RawProVaultContent document = readDocument(*opened.value());
    auto building = buildSharedVaults(cache.sharedVaults, document.sharingKeyPair());
    auto loads = co_await std::move(building);
    SharedVaultMap sharedVaults;
    LoadFailures failures = takeBuiltSharedVaults(loads, sharedVaults);
    lastUpdatedAt_ = cache.lastUpdatedAt;
    allowedOffline_ = true;
    allowedToExport_ = cache.allowedToExport;
    takeOverDocument(std::move(document), std::move(sharedVaults));
    rebuildFullState();
    prepareNextUpload();
    refreshBrowserExtensions();
    co_return failures;
}

QCoro::Task<void> ProVaultOrchestrator::launchProVaultSynchro(bool onlyIfNeededAfterOfflineChanges)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    requireUnlocked();
    const auto self = shared_from_this();
    const auto ticket = beginSynchronisation();
    co_await proVaultSynchroUnderTicket(onlyIfNeededAfterOfflineChanges);
}

QCoro::Task<void> ProVaultOrchestrator::proVaultSynchroUnderTicket(bool onlyIfNeededAfterOfflineChanges)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    requireUnlocked();
    const auto self = shared_from_this();
    auto guard = co_await syncMutex_.lock();
    co_await synchroniseLocked(onlyIfNeededAfterOfflineChanges);
}

QCoro::Task<ProVaultOrchestrator::SealedDocument>
ProVaultOrchestrator::sealDocument(QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>> preparing,
                                   std::string text, std::vector<InternetAccountDTO> accounts,
                                   std::int64_t nbCodes, std::uint64_t generation)
{
    co_await ratingCache_.fillOnWorker(accounts);
    // The statistics are made while the encryption may still be on its way.
    VaultStats stats = computeVaultStats(accounts, nbCodes, passwordOccurrences_, ratingCache_);
    auto prepared = co_await std::move(preparing);
    if (generation != generation_) {
        wipe(text.data(), text.size());
        throw VaultLockedException(ExceptionError::stack());
    }
    SealedDocument sealed{prepared->seal(text), std::move(stats)};
    wipe(text.data(), text.size());
    // Each upload seals under a fresh salt and challenge: the next one's derivation starts now.
    prepareNextUpload();
    co_return sealed;
}

QCoro::Task<ProVaultOrchestrator::SealedDocument>
ProVaultOrchestrator::sealDocument(const RawProVaultContent& document, std::uint64_t generation)
{
    // The password hashing was started ahead (or starts now) on a worker; the document's text is
    // written on the event loop meanwhile, and the strength estimates run on another worker.
    auto preparing = nextEncryption_.take(proApi_);
    return sealDocument(std::move(preparing), document.toJsonText(), document.internetAccountList(),
                        static_cast<std::int64_t>(document.secureCodeList().size()), generation);
}

QCoro::Task<void> ProVaultOrchestrator::synchroniseLocked(bool onlyIfNeededAfterOfflineChanges)
{
    // Locked or reloaded while this waited for its turn: nothing of it is current any more.
    requireUnlocked();
    if (onlyIfNeededAfterOfflineChanges && pending_.empty()) co_return;
    const std::uint64_t generation = generation_;

    // The pending events are applied to the document in memory, whatever happens next.
    const std::uint64_t carriedUpTo = pending_.lastSequence();
    for (const LockWrenEvent& event : pending_.events())
        document_->applyEvent(event);
    const std::string lastSeen = lastUpdatedAt_.value_or(std::string());
    // The document's text is taken before the first wait: what this upload sends.
    auto sealing = sealDocument(*document_, generation);
    SealedDocument sealed = co_await std::move(sealing);

    std::optional<std::string> token;
    try {
        auto sending = proApi_->updateVaultData(lastSeen, sealed.ciphertext, sealed.stats);
        token = co_await std::move(sending);
    } catch (const OutdatedDataException&) {
        token.reset();
    } catch (...) {
        if (uploadMayHaveBeenStored(std::current_exception()))
            pending_.noteUnansweredUpload(sealed.ciphertext, carriedUpTo);
        throw;
    }
    if (!token) {
        co_await onOutdated(generation);
        co_return;
    }
    std::string ciphertext = std::move(sealed.ciphertext);
    // Accepted: these events are on the server, whatever happened here meanwhile.
    pending_.removeUpTo(carriedUpTo);
    if (generation == generation_) lastUpdatedAt_ = *token;
    auto caching = offlineCache_->updateProVaultOfflineCache(allowedOffline_.value_or(false), *token,
                                                             std::move(ciphertext), vaultIndex());
    co_await std::move(caching);
}

QCoro::Task<void> ProVaultOrchestrator::onOutdated(std::uint64_t generation)
{
    const std::uint64_t membership = sharedVaultMembership_;
    const ProDataResponse data = co_await proApi_->getVaultData();
    if (generation != generation_) throw VaultLockedException(ExceptionError::stack());
    allowedOffline_ = data.allowedOffline;
    allowedToExport_ = data.allowedToExport;
    auto opening = proApi_->decryptWithMasterPassword(data.encryptedData);
    const DecryptionResult opened = co_await std::move(opening);
    if (!opened.authenticationSuccess() || !opened.value())
        throw WrongMasterPasswordException(ExceptionError::stack());
    if (generation != generation_) throw VaultLockedException(ExceptionError::stack());
    RawProVaultContent server = readDocument(*opened.value());
    // Our own upload whose answer was lost: what it carried is on the server already.
    pending_.takeStoredUpload(data.encryptedData, std::max(server.lastElementIndex(), handedOutCounter()),
                              throughTable);

    if (pending_.empty()) {
        // A shared vault created, left or deleted here while the answer was on its way would come
        // back or go again with it: the data is asked for again.
        if (membership != sharedVaultMembership_) {
            auto again = onOutdated(generation);
            co_await std::move(again);
            co_return;
        }
        // Nothing of ours to keep: the server's copy, its token and its shared vaults, together.
        SharedVaultMap sharedVaults;
        for (const ProSharedVaultRemoteData& record : data.sharedVaults)
            sharedVaults.emplace_back(
                record.id, ProSharedVaultOrchestrator::fromRemoteData(record, server.sharingKeyPair()));
        lastUpdatedAt_ = data.lastUpdatedAt;
        takeOverDocument(std::move(server), std::move(sharedVaults));
        auto caching = offlineCache_->updateFullOfflineCache(data.allowedOffline, data.allowedToExport,
                                                             data.lastUpdatedAt, data.encryptedData,
                                                             data.sharedVaults, vaultIndex());
        co_await std::move(caching);
        co_return;
    }

    // Rebase: every event pending now is replayed onto the server's copy, its creations taking the
    // next free identifiers of that copy in queue order.
    const std::uint64_t carriedUpTo = pending_.lastSequence();
    auto [table, last] = rebaseEvents(server, server.lastElementIndex(), pending_.events(), {});
    server.setLastElementIndex(last);
    // The statistics describe the document uploaded, the rebased one.
    auto sealing = sealDocument(server, generation);
    SealedDocument sealed = co_await std::move(sealing);
    std::string token;
    try {
        auto sending = proApi_->updateVaultData(data.lastUpdatedAt, sealed.ciphertext, sealed.stats);
        token = co_await std::move(sending);
    } catch (...) {
        if (uploadMayHaveBeenStored(std::current_exception()))
            pending_.noteUnansweredUpload(sealed.ciphertext, carriedUpTo, table);
        throw;
    }
    std::string ciphertext = std::move(sealed.ciphertext);

    const auto remaining = pending_.eventsAfter(carriedUpTo);
    pending_.removeUpTo(carriedUpTo);
    if (generation == generation_) {
        // Events queued during the upload were made against the document being replaced: their
        // creations take identifiers above both documents' counters.
        if (!remaining.empty()) {
            auto [renumbered, renumberedLast] =
                renumberCreations(remaining, server.lastElementIndex(), std::move(table));
            server.setLastElementIndex(std::max(renumberedLast, document_->lastElementIndex()));
            table = std::move(renumbered);
        }
        lastUpdatedAt_ = token;
        document_ = std::move(server);
        pending_.translateIds(throughTable(table));
    }
    if (membership != sharedVaultMembership_) {
        // The answer's shared vaults are older than one created, left or deleted here meanwhile,
        // which the offline copy already shows: only the own document is replaced there.
        auto caching = offlineCache_->updateProVaultOfflineCache(data.allowedOffline, token,
                                                                 std::move(ciphertext), vaultIndex());
        co_await std::move(caching);
        co_return;
    }
    auto caching =
        offlineCache_->updateFullOfflineCache(data.allowedOffline, data.allowedToExport, token,
                                              std::move(ciphertext), data.sharedVaults, vaultIndex());
    co_await std::move(caching);
}

QCoro::Task<void> ProVaultOrchestrator::launchProSharedVaultSynchro(std::int64_t sharedVaultId)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    requireUnlocked();
    const auto self = shared_from_this();
    const auto ticket = beginSynchronisation();
    co_await sharedVaultSynchroUnderTicket(sharedVaultId);
}

QCoro::Task<void> ProVaultOrchestrator::sharedVaultSynchroUnderTicket(std::int64_t sharedVaultId)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    requireUnlocked();
    const auto self = shared_from_this();
    const auto vault = sharedVault(sharedVaultId);
    if (!vault) throw std::invalid_argument("the shared vault is not loaded in this vault");
    const std::uint64_t generation = generation_;
    co_await vault->synchroniseSharedVault(proApi_, passwordOccurrences_);
    // Locked meanwhile: the record would carry a wiped vault's content into the cache. Left or
    // deleted meanwhile: its record is gone from the cache and must not come back.
    if (generation != generation_ || sharedVault(sharedVaultId) != vault) co_return;
    auto caching = offlineCache_->updateProSharedVaultOfflineCache(
        allowedOffline_.value_or(false), vault->getCachableSharedVaultData(), vaultIndex());
    co_await std::move(caching);
}

QCoro::Task<void> ProVaultOrchestrator::fullSynchroBody(bool onlyIfNeededAfterOfflineChanges)
{
    std::exception_ptr failure;
    try {
        // One ticket for every step: a lock begun meanwhile waits for the end of the whole run.
        const auto ticket = beginSynchronisation();
        co_await proVaultSynchroUnderTicket(onlyIfNeededAfterOfflineChanges);
        std::vector<QCoro::Task<void>> synchronisations;
        for (const auto& [id, vault] : sharedVaults_)
            synchronisations.push_back(sharedVaultSynchroUnderTicket(id));
        co_await runWindowed(std::move(synchronisations), 50);
    } catch (...) {
        failure = std::current_exception();
    }
    rebuildFullState();
    if (failure) {
        reportWithoutWaiting(failure, StackTrace::capture());
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> ProVaultOrchestrator::launchFullSynchro(bool onlyIfNeededAfterOfflineChanges)
{
    if (v5CompatMode_) co_return;
    // A locked vault is never synchronised.
    if (value().isLocked() || !document_) co_return;
    // Nor one whose lock has begun.
    if (runningSyncs_.isClosing()) co_return;
    const auto self = shared_from_this();
    auto body = [self, onlyIfNeededAfterOfflineChanges]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->fullSynchroBody(onlyIfNeededAfterOfflineChanges);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        // The synchronisation state names no vault: what acts on this one (a revoked device) asks here.
        noteProVaultFailure(failure, self->vaultIndex());
        std::rethrow_exception(failure);
    };
    co_await runWithSyncLoader(body);
}

QCoro::Task<void> ProVaultOrchestrator::launchProVaultSynchroThenRefreshState()
{
    if (v5CompatMode_) co_return;
    const auto self = shared_from_this();
    auto body = [self]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->launchProVaultSynchro(false);
        } catch (...) {
            failure = std::current_exception();
        }
        self->rebuildFullState();
        if (failure) std::rethrow_exception(failure);
    };
    co_await runWithSyncLoader(body);
}

LoadFailures ProVaultOrchestrator::takeBuiltSharedVaults(std::vector<SharedVaultLoad>& loads,
                                                         SharedVaultMap& sharedVaults)
{
    LoadFailures failures;
    for (SharedVaultLoad& load : loads) {
        if (load.failure)
            failures.push_back(load.failure);
        else
            sharedVaults.emplace_back(load.id, std::move(load.vault));
    }
    return failures;
}

} // namespace lockwren
