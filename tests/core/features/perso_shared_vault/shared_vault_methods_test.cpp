/*
 * Runs the operations on shared vaults (creating, inviting, excluding, leaving, ownership,
 * deleting, editing, moving folders) end to end, with several devices on one fake server. A test
 * acts on one device, lets the others synchronise, then compares their states, event logs, queues
 * and files. Faults injected on a server path make a request fail, hang or lose its answer at a
 * chosen step. An element of a shared vault is addressed as its local id, a slash and its element
 * id, with "0_0" for the root. Two recipients know one shared vault under local ids of their own,
 * so tests find it on each device or match it by server id.
 */
#include "core/features/perso_vault/perso_sync_rules.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lockwren::testing::shared_methods {
namespace {

// These paths select the requests that a fault hits or that requestCount counts. They have to
// match what the client sends: with a path that nothing requests, the fault would not strike, and
// an expectation of zero requests would pass without proving anything.
constexpr const char* kRemoveRecipient = "/api2/remove-recipient-from-shared-vault";
constexpr const char* kSharedUpload = "/api2/update-shared-vault-events";
constexpr const char* kDeviceFetch = "/api2/get-perso-vault-events";
constexpr const char* kSharedStatus = "/api2/update-shared-vault-device-sync-status";
constexpr const char* kCleanUpMessages = "/api2/clean-up-contact-messages";

// Gives the synchronisation the void type that lets several be started side by side. The failures
// it returns are dropped, so a test using it has to judge the outcome by the states and queues
// afterwards. The device is passed as a pointer and must outlive the task.
QCoro::Task<void> fullSyncTask(SharingDevice* device)
{
    co_await device->sync->launchFullSynchro();
}

// Counts instead of searching, so that a test can tell an element held once from one that was made
// twice: 0 is absent, 1 is right, 2 is a duplicate.
template <class State> int countNamed(const std::vector<State>& list, const std::string& name)
{
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&](const State& s) { return s.name() == name; }));
}

// Writes each recipient as its index and name, such as "3:Cy", in the order recipients() gives. A
// comparison then covers the indices too, and shows that a removal leaves a gap instead of
// renumbering the rest.
std::vector<std::string> recipientNames(const PersoSharedVaultOrchestrator& shared)
{
    std::vector<std::string> names;
    for (const auto& recipient : shared.recipients())
        names.push_back(std::to_string(recipient.index()) + ":" + recipient.name());
    return names;
}

// Three vaults, each the trusted contact of the two others, on one server.
class SharedVaultMethodsTest : public ::testing::Test {
protected:
    // An invitation needs the relationship that sharingRelationship looks up between two devices,
    // so each of the three pairs is made contacts here, Bob and Cy included: some tests let one of
    // them write to or invite the other.
    SharedVaultMethodsTest()
    {
        makeSharingContacts(ann, bob);
        makeSharingContacts(ann, cy);
        makeSharingContacts(bob, cy);
    }

    // Ann creates "Team" and invites Bob and Cy, who receive it at their next full synchronisation.
    // Ann's local id.
    std::string teamOfThree()
    {
        const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
        // The order matters: Bob is invited first and becomes recipient 2, Cy becomes 3. The tests
        // pass these indices as plain numbers when they exclude a recipient or change its
        // ownership.
        for (auto* contact : {&bob, &cy}) {
            runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(
                team + "/0_0", sharingRelationship(ann, *contact)));
            contact->fullSync();
        }
        return team;
    }

    // Starts all three synchronisations before waiting for one, so that their requests can overlap
    // on the server. When the wait runs out, the ASSERT ends only this method; the calling test
    // goes on to its own checks.
    void syncAllTogether()
    {
        auto a = start(fullSyncTask(&ann));
        auto b = start(fullSyncTask(&bob));
        auto c = start(fullSyncTask(&cy));
        ASSERT_TRUE(processEventsUntil([&] { return a->done && b->done && c->done; }));
    }

    // Declared before the devices, which take it by reference: members are built in this order and
    // destroyed in reverse, so the server is there for the devices' whole life.
    FakePersonalServer server;
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
    SharingDevice cy{server, registerSyncVault(server), 1, "Cy"};
};

TEST_F(SharedVaultMethodsTest, InviteesReceiveTheSharedVaultWithItsNameAndRecipients)
{
    const auto team = teamOfThree();
    EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann", "2:Bob", "3:Cy"}));
    for (auto* member : {&bob, &cy}) {
        const auto shared = member->shared(member->onlySharedVault());
        ASSERT_TRUE(shared);
        EXPECT_EQ(member->state()->sharedVaults().find(shared->localId())->name(), "Team");
        EXPECT_FALSE(shared->isOwner());
        EXPECT_FALSE(amIOwner(member->vault(), shared->localId() + "/0_0"));
    }
    // The recipient index is the same in everybody's view of the log, while the local id is not:
    // Bob finds himself as 2 in the list that Ann reads as "2:Bob".
    EXPECT_EQ(bob.shared(bob.onlySharedVault())->myRecipientIndex(), 2);
    EXPECT_EQ(cy.shared(cy.onlySharedVault())->myRecipientIndex(), 3);
    // The answer depends on the prefix of the element id. Ann owns "Team"; "0_4" has no prefix, so
    // it belongs to her own vault and she owns it too; "9_9" names no shared vault she holds,
    // which gives false instead of a failure.
    EXPECT_TRUE(amIOwner(ann.vault(), team + "/0_0"));
    EXPECT_TRUE(amIOwner(ann.vault(), "0_4"));
    EXPECT_FALSE(amIOwner(ann.vault(), "9_9/0_0"));
}

// Takes both ids by value, so that they live in the coroutine's frame. The caller passes
// temporaries, which are gone by the time the held request is released and the coroutine goes on.
QCoro::Task<void> inviteTask(SharingDevice* from, std::string elementId, std::string relationshipId)
{
    co_await from->shares->inviteConfirmedTrustedContactToShareVault(elementId, relationshipId);
}

