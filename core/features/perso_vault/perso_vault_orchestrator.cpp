#include "core/features/perso_vault/perso_vault_orchestrator.h"

#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/password_backup_key.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/utils/base64.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/worker.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace lockwren {

namespace {

std::shared_ptr<const SecretBytes> guardedPassword(std::string_view password)
{
    return std::make_shared<const SecretBytes>(SecretBytes::copyOf(password));
}

// An ordinary copy of a guarded password, for the one call that needs a text (line 2 of the file
// under a new password); the caller wipes it.
std::string passwordText(const SecretBytes& password)
{
    return std::string(reinterpret_cast<const char*>(password.data()), password.size());
}

// A failure passed to the error reporter from synchronous code: it carries only the failure's
// own text (positions, keys and kinds, never values).
class SkippedEventFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

bool isDefaultMasterPassword(std::string_view password)
{
    return password == build::kDefaultMasterPassword;
}

PersoVaultOrchestrator::PersoVaultOrchestrator(PersoVaultPublicDescription description,
                                               PersoVaultDependencies dependencies)
    : description_(std::move(description)), deps_(std::move(dependencies))
{
    addObserver([this](const PersoVaultState& state) { onAccountListUpdate(state); });
}

PersoVaultOrchestrator::~PersoVaultOrchestrator() = default;

std::unique_ptr<PersoVaultOrchestrator>
PersoVaultOrchestrator::virgin(PersoVaultPublicDescription description, PersoVaultDependencies dependencies)
{
    auto orchestrator =
        std::make_unique<PersoVaultOrchestrator>(std::move(description), std::move(dependencies));
    orchestrator->setRawContent(RawPersoVaultContent::virgin());
    orchestrator->masterPassword_ = guardedPassword(std::string_view());
    return orchestrator;
}

RawPersoVaultContent& PersoVaultOrchestrator::mutableRawContent()
{
    if (!rawContent_) throw VaultLockedException(ExceptionError::stack());
    ++contentVersion_;
    return *rawContent_;
}

void PersoVaultOrchestrator::setRawContent(RawPersoVaultContent content)
{
    rawContent_ = std::move(content);
    ++contentVersion_;
}

void PersoVaultOrchestrator::addEvent(LockWrenEvent event)
{
    mutableRawContent().eventQueue.push_back(std::move(event));
}

std::vector<LockWrenEvent> PersoVaultOrchestrator::allVaultEvents() const
{
    if (!rawContent_) throw VaultLockedException(ExceptionError::stack());
    return rawContent_->allEvents();
}

std::string PersoVaultOrchestrator::nextElementID()
{
    auto& content = mutableRawContent();
    const std::int64_t counter = content.metadata.lastElementIndex();
    if (counter >= kMaxElementCounter) throw std::overflow_error("The element counter is exhausted");
    content.metadata = content.metadata.withLastElementIndex(counter < 0 ? 0 : counter + 1);
    std::string id = std::to_string(content.metadata.currentDeviceIndex());
    id += '_';
    id += std::to_string(content.metadata.lastElementIndex());
    return id;
}

void PersoVaultOrchestrator::repairElementCounter()
{
    if (!rawContent_) return;
    const auto& metadata = rawContent_->metadata;
    raiseElementCounterTo(repairedLastElementIndex(metadata.lastElementIndex(), metadata.currentDeviceIndex(),
                                                   rawContent_->eventList, rawContent_->eventQueue));
}

void PersoVaultOrchestrator::raiseElementCounterTo(std::int64_t repaired)
{
    auto& metadata = rawContent_->metadata;
    if (repaired != metadata.lastElementIndex()) metadata = metadata.withLastElementIndex(repaired);
}

bool PersoVaultOrchestrator::hasUnwrittenElementCounter() const
{
    return rawContent_ && rawContent_->metadata.lastElementIndex() > writtenLastElementIndex_;
}

std::shared_ptr<const PersoVaultStateUnlocked> PersoVaultOrchestrator::replayedState()
{
    if (!rawContent_) throw VaultLockedException(ExceptionError::stack());
    SharedVaultEventLists sharedVaultEvents;
    sharedVaultEvents.reserve(sharedVaultOrchestrators_.size());
    for (const auto& shared : sharedVaultOrchestrators_)
        sharedVaultEvents.emplace_back(shared->localId(), shared->allSharedVaultEvents());
    std::vector<SkippedEvent> skipped;
    // The personal log replayed where the content was read serves while the content is unchanged.
    std::optional<PersoVaultReplay> loaded = std::move(loadedReplay_);
    loadedReplay_.reset();
    auto state =
        loaded && loadedReplayVersion_ == contentVersion_
            ? loaded->finish(sharedVaultEvents, &skipped)
            : PersoVaultStateUnlocked::initWithEvents(rawContent_->eventList.events, rawContent_->eventQueue,
                                                      sharedVaultEvents, &skipped);
    loaded.reset();
    // Each skipped event is reported once while the vault is unlocked, not at every replay.
    for (const auto& event : skipped)
        if (std::string text = event.describe(); reportedSkips_.insert(text).second)
            report(std::make_exception_ptr(SkippedEventFailure(text)));
    ++replays_;
    lastReplay_ = state;
    return state;
}

std::shared_ptr<const PersoVaultStateUnlocked> PersoVaultOrchestrator::initWithEvents()
{
    auto state = replayedState();
    publish(PersoVaultState::unlocked(state));
    return state;
}

void PersoVaultOrchestrator::rebuildFullState()
{
    initWithEvents();
    deps_.browser->refreshAllVaultsInBrowserExtensions();
}

std::optional<std::string> PersoVaultOrchestrator::masterPassword() const
{
    if (!masterPassword_) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(masterPassword_->data()), masterPassword_->size());
}

