/*
 * Keeps one shared vault as a decrypted document with a queue of events the server has not
 * confirmed, and brings both in line with the server's copy. Opening a record yields the vault key
 * through the private key, then the document through the vault key. A synchronisation applies the
 * queue, downloads, then uploads its own document if the version is unchanged, or else rebases
 * what is queued onto the server's copy. Events can be appended, or the queue handed over to a
 * replacing object, during a wait, which is why sequence numbers and handedOver_ are consulted
 * afterwards.
 */
#include "core/features/pro_shared_vault/pro_shared_vault_orchestrator.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/crypto_errors.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_shared_vault/recipient_key.h"
#include "core/features/pro_vault/lost_upload_answer.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lockwren {

namespace {

// The opened key text (base64 of 32 bytes) into guarded memory; the text is wiped.
SecretBytes sharedKeyFromText(std::string keyText)
{
    // Declared before the decoding, so that this copy of the key text is cleared on the throwing
    // path too.
    const WipedAtScopeEnd<std::string> wipeText(keyText);
    auto bytes = base64Decode(keyText);
    if (!bytes || bytes->size() != 32) {
        if (bytes) wipe(bytes->data(), bytes->size());
        throw CryptoInputError("the shared vault key is not the base64 of 32 bytes");
    }
    const WipedAtScopeEnd<std::vector<std::uint8_t>> wipeBytes(*bytes);
    return SecretBytes::copyOf(std::span<const std::uint8_t>(*bytes));
}

RawProSharedVaultContent readSharedDocument(const std::string& text)
{
    return RawProSharedVaultContent::fromJson(parseJson(text, kMaxReceivedJsonDepth));
}

// A rebase table's translation for this vault's events, which may name an element in the prefixed
// form of the vault view, as the applier accepts.
auto throughSharedTable(const IdRemap& table)
{
    // The lambda refers to the table instead of copying it, so the table must outlive it. With
    // "12" mapped to "31", both "12" and "v/12" become "31", without the prefix; an id missing
    // from the table comes back unchanged, prefix included.
    return [&table](const std::string& id) {
        const auto slash = id.rfind('/');
        const auto it = table.find(slash == std::string::npos ? id : id.substr(slash + 1));
        return it == table.end() ? id : it->second;
    };
}

} // namespace

ProSharedVaultOrchestrator::ProSharedVaultOrchestrator(std::int64_t id, std::string name, bool isManager,
                                                       std::string lastUpdatedAt, std::string encryptedKey,
                                                       SecretBytes secretKey,
                                                       RawProSharedVaultContent content)
    : id_(id), name_(std::move(name)), isManager_(isManager), lastUpdatedAt_(std::move(lastUpdatedAt)),
      encryptedKey_(std::move(encryptedKey)), secretKey_(std::move(secretKey)), content_(std::move(content))
{}

ProSharedVaultOrchestrator::Opened
ProSharedVaultOrchestrator::openRemoteData(const ProSharedVaultRemoteData& record,
                                           const Base64KeyPair& sharingKeyPair)
{
    SecretBytes key =
        sharedKeyFromText(LockWrenCryptographyV2::decryptWithPrivateKey(record.encryptedKey, sharingKeyPair));
    const auto opened = LockWrenCryptographyV2::decryptWithSecretKey(record.encryptedData, key.bytes());
    if (!opened.authenticationSuccess() || !opened.value())
        throw UnableToDecryptProSharedVaultException(record.name);
    auto content = readSharedDocument(*opened.value());
    // The digest is of the ciphertext as received, so that adoptPendingEvents can tell whether
    // this document is an upload whose answer was lost.
    return {std::move(key), std::move(content), uploadDigest(record.encryptedData)};
}

std::shared_ptr<ProSharedVaultOrchestrator>
ProSharedVaultOrchestrator::fromOpened(const ProSharedVaultRemoteData& record, Opened opened)
{
    auto vault = std::make_shared<ProSharedVaultOrchestrator>(
        record.id, record.name, record.isManager, record.lastUpdatedAt, record.encryptedKey,
        std::move(opened.key), std::move(opened.content));
    vault->loadedFrom_ = opened.digest;
    return vault;
}

std::shared_ptr<ProSharedVaultOrchestrator>
ProSharedVaultOrchestrator::fromRemoteData(const ProSharedVaultRemoteData& record,
                                           const Base64KeyPair& sharingKeyPair)
{
    return fromOpened(record, openRemoteData(record, sharingKeyPair));
}

