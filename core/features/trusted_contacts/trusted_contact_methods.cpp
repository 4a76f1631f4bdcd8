/*
 * Keeps a personal vault's trusted contacts by queueing events on the vault and talking to the
 * server about each relationship. The contact list is a cache rebuilt from the vault's events, so
 * a change shows only after an event is added and the cache is refreshed. Inviting and accepting
 * exchange a relationship id and a 32-byte key, and that key later opens each message the contacts
 * send each other. Pulling turns a contact's inbox into events, saves them, then has the server
 * drop the inbox. Server calls need the vault's sync id, so paths that may run on an unregistered
 * vault register it first.
 */
#include "core/features/trusted_contacts/trusted_contact_methods.h"

#include "core/features/trusted_contacts/contact_backup_methods.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_shared_vault/perso_shared_vault_key.h"
#include "core/features/perso_shared_vault/perso_shared_vault_rules.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <set>

namespace lockwren {

namespace {

// A contact message that is not a secret-key text this build reads: reported by its kind only.
class UnreadableContactMessage : public std::runtime_error {
public:
    UnreadableContactMessage()
        : std::runtime_error("A trusted contact's message is not a readable ciphertext")
    {}
};

// Falls back to stderr when the vault has no reporter, so a failure still leaves a trace. The
// report itself runs on its own: the caller neither waits for it nor sees it fail.
void reportContactFailure(const PersoVaultOrchestrator& vault, std::exception_ptr failure)
{
    const auto reporter = vault.dependencies().reporter;
    if (!reporter) {
        std::cerr << describeFailure(failure) << '\n';
        return;
    }
    // The closure holds the reporter and the failure by value and does not touch the vault, which
    // may be gone before the report has been sent.
    fireAndForget([reporter, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

// Values copied out of the vault's metadata, so a coroutine can go on using them after a co_await
// during which the vault may have been locked.
struct ContactVaultIdentity {
    std::string syncID;
    std::string syncAuthCode;
    std::int64_t deviceIndex = 0;
};

// The vault's server identity; CannotRegisterVaultException when it has none yet.
ContactVaultIdentity contactIdentity(const PersoVaultOrchestrator& vault)
{
    // No content means the vault is locked, which is told apart from an unlocked vault that merely
    // has no sync id.
    const auto* content = vault.rawContent();
    if (!content) throw VaultLockedException(ExceptionError::stack());
    const auto& metadata = content->metadata;
    if (!metadata.syncID()) throw CannotRegisterVaultException(ExceptionError::text("no sync id"));
    return {*metadata.syncID(), metadata.syncAuthCode(), metadata.currentDeviceIndex()};
}

// The key a contact's "secretKey" text holds; nothing when it is not base64 of a 32-byte key.
std::optional<SecretBytes> readContactKey(const std::string& base64Key)
{
    auto bytes = base64Decode(base64Key);
    if (!bytes) return std::nullopt;
    // Set up before the length check, so the decoded bytes are cleared on the refusal below as
    // well as after the copy.
    WipedAtScopeEnd wiped(*bytes);
    // 32 bytes make 44 characters of padded base64; a text that decodes cleanly to 31 or 33 bytes
    // is refused just like one that is not base64.
    if (bytes->size() != 32) return std::nullopt;
    return SecretBytes::copyOf(std::span<const std::uint8_t>(*bytes));
}

// The raising form of readContactKey, for places that cannot go on without a key: a pull records
// the failure as that contact's error, while a send passes it to its caller.
SecretBytes contactKey(const std::string& base64Key)
{
    auto key = readContactKey(base64Key);
    if (!key) throw BadCryptoFormatException(ExceptionError::text("contact key"));
    return std::move(*key);
}

// The raw key is wiped once encoded, but the returned text is the same secret in an ordinary
// string, so clearing it is up to the caller.
std::string newContactSecretKey()
{
    auto key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
    std::string text = base64Encode(std::span<const std::uint8_t>(key));
    wipe(key.data(), key.size());
    return text;
}

// The event a received message calls for. None for an invitation into a shared vault that is in
// `held` under the same key (the vault holds it already), which gets the new one.
std::optional<LockWrenEvent> eventForContactMessage(PersoVaultOrchestrator& vault,
                                                    const std::string& relationshipID,
                                                    const TrustedContactMessage& message,
                                                    std::set<HeldSharedVault>& held)
{
    // One overload per kind of message, chosen by visit. The struct holds references only and
    // lives for that single call. `held` grows as an inbox is read: of two identical invitations
    // in one inbox, the first is inserted and gives an event, the second finds its entry there and
    // gives none.
    struct Handler {
        PersoVaultOrchestrator& vault;
        const std::string& id;
        std::set<HeldSharedVault>& held;
        std::optional<LockWrenEvent> operator()(const SharedVaultMessage& m) const
        {
            // Read as the shared vault's synchronisation will: a key that is no key would fail it
            // at every run, so the message is refused (passed over) here.
            decodeSharedVaultKey(m.sharedVaultSecret);
            // An inbox whose clean-up failed hands the same invitation again: a second creation
            // would give the vault a second copy of the shared vault. The key is part of it: another
            // contact naming this server id under a key of its own, read first, must not make the
            // real invitation pass for one already held.
            if (!held.insert({.serverId = m.serverSharedVaultID, .secretKey = m.sharedVaultSecret}).second)
                return std::nullopt;
            // The new shared vault gets an element id of this vault's own; the server id and the
            // key are taken from the message as received.
            return SharedVaultCreationEvent({.elId = vault.nextElementID(),
                                             .serverId = m.serverSharedVaultID,
                                             .secretKey = m.sharedVaultSecret});
        }
        std::optional<LockWrenEvent> operator()(const DataBackupMessage&) const
        {
            return ContactDataBackup({.contactRelationshipID = id});
        }
        std::optional<LockWrenEvent> operator()(const DropDataBackupMessage&) const
        {
            return ContactDataBackupCancellation({.contactRelationshipID = id});
        }
        std::optional<LockWrenEvent> operator()(const MasterPasswordBackupMessage& m) const
        {
            return ContactPasswordBackup(
                {.contactRelationshipID = id, .passwordBackupKey = m.passwordBackupKey});
        }
        std::optional<LockWrenEvent> operator()(const DropMasterPasswordBackupMessage&) const
        {
            return ContactPasswordBackupCancellation({.contactRelationshipID = id});
        }
    };
    return message.visit(Handler{vault, relationshipID, held});
}

} // namespace

// The whole cache is replaced, so a pointer obtained from findTrustedContact must not be used
// after this call.
void refreshTrustedContactList(PersoVaultOrchestrator& vault)
{
    const auto events = vault.allVaultEvents();
    vault.trustedContacts() = buildTrustedContactCache(
        events, [&vault](std::exception_ptr failure) { reportContactFailure(vault, failure); });
}

// Works in three stages: server calls that find out where the relationship stands, then decryption
// of each message into events, then saving and clearing the inbox. Failures that concern this
// contact alone are returned in `error` so that the other contacts are still pulled, whereas a
// locked vault is raised. What the later clean-up calls and the file write throw is raised too.
QCoro::Task<PersoSyncCollaborators::ContactPull>
pullTrustedContactEvents(PersoVaultOrchestrator& vault, LockWrenApi& api, std::string contactRelationshipID)
{
    const auto* found = findTrustedContact(vault.trustedContacts(), contactRelationshipID);
    if (!found) throw UnknownTrustedContactError();
    // A copy, because the pointer leads into the cache and would not survive a rebuild of it while
    // this coroutine is suspended.
    const TrustedContactCache contact = *found;
    const ContactVaultIdentity me = contactIdentity(vault);
    const std::uint64_t generation = vault.lockGeneration();
    // To be called after a co_await and before the vault is touched again. Having content is not
    // enough: a vault that was locked and opened again meanwhile has content too, and the
    // generation noted at the start tells the two apart.
    auto stillUnlocked = [&vault, generation]() {
        if (!vault.rawContent() || vault.lockGeneration() != generation)
            throw VaultLockedException(ExceptionError::stack());
    };

    PersoSyncCollaborators::ContactPull pull;
    std::vector<std::string> messages;
    std::optional<SecretBytes> key;
    // A flag rather than a clean-up inside the handler, since C++ does not allow co_await in a
    // catch block.
    bool revoked = false;
    try {
        // The contact's vault id is asked for until a confirmation event has recorded it; from
        // then on a pull goes straight to the messages.
        if (!contact.serverVaultID) {
            auto ask =
                api.getContactVaultId(contactRelationshipID, me.syncID, me.syncAuthCode, me.deviceIndex);
            const std::string contactVaultId = co_await std::move(ask);
            stillUnlocked();
            vault.addEvent(TrustedContactConfirmationEvent(
                {.contactRelationshipID = contactRelationshipID, .serverId = contactVaultId}));
            pull.changed = true;
        }
        auto fetch =
            api.getContactMessages(contactRelationshipID, me.syncID, me.syncAuthCode, me.deviceIndex);
        messages = co_await std::move(fetch);
        stillUnlocked();
        // A key that is no key (kept by an older build) fails this contact's pull only; its messages
        // stay on the server.
        key = contactKey(contact.secretKey);
    } catch (const RevokedContactException&) {
        pull.error = std::current_exception();
        revoked = true;
    } catch (const PendingInvitationException&) {
        // An invitation still waiting for its answer is a normal state, so no error is set and the
        // next pull simply asks again.
        co_return pull;
    } catch (const VaultLockedException&) {
        // Raised instead of stored in `error`: this also ends the loop over the other contacts,
        // whose pulls need the unlocked vault just as much.
        throw;
    } catch (const LockWrenCoreException&) {
        // A refusal by the server or an unusable key ends here, before the inbox is cleared, so
        // the messages can still be read by a later pull. If a confirmation was queued above,
        // `changed` is already true and goes back with the error.
        pull.error = std::current_exception();
        co_return pull;
    }
    if (revoked) {
        // The server is cleaned up before the drop is recorded. Should that call fail, no drop
        // event is queued, the contact remains in the vault and the next pull meets the revocation
        // again. On success the result carries both the error and `changed`.
        auto cleanup =
            api.cleanupContactRelationship(contactRelationshipID, me.syncID, me.syncAuthCode, me.deviceIndex);
        co_await std::move(cleanup);
        stillUnlocked();
        vault.addEvent(TrustedContactDropEvent({.contactRelationshipID = contactRelationshipID}));
        pull.changed = true;
        co_return pull;
    }

    // Built once for the whole inbox and only if there are messages, as it takes a pass over the
    // vault's events. It is then updated from message to message.
    std::set<HeldSharedVault> held;
    if (!messages.empty()) held = heldSharedVaults(vault.allVaultEvents());
    for (const auto& text : messages) {
        std::optional<std::string> opened;
        try {
            // A text under another key can end in two ways: a result without authentication
            // success, which leaves `opened` empty quietly, or an exception, which is reported as
            // well. Both lead to the same error below.
            const auto result = LockWrenCryptographyV2::decryptWithSecretKey(text, key->bytes());
            if (result.authenticationSuccess()) opened = result.value();
        } catch (...) {
            // Not a secret-key text at all (another format, or garbage): as undecryptable, and
            // reported, so one bad message never stops the synchronisation of everything after it.
            reportContactFailure(vault, std::make_exception_ptr(UnreadableContactMessage()));
        }
        if (!opened) {
            // There is one error per pull, so three messages that do not open still give a single
            // exception with the contact's name, and the readable ones around them are handled as
            // usual.
            pull.error = std::make_exception_ptr(ContactMessageDecryptionException(contact.name));
            continue;
        }
        // A message can carry a shared vault's key or a backup key, so the plain text is cleared
        // at the end of each turn, also when parsing throws.
        WipedAtScopeEnd wiped(*opened);
        try {
            const Json json = parseJson(*opened, kMaxReceivedJsonDepth);
            const auto message = TrustedContactMessage::fromJson(json);
            auto event = eventForContactMessage(vault, contactRelationshipID, message, held);
            if (event) vault.addEvent(std::move(*event));
        } catch (...) {
            // Not a message of a kind this build reads: passed over (and deleted with the others).
        }
    }
    // A non-empty inbox counts as a change even if none of its messages gave an event.
    if (!messages.empty()) pull.changed = true;
    // Must come before the server drops the messages. If the write fails, the exception leaves the
    // inbox as it is and the next pull reads it again; in the opposite order the events would be
    // lost with the messages.
    if (pull.changed) co_await vault.persist();
    // Known limit: the server drops the whole inbox of this relationship, also a message that
    // arrived after the fetch above; its operation takes no message ids, so such a message is lost.
    auto clean =
        api.cleanUpContactMessages(contactRelationshipID, me.syncID, me.syncAuthCode, me.deviceIndex);
    co_await std::move(clean);
    co_return pull;
}

// Both members are references: the synchroniser, and the vault it works on, have to outlive this
// object and the coroutines it started.
TrustedContactMethods::TrustedContactMethods(PersoVaultSync& sync) : sync_(sync), vault_(sync.vault()) {}

void TrustedContactMethods::rebuild()
{
    // A vault locked in the meantime has nothing to rebuild. Returning quietly lets a caller that
    // finishes after the lock end with its own result instead of a VaultLockedException.
    if (!vault_.rawContent()) return;
    refreshTrustedContactList(vault_);
    vault_.rebuildFullState();
}

// Both branches only settle the relationship id and its key; what follows is the same for a new
// contact and a re-invitation. The contact data, key included, is encrypted under a password drawn
// for this one invitation and left at the server for the other side to fetch.
QCoro::Task<PhysicalDataTransferDTO>
TrustedContactMethods::generateTrustedContactInvitation(std::string ownName, std::string contactName,
                                                        std::optional<std::string> reinvitedRelationshipID)
{
    co_await sync_.ensureVaultServerRegistration();
    const FreshTransferCodes codes = drawTransferCodes();
    ContactVaultIdentity me = contactIdentity(vault_);

    std::string relationshipID;
    std::string secretKey;
    // The id and key are copied into locals at once, since the cache entry may not survive the
    // awaits below.
    if (reinvitedRelationshipID) {
        const auto* contact = findTrustedContact(vault_.trustedContacts(), *reinvitedRelationshipID);
        if (!contact) throw UnknownTrustedContactError();
        relationshipID = contact->contactRelationshipID;
        secretKey = contact->secretKey;
    } else {
        // The server hands out the relationship id, so this call has to precede the addition event
        // that carries it. The device synchronisation then runs before the invitation is
        // registered, and if it fails no invitation is made.
        auto create =
            sync_.api().createTrustedContactRelationship(me.syncID, me.syncAuthCode, me.deviceIndex);
        relationshipID = co_await std::move(create);
        secretKey = newContactSecretKey();
        vault_.addEvent(TrustedContactAdditionEvent(
            {.contactRelationshipID = relationshipID, .name = contactName, .secretKey = secretKey}));
        auto synchronise = synchroniseThenRebuild();
        co_await std::move(synchronise);
        // Read again so that the registration uses the metadata as the synchronisation left it.
        me = contactIdentity(vault_);
    }

    const TrustedContactData data{
        .secretKey = secretKey, .name = ownName, .contactRelationshipID = relationshipID};
    std::string plain = data.toJson().dump();
    // This password has to equal the first code followed by the second, because that is how
    // retrieveContactDataFromPairingCode puts it together.
    auto encryption = LockWrenCryptographyV2::encryptWithPassword(std::move(plain), codes.password(), false);
    std::string encrypted = co_await std::move(encryption);
    wipe(secretKey.data(), secretKey.size());
    // The server receives the encrypted text and the first code only. The second code goes into
    // the returned DTO, so what the server stores cannot be opened with what it was given.
    auto registration = sync_.api().generateContactInvitation(
        me.syncID, me.syncAuthCode, me.deviceIndex, std::move(encrypted), codes.firstCode, relationshipID);
    const TrustedContactInvitationResponse invitation = co_await std::move(registration);
    PhysicalDataTransferDTO dto(invitation.invitationId, codes.firstCode, codes.secondCode,
                                invitation.expirationDate);
    co_return dto;
}

QCoro::Task<TrustedContactData> TrustedContactMethods::retrieveContactDataFromPairingCode(std::string code)
{
    const TransferCodeParts parts = splitTransferCode(code, 3);
    co_await sync_.ensureVaultServerRegistration();
    const ContactVaultIdentity me = contactIdentity(vault_);
    // The identifier and first code are enough to find the invitation; the second code is not sent
    // and serves only for the decryption here.
    auto fetch = sync_.api().getContactInvitationData(me.syncID, me.syncAuthCode, me.deviceIndex,
                                                      parts.identifier, parts.firstCode);
    std::string encrypted = co_await std::move(fetch);
    auto decryption =
        LockWrenCryptographyV2::decryptWithPassword(std::move(encrypted), parts.firstCode + parts.secondCode);
    DecryptionResult opened = co_await std::move(decryption);
    // A mistyped second code gives another password, so authentication fails and the caller gets a
    // DecryptionException.
    if (!opened.authenticationSuccess() || !opened.value())
        throw DecryptionException(ExceptionError::stack());
    std::string text = *opened.value();
    WipedAtScopeEnd wiped(text);
    TrustedContactData data;
    try {
        data = TrustedContactData::fromJson(parseJson(text, kMaxReceivedJsonDepth));
    } catch (const JsonReadError&) {
        // Text that opened but is not valid invitation data is raised as the same exception type
        // as a wrong code, so a caller has one case to handle.
        throw DecryptionException(ExceptionError::text("invitation data"));
    }
    // Accepted, a key that is no key would be kept in the log and fail every pull of this contact.
    if (!readContactKey(data.secretKey)) {
        wipe(data.secretKey.data(), data.secretKey.size());
        throw DecryptionException(ExceptionError::text("invitation data"));
    }
    co_return data;
}

QCoro::Task<std::string> TrustedContactMethods::acceptTrustedContactRelationship(TrustedContactData data,
                                                                                 std::string contactName)
{
    // Queued before anything that can fail, so no later error can prevent the contact from being
    // recorded. The event has its own copy of the key, which is why the one in `data` can be wiped
    // next.
    vault_.addEvent(TrustedContactAdditionEvent({.contactRelationshipID = data.contactRelationshipID,
                                                 .name = contactName,
                                                 .secretKey = data.secretKey}));
    wipe(data.secretKey.data(), data.secretKey.size());
    // Becomes true only after the device synchronisation has ended well. A failure at any earlier
    // step leaves it false and leads to the write below, which cannot stand in the handler because
    // it is awaited.
    bool synchronised = false;
    try {
        co_await sync_.ensureVaultServerRegistration();
        const ContactVaultIdentity me = contactIdentity(vault_);
        auto ask = sync_.api().getContactVaultId(data.contactRelationshipID, me.syncID, me.syncAuthCode,
                                                 me.deviceIndex);
        const std::string contactVaultId = co_await std::move(ask);
        vault_.addEvent(TrustedContactConfirmationEvent(
            {.contactRelationshipID = data.contactRelationshipID, .serverId = contactVaultId}));
        co_await sync_.launchDeviceSynchro();
        synchronised = true;
    } catch (...) {
        // The confirmation comes with the next pull; the addition is uploaded by the next
        // synchronisation.
    }
    if (!synchronised && vault_.rawContent()) {
        // The server already counts the invitation as accepted: the addition must outlive a crash.
        try {
            co_await vault_.persist();
        } catch (...) {
            reportContactFailure(vault_, std::current_exception());
        }
    }
    rebuild();
    co_return contactName;
}

// With publishedOnly this ends normally even when `body` failed, so a caller that needs to know
// the outcome has to pass alsoRaised.
QCoro::Task<void> runContactCallGuarded(PersoVaultOrchestrator& vault,
                                        std::function<QCoro::Task<void>()> body, GuardedFailure failure)
{
    auto run = runGuardedOnVault(vault, std::move(body), false);
    const GuardedOutcome outcome = co_await std::move(run);
    if (outcome.failure && failure == GuardedFailure::alsoRaised) std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> TrustedContactMethods::editTrustedContact(std::string contactRelationshipID,
                                                            std::string name, GuardedFailure failure)
{
    // The captures of a coroutine lambda live in the function object and not in the coroutine's
    // own frame, so that object, or the copy that is run, must exist until its task has finished.
    auto body = [this, contactRelationshipID, name]() -> QCoro::Task<void> {
        vault_.addEvent(
            TrustedContactNameEditionEvent({.contactRelationshipID = contactRelationshipID, .name = name}));
        auto synchronise = synchroniseThenRebuild();
        co_await std::move(synchronise);
    };
    auto run = runContactCallGuarded(vault_, body, failure);
    co_await std::move(run);
}

// The failure is kept aside so that the rebuild happens on both paths: events already queued show
// up in the list even when they could not be uploaded.
QCoro::Task<void> TrustedContactMethods::synchroniseThenRebuild()
{
    std::exception_ptr failure;
    try {
        co_await sync_.launchDeviceSynchro();
    } catch (...) {
        failure = std::current_exception();
    }
    rebuild();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> TrustedContactMethods::revokeTrustedContact(std::string contactRelationshipID,
                                                              GuardedFailure failure)
{
    auto body = [this, contactRelationshipID]() -> QCoro::Task<void> {
        const ContactVaultIdentity me = contactIdentity(vault_);
        auto tell = sync_.api().revokeContactRelationship(contactRelationshipID, me.syncID, me.syncAuthCode,
                                                          me.deviceIndex);
        // The server is told first. If it refuses, no drop event is queued and the contact stays
        // in the vault, ready for another attempt.
        co_await std::move(tell);
        vault_.addEvent(TrustedContactDropEvent({.contactRelationshipID = contactRelationshipID}));
        auto synchronise = synchroniseThenRebuild();
        co_await std::move(synchronise);
    };
    auto run = runContactCallGuarded(vault_, body, failure);
    co_await std::move(run);
}

// Queues no event and does not go through the synchronisation state, so failures reach the caller
// directly. The contact pointer is last used before the first co_await, which is why no copy of
// the entry is needed.
QCoro::Task<void> TrustedContactMethods::sendTrustedContactMessage(std::string contactRelationshipID,
                                                                   TrustedContactMessage message)
{
    const auto* contact = findTrustedContact(vault_.trustedContacts(), contactRelationshipID);
    if (!contact) throw UnknownTrustedContactError();
    const ContactVaultIdentity me = contactIdentity(vault_);
    std::string plain = message.toJson().dump();
    WipedAtScopeEnd wiped(plain);
    std::string encrypted;
    {
        // The block ends the key's life before the coroutine is suspended for the network call.
        const SecretBytes key = contactKey(contact->secretKey);
        encrypted = LockWrenCryptographyV2::encryptWithSecretKey(plain, key.bytes());
    }
    auto send = sync_.api().sendMessageToTrustedContact(me.syncID, me.syncAuthCode, me.deviceIndex,
                                                        contactRelationshipID, std::move(encrypted));
    co_await std::move(send);
}

QCoro::Task<std::vector<PersoSyncCollaborators::ContactPull>>
TrustedContactSyncCollaborators::pullTrustedContactEvents(PersoVaultOrchestrator& vault)
{
    std::vector<ContactPull> pulls;
    // The cache changes only when it is rebuilt, never during the pulls: a copy of its ids is stable.
    std::vector<std::string> ids;
    for (const auto& contact : vault.trustedContacts())
        ids.push_back(contact.contactRelationshipID);
    for (const auto& id : ids) {
        // The qualified name is needed because the member function of the same name hides the free
        // one. Contacts are pulled one after the other, so the events of one are queued before the
        // next inbox is compared with the shared vaults held.
        auto pull = lockwren::pullTrustedContactEvents(vault, api_, id);
        pulls.push_back(co_await std::move(pull));
    }
    co_return pulls;
}

QCoro::Task<void> TrustedContactSyncCollaborators::refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault)
{
    // The contact cache is refreshed first, then the base class does its own part, which this
    // override would otherwise replace.
    refreshTrustedContactList(vault);
    co_await PersoSyncCollaborators::refreshAfterDeviceSynchro(vault);
}

QCoro::Task<void> TrustedContactSteps::refreshAfterLoad(PersoVaultOrchestrator& vault)
{
    refreshTrustedContactList(vault);
    co_return;
}

QCoro::Task<void> TrustedContactSteps::recreateDataBackups(PersoVaultOrchestrator& vault)
{
    if (!api_) co_return;
    // Entries are copied because making a backup suspends, and the cache must not be iterated
    // across that.
    std::vector<TrustedContactCache> holders;
    for (const auto& contact : vault.trustedContacts())
        if (contact.hasMyDataBackup) holders.push_back(contact);
    for (const auto& contact : holders) {
        // With three holders, a refusal for missing passwords at the second is reported and the
        // third still gets its backup; any other failure at the second is raised and the third is
        // not tried.
        try {
            auto create =
                createDataBackupWithContact(vault, *api_, contact.contactRelationshipID, contact.secretKey);
            co_await std::move(create);
        } catch (const DataBackupNeedsPasswordsError&) {
            reportContactFailure(vault, std::current_exception());
        }
    }
}

} // namespace lockwren
