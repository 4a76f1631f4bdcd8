/*
 * Keeps a shared vault's log in memory and in step with its encrypted local file. A new one starts
 * in create and an existing one is loaded by initFromFile; once the content is in place, both call
 * refreshVaultRecipientList, which derives the membership and the element counter from the
 * accepted and queued events. nextSharedElementID relies on that membership, so it has to come
 * after a refresh. persistSharedVault seals and writes the content, then records what it wrote,
 * and hasUnwrittenContent compares memory with that record. The clean-up functions acknowledge a
 * revocation at the server and then delete the file.
 */
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_shared_vault/perso_shared_vault_key.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/utils/json_parse.h"
#include "core/utils/json_value.h"
#include "platform/runtime/fire_and_forget.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace lockwren {

// --- File content ----------------------------------------------------------------------------------

RawPersoSharedVaultContent
RawPersoSharedVaultContent::fromJsonText(std::string_view text,
                                         const EventListSerializer::FailureReporter& report)
{
    const Json json = parseJson(text);
    if (!json.is_object()) throw JsonReadError("The shared vault content must be an object");
    RawPersoSharedVaultContent content;
    if (const Json* list = jsonFind(json, "eventList"))
        content.eventList = EventListSerializer::fromJson(*list, report);
    if (const Json* queue = jsonFind(json, "eventQueue")) {
        // nlohmann also lets a loop run over an object's values or a lone scalar, so without this
        // check a queue of the wrong shape would be read as events.
        if (!queue->is_array()) throw JsonReadError("\"eventQueue\" must be an array");
        content.eventQueue.reserve(queue->size());
        for (const Json& event : *queue)
            content.eventQueue.push_back(LockWrenEvent::fromJsonSafe(event));
    }
    // Read only when present, so a file without the key leaves the counter at -1, the value of a
    // new shared vault.
    if (jsonFind(json, "lastElementIndex"))
        content.lastElementIndex = readJsonInt64(json, "lastElementIndex");
    return content;
}

std::string RawPersoSharedVaultContent::toJsonText() const
{
    Json json = Json::object();
    json.emplace("eventList", EventListSerializer::toJson(eventList));
    // Made an array explicitly: a default Json is null, and an empty queue must be written as []
    // to pass the array check in fromJsonText.
    Json queue = Json::array();
    for (const auto& event : eventQueue)
        queue.push_back(event.toJsonSafe());
    json.emplace("eventQueue", std::move(queue));
    json.emplace("lastElementIndex", lastElementIndex);
    return json.dump();
}

// --- Orchestrator ----------------------------------------------------------------------------------

PersoSharedVaultOrchestrator::PersoSharedVaultOrchestrator(std::string localId)
{
    // The services stay empty: initFromFile then only marks the object initialised,
    // hasUnwrittenContent answers false and persistSharedVault throws.
    identity_.localId = std::move(localId);
}

PersoSharedVaultOrchestrator::PersoSharedVaultOrchestrator(PersoSharedVaultIdentity identity,
                                                           PersoSharedVaultServices services)
    : identity_(std::move(identity)), services_(std::move(services))
{}

std::shared_ptr<PersoSharedVaultOrchestrator>
PersoSharedVaultOrchestrator::create(PersoSharedVaultIdentity identity, PersoSharedVaultServices services,
                                     std::optional<std::string> name, std::string myRecipientName)
{
    auto shared = std::make_shared<PersoSharedVaultOrchestrator>(std::move(identity), std::move(services));
    shared->setContent(RawPersoSharedVaultContent::virgin());
    if (!name) shared->addEvent(SharedVaultUniqueElementSet({}));
    shared->addEvent(SharedVaultNameEditionEvent({.name = name ? *name : std::string("-")}));
    // The server id given here is this vault's own sync id. That is how the refresh below
    // recognises recipient 1 as this vault, and being the first addition in the log also makes it
    // the owner.
    shared->addEvent(SharedVaultRecipientAdditionEvent(
        {.idx = 1, .serverId = shared->syncID(), .name = std::move(myRecipientName)}));
    // Must follow the queued events, since the membership is read from the log and would otherwise
    // have neither recipients nor an owner.
    shared->refreshVaultRecipientList();
    shared->initialized_ = true;
    return shared;
}

void PersoSharedVaultOrchestrator::setContent(RawPersoSharedVaultContent content)
{
    // Replaces the log and the counter but not the membership, so a caller has to run
    // refreshVaultRecipientList afterwards.
    eventList = std::move(content.eventList);
    eventQueue = std::move(content.eventQueue);
    lastElementIndex = content.lastElementIndex;
}