// The contact learns the key only once the server lets it in: a synchronisation in between finds
// nothing rather than a shared vault it may not read (which it would drop for good).
TEST_F(SharedVaultMethodsTest, AnInviteeThatSynchronisesDuringTheInvitationKeepsTheSharedVault)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    server.injectFault("/api2/invite-contact-to-shared-vault", FakeFault::held());
    auto invitation = start(inviteTask(&ann, team + "/0_0", sharingRelationship(ann, cy)));
    // Waits until the invitation request has arrived at the server, so that Cy's synchronisation
    // below surely falls inside the invitation and not before it.
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    cy.fullSync();
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return invitation->done; }));
    EXPECT_FALSE(invitation->failure);
    cy.fullSync();
    ASSERT_EQ(cy.vault().sharedVaultOrchestrators().size(), 1u);
    EXPECT_EQ(cy.state()->sharedVaults().find(cy.onlySharedVault())->name(), "Team");
}

TEST_F(SharedVaultMethodsTest, AllThreeEditOneSharedVaultConcurrentlyAndConverge)
{
    const auto team = teamOfThree();
    runTask(ann.ops->createInternetAccount("Mail", {"https://mail.example"}, "ann", "pw0", std::nullopt,
                                           std::nullopt, team + "/0_0"));
    bob.fullSync();
    cy.fullSync();
    const auto bobTeam = bob.onlySharedVault();
    const auto cyTeam = cy.onlySharedVault();
    // The account's id starts with the local id of the shared vault, so it differs on each device
    // and is searched by prefix and name. This has to happen before the edits: Bob renames the
    // account, and a later search for "Mail" would throw.
    const auto mailId = [](SharingDevice& device, const std::string& localId) {
        for (const auto& account : device.state()->internetAccounts())
            if (account.id().starts_with(localId + "/") && account.name() == "Mail") return account.id();
        throw std::runtime_error("no Mail");
    };

    const std::map<SharingDevice*, std::string> mail = {
        {&ann, mailId(ann, team)}, {&bob, mailId(bob, bobTeam)}, {&cy, mailId(cy, cyTeam)}};

    // Each edits without having seen the others' edits; then all synchronise at once.
    runTask(bob.ops->editInternetAccountName(mail.at(&bob), "Mail (Bob)"));
    runTask(cy.ops->editInternetAccountPassword(mail.at(&cy), "pw-cy"));
    runTask(ann.ops->editInternetAccountPassword(mail.at(&ann), "pw-ann"));
    // Bob's creation is only started, and Cy's is run to its end while Bob's is under way, so that
    // the two can upload to the same shared vault at the same time.
    auto created = start(bob.ops->createSecureCode("Alarm", "2580", std::nullopt, bobTeam + "/0_0"));
    runTask(cy.ops->createSecureCode("Safe", "1470", std::nullopt, cyTeam + "/0_0"));
    ASSERT_TRUE(processEventsUntil([&] { return created->done; }));
    // Two rounds, because in the first one a device may have fetched before another's upload was
    // accepted. The second brings everybody what the first left out.
    syncAllTogether();
    syncAllTogether();

    // The whole logs are compared, not only the states built from them: two logs in a different
    // order could give the same state now and differ after a later edit. The reference relies on
    // Ann's vault keeping the orchestrator alive, since the pointer returned by shared() is gone
    // after this line.
    const auto& log = ann.shared(team)->eventList;
    for (auto* member : {&bob, &cy}) {
        const auto shared = member->shared(member->onlySharedVault());
        EXPECT_EQ(shared->eventList, log);
        EXPECT_TRUE(shared->eventQueue.empty());
    }
    for (auto [device, localId] : {std::pair{&ann, team}, std::pair{&bob, bobTeam}, std::pair{&cy, cyTeam}}) {
        SCOPED_TRACE(device->name);
        EXPECT_EQ(device->sharedAccountNames(localId), (std::vector<std::string>{"Mail (Bob)"}));
        std::vector<std::string> codes;
        for (const auto& code : device->state()->secureCodes())
            if (code.id().starts_with(localId + "/")) codes.push_back(code.name());
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<std::string>{"Alarm", "Safe"}));
        // Both concurrent password changes stay in the log; the later one in log order wins.
        const auto history = device->vault().getPasswordEditionHistory(mail.at(device));
        // Three entries: "pw0" from the creation, then "pw-cy" and "pw-ann" in the order the log
        // gave them. A change overwritten by the other would leave two.
        EXPECT_EQ(history.size(), 3u);
    }
}

TEST_F(SharedVaultMethodsTest, AnEditMadeWhileAnUploadIsHeldIsNotLost)
{
    const auto team = teamOfThree();
    server.injectFault(kSharedUpload, FakeFault::held());
    auto creation = start(ann.ops->createSecureCode("Door", "1111", std::nullopt, team + "/0_0"));
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    // Queued at once; its synchronisation waits for the one under way.
    auto edit = start(ann.ops->createSecureCode("Gate", "2222", std::nullopt, team + "/0_0"));
    // "Door" stays queued while its upload is unanswered and "Gate" is added behind it, hence 2.
    // The answer to the first upload may take only "Door" out of the queue; emptying all of it
    // would lose "Gate", which that upload did not carry.
    EXPECT_EQ(ann.shared(team)->eventQueue.size(), 2u);
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return creation->done && edit->done; }));
    EXPECT_TRUE(ann.shared(team)->eventQueue.empty());
    syncAllTogether();
    for (auto* device : {&ann, &bob, &cy}) {
        std::vector<std::string> codes;
        for (const auto& code : device->state()->secureCodes())
            codes.push_back(code.name());
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<std::string>{"Door", "Gate"})) << device->name;
    }
}