std::string PersoVaultOrchestrator::getPasswordBackupKey() const
{
    const auto key = rawContent_ ? firstPasswordBackupKey(*rawContent_) : std::nullopt;
    if (!key) throw std::logic_error("Password backup key should have been set.");
    return *key;
}

std::string PersoVaultOrchestrator::sealMasterPasswordBackup(const std::string& password) const
{
    const auto key = base64Decode(getPasswordBackupKey());
    if (!key) throw std::logic_error("The password backup key is not base64");
    return LockWrenCryptographyV2::encryptWithSecretKey(password, *key);
}

void PersoVaultOrchestrator::setMasterPassword(const std::string& password)
{
    encryptedMasterPasswordBackup_ = sealMasterPasswordBackup(password);
    masterPassword_ = guardedPassword(password);
    fileKey_.reset(); // derived at the next write
}

PersoVaultSteps& PersoVaultOrchestrator::steps() const
{
    static PersoVaultSteps none;
    return deps_.steps ? *deps_.steps : none;
}

namespace {

// Enough of a vault file to hold the fields before its box, whatever their limits' digits.
constexpr std::size_t kVaultFileHeadBytes = 1024;

} // namespace

QCoro::Task<PersoVaultOrchestrator::DecodedVaultFile> PersoVaultOrchestrator::readAndDecodeVaultFile()
{
    auto text = co_await deps_.vaultFiles.read(index());
    if (!text) throw EmptyVaultDataException();
    // The file's text is read, decoded and deciphered in one buffer, which becomes the content's text.
    auto lines = PersoDataFileContent::parseInPlace(std::move(*text));
    auto decoding = LockWrenCryptographyV2::decodePasswordText(std::move(lines.encryptedVaultContent));
    auto box = co_await std::move(decoding);
    DecodedVaultFile file{.line2 = std::move(lines.encryptedMasterPasswordBackup), .box = std::move(box)};
    co_return file;
}