void PersoSharedVaultOrchestrator::refreshVaultRecipientList()
{
    const auto events = allSharedVaultEvents();
    // The membership comes first because raiseElementCounter needs this vault's recipient index to
    // know which ids are its own.
    membership_ = readSharedVaultMembership(events, identity_.syncID);
    raiseElementCounter();
}

void PersoSharedVaultOrchestrator::raiseElementCounter()
{
    // Without a recipient index there is no id prefix to search the log for.
    if (!membership_.myRecipientIndex) return;
    const auto events = allSharedVaultEvents();
    const std::int64_t used =
        highestElementCounter(events, *membership_.myRecipientIndex, identity_.currentDeviceIndex);
    // The counter only goes up. If the file was lost and the counter is -1 while the log creates
    // "3_1_7" for recipient 3 on device 1, it becomes 7 and the next id is "3_1_8". Lowering it
    // could give out an id a second time.
    if (used > lastElementIndex) lastElementIndex = used;
}

std::string PersoSharedVaultOrchestrator::nextSharedElementID()
{
    if (!membership_.myRecipientIndex)
        throw std::logic_error("This vault is not yet a recipient of the shared vault");
    // Checked before the raise, so the last id handed out carries kMaxElementCounter itself, which
    // isOversizedCounter still accepts in a remote event.
    if (lastElementIndex >= kMaxElementCounter) throw std::overflow_error("The element counter is exhausted");
    // From -1 the first id gets counter 0, the next one 1. Other negative values, which a file
    // could hold, also restart at 0.
    lastElementIndex = lastElementIndex < 0 ? 0 : lastElementIndex + 1;
    return sharedElementID(*membership_.myRecipientIndex, identity_.currentDeviceIndex, lastElementIndex);
}

bool PersoSharedVaultOrchestrator::isOwner() const
{
    // Answers from the last refresh: an ownership event queued since then is not seen until
    // refreshVaultRecipientList runs again. An unknown recipient index means not an owner.
    return membership_.myRecipientIndex && membership_.ownerIndexes.contains(*membership_.myRecipientIndex);
}

bool PersoSharedVaultOrchestrator::isRecipientOwner(std::int64_t recipientIndex) const
{
    return membership_.ownerIndexes.contains(recipientIndex);
}

void PersoSharedVaultOrchestrator::checkServices() const
{
    if (!services_.api || !services_.files)
        throw std::logic_error("The shared vault has no server or file of its own");
}