TEST_F(SharedVaultMethodsTest, ARemovedRecipientIsCleanedUpOnItsSide)
{
    const auto team = teamOfThree();
    const auto bobTeam = bob.onlySharedVault();
    runTask(ann.ops->createSecureCode("Door", "1111", std::nullopt, team + "/0_0"));
    bob.fullSync();
    ASSERT_EQ(bob.state()->secureCodes().size(), 1u);

    // Recipient 2 is Bob. The call is made by an owner on somebody else's index, which makes it an
    // exclusion; the same method called with one's own index is a leave.
    runTask(ann.shares->removeRecipientFromSharedVault(team + "/0_0", 2));
    EXPECT_EQ(publishedSyncFailure(), "");
    EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann", "3:Cy"}));

    // Finding oneself excluded is an ordinary outcome of a full synchronisation: the list of
    // failures stays empty, while the codes, the shared vault's entry in the state and its file
    // are gone after this one run.
    const auto errors = bob.fullSync();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(bob.state()->secureCodes().empty());
    EXPECT_FALSE(bob.state()->sharedVaults().contains(bobTeam));
    EXPECT_FALSE(bob.hasSharedVaultFile(bobTeam));
    const auto& members = server.state().sharedVaults().at(ann.shared(team)->serverId()).members;
    EXPECT_FALSE(members.contains(bob.identity.syncId)); // the revocation was acknowledged
    bob.fullSync();                                      // the drop reached the log: the orchestrator is gone
    EXPECT_TRUE(bob.vault().sharedVaultOrchestrators().empty());
    // The restart rebuilds the vault from its files, which shows that the drop was saved and not
    // just applied in memory.
    bob.restart();
    EXPECT_TRUE(bob.vault().sharedVaultOrchestrators().empty());

    // Cy goes on with Ann.
    runTask(cy.ops->createSecureCode("Gate", "2222", std::nullopt, cy.onlySharedVault() + "/0_0"));
    ann.fullSync();
    // "Door" made by Ann and "Gate" made by Cy after the removal: the two that are left still
    // share one log.
    EXPECT_EQ(ann.state()->secureCodes().size(), 2u);
}

TEST_F(SharedVaultMethodsTest, AnExcludedRecipientLosesItsAccessEvenWhenTheLogCannotBeUpdated)
{
    const auto team = teamOfThree();
    // An exclusion has two effects: the server ends the access, and the removal is written into
    // the shared vault's log. Only the upload of the log is dropped here, so Cy is out at once
    // while the removal stays in Ann's queue until her next synchronisation sends it.
    server.injectFault(kSharedUpload, FakeFault::drop());
    runTask(ann.shares->removeRecipientFromSharedVault(team + "/0_0", 3));
    EXPECT_NE(publishedSyncFailure(), "");
    cy.fullSync();
    EXPECT_TRUE(cy.state()->sharedVaults().empty()); // out at once
    ann.fullSync();
    EXPECT_TRUE(ann.shared(team)->eventQueue.empty());
    EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann", "2:Bob"}));
}

TEST_F(SharedVaultMethodsTest, AfterARemovalTheNextInviteeGetsANewIndexAndIsNotAnOwner)
{
    const auto team = teamOfThree();
    // Cy is made an owner first so that index 3 carries an ownership in the log. Without it the
    // checks below could not tell whether a returning recipient inherits the rights of the index.
    runTask(ann.shares->addRecipientOwnershipOnSharedVault(team + "/0_0", 3));
    cy.fullSync();
    ASSERT_TRUE(cy.shared(cy.onlySharedVault())->isOwner());
    runTask(ann.shares->removeRecipientFromSharedVault(team + "/0_0", 3));
    // Twice, as for Bob above: the first run finds the exclusion and queues the drop, and the
    // orchestrator is gone once the second has brought the drop into the log.
    cy.fullSync();
    cy.fullSync();
    ASSERT_TRUE(cy.vault().sharedVaultOrchestrators().empty());

    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0", sharingRelationship(ann, cy)));
    cy.fullSync();
    const auto again = cy.shared(cy.onlySharedVault());
    // Only 1 and 2 are in use at this moment, yet the new index is 4: an index that was ever given
    // is not given again. With 3, Cy would come back as an owner, since the log still records that
    // ownership.
    EXPECT_EQ(again->myRecipientIndex(), 4);
    EXPECT_FALSE(again->isOwner());
    EXPECT_FALSE(isRecipientOwner(ann.vault(), team + "/0_0", 4));
    EXPECT_TRUE(isRecipientOwner(ann.vault(), team + "/0_0", 3)); // the removed owner keeps its index
    EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann", "2:Bob", "4:Cy"}));
    // Its element ids cannot be those of the removed recipient 3.
    EXPECT_EQ(again->nextSharedElementID(), "4_1_0");
}

TEST_F(SharedVaultMethodsTest, APlantedEventOfARefusedKindDoesNotStopTheOthersFromOpeningTheVault)
{
    const auto team = teamOfThree();
    runTask(ann.ops->createSecureCode("Door", "1111", std::nullopt, team + "/0_0"));
    // Bob's device writes a kind that a shared vault cannot hold.
    const auto bobShared = bob.shared(bob.onlySharedVault());
    // Added straight to the orchestrator's queue, past the operations a screen goes through, and
    // uploaded by the synchronisation below. The other members thus meet the event in the log they
    // fetch.
    bobShared->addEvent(CreditCardCreationEvent({.elId = "2_1_0",
                                                 .cardTitle = "Card",
                                                 .cardNumber = "4111111111111111",
                                                 .nameOnCard = "Bob",
                                                 .expiryDate = DateTime::nowLocal(),
                                                 .postalCode = "75001",
                                                 .cvv = std::nullopt}));
    runTask(bobShared->synchronizeSharedVault());
    // Made after the planted event, so that the log has a valid entry on each side of it.
    runTask(cy.ops->createSecureCode("Gate", "2222", std::nullopt, cy.onlySharedVault() + "/0_0"));

    for (auto* device : {&ann, &cy}) {
        SCOPED_TRACE(device->name);
        // Counted for each device, because the test wants a new report from this synchronisation
        // and restart, not one left from the setup.
        const auto reportsBefore = device->device.reporter->reports.size();
        device->fullSync();
        // The synchronisation covers taking the events from the server; the restart covers opening
        // the vault again from its files.
        device->restart();
        ASSERT_TRUE(device->vault().value().isUnlocked());
        // "Door" comes before the refused event and "Gate" after it. Two codes mean that reading
        // went on past it; stopping there would leave one.
        EXPECT_EQ(device->state()->secureCodes().size(), 2u);
        EXPECT_TRUE(device->state()->creditCards().empty());
        EXPECT_GT(device->device.reporter->reports.size(), reportsBefore);
    }
}

