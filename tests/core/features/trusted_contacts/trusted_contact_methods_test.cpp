#include "core/exceptions/core_exceptions.h"
#include "core/utils/base64.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/core/features/trusted_contacts/contact_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace lockwren::contact_methods_test {

using namespace lockwren::testing;

template <class Kind> bool hasError(const std::vector<std::shared_ptr<const LockWrenCoreException>>& errors)
{
    return std::any_of(errors.begin(), errors.end(),
                       [](const auto& e) { return dynamic_cast<const Kind*>(e.get()) != nullptr; });
}

// Ann's vault invites Bob's; Bob accepts. Both sides end confirmed.
struct Pair {
    FakePersonalServer server;
    ContactVault ann{server};
    ContactVault bob{server};
    std::string relationship;

    void connect()
    {
        const std::string code = ann.invite("Ann", "Bob");
        relationship = bob.accept(code, "Ann");
        ann.fullSync();
    }
    // Sends `text` as it stands into Bob's inbox from Ann.
    void sendRaw(const std::string& text)
    {
        const auto& m = ann.content().metadata;
        runTask(ann.device.api().sendMessageToTrustedContact(*m.syncID(), m.syncAuthCode(), 1, relationship,
                                                             text));
    }
};

TEST(TrustedContacts, InvitationIsAcceptedAndConfirmedOnBothSides)
{
    Pair p;
    const std::string code = p.ann.invite("Ann", "Bob");
    EXPECT_TRUE(std::regex_match(code, std::regex("[^-]+-[A-Za-z0-9]{8}-[A-Za-z0-9]{8}")));
    // The addition is uploaded at once.
    EXPECT_TRUE(p.ann.content().eventQueue.empty());
    ASSERT_EQ(eventsOf<TrustedContactAdditionEvent>(p.ann.vault()).size(), 1u);
    EXPECT_EQ(p.ann.state().trustedContacts().size(), 1u);

    // Not yet accepted: the pull asks nothing more and reports nothing.
    EXPECT_TRUE(p.ann.fullSync().empty());
    EXPECT_EQ(p.server.requestCount("/api2/get-contact-messages"), 0);
    // The inviting vault cannot take its own invitation; a wrong second code does not open it.
    EXPECT_THROW(runTask(p.ann.contacts->retrieveContactDataFromPairingCode(code)), SelfInvitationException);
    std::string altered = code;
    altered.back() = altered.back() == 'a' ? 'b' : 'a';
    EXPECT_THROW(runTask(p.bob.contacts->retrieveContactDataFromPairingCode(altered)), DecryptionException);

    const auto data = runTask(p.bob.contacts->retrieveContactDataFromPairingCode(code));
    EXPECT_EQ(data.name, "Ann");
    EXPECT_EQ(runTask(p.bob.contacts->acceptTrustedContactRelationship(data, "Annie")), "Annie");
    ASSERT_EQ(p.bob.vault().trustedContacts().size(), 1u);
    EXPECT_EQ(p.bob.vault().trustedContacts()[0].name, "Annie");
    EXPECT_EQ(p.bob.vault().trustedContacts()[0].serverVaultID, p.ann.syncId());
    EXPECT_TRUE(p.bob.content().eventQueue.empty());

    EXPECT_TRUE(p.ann.fullSync().empty());
    ASSERT_EQ(p.ann.vault().trustedContacts().size(), 1u);
    EXPECT_EQ(p.ann.vault().trustedContacts()[0].serverVaultID, p.bob.syncId());
    EXPECT_EQ(p.ann.vault().trustedContacts()[0].secretKey, p.bob.vault().trustedContacts()[0].secretKey);
    EXPECT_TRUE(p.ann.content().eventQueue.empty());

    // Renaming changes only this side's name.
    runTask(p.ann.contacts->editTrustedContact(data.contactRelationshipID, "Robert"));
    EXPECT_EQ(p.ann.vault().trustedContacts()[0].name, "Robert");
    EXPECT_EQ(p.ann.state().trustedContacts()[0].name(), "Robert");
    EXPECT_EQ(p.bob.vault().trustedContacts()[0].name, "Annie");
}