QCoro::Task<std::optional<PreparedOpening::FileRead>> PersoVaultOrchestrator::takePreparedFile()
{
    const auto prepared = preparedOpening_.lock();
    if (!prepared || !prepared->file) co_return std::nullopt;
    std::optional<PreparedOpening::FileRead> file = std::move(prepared->file);
    prepared->file.reset();
    auto stamping = deps_.vaultFiles.stamp(index());
    const auto stamp = co_await std::move(stamping);
    if (stamp != file->stamp) file.reset();
    co_return file;
}

QCoro::Task<std::string> PersoVaultOrchestrator::openVaultFile(std::string password,
                                                               std::uint64_t unlockGeneration)
{
    auto taking = takePreparedFile();
    std::optional<PreparedOpening::FileRead> early = co_await std::move(taking);
    std::optional<std::string> head;
    if (early) {
        head = std::move(early->head);
    } else {
        auto heading = deps_.vaultFiles.readHead(index(), kVaultFileHeadBytes);
        head = co_await std::move(heading);
    }
    if (!head) throw EmptyVaultDataException();
    // Each call's arguments are built before its co_await (g++ 12 destroys temporaries of a co_await
    // expression twice).
    auto guarded = guardedPassword(password);
    wipe(password.data(), password.size());
    // The key is derived from the fields at the file's start while the whole file is read and its box
    // decoded beside it (unless it was while the password was asked): only the deciphering waits
    // for the derivation.
    auto derivation = LockWrenCryptographyV2::derivePasswordTextKey(std::move(*head), guarded);
    // Line 2 and the box: the vault holds line 2 only once the file opened for this unlock.
    std::optional<DecodedVaultFile> decoded;
    std::exception_ptr failure;
    if (early) {
        decoded = DecodedVaultFile{.line2 = std::move(early->line2), .box = std::move(early->box)};
    } else {
        try {
            auto reading = readAndDecodeVaultFile();
            decoded = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The heaps that the reading of the content and its publication will fault in: prepared while
    // the password was asked, or written to now, beside the derivation, by threads of their own (the
    // publication's is taken here, on the event loop).
    const auto prepared = preparedOpening_.lock();
    std::shared_ptr<PreparedHeaps> heaps = prepared ? prepared->heaps : nullptr;
    if (heaps && heaps->handedOver()) heaps.reset();
    if (decoded && !heaps) {
        const ReadingHeaps bytes = readingHeapBytes(decoded->box.cipherSize, readingThreads());
        heaps = std::make_shared<PreparedHeaps>(bytes.threads, bytes.publication);
    }
    // Awaited even when the reading failed, so that no derivation outlives the opening.
    auto derived = co_await std::move(derivation);
    if (failure) std::rethrow_exception(failure);
    // The key this derivation makes also seals the file's later writes (when the file was written
    // the way files are written today): the unlock derives once, and the writes never.
    auto opening =
        LockWrenCryptographyV2::openDecodedKeepingKey(std::move(decoded->box), std::move(derived), guarded);
    auto opened = co_await std::move(opening);
    if (!opened.result.authenticationSuccess() || !opened.result.value())
        throw WrongMasterPasswordException(ExceptionError::stack());
    std::string content = opened.result.takeValue();
    // A lock that came meanwhile found nothing to write and told everyone the vault is locked: what
    // the file gave is dropped, or the vault would open behind its back, and its next write would
    // put the line 2 that the lock emptied in the file.
    if (locks_ != unlockGeneration) {
        wipe(content.data(), content.size());
        throw VaultLockedException(ExceptionError::stack());
    }
    masterPassword_ = std::move(guarded);
    encryptedMasterPasswordBackup_ = std::move(decoded->line2);
    fileKey_ = std::move(opened.key);
    readingHeaps_ = std::move(heaps);
    co_return content;
}

QCoro::Task<std::shared_ptr<PreparedOpening>> PersoVaultOrchestrator::prepareOpening()
{
    auto reading = deps_.vaultFiles.readStamped(index());
    auto read = co_await std::move(reading);
    const ReadingHeaps bytes = read && !rawContent_
                                   ? readingHeapBytes(boxBytesOfVaultFile(read->stamp.size), readingThreads())
                                   : ReadingHeaps{};
    std::shared_ptr<PreparedOpening> prepared;
    // A small vault opens without.
    if (bytes.threads.empty()) co_return prepared;
    prepared = std::make_shared<PreparedOpening>();
    prepared->heaps =
        std::make_shared<PreparedHeaps>(bytes.threads, bytes.publication, PreparedHeaps::Warming::written);
    preparedOpening_ = prepared;
    try {
        std::string head = read->text.substr(0, kVaultFileHeadBytes);
        auto lines = PersoDataFileContent::parseInPlace(std::move(read->text));
        auto decoding = LockWrenCryptographyV2::decodePasswordText(std::move(lines.encryptedVaultContent));
        auto box = co_await std::move(decoding);
        prepared->file = PreparedOpening::FileRead{.stamp = read->stamp,
                                                   .head = std::move(head),
                                                   .line2 = std::move(lines.encryptedMasterPasswordBackup),
                                                   .box = std::move(box)};
    } catch (...) {
        // The opening reads the file again and refuses it as it would have.
    }
    co_return prepared;
}

QCoro::Task<void> PersoVaultOrchestrator::loadContent(std::string contentJson, std::uint64_t unlockGeneration)
{
    struct Parsed {
        std::optional<RawPersoVaultContent> content;
        // The personal log replayed while it was read, for the first publication, and the ids its
        // events hand out.
        std::optional<PersoVaultReplay> replay;
        HandedOutCounters counters;
        std::vector<EventParsingFailure> failures;
        std::exception_ptr error;
    };
    auto parse = [text = std::move(contentJson)]() mutable {
        Parsed parsed;
        std::mutex countersMutex; // the reading's threads note the runs they prepare
        try {
            const RawPersoVaultContent::EventSink sink{
                .restart =
                    [&parsed](std::size_t events) {
                        parsed.replay.emplace();
                        parsed.replay->expect(events);
                        parsed.counters = {};
                    },
                .event =
                    [&](const LockWrenEvent& event, std::any* prepared, std::size_t position) {
                        parsed.replay->apply(event, prepared, position);
                        if (prepared) return; // its id was noted with its run
                        const std::lock_guard lock(countersMutex);
                        parsed.counters.note(event);
                    },
                // The elements that creations add are made, and the ids noted, on the threads that
                // read them.
                .prepare =
                    [&](std::span<const LockWrenEvent* const> run) {
                        HandedOutCounters counters;
                        for (const LockWrenEvent* event : run)
                            counters.note(*event);
                        {
                            const std::lock_guard lock(countersMutex);
                            parsed.counters.add(counters);
                        }
                        return parsed.replay->prepare(run);
                    },
            };
            parsed.content = RawPersoVaultContent::fromJsonText(
                text, [&parsed](const EventParsingFailure& failure) { parsed.failures.push_back(failure); },
                sink);
        } catch (...) {
            parsed.error = std::current_exception();
        }
        wipe(text.data(), text.size());
        return parsed;
    };
    // The reading runs on a thread of its own, started after the heaps prepared for it are handed
    // over, so that it and the threads it starts take them.
    auto read = [parse = std::move(parse), heaps = readingHeaps_]() mutable {
        if (heaps) heaps->handOver();
        return onThreadOfItsOwn(parse);
    };
    Parsed parsed = co_await runOnWorker(std::move(read));
    for (const auto& failure : parsed.failures)
        report(std::make_exception_ptr(failure));
    if (parsed.error) {
        report(parsed.error);
        throw CorruptedVaultDataException(parsed.error);
    }
    // Also a lock between the opening of the file and this reading: it dropped the password.
    if (locks_ != unlockGeneration) throw VaultLockedException(ExceptionError::stack());
    setRawContent(std::move(*parsed.content));
    writtenVersion_ = contentVersion_; // what the file holds
    writtenLastElementIndex_ = rawContent_->metadata.lastElementIndex();
    // The repair of the element counter, from the ids noted while the content was read.
    const auto& metadata = rawContent_->metadata;
    raiseElementCounterTo(
        std::max(metadata.lastElementIndex(), parsed.counters.highest(metadata.currentDeviceIndex())));
    loadedReplay_ = std::move(parsed.replay);
    loadedReplayVersion_ = contentVersion_;
}

// The reading of the content and the replay leave free pages among the vault's values (the reading's
// JSON values, the replay's index): the allocator keeps them until told, over twice what the vault's
// values take. And the heaps prepared for the reading keep at their ends what it did not use, which
// malloc_trim leaves as it is.
QCoro::Task<void> PersoVaultOrchestrator::giveBackFreePages()
{
    auto giveBack = [heaps = std::exchange(readingHeaps_, nullptr)] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        if (heaps) giveBackHeapEnds(heaps->count(), heaps->largest());
    };
    auto work = runOnWorker(std::move(giveBack));
    co_await std::move(work);
}

QCoro::Task<void> PersoVaultOrchestrator::persist()
{
    auto guard = co_await writeMutex_.lock();
    co_await persistHoldingLock();
}

QCoro::Task<void> PersoVaultOrchestrator::persistUnderNewPassword(std::string password,
                                                                  LockWrenEvent announcement)
{
    auto guard = co_await writeMutex_.lock();
    addEvent(announcement);
    std::exception_ptr failure;
    try {
        auto write = persistHoldingLock(std::move(password));
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Still unlocked: a lock waits for this write to end.
    auto& queue = mutableRawContent().eventQueue;
    const auto found = std::find(queue.rbegin(), queue.rend(), announcement);
    if (found != queue.rend()) queue.erase(std::next(found).base());
    std::rethrow_exception(failure);
}

QCoro::Task<void> PersoVaultOrchestrator::persistHoldingLock(std::optional<std::string> newPassword)
{
    if (!rawContent_ || (!newPassword && (!masterPassword_ || masterPassword_->size() == 0)))
        throw VaultLockedException(ExceptionError::stack());
    // The file key: derived once per password (at the unlock, or at the first write under a new
    // password); every write seals under it with a fresh nonce. The writes are serialised and the
    // lock waits for them, so nothing replaces the password or the key meanwhile.
    std::shared_ptr<const SecretBytes> password = masterPassword_;
    if (newPassword) {
        password = guardedPassword(*newPassword);
        wipe(newPassword->data(), newPassword->size());
    }
    const bool hasPassword = !password->holds(build::kDefaultMasterPassword);
    std::shared_ptr<const PasswordFileKey> key = newPassword ? nullptr : fileKey_;
    if (!key) {
        auto derivation = LockWrenCryptographyV2::derivePasswordFileKey(password);
        key = co_await std::move(derivation);
        if (!newPassword) fileKey_ = key;
    }
    std::string backup = encryptedMasterPasswordBackup_;
    if (newPassword) {
        std::string text = passwordText(*password);
        WipedAtScopeEnd wiped(text);
        backup = sealMasterPasswordBackup(text);
    }
    const std::uint64_t version = contentVersion_;
    const std::int64_t counter = rawContent_->metadata.lastElementIndex();
    // The content as it stands now, serialised and sealed on a worker: events are immutable values
    // shared by the copy, so a long log never holds up the event loop.
    auto seal = [snapshot = *rawContent_, key, text = contentText_]() {
        std::string contentJson = text->write(snapshot);
        WipedAtScopeEnd wiped(contentJson);
        return key->seal(contentJson);
    };
    // Each call's arguments are built before its co_await (g++ 12 destroys temporaries of a co_await
    // expression twice).
    const std::string line1 = co_await runOnWorker(std::move(seal));
    auto write = deps_.vaultFiles.write(index(), PersoDataFileContent{line1, backup}.toString());
    co_await std::move(write);
    auto flag = deps_.hasPassword.setHasPassword(index(), hasPassword);
    co_await std::move(flag);
    if (newPassword) {
        // Only now: until the file and the flag both say so, the old password stays the one held.
        masterPassword_ = std::move(password);
        fileKey_ = std::move(key);
        encryptedMasterPasswordBackup_ = backup;
    }
    if (version > writtenVersion_) writtenVersion_ = version;
    writtenLastElementIndex_ = std::max(writtenLastElementIndex_, counter);
}

bool PersoVaultOrchestrator::hasUnwrittenContent() const
{
    return rawContent_ && masterPassword_ && masterPassword_->size() > 0 &&
           contentVersion_ != writtenVersion_;
}

QCoro::Task<void> PersoVaultOrchestrator::persistSharedVaults(std::optional<std::string> localId)
{
    // A copy: the list may change while a file is written.
    const std::vector<std::shared_ptr<PersoSharedVaultOrchestrator>> held = sharedVaultOrchestrators_;
    for (const auto& shared : held)
        if (!localId || shared->localId() == *localId) co_await shared->persistUnwrittenContent();
}

RunningSyncs::Ticket PersoVaultOrchestrator::beginSynchronisation()
{
    auto ticket = rawContent_ ? runningSyncs_.tryBegin() : std::nullopt;
    if (!ticket) throw VaultLockedException(ExceptionError::stack());
    return *ticket;
}

QCoro::Task<void> PersoVaultOrchestrator::lock()
{
    // No synchronisation starts from here on; the running ones end before the content goes.
    auto closing = co_await runningSyncs_.closeAndWait();
    std::exception_ptr writeFailure;
    {
        // Waits for a write under way; events queued meanwhile are written before the content goes,
        // the vault's and those its shared vaults queued (only their synchronisations write them
        // otherwise, and one that failed or never ran would leave them in memory).
        auto guard = co_await writeMutex_.lock();
        while (!writeFailure) {
            std::shared_ptr<PersoSharedVaultOrchestrator> shared;
            if (!hasUnwrittenContent()) {
                const auto unwritten = std::ranges::find_if(
                    sharedVaultOrchestrators_, [](const auto& held) { return held->hasUnwrittenContent(); });
                if (unwritten == sharedVaultOrchestrators_.end()) break;
                shared = *unwritten;
            }
            try {
                if (shared)
                    co_await shared->persistSharedVault();
                else
                    co_await persistHoldingLock();
            } catch (...) {
                writeFailure = std::current_exception();
                report(writeFailure);
            }
        }
        rawContent_.reset();
        loadedReplay_.reset();
        masterPassword_ = guardedPassword(std::string_view());
        fileKey_.reset(); // wiped once a write under way lets go of it too
        readingHeaps_.reset();
        contentText_ = std::make_shared<PersoContentText>();
        encryptedMasterPasswordBackup_.clear();
        refreshBiometryOnNextUnlock = false;
        sharedVaultOrchestrators_.clear();
        trustedContacts_.clear();
        passwordOccurrences_.clear();
        countedState_.reset();
        reportedSkips_.clear();
        unreadableRemoteEvents_.clear();
        ++contentVersion_;
        writtenVersion_ = contentVersion_;
        writtenLastElementIndex_ = -1;
        ++locks_;
        publish(PersoVaultState::locked());
    }
    deps_.browser->refreshAllVaultsInBrowserExtensions();
    if (writeFailure) std::rethrow_exception(writeFailure);
}

bool PersoVaultOrchestrator::noteUnreadableRemoteEvent(std::int64_t eventIndex)
{
    if (std::ranges::find(unreadableRemoteEvents_, eventIndex) != unreadableRemoteEvents_.end()) return false;
    unreadableRemoteEvents_.push_back(eventIndex);
    return true;
}

void PersoVaultOrchestrator::report(std::exception_ptr failure) const
{
    if (!deps_.reporter) {
        std::cerr << describeFailure(failure) << '\n';
        return;
    }
    // The reporter is kept alive until its report is done, whatever becomes of this vault.
    fireAndForget([reporter = deps_.reporter, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

} // namespace lockwren