TEST_F(SharedVaultMethodsTest, OwnerOnlyOperationsAreRefusedToARecipientWhoIsNotAnOwner)
{
    const auto team = teamOfThree();
    const auto bobTeam = bob.onlySharedVault() + "/0_0";
    const auto serverId = ann.shared(team)->serverId();
    // Asks the server's state at each call instead of keeping a number, so that it reflects what
    // the refused operations did or did not change.
    auto members = [&] { return server.state().sharedVaults().at(serverId).members.size(); };

    runTask(bob.shares->removeRecipientFromSharedVault(bobTeam, 3));
    EXPECT_EQ(publishedSyncFailure(), "You must be owner to remove a recipient.");
    runTask(bob.shares->deleteSharedVaultForAllRecipients(bobTeam));
    EXPECT_EQ(publishedSyncFailure(), "You must be owner to revoke recipients from a vault.");
    runTask(bob.shares->addRecipientOwnershipOnSharedVault(bobTeam, 2));
    EXPECT_EQ(publishedSyncFailure(), "You must be owner to change the ownership of a recipient.");
    runTask(bob.shares->removeRecipientOwnershipOnSharedVault(bobTeam, 1));
    EXPECT_EQ(publishedSyncFailure(), "You must be owner to change the ownership of a recipient.");
    // The invitation raises its refusal, whereas the four calls above only publish theirs and
    // return normally.
    EXPECT_THROW(
        runTask(bob.shares->inviteConfirmedTrustedContactToShareVault(bobTeam, sharingRelationship(bob, cy))),
        NotSharedVaultOwnerError);
    // The refusal comes before anything leaves the device: the server saw no removal request and
    // still has three members, and Bob's queue is empty, so no later synchronisation can send the
    // operation either.
    EXPECT_EQ(server.requestCount(kRemoveRecipient), 0);
    EXPECT_EQ(members(), 3u);
    EXPECT_TRUE(bob.shared(bob.onlySharedVault())->eventQueue.empty());

    // Leaving is always allowed: the drop goes into Bob's own log at once.
    const auto bobLocal = bob.onlySharedVault();
    // Index 2 is Bob's own, which turns the owner's operation into a leave; the same call with 3
    // was refused above.
    runTask(bob.shares->removeRecipientFromSharedVault(bobTeam, 2));
    EXPECT_EQ(publishedSyncFailure(), "");
    EXPECT_TRUE(std::any_of(
        bob.content().eventList.events.begin(), bob.content().eventList.events.end(), [&](const auto& entry) {
            return entry.second == LockWrenEvent(SharedVaultDropEvent({.elId = bobLocal}));
        }));
    EXPECT_TRUE(bob.vault().sharedVaultOrchestrators().empty());
    EXPECT_FALSE(bob.hasSharedVaultFile(bobLocal));
    ann.fullSync();
    EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann", "3:Cy"}));
}