TEST(TrustedContacts, EveryMessageKindArrivesAndAGarbageMessageIsContained)
{
    Pair p;
    p.connect();
    // A second contact of Bob's, pulled after Ann: a bad message from Ann must not stop it.
    ContactVault cleo(p.server);
    const std::string cleoRelationship = p.bob.accept(cleo.invite("Cleo", "Bob"), "Cleo");
    cleo.fullSync();

    const TrustedContactMessage sent[] = {
        // A shared vault whose key is no key: its every synchronisation would fail.
        SharedVaultMessage{.serverSharedVaultID = "shared-8", .sharedVaultSecret = "a2V5"},
        SharedVaultMessage{.serverSharedVaultID = "shared-9", .sharedVaultSecret = randomKeyText()},
        DataBackupMessage{},
        MasterPasswordBackupMessage{.passwordBackupKey = "backup-key"},
        DropDataBackupMessage{},
        DropMasterPasswordBackupMessage{},
    };
    for (const auto& message : sent)
        runTask(p.ann.contacts->sendTrustedContactMessage(p.relationship, message));
    // Not a secret-key text at all, a box under another key, and a message of an unknown kind.
    p.sendRaw("formatP003$garbage");
    p.sendRaw(LockWrenCryptographyV2::encryptWithSecretKey(R"({"T":"dataBackup"})",
                                                           *base64Decode(randomKeyText())));
    p.sendRaw(LockWrenCryptographyV2::encryptWithSecretKey(
        R"({"T":"promotion"})", *base64Decode(p.ann.vault().trustedContacts()[0].secretKey)));
    runTask(cleo.contacts->sendTrustedContactMessage(cleoRelationship, DataBackupMessage{}));
    const auto reportsBefore = p.bob.device.reporter->reports.size();

    const auto errors = p.bob.fullSync();
    ASSERT_EQ(errors.size(), 1u);
    const auto* undecryptable = dynamic_cast<const ContactMessageDecryptionException*>(errors[0].get());
    ASSERT_NE(undecryptable, nullptr);
    EXPECT_EQ(undecryptable->contactName(), "Ann");
    EXPECT_GT(p.bob.device.reporter->reports.size(), reportsBefore);

    const auto shared = eventsOf<SharedVaultCreationEvent>(p.bob.vault());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].serverId(), "shared-9");
    EXPECT_EQ(shared[0].elId(), "1_0");
    const auto dataBackups = eventsOf<ContactDataBackup>(p.bob.vault());
    ASSERT_EQ(dataBackups.size(), 2u);
    EXPECT_EQ(dataBackups[0].contactRelationshipID(), p.relationship);
    EXPECT_EQ(dataBackups[1].contactRelationshipID(), cleoRelationship);
    const auto passwordBackups = eventsOf<ContactPasswordBackup>(p.bob.vault());
    ASSERT_EQ(passwordBackups.size(), 1u);
    EXPECT_EQ(passwordBackups[0].passwordBackupKey(), "backup-key");
    EXPECT_EQ(eventsOf<ContactDataBackupCancellation>(p.bob.vault()).size(), 1u);
    EXPECT_EQ(eventsOf<ContactPasswordBackupCancellation>(p.bob.vault()).size(), 1u);
    // Uploaded by the second device synchronisation; every inbox emptied.
    EXPECT_TRUE(p.bob.content().eventQueue.empty());
    for (const auto& [id, relationship] : p.server.state().relationships())
        EXPECT_TRUE(relationship.inbox.empty() || relationship.inbox.begin()->second.empty()) << id;

    // A pull with nothing new writes no file and still cleans the inbox.
    const int cleanups = p.server.requestCount("/api2/clean-up-contact-messages");
    EXPECT_TRUE(p.bob.fullSync().empty());
    EXPECT_EQ(p.server.requestCount("/api2/clean-up-contact-messages"), cleanups + 2);
}

QCoro::Task<void> fullSyncOf(PersoVaultSync* sync)
{
    co_await sync->launchFullSynchro();
}