void PersoSharedVaultOrchestrator::report(std::exception_ptr failure) const
{
    if (!services_.reporter) {
        std::cerr << describeFailure(failure) << '\n';
        return;
    }
    // The caller does not wait for the report. The lambda holds its own share of the reporter and
    // does not use this object, so the report can outlast the orchestrator.
    fireAndForget([reporter = services_.reporter, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

// --- Local file ------------------------------------------------------------------------------------

namespace {

// Why a shared vault's file was set aside: it names the shared vault, never the content.
class UnreadableSharedVaultFile : public std::runtime_error {
public:
    explicit UnreadableSharedVaultFile(const std::string& localId, const std::string& why)
        : std::runtime_error("The file of shared vault " + localId + " cannot be read: " + why)
    {}
};

} // namespace

QCoro::Task<void> PersoSharedVaultOrchestrator::initFromFile()
{
    if (!services_.files) { // held in memory only: nothing to load
        initialized_ = true;
        co_return;
    }
    // Keeps this object alive while the read is suspended, even if the other holders let go of it.
    const auto keep = shared_from_this();
    std::optional<std::string> text;
    try {
        auto read = services_.files->read(identity_.vaultIndex, identity_.localId);
        text = co_await std::move(read);
    } catch (...) {
        // The file may hold queued events: it stays as it is, and the next synchronisation tries again.
        report(std::current_exception());
        // initialized_ stays false, so hasUnwrittenContent answers false and
        // persistUnwrittenContent cannot put the empty memory over the file.
        co_return;
    }
    // Two loads can overlap during the read above; the later one must not replace content that may
    // have gained events since.
    if (initialized_) co_return; // loaded meanwhile
    RawPersoSharedVaultContent content;
    if (text) {
        try {
            const SecretBytes key = decodeSharedVaultKey(identity_.secretKey);
            const auto opened = LockWrenCryptographyV2::decryptWithSecretKey(*text, key);
            // Thrown inside the try on purpose: the handler below reports it and falls back to the
            // empty content, like the other unreadable cases.
            if (!opened.authenticationSuccess() || !opened.value())
                throw UnreadableSharedVaultFile(identity_.localId, "it does not open under the shared key");
            std::vector<EventParsingFailure> failures;
            content = RawPersoSharedVaultContent::fromJsonText(
                *opened.value(),
                [&failures](const EventParsingFailure& failure) { failures.push_back(failure); });
            for (const auto& failure : failures)
                report(std::make_exception_ptr(failure));
        } catch (const UnreadableSharedVaultFile&) {
            report(std::current_exception());
            content = RawPersoSharedVaultContent::virgin();
        } catch (const JsonReadError& error) {
            report(std::make_exception_ptr(UnreadableSharedVaultFile(identity_.localId, error.what())));
            content = RawPersoSharedVaultContent::virgin();
        } catch (...) {
            // The caught error is replaced by a fixed text, because its own message might quote
            // the key or the content.
            report(
                std::make_exception_ptr(UnreadableSharedVaultFile(identity_.localId, "bad key or content")));
            content = RawPersoSharedVaultContent::virgin();
        }
    }
    setContent(std::move(content));
    // Recorded before the refresh: if the refresh raises the counter above the file's,
    // hasUnwrittenContent sees the difference. After an unreadable file the record is -1 and an
    // empty queue, equal to memory, so that file is not overwritten merely because it was loaded.
    writtenLastElementIndex_ = lastElementIndex; // what the file holds
    writtenQueue_ = eventQueue;
    refreshVaultRecipientList();
    initialized_ = true;
}

QCoro::Task<void> PersoSharedVaultOrchestrator::persistSharedVault()
{
    checkServices();
    if (revoked_) co_return; // its file is gone for good
    const auto keep = shared_from_this();
    std::string sealed;
    // The counter and the queue are copied together with the content, before the write suspends.
    // If a third event is queued while a file with two is being written, writtenQueue_ ends with
    // two and hasUnwrittenContent still reports the third.
    const std::int64_t counter = lastElementIndex;
    std::vector<LockWrenEvent> queue = eventQueue;
    {
        // This block ends before the write is awaited, so the key and the plain JSON do not live
        // through the suspension. The wiper is declared after the string, so it is destroyed
        // first, while the string still exists.
        const SecretBytes key = decodeSharedVaultKey(identity_.secretKey);
        std::string json = content().toJsonText();
        WipedAtScopeEnd wiped(json);
        sealed = LockWrenCryptographyV2::encryptWithSecretKey(json, key);
    }
    auto write = services_.files->write(identity_.vaultIndex, identity_.localId, std::move(sealed));
    co_await std::move(write);
    writtenLastElementIndex_ = std::max(writtenLastElementIndex_, counter);
    writtenQueue_ = std::move(queue);
}

bool PersoSharedVaultOrchestrator::hasUnwrittenContent() const
{
    if (!services_.api || !services_.files || !initialized_ || revoked_) return false;
    const auto sameEvent = [](const LockWrenEvent& a, const LockWrenEvent& b) { return a.isCopyOf(b); };
    // The counter is compared on its own because nextSharedElementID raises it without queueing
    // anything. The queues must match event by event in the same order; a change in eventList
    // alone is not noticed here.
    return lastElementIndex > writtenLastElementIndex_ ||
           !std::ranges::equal(eventQueue, writtenQueue_, sameEvent);
}

QCoro::Task<void> PersoSharedVaultOrchestrator::persistUnwrittenContent()
{
    const auto keep = shared_from_this();
    auto guard = co_await syncMutex_.lock();
    // Asked only once the lock is held, since whoever held it may have written the queue or ended
    // the access meanwhile. persistSharedVault takes no lock itself.
    if (!hasUnwrittenContent()) co_return;
    try {
        co_await persistSharedVault();
    } catch (...) {
        report(std::current_exception());
    }
}

// --- Clean-up --------------------------------------------------------------------------------------

QCoro::Task<void> PersoSharedVaultOrchestrator::cleanUpRemovedSharedVault(PersoSharedVaultIdentity identity,
                                                                          PersoSharedVaultServices services)
{
    if (!services.api || !services.files) co_return;
    try {
        auto check = services.files->hasFile(identity.vaultIndex, identity.localId);
        // The file doubles as the mark that an acknowledgement is still due: without it there is
        // nothing to tell the server.
        if (!co_await std::move(check)) co_return;
        auto acknowledge = services.api->acknowledgeSharedVaultRevocation(
            identity.syncID, identity.syncAuthCode, identity.currentDeviceIndex, identity.serverId);
        co_await std::move(acknowledge);
        // Deleted only after the acknowledgement went through. If the deletion itself fails, the
        // file remains and a later call acknowledges again.
        auto remove = services.files->remove(identity.vaultIndex, identity.localId);
        co_await std::move(remove);
    } catch (...) {
        // Left for a later clean-up: the file stays until the server took the acknowledgement.
    }
}

QCoro::Task<void> PersoSharedVaultOrchestrator::cleanUpForRemoval()
{
    const auto keep = shared_from_this();
    auto cleanUp = cleanUpRemovedSharedVault(identity_, services_);
    co_await std::move(cleanUp);
}

} // namespace lockwren