// A screen reports the outcome itself: asked so, the exclusion, the leaving and both ownership
// changes raise the failure they published; by default the caller still sees none.
TEST_F(SharedVaultMethodsTest, RecipientOperationsRaiseTheirPublishedFailureWhenAsked)
{
    const auto team = teamOfThree();
    const auto bobTeam = bob.onlySharedVault() + "/0_0";
    using Call = std::function<QCoro::Task<void>(GuardedFailure)>;
    struct Case {
        const char* name;
        // Takes the mode as its argument, so that each case can be run once publishing only and
        // once raising as well.
        Call call;
        // Empty where the text comes from a server's refusal: the test then asks only that some
        // failure is published, not which one.
        std::string published;
    };
    const std::vector<Case> cases{
        {"exclude refused by the server",
         [&](GuardedFailure f) {
             // Injected inside the call, not before the loop, so that both runs of the case meet a
             // refusal.
             server.injectFault(kRemoveRecipient, FakeFault::errorWord("forbidden", 403, "Forbidden"));
             return ann.shares->removeRecipientFromSharedVault(team + "/0_0", 3, f);
         },
         ""},
        {"leave refused by the server",
         [&](GuardedFailure f) {
             server.injectFault(kRemoveRecipient, FakeFault::errorWord("forbidden", 403, "Forbidden"));
             return bob.shares->removeRecipientFromSharedVault(bobTeam, 2, f);
         },
         ""},
        {"make owner by a recipient who is not one",
         [&](GuardedFailure f) { return bob.shares->addRecipientOwnershipOnSharedVault(bobTeam, 3, f); },
         "You must be owner to change the ownership of a recipient."},
        {"remove ownership by a recipient who is not one",
         [&](GuardedFailure f) { return bob.shares->removeRecipientOwnershipOnSharedVault(bobTeam, 1, f); },
         "You must be owner to change the ownership of a recipient."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(runTask(c.call(GuardedFailure::publishedOnly)));
        const std::string published = publishedSyncFailure();
        EXPECT_NE(published, "");
        if (!c.published.empty()) {
            EXPECT_EQ(published, c.published);
        }
        // The same call as above in the other mode. It can fail a second time only because the
        // first run did not carry the operation through.
        EXPECT_ANY_THROW(runTask(c.call(GuardedFailure::alsoRaised)));
        EXPECT_NE(publishedSyncFailure(), ""); // raised once published
    }
    // Nobody left: the three are still in, and a successful call raises nothing.
    EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann", "2:Bob", "3:Cy"}));
    EXPECT_NO_THROW(runTask(
        ann.shares->addRecipientOwnershipOnSharedVault(team + "/0_0", 2, GuardedFailure::alsoRaised)));
    EXPECT_EQ(publishedSyncFailure(), "");
}

// A screen's or the folder menu's creation in a shared vault raises its failure when nothing was
// queued: Ann's element counter there was raised to the limit by a member, so the element is not
// created. One whose event was queued and whose upload then failed is held, to be sent later, and
// raises nothing.
TEST_F(SharedVaultMethodsTest, AScreensCreationInASharedVaultRaisesOnlyWhenNothingWasQueued)
{
    const auto full = runTask(ann.shares->createSharedVault("Full", "Ann"));
    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(full + "/0_0", sharingRelationship(ann, bob)));
    bob.fullSync();
    const auto bobs = bob.shared(bob.onlySharedVault());
    // The id begins with 1, Ann's recipient index, although Bob adds the event, and ends with the
    // highest counter allowed. Once Ann has read it, the next id of her own would need a counter
    // above the limit, so her creations in "Full" end in std::overflow_error. "Team" has no such
    // event and works as usual.
    bobs->addEvent(FolderCreationEvent(
        {.elId = "1_1_" + std::to_string(kMaxElementCounter), .name = "Decoy", .parentID = "0_0"}));
    runTask(bobs->synchronizeSharedVault());
    ann.fullSync();
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));

    struct Kind {
        const char* name;
        std::function<QCoro::Task<void>(const std::string& name, const std::string& parent)> create;
        // Counts the elements of that name in Ann's current state, so it tells both that a refused
        // one is absent and that a queued one shows exactly once.
        std::function<int(const std::string& name)> held;
    };
    const Kind kinds[] = {
        {"account",
         [&](const std::string& name, const std::string& parent) {
             return ann.ops->createInternetAccount(name, {"https://example.com"}, "me", "Generated-pw-1",
                                                   std::nullopt, std::nullopt, parent,
                                                   GuardedFailure::alsoRaised);
         },
         [&](const std::string& name) { return countNamed(ann.state()->internetAccounts(), name); }},
        {"code",
         [&](const std::string& name, const std::string& parent) {
             return ann.ops->createSecureCode(name, "1234", "", parent, GuardedFailure::alsoRaised);
         },
         [&](const std::string& name) { return countNamed(ann.state()->secureCodes(), name); }},
        {"folder",
         [&](const std::string& name, const std::string& parent) {
             return ann.ops->createFolder(name, parent, GuardedFailure::alsoRaised);
         },
         [&](const std::string& name) { return countNamed(ann.state()->folders(), name); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string refused = std::string("Refused ") + kind.name;
        // Taken before the refused creation and compared after it: no half-made event may stay
        // behind in the shared vault.
        const auto fullEvents = ann.shared(full)->allSharedVaultEvents().size();
        EXPECT_THROW(runTask(kind.create(refused, full + "/0_0")), std::overflow_error);
        EXPECT_EQ(publishedSyncFailure(), "The element counter is exhausted");
        EXPECT_EQ(kind.held(refused), 0);
        EXPECT_EQ(ann.shared(full)->allSharedVaultEvents().size(), fullEvents);

        const std::string held = std::string("Held ") + kind.name;
        // Here the event is queued first and only its upload is dropped. The call asks for
        // failures to be raised and still must not throw: a screen told of a failure would invite
        // the user to create the element again, while the queued one is sent later.
        server.injectFault(kSharedUpload, FakeFault::drop());
        EXPECT_NO_THROW(runTask(kind.create(held, team + "/0_0")));
        EXPECT_NE(publishedSyncFailure(), "");
        EXPECT_EQ(kind.held(held), 1);
    }
}

// The menu's creation is done once the shared vault is held: a synchronisation that fails after the
// server made the shared vault and its creation was queued (a dropped upload) is published only, the
// vault shows the shared vault, and the next synchronisation sends it, so nobody makes it twice. A
// failure before that is still raised.
TEST_F(SharedVaultMethodsTest, TheMenusCreationRaisesOnlyWhatCameBeforeTheSharedVaultWasHeld)
{
    struct Case {
        const char* name;
        const char* path;
        // True when the dropped request comes after the server registered the shared vault and its
        // creation was queued; false when the registration itself is dropped, so that there is
        // nothing to hold.
        bool held;
    };
    const Case cases[] = {
        {"vault upload dropped", "/api2/update-perso-vault-events", true},
        {"shared vault upload dropped", kSharedUpload, true},
        {"shared vault registration dropped", "/api2/create-shared-vault", false},
    };
    const auto madeBefore = server.state().sharedVaults().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault(c.path, FakeFault::drop());
        // Wrapped in a lambda because the same call is expected to return in two cases and to
        // throw in the third.
        const auto creating = [&] {
            return runTask(
                ann.shares->createSharedVault(c.name, "Ann", true, SharedVaultCreationRaise::untilQueued));
        };
        if (c.held) {
            EXPECT_NO_THROW(creating());
        } else {
            EXPECT_ANY_THROW(creating());
        }
        EXPECT_NE(publishedSyncFailure(), "");
        // A shared vault shows up among the folders of the state under its name, which is how the
        // test sees whether it is held, and held once.
        EXPECT_EQ(countNamed(ann.state()->folders(), c.name), c.held ? 1 : 0);
        ann.fullSync();
        // The next synchronisation sends what was queued without making a second shared vault, and
        // it does not try a refused registration again: the counts stay at 1 and 0.
        EXPECT_EQ(countNamed(ann.state()->folders(), c.name), c.held ? 1 : 0);
    }
    // Three attempts, of which the two held ones reached the server. A creation repeated by the
    // later synchronisation would make this 3 or more.
    EXPECT_EQ(server.state().sharedVaults().size(), madeBefore + 2) << "one per shared vault held";
}