// Two full synchronisations of one vault overlapping, on two engines as two screens make them: each
// contact message becomes one event, uploaded once.
TEST(TrustedContacts, OverlappingFullSynchronisationsTakeEachMessageOnce)
{
    Pair p;
    p.connect();
    runTask(p.ann.contacts->sendTrustedContactMessage(p.relationship, DataBackupMessage{}));
    PersoVaultSync other(p.bob.vault(), p.bob.device.api(),
                         std::make_shared<TrustedContactSyncCollaborators>(p.bob.device.api()));
    // The first pull took the message and waits for the inbox to be emptied; the second runs
    // meanwhile, as far as it may.
    p.server.injectFault("/api2/clean-up-contact-messages", FakeFault::held());
    auto first = start(fullSyncOf(p.bob.sync.get()));
    ASSERT_TRUE(processEventsUntil([&] { return p.server.heldCount() == 1; }));
    const int fetches = p.server.requestCount("/api2/get-contact-messages");
    auto second = start(fullSyncOf(&other));
    processEventsUntil(
        [&] { return second->done || p.server.requestCount("/api2/get-contact-messages") > fetches; }, 1000);
    p.server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->failure);
    EXPECT_FALSE(second->failure);
    EXPECT_EQ(eventsOf<ContactDataBackup>(p.bob.vault()).size(), 1u);
    EXPECT_TRUE(p.bob.content().eventQueue.empty());
}

TEST(TrustedContacts, ARevocationIsSeenByTheOtherSide)
{
    Pair p;
    p.connect();
    runTask(p.ann.contacts->revokeTrustedContact(p.relationship));
    EXPECT_TRUE(p.ann.vault().trustedContacts().empty());
    EXPECT_TRUE(p.ann.state().trustedContacts().empty());
    EXPECT_EQ(eventsOf<TrustedContactDropEvent>(p.ann.vault()).size(), 1u);
    EXPECT_TRUE(p.ann.content().eventQueue.empty());

    const auto errors = p.bob.fullSync();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(hasError<RevokedContactException>(errors));
    EXPECT_TRUE(p.bob.vault().trustedContacts().empty());
    EXPECT_TRUE(p.bob.state().trustedContacts().empty());
    EXPECT_EQ(eventsOf<TrustedContactDropEvent>(p.bob.vault()).size(), 1u);
    EXPECT_TRUE(p.bob.content().eventQueue.empty());
    EXPECT_FALSE(p.server.state().relationships().contains(p.relationship));
    // Nothing left to pull.
    EXPECT_TRUE(p.bob.fullSync().empty());
}

TEST(TrustedContacts, ReinvitationNamesTheRelationshipByIdNotByName)
{
    FakePersonalServer server;
    ContactVault ann(server);
    ann.invite("Ann", "Sam");
    ann.invite("Ann", "Sam");
    ASSERT_EQ(ann.vault().trustedContacts().size(), 2u);
    const TrustedContactCache second = ann.vault().trustedContacts()[1];
    const auto events = ann.vault().allVaultEvents().size();
    const auto relationships = server.state().relationships().size();

    const auto again =
        runTask(ann.contacts->generateTrustedContactInvitation("Ann", "Sam", second.contactRelationshipID));
    EXPECT_EQ(ann.vault().allVaultEvents().size(), events);
    EXPECT_EQ(server.state().relationships().size(), relationships);
    ContactVault sam(server);
    const auto data = runTask(sam.contacts->retrieveContactDataFromPairingCode(again.physicalTransferCodes));
    EXPECT_EQ(data.contactRelationshipID, second.contactRelationshipID);
    EXPECT_EQ(data.secretKey, second.secretKey);

    EXPECT_THROW(runTask(ann.contacts->generateTrustedContactInvitation("Ann", "Sam", std::string("nope"))),
                 UnknownTrustedContactError);
}

TEST(TrustedContacts, AnAcceptedInvitationIsWrittenWhenTheConfirmationFails)
{
    Pair p;
    const std::string code = p.ann.invite("Ann", "Bob");
    p.server.injectFault("/api2/get-contact-vault-id", FakeFault::errorWord("server_down", 500, "Error"));
    const std::string relationship = p.bob.accept(code, "Ann");
    // Not uploaded: the first events of the new vault and the addition wait in the queue.
    ASSERT_EQ(p.bob.content().eventQueue.size(), 3u);
    EXPECT_TRUE(p.bob.content().eventQueue.back().is<TrustedContactAdditionEvent>());
    // A crash: the orchestrator goes without a lock; the file holds the acceptance.
    p.bob.device.forgetPersoVault(kSyncVaultIndex);
    p.bob.restart();
    ASSERT_EQ(eventsOf<TrustedContactAdditionEvent>(p.bob.vault()).size(), 1u);
    EXPECT_FALSE(p.bob.vault().trustedContacts()[0].serverVaultID);

    // The next full synchronisation uploads it and confirms it.
    EXPECT_TRUE(p.bob.fullSync().empty());
    EXPECT_EQ(p.bob.vault().trustedContacts()[0].serverVaultID, p.ann.syncId());
    EXPECT_TRUE(p.bob.content().eventQueue.empty());
    EXPECT_TRUE(p.ann.fullSync().empty());
    EXPECT_EQ(p.ann.vault().trustedContacts()[0].serverVaultID, p.bob.syncId());
    EXPECT_EQ(relationship, p.ann.vault().trustedContacts()[0].contactRelationshipID);
}