RawProSharedVaultContent ProSharedVaultOrchestrator::openRemote(const ProSharedVaultRemoteData& record) const
{
    // Uses the key already held, not the record's encryptedKey: a copy encrypted under another key
    // fails authentication and throws.
    const auto opened =
        LockWrenCryptographyV2::decryptWithSecretKey(record.encryptedData, secretKey_.bytes());
    if (!opened.authenticationSuccess() || !opened.value())
        throw UnableToDecryptProSharedVaultException(record.name);
    return readSharedDocument(*opened.value());
}

std::shared_ptr<PendingEventQueue> ProSharedVaultOrchestrator::takePendingEvents()
{
    // A synchronisation waiting in this object reads the flag when it resumes, and then leaves the
    // document, name and version alone. The queue stays shared with it, so it can still remove
    // what its upload carried.
    handedOver_ = true;
    return pending_;
}

void ProSharedVaultOrchestrator::adoptPendingEvents(std::shared_ptr<PendingEventQueue> events,
                                                    std::int64_t earlierCounter)
{
    if (!events) return;
    pending_ = std::move(events);
    // Those of our own upload whose answer was lost are in this document already.
    if (loadedFrom_)
        pending_->takeStoredUpload(*loadedFrom_, std::max(content_.lastElementID(), earlierCounter),
                                   throughSharedTable);
    if (pending_->empty()) return;
    // Made against the replaced document: rewritten once for this one.
    const auto [table, last] = renumberCreations(pending_->events(), content_.lastElementID(), {});
    // Takes the higher counter, so that a later creation does not reuse an id given out earlier:
    // with last at 12 and earlierCounter at 14, the counter becomes 14.
    content_.setLastElementID(std::max(last, earlierCounter));
    // Must come before the events are applied, so that they enter the document under their new
    // ids.
    pending_->translateIds(throughSharedTable(table));
    for (const LockWrenEvent& event : pending_->events())
        content_.applyEvent(event);
}

QCoro::Task<std::string> ProSharedVaultOrchestrator::sealKeyForRecipient(std::string recipientPublicKey) const
{
    auto sealing = sealForRecipient(base64Encode(secretKey_.bytes()), std::move(recipientPublicKey));
    std::string sealed = co_await std::move(sealing);
    co_return sealed;
}

ProSharedVaultRemoteData ProSharedVaultOrchestrator::getCachableSharedVaultData() const
{
    // The document may already hold pending events the server lacks, while lastUpdatedAt_ still
    // names the version it builds on. The queue itself is not part of this record.
    return {id_,
            name_,
            isManager_,
            LockWrenCryptographyV2::encryptWithSecretKey(content_.toJson().dump(), secretKey_.bytes()),
            encryptedKey_,
            lastUpdatedAt_};
}

QCoro::Task<void> ProSharedVaultOrchestrator::synchroniseSharedVault(std::shared_ptr<LockWrenProApi> api,
                                                                     PasswordOccurrences passwordOccurrences)
{
    // Keeps the vault alive across the waits. It must precede guard: locals are destroyed in
    // reverse order, so the mutex is released before this reference goes. The vault must be owned
    // by a shared_ptr, or shared_from_this throws.
    const auto self = shared_from_this();
    auto guard = co_await syncMutex_.lock();
    co_await synchroniseLocked(std::move(api), std::move(passwordOccurrences));
}

QCoro::Task<std::string> ProSharedVaultOrchestrator::upload(LockWrenProApi& api,
                                                            const RawProSharedVaultContent& document,
                                                            std::string lastUpdatedAt,
                                                            const PasswordOccurrences& occurrences,
                                                            std::shared_ptr<PendingEventQueue> queue,
                                                            std::uint64_t carriedUpTo, IdRemap table)
{
    // Encrypted before the first wait, so that it matches carriedUpTo: on success the caller drops
    // the events up to that number from the queue.
    const std::string ciphertext =
        LockWrenCryptographyV2::encryptWithSecretKey(document.toJson().dump(), secretKey_.bytes());
    // The strength estimates are made off the event loop; the statistics then read them.
    co_await ratingCache_.fillOnWorker(document.internetAccountList());
    const VaultStats stats = document.getStats(occurrences, ratingCache_);
    std::string token;
    try {
        auto sending = api.updateSharedVaultData(document.getContentDetailsForServerView(),
                                                 std::move(lastUpdatedAt), ciphertext, id_, stats);
        token = co_await std::move(sending);
    } catch (...) {
        // When the server may have stored the data despite the failure, the ciphertext, the last
        // sequence and the id table are noted, so that a later download can recognise this upload
        // and its events are not added twice. The failure is thrown on in either case.
        if (uploadMayHaveBeenStored(std::current_exception()))
            queue->noteUnansweredUpload(ciphertext, carriedUpTo, std::move(table));
        throw;
    }
    co_return token;
}