// A leave that stopped after its removal reached the log finds no recipient of its own any more: a
// second leave still ends the access and drops the shared vault, and the log holds one removal.
TEST_F(SharedVaultMethodsTest, ALeaveThatStoppedHalfwayCanBeDoneAgain)
{
    struct Case {
        const char* name;
        const char* path;
        FakeFault fault;
    };
    // The faults stop the leave at different points. A refused removal leaves Bob a member on the
    // server; with a lost answer the second leave may ask for a removal already done; a failing
    // status report hits another request than the removal.
    const std::vector<Case> cases{
        {"removal refused", kRemoveRecipient, FakeFault::errorWord("forbidden", 403, "Forbidden")},
        {"removal's answer lost", kRemoveRecipient, FakeFault::lostAnswer()},
        {"status report failing", kSharedStatus, FakeFault::withStatus(500, "Internal Server Error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
        runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                      sharingRelationship(ann, bob)));
        bob.fullSync();
        const auto serverId = ann.shared(team)->serverId();
        // Found by server id, since each round makes another shared vault with the same name
        // "Team" and Bob gives it a local id of his own.
        std::string bobLocal;
        for (const auto& held : bob.vault().sharedVaultOrchestrators())
            if (held->serverId() == serverId) bobLocal = held->localId();
        ASSERT_NE(bobLocal, "");

        server.injectFault(c.path, c.fault);
        runTask(bob.shares->removeRecipientFromSharedVault(bobLocal + "/0_0", 2));
        EXPECT_NE(publishedSyncFailure(), "");

        EXPECT_NO_THROW(runTask(
            bob.shares->removeRecipientFromSharedVault(bobLocal + "/0_0", 2, GuardedFailure::alsoRaised)));
        EXPECT_EQ(publishedSyncFailure(), "");
        EXPECT_TRUE(bob.vault().sharedVaultOrchestrators().empty());
        EXPECT_TRUE(std::any_of(bob.content().eventList.events.begin(), bob.content().eventList.events.end(),
                                [&](const auto& entry) {
                                    return entry.second ==
                                           LockWrenEvent(SharedVaultDropEvent({.elId = bobLocal}));
                                }));
        EXPECT_FALSE(server.state().sharedVaults().at(serverId).members.contains(bob.identity.syncId));
        ann.fullSync();
        const auto& log = ann.shared(team)->eventList.events;
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const auto& entry) {
                                    // The type of `entry` is a template parameter of this generic
                                    // lambda, so `template` is needed for the compiler to read the
                                    // angle brackets as template arguments.
                                    return entry.second.template is<SharedVaultRecipientRemovalEvent>();
                                }),
                  1);
        EXPECT_EQ(recipientNames(*ann.shared(team)), (std::vector<std::string>{"1:Ann"}));
    }
}

// How many shared vaults of `device` are shared vault `serverId` of the server.
std::size_t heldCopies(SharingDevice& device, const std::string& serverId)
{
    // Matches by server id and not by local id: a second copy would have a local id of its own and
    // look like another shared vault.
    const auto& map = device.vault().sharedVaultOrchestrators();
    return static_cast<std::size_t>(std::count_if(
        map.begin(), map.end(), [&](const auto& held) { return held->serverId() == serverId; }));
}

// The inbox keeps an invitation whose clean-up failed, and the next pull reads it again: Bob still
// holds the shared vault once. After he left it, a new invitation to it is taken again.
TEST_F(SharedVaultMethodsTest, AnInvitationReadAgainAddsNoSecondCopyOfTheSharedVault)
{
    struct Case {
        const char* name;
        FakeFault fault;
    };
    const std::vector<Case> cases{
        {"connection dropped", FakeFault::drop()},
        {"server unavailable", FakeFault::withStatus(503, "Service Unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
        const auto serverId = ann.shared(team)->serverId();
        server.injectFault(kCleanUpMessages, c.fault);
        runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                      sharingRelationship(ann, bob)));
        // The first run takes the invitation but fails to empty the inbox; the second reads the
        // same message again and has to recognise it.
        bob.fullSync();
        bob.fullSync();
        ASSERT_EQ(heldCopies(bob, serverId), 1u);
        // Opened again from the files, a second creation written to the vault's log would show as
        // a second copy even if memory held one.
        bob.restart();
        ASSERT_EQ(heldCopies(bob, serverId), 1u);

        std::string bobLocal;
        for (const auto& held : bob.vault().sharedVaultOrchestrators())
            if (held->serverId() == serverId) bobLocal = held->localId();
        runTask(bob.shares->removeRecipientFromSharedVault(bobLocal + "/0_0", 2, GuardedFailure::alsoRaised));
        ASSERT_EQ(heldCopies(bob, serverId), 0u);
        // Ann takes in Bob's removal before she invites him again, so her log no longer has him as
        // a recipient when the new invitation is made.
        ann.fullSync();
        runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                      sharingRelationship(ann, bob)));
        bob.fullSync();
        // The drop in Bob's log ended the earlier copy only. If the server id alone decided that
        // an invitation is known, this one would be passed over and the count would stay 0.
        EXPECT_EQ(heldCopies(bob, serverId), 1u);
    }
}

// Two devices of Bob read one invitation before either emptied the inbox: each queues the shared
// vault under a local id of its own, and the log gets both. The later creation adds nothing: both
// devices hold the shared vault once, under the same local id.
TEST_F(SharedVaultMethodsTest, TwoDevicesReadingOneInvitationHoldTheSharedVaultOnce)
{
    // Built from Bob's identity with device number 2: another device of the same vault, which
    // shares its log and its inbox, not another recipient.
    SharingDevice bobSecond{server, bob.identity, 2, "Bob"};
    bobSecond.fullSync();
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto serverId = ann.shared(team)->serverId();
    // The first device's clean-up is dropped, so the invitation is still in the inbox when the
    // second device pulls.
    server.injectFault(kCleanUpMessages, FakeFault::drop());
    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0", sharingRelationship(ann, bob)));
    bob.fullSync();
    bobSecond.fullSync();
    // In the second round each device takes in the log with both creations, and this is where a
    // second copy would appear.
    bob.fullSync();
    bobSecond.fullSync();
    for (auto* device : {&bob, &bobSecond}) {
        SCOPED_TRACE(device == &bob ? "first device" : "second device");
        ASSERT_EQ(heldCopies(*device, serverId), 1u);
        device->restart();
        ASSERT_EQ(heldCopies(*device, serverId), 1u);
    }
    // Both devices have to settle on the same one of the two local ids. With different ones, an
    // element's full id would differ between two devices of one vault.
    EXPECT_EQ(bob.onlySharedVault(), bobSecond.onlySharedVault());
}