// An invitation of `inviter` whose payload carries `secretKey` as the relationship's key; its code.
std::string invitationWithKey(ContactVault& inviter, const std::string& secretKey)
{
    const auto& m = inviter.content().metadata;
    LockWrenApi& api = inviter.device.api();
    const std::string relationship =
        runTask(api.createTrustedContactRelationship(*m.syncID(), m.syncAuthCode(), 1));
    const FreshTransferCodes codes = drawTransferCodes();
    const TrustedContactData data{
        .secretKey = secretKey, .name = "Ann", .contactRelationshipID = relationship};
    const std::string encrypted =
        runTask(LockWrenCryptographyV2::encryptWithPassword(data.toJson().dump(), codes.password(), false));
    const auto invitation = runTask(api.generateContactInvitation(*m.syncID(), m.syncAuthCode(), 1, encrypted,
                                                                  codes.firstCode, relationship));
    return invitation.invitationId + "-" + codes.firstCode + "-" + codes.secondCode;
}

const std::string kSixteenByteKey = base64Encode(std::string(16, 'k'));

TEST(TrustedContacts, AnInvitationWhoseKeyIsNoKeyIsRefusedAsABadCode)
{
    FakePersonalServer server;
    ContactVault ann(server);
    ContactVault bob(server);
    const std::pair<const char*, std::string> keys[] = {
        {"empty", ""}, {"not base64", "x"}, {"16 bytes", kSixteenByteKey}};
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        EXPECT_THROW(runTask(bob.contacts->retrieveContactDataFromPairingCode(invitationWithKey(ann, key))),
                     DecryptionException);
    }
    EXPECT_TRUE(bob.vault().trustedContacts().empty());
}

// A contact whose key is no key (accepted by an older build) fails its own pull only: at every full
// synchronisation another contact's message still arrives and the shared vaults still synchronise.
// A shared vault handed over under a key that is no key is passed over, not made a failing vault.
TEST(TrustedContacts, AContactKeyThatIsNoKeyFailsOnlyThatContactsPull)
{
    FakePersonalServer server;
    ContactVault ann(server);
    ContactVault cleo(server);
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
    auto fromAnn = runTask(bob.contacts->retrieveContactDataFromPairingCode(ann.invite("Ann", "Bob")));
    fromAnn.secretKey = kSixteenByteKey;
    runTask(bob.contacts->acceptTrustedContactRelationship(fromAnn, "Ann"));
    const auto fromCleo =
        runTask(bob.contacts->retrieveContactDataFromPairingCode(cleo.invite("Cleo", "Bob")));
    runTask(bob.contacts->acceptTrustedContactRelationship(fromCleo, "Cleo"));
    runTask(bob.shares->createSharedVault("Team", "Bob"));
    runTask(cleo.contacts->sendTrustedContactMessage(
        fromCleo.contactRelationshipID,
        SharedVaultMessage{.serverSharedVaultID = "shared-8", .sharedVaultSecret = "a2V5"}));

    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        runTask(
            cleo.contacts->sendTrustedContactMessage(fromCleo.contactRelationshipID, DataBackupMessage{}));
        const int sharedFetches = server.requestCount("/api2/get-shared-vault-events");
        const auto errors = bob.fullSync();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(hasError<BadCryptoFormatException>(errors));
        EXPECT_EQ(eventsOf<ContactDataBackup>(bob.vault()).size(), round);
        EXPECT_GT(server.requestCount("/api2/get-shared-vault-events"), sharedFetches);
    }
    EXPECT_EQ(eventsOf<SharedVaultCreationEvent>(bob.vault()).size(), 1u);
}

} // namespace lockwren::contact_methods_test