QCoro::Task<void> ProSharedVaultOrchestrator::synchroniseLocked(std::shared_ptr<LockWrenProApi> api,
                                                                PasswordOccurrences occurrences)
{
    // The pending events are applied to the document in memory, whatever happens next; applying
    // them again at the next attempt changes nothing more.
    const std::uint64_t appliedUpTo = pending_->lastSequence();
    for (const LockWrenEvent& event : pending_->events())
        content_.applyEvent(event);

    auto downloading = api->getSharedVaultData(id_);
    const ProSharedVaultRemoteData remote = co_await std::move(downloading);
    if (handedOver_) co_return;

    // The server's copy is still the one this document builds on, so the ids stand and the upload
    // gets an empty table.
    if (remote.lastUpdatedAt == lastUpdatedAt_) {
        // Events appended during the download join the upload.
        for (const LockWrenEvent& event : pending_->eventsAfter(appliedUpTo))
            content_.applyEvent(event);
        if (pending_->empty()) co_return;
        const std::uint64_t carriedUpTo = pending_->lastSequence();
        const auto queue = pending_;
        auto uploading = upload(*api, content_, lastUpdatedAt_, occurrences, queue, carriedUpTo, IdRemap());
        auto token = co_await std::move(uploading);
        // Removes only what was sent: with carriedUpTo at 7, an event 8 appended meanwhile stays
        // queued. This is done after a handover too, or the vault that took the queue would send
        // the same events again.
        queue->removeUpTo(carriedUpTo);
        if (!handedOver_) lastUpdatedAt_ = std::move(token);
        co_return;
    }

    // Opened into a separate document, so that a failed decryption or upload does not replace
    // content_ or lastUpdatedAt_.
    RawProSharedVaultContent server = openRemote(remote);
    // Our own upload whose answer was lost: what it carried is on the server already.
    pending_->takeStoredUpload(
        remote.encryptedData, std::max(server.lastElementID(), content_.lastElementID()), throughSharedTable);
    if (pending_->empty()) {
        // Checked and taken over without waiting in between: no event made against the old
        // document can slip in.
        content_ = std::move(server);
        name_ = remote.name;
        isManager_ = remote.isManager;
        lastUpdatedAt_ = remote.lastUpdatedAt;
        co_return;
    }

    // Rebase every event pending now onto the server's copy.
    const std::uint64_t carriedUpTo = pending_->lastSequence();
    auto [table, last] = rebaseEvents(server, server.lastElementID(), pending_->events(), {});
    server.setLastElementID(last);
    const auto queue = pending_;
    auto uploading = upload(*api, server, remote.lastUpdatedAt, occurrences, queue, carriedUpTo, table);
    auto token = co_await std::move(uploading);
    if (handedOver_) {
        queue->removeUpTo(carriedUpTo);
        co_return;
    }

    // Events appended during the upload were made against the replaced document: their creations
    // take new identifiers in the rebased one, above anything either document handed out.
    const auto remaining = pending_->eventsAfter(carriedUpTo);
    if (!remaining.empty()) {
        // Starts from the table of the rebase, so that a remaining event naming an element created
        // in the uploaded part also finds its new id.
        auto [renumbered, renumberedLast] =
            renumberCreations(remaining, server.lastElementID(), std::move(table));
        // content_ is still the old document here, and its counter may be the higher one: 23 from
        // the renumbering against 25 there gives 25.
        server.setLastElementID(std::max(renumberedLast, content_.lastElementID()));
        table = std::move(renumbered);
    }
    // Nothing waits from here to the end, so no other work on the event loop sees the new document
    // with the old version or with untranslated events.
    lastUpdatedAt_ = std::move(token);
    content_ = std::move(server);
    name_ = remote.name;
    isManager_ = remote.isManager;
    pending_->removeUpTo(carriedUpTo);
    pending_->translateIds(throughSharedTable(table));
}

} // namespace lockwren