// Cy, another contact of Bob's, names Ann's shared vault to Bob under a key of his own, and Bob
// reads it before Ann's invitation (his pull of Ann failed once). Ann's invitation is taken all the
// same: Bob holds the shared vault under its real key, reads it and writes into it, also after a
// restart.
TEST_F(SharedVaultMethodsTest, AForgedKeyReadFirstDoesNotShutOutTheRealInvitation)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto serverId = ann.shared(team)->serverId();
    const auto realKey = ann.shared(team)->secretKey();
    // Names the right server id with a key that does not open it. It is sent ahead of Ann's
    // invitation, so Bob comes to know the server id under the wrong key first.
    runTask(cy.contacts->sendTrustedContactMessage(
        sharingRelationship(cy, bob),
        SharedVaultMessage{.serverSharedVaultID = serverId, .sharedVaultSecret = randomKeyText()}));
    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0", sharingRelationship(ann, bob)));
    server.injectFault("/api2/get-contact-messages", FakeFault::withStatus(503, "Service Unavailable"));
    bob.fullSync();
    bob.fullSync();

    // Matches the key as well as the server id, because a copy under the forged key would carry
    // the same server id. A null result means that Bob holds no copy he can read.
    const auto bobsTeam = [&]() -> std::shared_ptr<PersoSharedVaultOrchestrator> {
        for (const auto& held : bob.vault().sharedVaultOrchestrators())
            if (held->serverId() == serverId && held->secretKey() == realKey) return held;
        return nullptr;
    };
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "as synchronised");
        if (restarted) bob.restart();
        const auto held = bobsTeam();
        ASSERT_TRUE(held);
        EXPECT_EQ(held->myRecipientIndex(), 2);
        EXPECT_EQ(bob.state()->sharedVaults().find(held->localId())->name(), "Team");
    }
    // Goes through the copy found by its key. Ann seeing the account below proves that Bob's write
    // was made under the key she uses.
    runTask(bob.ops->createInternetAccount("Mail", {"https://mail.example"}, "bob", "pw0", std::nullopt,
                                           std::nullopt, bobsTeam()->localId() + "/0_0"));
    ann.fullSync();
    EXPECT_EQ(ann.sharedAccountNames(team), (std::vector<std::string>{"Mail"}));
}

TEST_F(SharedVaultMethodsTest, DeletingForAllRemovesTheOthersFirstThenItselfAndEveryoneDropsIt)
{
    const auto team = teamOfThree();
    // Ann's second device has the same identity, so it knows the shared vault under the same local
    // id `team`, and its own copy of the file has to go too.
    SharingDevice annSecond{server, ann.identity, 2, "Ann"};
    annSecond.fullSync();
    ASSERT_TRUE(annSecond.hasSharedVaultFile(team));

    // Drops the requests of the setup, so that the list read below holds only what the deletion
    // sent.
    server.clearRequests();
    runTask(ann.shares->deleteSharedVaultForAllRecipients(team + "/0_0"));
    EXPECT_EQ(publishedSyncFailure(), "");
    std::vector<std::string> removed;
    for (const auto& request : server.requests())
        if (request.path == kRemoveRecipient)
            removed.push_back(parseJson(request.body)["recipientVaultId"].get<std::string>());
    // Ann has to come last: removing somebody else takes an owner, so once she had removed herself
    // she could no longer exclude Bob and Cy.
    EXPECT_EQ(removed,
              (std::vector<std::string>{bob.identity.syncId, cy.identity.syncId, ann.identity.syncId}));
    EXPECT_TRUE(ann.vault().sharedVaultOrchestrators().empty());
    EXPECT_FALSE(ann.hasSharedVaultFile(team));
    EXPECT_FALSE(ann.state()->sharedVaults().contains(team));

    for (auto* device : {&bob, &cy, &annSecond}) {
        SCOPED_TRACE(device->name);
        device->fullSync();
        device->fullSync();
        EXPECT_TRUE(device->vault().sharedVaultOrchestrators().empty());
        EXPECT_TRUE(device->state()->sharedVaults().empty());
    }
    EXPECT_FALSE(annSecond.hasSharedVaultFile(team)); // Ann's other device cleaned up too
}

TEST_F(SharedVaultMethodsTest, ACreationWithoutSyncNeitherSynchronisesTheVaultNorRebuilds)
{
    server.clearRequests();
    const auto stateBefore = ann.state();
    // The last argument turns the vault's own synchronisation off; the shared vault's still runs,
    // as its file and its log show below.
    const auto localId = runTask(ann.shares->createSharedVault(std::nullopt, "Ann", false));
    EXPECT_EQ(server.requestCount(kDeviceFetch), 0);
    // state() gives a pointer, so this compares identity and not content: the state must be the
    // same object as before the call.
    EXPECT_EQ(ann.state(), stateBefore);
    // The vault's own creation event stays queued, to be sent by whichever synchronisation of the
    // vault comes next.
    EXPECT_EQ(ann.content().eventQueue.back().kindName(), "createSharedVault");
    EXPECT_TRUE(ann.hasSharedVaultFile(localId)); // its own synchronisation wrote it
    EXPECT_EQ(ann.shared(localId)->eventList.events.size(), 3u);
}

TEST_F(SharedVaultMethodsTest, AnUnsafeSharedVaultIdIsPassedOverAtUnlockAndReported)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    // A shared vault's local id names its file, and "../escape" would lead out of the folder. The
    // event is queued directly, since createSharedVault chooses its ids itself, and the device
    // synchronisation then brings it into the log that the restart opens.
    ann.vault().addEvent(SharedVaultCreationEvent(
        {.elId = "../escape", .serverId = "shared99", .secretKey = randomKeyText()}));
    ann.deviceSync();
    ann.restart();
    ASSERT_TRUE(ann.vault().value().isUnlocked());
    ASSERT_EQ(ann.vault().sharedVaultOrchestrators().size(), 1u);
    EXPECT_EQ(ann.onlySharedVault(), team);
    // Searches the reports for part of their text, so a change of that wording has to be made here
    // as well.
    EXPECT_TRUE(std::any_of(
        ann.device.reporter->reports.begin(), ann.device.reporter->reports.end(),
        [](const std::string& report) { return report.find("cannot name a file") != std::string::npos; }));
    // The entry that was passed over stays harmless afterwards: the full synchronisation does not
    // stumble over it and returns no failure.
    EXPECT_TRUE(ann.fullSync().empty());
}

// The depth of a shared vault's folders is any member's choice. A recursion over this chain
// overflows the stack in the sanitizer build, and a scan of every folder per folder takes minutes.
constexpr int kDeepSharedFolderChain = 20000;

// Folders "2_1_1" (under the vault's root) to "2_1_<chain>", each inside the one before.
template <class Content> void addDeepFolderChain(Content& shared)
{
    // Level 1 gets "0_0" as its parent, level 2 gets "2_1_1", level 3 gets "2_1_2" and so on. The
    // ids begin with 2 while Ann is recipient 1, so they cannot clash with ids made on her device.
    // The events are only queued: the caller has to rebuild the state before it works on the
    // folders.
    std::string parent = "0_0";
    for (int level = 1; level <= kDeepSharedFolderChain; ++level) {
        std::string folder = "2_1_" + std::to_string(level);
        shared.addEvent(FolderCreationEvent({.elId = folder, .name = "Level", .parentID = parent}));
        parent = std::move(folder);
    }
}

// The chain's deletions queued after the first `before` events, deepest first, each once.
template <class Content> void expectChainDeletedDeepestFirst(const Content& shared, std::size_t before)
{
    // `before` is the length of the queue ahead of the deletion, and the queue must have grown by
    // exactly one event per folder. This also bounds the indexing below.
    ASSERT_EQ(shared.eventQueue.size(), before + kDeepSharedFolderChain);
    for (int level = kDeepSharedFolderChain; level >= 1; --level) {
        // The deepest folder comes first: level 20000 is read at `before` + 0 and level 1 at
        // `before` + 19999.
        const auto* deletion =
            shared.eventQueue[before + kDeepSharedFolderChain - level].template as<FolderDeletionEvent>();
        ASSERT_NE(deletion, nullptr);
        ASSERT_EQ(deletion->elId(), "2_1_" + std::to_string(level));
    }
}

// Ann's shared vault "Team", for the tests of its folders.
class AnnsTeamVault : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and each needs the one before:
    // the device takes the server, `team` is created through the device, and `shared` is looked up
    // by `team`.
    FakePersonalServer server;
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    const std::string team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const std::shared_ptr<PersoSharedVaultOrchestrator> shared = ann.shared(team);
};
// TEST_F names a suite after its fixture class, so these empty subclasses give the deletions and
// the moves a suite each over the same setup.
class SharedFolderDeletion : public AnnsTeamVault {};
class SharedFolderMove : public AnnsTeamVault {};

TEST_F(SharedFolderDeletion, DeletingTheTopOfADeepChainQueuesEveryFolderDeepestFirst)
{
    addDeepFolderChain(*shared);
    ann.vault().rebuildFullState();
    // The chain's creations are still in this queue, as nothing has synchronised them, so the
    // deletions are looked for behind them.
    const std::size_t before = shared->eventQueue.size();

    // The check below reads the deletions from the queue, so it relies on this call leaving them
    // there unsent.
    runTask(ann.ops->deleteFolder(team + "/2_1_1", false, false));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    expectChainDeletedDeepestFirst(*shared, before);
}

// The chain moved out into the vault: one folder made per level, each inside the one before, and
// the source folders deleted deepest first, each once.
TEST_F(SharedFolderMove, MovingTheTopOfADeepChainIntoTheVaultCopiesEachFolderOnce)
{
    addDeepFolderChain(*shared);
    ann.vault().rebuildFullState();
    // Two queues are followed: the shared vault's, which receives the deletions of the source, and
    // the vault's own, which receives the creations of the copies.
    const std::size_t sharedBefore = shared->eventQueue.size();
    const std::size_t before = ann.content().eventQueue.size();

    runTask(ann.moves->moveFolder(team + "/2_1_1", "0_0", false, false));
    EXPECT_EQ(publishedSyncFailure(), "");
    const auto& queue = ann.content().eventQueue;
    ASSERT_EQ(queue.size(), before + kDeepSharedFolderChain);
    std::string copyParent = "0_0";
    for (std::size_t i = before; i < queue.size(); ++i) {
        const auto* creation = queue[i].as<FolderCreationEvent>();
        ASSERT_NE(creation, nullptr);
        // The copies get new ids, so the chain is followed through them: the first must lie in
        // "0_0", and each later one in the folder created just before it. A parent created after
        // its child, or a folder copied twice, breaks the sequence.
        ASSERT_EQ(creation->parentID(), copyParent);
        copyParent = creation->elId();
    }
    expectChainDeletedDeepestFirst(*shared, sharedBefore);
}

// A damaged log made a folder twice under one id, the second inside the first: the move takes it
// once, with what it holds.
TEST_F(SharedFolderMove, AFolderMadeTwiceUnderOneIdInsideItselfIsMovedOnce)
{
    shared->addEvent(FolderCreationEvent({.elId = "2_1_1", .name = "Top", .parentID = "0_0"}));
    // The folder becomes its own parent, so a walk from parent to children would meet "2_1_1"
    // again below itself and, without a note of what it has visited, not come to an end.
    shared->addEvent(FolderCreationEvent({.elId = "2_1_1", .name = "Again", .parentID = "2_1_1"}));
    shared->addEvent(SecureCodeCreationEvent(
        {.elId = "2_1_2", .name = "Gate", .code = "1234", .parentID = "2_1_1", .note = std::nullopt}));
    ann.vault().rebuildFullState();
    const std::size_t before = ann.content().eventQueue.size();

    runTask(ann.moves->moveFolder(team + "/2_1_1", "0_0", false, true));
    EXPECT_EQ(publishedSyncFailure(), "");
    const auto& queue = ann.content().eventQueue;
    // One folder and one code. Taking the repeated folder as well would give at least one more
    // event.
    ASSERT_EQ(queue.size(), before + 2);
    const auto* folder = queue[before].as<FolderCreationEvent>();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->parentID(), "0_0");
    const auto* code = queue[before + 1].as<SecureCodeCreationEvent>();
    ASSERT_NE(code, nullptr);
    // The code has to point at the id of the copy, not at "2_1_1", which has no meaning in the
    // vault it was moved to.
    EXPECT_EQ(code->parentID(), folder->elId());
    // The folder's deletion closes the shared vault's queue, so what it held is dealt with before
    // the folder itself goes.
    EXPECT_EQ(shared->eventQueue.back(), LockWrenEvent(FolderDeletionEvent({.elId = "2_1_1"})));
}

} // namespace
} // namespace lockwren::testing::shared_methods
