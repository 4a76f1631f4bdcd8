/*
 * Exercises moves of items and folders between the own vault and shared vaults, and the sharing
 * and unsharing built on them. A move across stores copies the element under a new id in the
 * destination and then deletes the original, so the tests check after success, refusal or failure
 * that the element is still held somewhere. A move within one store is a single event that keeps
 * the id. Most tests fill the fixture's document before opening the vault, act through the events
 * object, and compare the server's documents with the pending queues. A shared document is read on
 * the server only after its key was learned.
 */
#include "core/features/perso_vault/perso_sync_rules.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/placed_shared_vault_cases.h"

namespace lockwren::provaulttest {
namespace {

using ::testing::ElementsAre;

// The note is there so that a test can see it arrive with the copy.
InternetAccountCreationEvent movedAccount(std::string id, std::string parent)
{
    return InternetAccountCreationEvent({std::move(id),
                                         "Mail",
                                         {"https://mail.example.org"},
                                         "me",
                                         "pw",
                                         std::string("note"),
                                         std::nullopt,
                                         std::move(parent),
                                         kEditDate});
}

// A colleague's shared vault holding the account "Wiki" under `wikiId`, its counter at `counter`.
RawProSharedVaultContent colleaguesVaultWithWiki(const std::string& wikiId, std::int64_t counter)
{
    auto content = RawProSharedVaultContent::empty();
    content.applyEvent(InternetAccountCreationEvent({wikiId,
                                                     "Wiki",
                                                     {"https://wiki.example.org"},
                                                     "team",
                                                     "pw",
                                                     std::nullopt,
                                                     std::nullopt,
                                                     "0_0",
                                                     kEditDate}));
    // Set after the event, so that the counter ends at the given value whatever applying the event
    // did to it.
    content.setLastElementID(counter);
    return content;
}

// A selection's move, as the credentials list runs it: one move per account, every one started
// before the first is awaited, without synchronisation or rebuild; then one full synchronisation.
QCoro::Task<void> moveSelection(std::shared_ptr<ProVaultOrchestrator> vault,
                                std::vector<std::string> accounts, std::string folder)
{
    // A QCoro task runs as soon as it is created, up to its first suspension, so filling this
    // vector already starts the moves. The parameters are taken by value because the coroutine may
    // outlive the caller's arguments.
    std::vector<QCoro::Task<void>> moves;
    for (const std::string& id : accounts)
        moves.push_back(
            vault->events().moveInternetAccount(id, folder, false, false, GuardedFailure::alsoRaised));
    for (auto& move : moves)
        co_await std::move(move);
    auto synchro = vault->launchFullSynchro();
    co_await std::move(synchro);
}

TEST_F(ProContentTest, ADeepChainOfSharedFoldersMovesOutOfItsSharedVaultWhole)
{
    const std::int64_t id = openAliceWithFolderChain(kDeepFolderChain);

    // Synchronisation is off, so the events of the move stay in the two queues, where they can be
    // counted below.
    runTask(orchestrator_->events().moveFolder(stateID(id, "1"), "0_0", false, false));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    const auto& copies = orchestrator_->pendingEvents().events();
    ASSERT_EQ(copies.size(), static_cast<std::size_t>(kDeepFolderChain));
    const auto* deepest = copies.back().as<FolderCreationEvent>();
    ASSERT_TRUE(deepest);
    // The copies are queued parent first, and each one has to name the new id of its parent. The
    // deepest folder pointing at the copy queued just before it shows that the ids were still
    // being translated at the end of the chain.
    EXPECT_EQ(deepest->parentID(), copies[copies.size() - 2].as<FolderCreationEvent>()->elId());
    // The source has a queue of its own, and it too holds one event per folder rather than a
    // single one for the top folder.
    EXPECT_EQ(orchestrator_->sharedVault(id)->pendingEvents().size(),
              static_cast<std::size_t>(kDeepFolderChain));
}

// The walks that decide whether a folder may move or be shared, over a chain deeper than a
// recursion survives.
TEST(ProFolderWalks, SeeWhatLiesAtTheBottomOfADeepChain)
{
    ProVaultStateUnlocked state;
    std::string parent(kRootFolderID);
    // Builds folder 1 under the root, 2 under 1, 3 under 2 and so on. When the loop ends, parent
    // is the id of the deepest folder, where the next steps place things.
    for (int level = 1; level <= kDeepFolderChain; ++level) {
        state.folders.emplace_back(std::to_string(level), "Level", parent, false, false);
        parent = state.folders.back().id();
    }
    // Plain folders alone count as neither secrets nor shared elements, however many there are.
    EXPECT_FALSE(state.doesFolderContainSecrets("1"));
    EXPECT_FALSE(state.hasSharedVaultChild("1"));
    EXPECT_FALSE(folderHoldsSharedElements(state, "1"));

    // A code at the bottom changes the answer about secrets only; the walk looking for shared
    // vaults must still find none.
    state.secureCodes.push_back(
        SecureCodeState::fromDTO(SecureCodeDTO("c", parent, "Door", "1", std::nullopt)));
    EXPECT_TRUE(state.doesFolderContainSecrets("1"));
    EXPECT_FALSE(state.hasSharedVaultChild("1"));

    // A shared vault appears in the state as a folder whose id carries the vault's number and the
    // root, here below the deepest folder.
    state.folders.emplace_back(stateID(9, "0_0"), "Team", parent, false, true);
    EXPECT_TRUE(state.hasSharedVaultChild("1"));
    EXPECT_TRUE(folderHoldsSharedElements(state, "1"));
}

TEST_F(ProContentTest, AFolderOfAThousandItemsMovesWithOneUploadPerDocument)
{
    // The document is filled before the vault is opened, so the thousand items are there from the
    // start and cause no uploads of their own.
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Big", "0_0"}));
    for (int i = 0; i < 1000; ++i)
        document_->applyEvent(
            SecureCodeCreationEvent({document_->nextElementID(), "Code " + std::to_string(i),
                                     std::to_string(i), folder, std::nullopt}));
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(id);
    // Forgets the requests of the setup, so that the counts below belong to the move alone.
    server_.clearRequests();

    runTask(orchestrator_->events().moveFolder(folder, stateID(id, "0_0"), true, true));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    // One upload carries the copies to the shared document and one takes the originals out of the
    // own document. An upload per item would make a thousand of each.
    EXPECT_EQ(uploadsOf(id), 1u);
    EXPECT_EQ(count("update-vault-data"), 1u);
    const auto shared = serverSharedDocument(id);
    ASSERT_EQ(shared.folderList().size(), 1u);
    EXPECT_EQ(shared.folderList()[0].name(), "Big");
    ASSERT_EQ(shared.secureCodeList().size(), 1000u);
    // The last code must hang under the new id of the copied folder, not under the id the folder
    // had in the own vault.
    EXPECT_EQ(shared.secureCodeList()[999].parentID(), shared.folderList()[0].id());
    const auto own = serverDocument();
    EXPECT_TRUE(own.folderList().empty() && own.secureCodeList().empty());
    // The local state agrees with the server: seen from here, the parent is the folder's id with
    // the shared vault's number before it.
    EXPECT_EQ(state(orchestrator_).listCodesWithParentID(stateID(id, shared.folderList()[0].id())).size(),
              1000u);
}

TEST_F(ProContentTest, AMoveWithSynchronisationOffUploadsTheCopyBeforeTheSourceLosesTheElement)
{
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    // A second password gives the original a history, without which the check further down that no
    // history travels would pass for nothing.
    document_->applyEvent(InternetAccountPasswordEditionEvent({mail, "pw2", kEditDate}));
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(id);
    // This folder takes id 1 in the new shared vault, so the account moved into it will be number
    // 2.
    runTask(orchestrator_->events().createFolder("Five", stateID(id, "0_0")));
    server_.clearRequests();

    runTask(orchestrator_->events().moveInternetAccount(mail, stateID(id, "1"), false));
    // The copy is on the server already; the deletion waits in the own queue.
    auto shared = serverSharedDocument(id);
    ASSERT_EQ(shared.internetAccountList().size(), 1u);
    EXPECT_EQ(shared.internetAccountList()[0].id(), "2");
    EXPECT_EQ(shared.internetAccountList()[0].parentID(), "1");
    EXPECT_EQ(shared.internetAccountList()[0].password(), "pw2");
    EXPECT_EQ(shared.internetAccountList()[0].note(), "note");
    EXPECT_EQ(shared.passwordHistory().size(), 1u); // its own creation only, no history carried over
    // Until the next synchronisation the account is in both documents. An interruption at this
    // point leaves a duplicate, not a loss.
    EXPECT_EQ(serverDocument().internetAccountList().size(), 1u);
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 1u);

    runTask(orchestrator_->launchFullSynchro());
    EXPECT_TRUE(serverDocument().internetAccountList().empty());
    EXPECT_TRUE(find(state(orchestrator_).internetAccounts, stateID(id, "2")));

    // Within one shared vault: one move event, no new id.
    const auto counter = orchestrator_->sharedVault(id)->content().lastElementID();
    runTask(orchestrator_->events().moveInternetAccount(stateID(id, "2"), stateID(id, "0_0"), true));
    shared = serverSharedDocument(id);
    EXPECT_EQ(shared.internetAccountList()[0].parentID(), "0_0");
    EXPECT_EQ(orchestrator_->sharedVault(id)->content().lastElementID(), counter);
}

// A colleague's document whose counter is behind the ids it holds: the credential moved into it takes
// an id past them, so its copy is not dropped as one already there before the original is deleted.
TEST_F(ProContentTest, AMoveIntoASharedVaultWithItsCounterBehindItsIdsKeepsTheCredential)
{
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    // The counter says 0 while "Wiki" already has id 1. Counting on from 0 would give the moved
    // account id 1 as well.
    const std::int64_t id = openAliceWithSharedVault(colleaguesVaultWithWiki("1", 0), "Team");

    runTask(orchestrator_->events().moveInternetAccount(mail, stateID(id, "0_0"), true));
    runTask(orchestrator_->launchFullSynchro());
    // Locking and unlocking makes the vault read everything from the server again, so the last
    // check does not rest on what was in memory.
    runTask(orchestrator_->lock());
    unlockOnline();

    EXPECT_THAT(names(serverSharedDocument(id).internetAccountList()), ElementsAre("Wiki", "Mail"));
    EXPECT_TRUE(serverDocument().internetAccountList().empty());
    EXPECT_THAT(names(state(orchestrator_).internetAccounts), ElementsAre("Wiki", "Mail"));
}

// A colleague's document whose counter is past the limit, holding the id after it: reading does not
// count that id, so the move is refused before anything is copied or deleted.
TEST_F(ProContentTest, AMoveIntoASharedVaultWithItsCounterPastTheLimitFailsAndKeepsTheCredential)
{
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    // The counter is 2 to the power 53, which is 9007199254740992, and the id of "Wiki" is one
    // more than that.
    const std::int64_t id =
        openAliceWithSharedVault(colleaguesVaultWithWiki("9007199254740993", std::int64_t{1} << 53), "Team");

    // The last argument makes the refusal reach the caller as an exception. Where it is left out,
    // as in the folder test below, the refusal shows only in the synchronisation state.
    EXPECT_THROW(runTask(orchestrator_->events().moveInternetAccount(mail, stateID(id, "0_0"), true, true,
                                                                     GuardedFailure::alsoRaised)),
                 std::overflow_error);
    // Had the refused move left an event behind, this synchronisation would send it.
    runTask(orchestrator_->launchFullSynchro());

    EXPECT_THAT(names(serverSharedDocument(id).internetAccountList()), ElementsAre("Wiki"));
    EXPECT_THAT(names(serverDocument().internetAccountList()), ElementsAre("Mail"));
    EXPECT_TRUE(orchestrator_->sharedVault(id)->pendingEvents().empty());
}

// A colleague can set a shared vault's counter close to the limit. A folder moved into it needs an id
// for itself and one per item: when they do not all fit, the move is refused before anything is
// copied, and no device ever reads part of the folder in the shared vault.
struct CounterRoom {
    const char* name;
    std::int64_t room; // the folder and its two codes need three
    bool moved;
};

// GoogleTest finds this by the namespace of its argument, so it has to stay beside the type.
// Without it a failing case is printed as raw bytes.
void PrintTo(const CounterRoom& c, std::ostream* os)
{
    *os << c.name;
}

// With room for two, the folder and the first code would use up the last ids and the second code
// would have none. With room for three, the second code takes exactly the last id allowed.
const CounterRoom kCounterRooms[] = {{"RoomForTwo", 2, false}, {"RoomForExactlyThree", 3, true}};

class ProFolderMovedIntoAFullSharedVaultTest : public ProContentTest,
                                               public ::testing::WithParamInterface<CounterRoom> {};

TEST_P(ProFolderMovedIntoAFullSharedVaultTest, MovesWholeOrNotAtAll)
{
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Travel", "0_0"}));
    // Two codes and their folder make the three ids that the room is measured against.
    for (const char* name : {"Door", "Gate"})
        document_->applyEvent(
            SecureCodeCreationEvent({document_->nextElementID(), name, "1234", folder, std::nullopt}));
    const std::int64_t id =
        openAliceWithSharedVault(colleaguesVaultWithWiki("1", kMaxElementCounter - GetParam().room), "Team");

    runTask(orchestrator_->events().moveFolder(folder, stateID(id, "0_0"), true, true));
    EXPECT_EQ(synchronizationState().value().isSuccess(), GetParam().moved);
    // Empty in both cases, for different reasons: a move that fits has been uploaded, and one that
    // does not fit was refused before it queued anything.
    EXPECT_TRUE(orchestrator_->sharedVault(id)->pendingEvents().empty());
    runTask(orchestrator_->launchFullSynchro());

    // What the other device reads.
    const auto shared = serverSharedDocument(id);
    const auto own = serverDocument();
    const std::vector<std::string> travel{"Travel"};
    const std::vector<std::string> none;
    // The folder is expected in exactly one of the two documents, and the codes below in the same
    // one.
    EXPECT_EQ(names(shared.folderList()), GetParam().moved ? travel : none);
    EXPECT_EQ(names(own.folderList()), GetParam().moved ? none : travel);
    EXPECT_THAT(names(shared.internetAccountList()), ElementsAre("Wiki"));
    const std::vector<std::string> both{"Door", "Gate"};
    EXPECT_EQ(names(shared.secureCodeList()), GetParam().moved ? both : none);
    EXPECT_EQ(names(own.secureCodeList()), GetParam().moved ? none : both);
    // Moved or refused, the user sees each code once.
    EXPECT_EQ(names(state(orchestrator_).secureCodes), both);
}

INSTANTIATE_TEST_SUITE_P(Rooms, ProFolderMovedIntoAFullSharedVaultTest, ::testing::ValuesIn(kCounterRooms),
                         [](const ::testing::TestParamInfo<CounterRoom>& param) {
                             // GoogleTest makes this part of the test's name, so the names in the
                             // table must be unique and made of letters and digits.
                             return std::string(param.param.name);
                         });

// After a reload the shared vaults are built again; two moves into the own shared folder started
// together both reach the server, one synchronisation after the other.
TEST_F(ProContentTest, TwoMovesStartedTogetherAfterAReloadBothFinish)
{
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    const auto door = document_->nextElementID();
    document_->applyEvent(SecureCodeCreationEvent({door, "Door", "1234", "0_0", std::nullopt}));
    openAlice();
    const auto bob = openBob();
    // Bob's vault is here only to give Alice's reload something new to pick up; nothing is moved
    // into it.
    const std::int64_t bobs = runTask(bob->sharing().createSharedFolder(std::string("Bob's")));
    runTask(bob->sharing().inviteRecipientToSharedVault(bobs, kAlice));
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(team);
    runTask(orchestrator_->initVaultData(false));
    ASSERT_TRUE(orchestrator_->sharedVault(bobs));
    server_.clearRequests();

    auto& events = orchestrator_->events();
    // Both tasks are created before either is awaited, so the second move begins while the first
    // may still be waiting for the server. The captures live in the closure, not in the coroutine,
    // so the closure has to last until the run ends.
    auto both = [&events, mail, door, team]() -> QCoro::Task<void> {
        auto first = events.moveInternetAccount(mail, stateID(team, "0_0"), false, false);
        auto second = events.moveSecureCode(door, stateID(team, "0_0"), false, false);
        co_await std::move(first);
        co_await std::move(second);
    };
    runTask(both, 5000);
    const auto shared = serverSharedDocument(team);
    EXPECT_EQ(shared.internetAccountList().size(), 1u);
    EXPECT_EQ(shared.secureCodeList().size(), 1u);
    // Synchronisation was off for both moves, so the originals' deletions, one per item, still
    // wait in the own queue.
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 2u);
}

TEST_F(ProContentTest, ItemsMoveBetweenTwoSharedVaultsAndBackToTheOwnVault)
{
    openAlice();
    const std::int64_t from = runTask(orchestrator_->sharing().createSharedFolder(std::string("From")));
    const std::int64_t to = runTask(orchestrator_->sharing().createSharedFolder(std::string("To")));
    learnSharedKey(from);
    learnSharedKey(to);
    runTask(orchestrator_->events().createSecureCode("Door", "1", std::nullopt, stateID(from, "0_0")));

    // Ids are counted per vault: the code is number 1 in the first shared vault, becomes number 1
    // in the second, and number 1 again in the own vault, which had handed out none before.
    runTask(orchestrator_->events().moveSecureCode(stateID(from, "1"), stateID(to, "0_0"), true));
    EXPECT_TRUE(serverSharedDocument(from).secureCodeList().empty());
    EXPECT_EQ(serverSharedDocument(to).secureCodeList().size(), 1u);
    runTask(orchestrator_->events().moveSecureCode(stateID(to, "1"), "0_0", true));
    EXPECT_TRUE(serverSharedDocument(to).secureCodeList().empty());
    EXPECT_THAT(codes(serverDocument().secureCodeList()), ElementsAre("1:Door"));

    // A connector account leaves its shared vault without its partner being asked anything.
    orchestrator_->appendPendingEvent(partnerAccount(orchestrator_->document()->nextElementID(), "0_0"));
    runTask(orchestrator_->launchFullSynchro());
    // The account is number 2 in the own vault, because the code took 1. In the shared vault it is
    // number 2 as well: the code that was number 1 there has left, but its id is not given out
    // again.
    runTask(orchestrator_->events().moveConnectorAccount("2", stateID(to, "0_0"), true));
    runTask(orchestrator_->events().moveConnectorAccount(stateID(to, "2"), "0_0", true));
    EXPECT_TRUE(partnerDeletions_.empty());
    EXPECT_EQ(serverDocument().connectorAccountList().size(), 1u);
    EXPECT_TRUE(serverSharedDocument(to).connectorAccountList().empty());
}

TEST_F(ProContentTest, MovesAndFolderSharingRefuseOfflineFirst)
{
    openAlice();
    online_ = false;
    // Both reasons to refuse hold at once, so the exception thrown shows which check comes first.
    // The test has created no element with the ids used here, so the refusal does not depend on
    // finding one.
    orchestrator_->setV5CompatMode(true);
    auto& events = orchestrator_->events();
    EXPECT_THROW(runTask(events.moveInternetAccount("1", "0_0", true)), ForbiddenOperationWhenOffline);
    EXPECT_THROW(runTask(events.moveFolder("1", "0_0", true, true)), ForbiddenOperationWhenOffline);
    EXPECT_THROW(runTask(events.makeFolderShared("1", "x", "0_0")), ForbiddenOperationWhenOffline);
    // With the connection back, the same kind of call now runs into the second check.
    online_ = true;
    EXPECT_THROW(runTask(events.moveSecureCode("1", "0_0", true)), V5CompatModeUnimplementedException);
    orchestrator_->setV5CompatMode(false);

    // Placing a shared vault checks neither, but refuses a folder inside a shared vault.
    online_ = false;
    // Neither vault was created by this test, so the refusal comes from the destination id alone,
    // which names a folder inside a shared vault.
    EXPECT_THROW(runTask(events.moveSharedVaultIntoFolder("sv3/0_0", "sv4/1")),
                 MoveSharedVaultInsideSharedVaultException);
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    // Without synchronisation this is only an event in the own queue, and it can wait there until
    // the connection returns.
    runTask(events.moveSharedVaultIntoFolder("sv3/0_0", "0_0", false));
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 1u);
}

// A sharing copies the folder's tree, or the element, as it is once its shared vault is made: an edit
// made while the server made it goes with the copy, not with the deleted original, whether a
// synchronisation published it by then or it still waits in the queue.
TEST_F(ProContentTest, ASharingCopiesAnEditMadeWhileItsSharedVaultWasMade)
{
    struct Case {
        const char* name;
        bool wholeFolder;
        bool published;
        // This and the next field are filled in below, once the document has handed out the ids.
        std::string folder;
        std::string mail;
    };
    Case cases[] = {{"folder, published", true, true, {}, {}},
                    {"folder, queued", true, false, {}, {}},
                    {"account alone, published", false, true, {}, {}},
                    {"account alone, queued", false, false, {}, {}}};
    // Every case gets its own folder and account, all present before the vault opens, because each
    // round uses up its pair.
    for (Case& c : cases) {
        c.folder = document_->nextElementID();
        document_->applyEvent(FolderCreationEvent({c.folder, "Projects", "0_0"}));
        c.mail = document_->nextElementID();
        document_->applyEvent(movedAccount(c.mail, c.folder));
    }
    openAlice();
    auto& events = orchestrator_->events();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps back its answer to the next creation of a shared vault until release()
        // is called. That holds the sharing at the point where the edit has to fall.
        const auto request = server_.holdNext("create-shared-vault");
        bool ended = false;
        // Named: the closure outlives the suspended run.
        const auto share = [&]() -> QCoro::Task<void> {
            if (c.wholeFolder) {
                auto sharing = events.makeFolderShared(c.folder, "Projects", "0_0");
                co_await std::move(sharing);
            } else {
                auto sharing = events.setupSharedVaultWithUniqueInternetAccount(c.mail, c.folder);
                co_await std::move(sharing);
            }
            ended = true;
        };
        // The sharing cannot end before the request is released, so waiting for it here would
        // block the test for good. It runs in the background, and the flag tells when it is over.
        fireAndForget(share());
        // Only once the request has arrived is it certain that the sharing has begun and is
        // waiting for its vault.
        ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));
        events.editInternetAccountPassword(c.mail, "pw2");
        // In the published cases the edit has left the queue and is part of the refreshed state
        // before the copy is made. In the queued cases the copy has to take it from the queue.
        if (c.published) {
            runTask(orchestrator_->launchProVaultSynchroThenRefreshState());
            const auto* edited = find(state(orchestrator_).internetAccounts, c.mail);
            EXPECT_TRUE(edited && edited->password() == "pw2"); // published while the shared vault is made
        }
        request->release();
        ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
        EXPECT_TRUE(synchronizationState().value().isSuccess());

        // Each round leaves its shared vault behind, so the newest one is the last in the list.
        const std::int64_t id = orchestrator_->sharedVaultOrchestrators().back().first;
        learnSharedKey(id);
        const auto shared = serverSharedDocument(id);
        ASSERT_EQ(shared.internetAccountList().size(), 1u);
        EXPECT_EQ(shared.internetAccountList()[0].password(), "pw2");
        const auto own = serverDocument();
        EXPECT_FALSE(find(own.internetAccountList(), c.mail));
    }
}

// A move into a shared vault, or out of one, copies the element or the folder's tree as it is: an
// edit still queued goes with the copy, not with the deleted original.
TEST_F(ProContentTest, AMoveAcrossStoresCopiesAnEditStillQueued)
{
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Projects", "0_0"}));
    const auto inFolder = document_->nextElementID();
    document_->applyEvent(movedAccount(inFolder, folder));
    const auto lone = document_->nextElementID();
    document_->applyEvent(movedAccount(lone, "0_0"));
    // Each case below works on elements of its own, so that no move disturbs what a later case
    // expects.
    std::vector<std::string> selected;
    for (int i = 0; i < 3; ++i) {
        selected.push_back(document_->nextElementID());
        document_->applyEvent(movedAccount(selected.back(), "0_0"));
    }
    openAlice();
    auto& events = orchestrator_->events();
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    learnSharedKey(team);
    // The first item of the new shared vault, so its id there is 1; the case that moves an account
    // out relies on that.
    runTask(events.createInternetAccount("Wiki", {}, "me", "pw", std::nullopt, std::nullopt,
                                         stateID(team, "0_0")));
    // Gives the shared vault with a single element that a later case takes back. Its only account
    // has id 1 as well.
    runTask(events.setupSharedVaultWithUniqueInternetAccount(lone, "0_0"));
    const std::int64_t unique = orchestrator_->sharedVaultOrchestrators().back().first;
    learnSharedKey(unique);
    ASSERT_TRUE(synchronizationState().value().isSuccess());

    struct Case {
        const char* name;
        // The account edited just before the move; in the folder case it is not the folder itself
        // but an account inside it.
        std::string edited;
        // A function rather than a task: a task would start as soon as the table is built, before
        // the edit of its case.
        std::function<QCoro::Task<void>()> move;
        std::optional<std::int64_t> destination; // the own vault when none
        // Whole states of the vault built: one for a folder's tree, none for an item, which a
        // selection moves one by one in a single turn of the event loop.
        std::size_t statesBuilt;
    };
    const std::string teamRoot = stateID(team, "0_0");
    const Case cases[] = {
        {"account into a shared vault", mail,
         [&] { return events.moveInternetAccount(mail, teamRoot, true, true); }, team, 0},
        {"folder into a shared vault", inFolder,
         [&] { return events.moveFolder(folder, teamRoot, true, true); }, team, 1},
        {"account out of a shared vault", stateID(team, "1"),
         [&] { return events.moveInternetAccount(stateID(team, "1"), "0_0", true, true); }, std::nullopt, 0},
        {"account of a one-element shared vault taken back", stateID(unique, "1"),
         [&] { return events.unshareSharedInternetAccount(stateID(unique, "1"), "0_0"); }, std::nullopt, 0},
        {"selection of three accounts into a shared vault", selected[1],
         [&] { return moveSelection(orchestrator_, selected, teamRoot); }, team, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The password names its case, so finding it in the destination proves that this edit
        // arrived and not that of an earlier round.
        const std::string password = std::string("edited: ") + c.name;
        events.editInternetAccountPassword(c.edited, password);
        // Read after the edit, so that only states built by the move are counted.
        const std::size_t built = orchestrator_->statesWithPendingEventsBuilt();
        runTask(c.move());
        EXPECT_EQ(orchestrator_->statesWithPendingEventsBuilt() - built, c.statesBuilt);
        EXPECT_TRUE(synchronizationState().value().isSuccess());
        const auto accounts = c.destination ? serverSharedDocument(*c.destination).internetAccountList()
                                            : serverDocument().internetAccountList();
        EXPECT_TRUE(std::ranges::any_of(accounts, [&](const auto& a) { return a.password() == password; }));
        // The element now lives under a new id, and the old one must be gone from the state as
        // well.
        EXPECT_FALSE(find(state(orchestrator_).internetAccounts, c.edited));
    }
}

// A selection moved within the own vault queues one move per item and builds no state of the vault
// (a whole state per item froze the window); an edit still queued stays with its item.
TEST_F(ProContentTest, ASelectionMovedWithinOneStoreBuildsNoStateOfTheVault)
{
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Projects", "0_0"}));
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    const auto door = document_->nextElementID();
    document_->applyEvent(SecureCodeCreationEvent({door, "Door", "1234", "0_0", std::nullopt}));
    const auto bank = document_->nextElementID();
    document_->applyEvent(partnerAccount(bank, "0_0"));
    openAlice();
    auto& events = orchestrator_->events();
    // Queued and not synchronised, so the moves below meet an account with an edit still pending.
    events.editInternetAccountPassword(mail, "pw2");
    const std::size_t built = orchestrator_->statesWithPendingEventsBuilt();

    const auto selection = [&]() -> QCoro::Task<void> {
        constexpr auto raised = GuardedFailure::alsoRaised;
        // All three moves are started before the first is awaited, as a selection does it.
        auto first = events.moveInternetAccount(mail, folder, false, false, raised);
        auto second = events.moveSecureCode(door, folder, false, false, raised);
        auto third = events.moveConnectorAccount(bank, folder, false, false, raised);
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    };
    runTask(selection);
    EXPECT_EQ(orchestrator_->statesWithPendingEventsBuilt(), built);
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 4u); // the edit and one move per item
    runTask(orchestrator_->launchFullSynchro());
    const auto own = serverDocument();
    // Each item is looked up by the id it had before: within one store a move changes the parent
    // and leaves the id alone.
    const auto* account = find(own.internetAccountList(), mail);
    const auto* code = find(own.secureCodeList(), door);
    const auto* connector = find(own.connectorAccountList(), bank);
    ASSERT_TRUE(account && code && connector);
    EXPECT_EQ(account->password(), "pw2");
    EXPECT_EQ(account->parentID(), folder);
    EXPECT_EQ(code->parentID(), folder);
    EXPECT_EQ(connector->parentID(), folder);
}

TEST_F(ProContentTest, AFolderBecomesASharedVaultWithACopyOfItsTree)
{
    const auto folder = document_->nextElementID(); // 1
    document_->applyEvent(FolderCreationEvent({folder, "Projects", "0_0"}));
    document_->applyEvent(movedAccount(document_->nextElementID(), folder));
    document_->applyEvent(partnerAccount(document_->nextElementID(), folder));
    const auto sub = document_->nextElementID(); // 4
    document_->applyEvent(FolderCreationEvent({sub, "Sub", folder}));
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1", sub, std::nullopt}));
    openAlice();
    auto& events = orchestrator_->events();

    // The own ids are 1 for the folder, 2 for the account, 3 for the connector account, 4 for
    // "Sub" and 5 for the code. The folder becomes the shared vault itself and takes no id there,
    // so the copies are numbered 1 to 4 in the same order.
    runTask(events.makeFolderShared(folder, "Projects", "0_0"));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    const std::int64_t id = orchestrator_->sharedVaultOrchestrators().at(0).first;
    EXPECT_EQ(server_.sharedVaultName(id), "Projects");
    learnSharedKey(id);
    const auto shared = serverSharedDocument(id);
    EXPECT_THAT(ids(shared.internetAccountList()), ElementsAre("1"));
    EXPECT_THAT(ids(shared.connectorAccountList()), ElementsAre("2"));
    EXPECT_THAT(ids(shared.folderList()), ElementsAre("3"));
    EXPECT_THAT(codes(shared.secureCodeList()), ElementsAre("4:Door"));
    // The parent was 4 in the own vault and is translated to the new id of "Sub".
    EXPECT_EQ(shared.secureCodeList()[0].parentID(), "3");
    EXPECT_TRUE(partnerDeletions_.empty());
    const auto own = serverDocument();
    EXPECT_TRUE(own.folderList().empty() && own.internetAccountList().empty() &&
                own.connectorAccountList().empty());
    // The own document records where the shared vault is placed: the vault's number, then the id
    // of the folder holding it, here the root that was asked for.
    ASSERT_TRUE(own.sharedVaultParentMap());
    EXPECT_THAT(*own.sharedVaultParentMap(), ElementsAre(std::pair{std::to_string(id), std::string("0_0")}));

    // A folder inside a shared vault, and a folder holding a shared vault at any depth, are refused.
    runTask(events.createFolder("Outer", "0_0"));
    const std::string outer = find(state(orchestrator_).folders, "6") ? "6" : "";
    // The ids up to 5 were given out before the sharing and are not used again, so "Outer" is 6
    // and "Middle" will be 7. The literal "7" below depends on this.
    ASSERT_EQ(outer, "6");
    runTask(events.createFolder("Middle", outer));
    runTask(events.moveSharedVaultIntoFolder(stateID(id, "0_0"), "7"));
    EXPECT_THROW(runTask(events.makeFolderShared(stateID(id, "3"), "Sub", stateID(id, "0_0"))),
                 std::invalid_argument);
    // The shared vault sits in "Middle", one level below "Outer", so looking only at the direct
    // children would miss it.
    EXPECT_THROW(runTask(events.makeFolderShared(outer, "Outer", "0_0")),
                 CannotShareAFolderAlreadyContainingASharedFolder);
}

// An own folder and a shared vault placed in it often carry the same number (both count from 1):
// the shared vault is still seen inside the folder, which then neither becomes a shared vault nor
// moves into another one.
struct RefusedForTheSharedVaultInside {
    const char* name;
    // Runs the operation and checks its exception itself, since each operation throws another
    // type. The last parameter is a second shared vault that a move can aim at; sharing a folder
    // has no use for it.
    void (*refused)(ProVaultEventsMethods& events, const std::string& folder, std::int64_t other);
};

void PrintTo(const RefusedForTheSharedVaultInside& c, std::ostream* os)
{
    *os << c.name;
}

const RefusedForTheSharedVaultInside kRefusedForTheSharedVaultInside[] = {
    {"Share",
     [](ProVaultEventsMethods& events, const std::string& folder, std::int64_t) {
         EXPECT_THROW(runTask(events.makeFolderShared(folder, "Projects", "0_0")),
                      CannotShareAFolderAlreadyContainingASharedFolder);
     }},
    {"MoveIntoAnotherSharedVault",
     [](ProVaultEventsMethods& events, const std::string& folder, std::int64_t other) {
         EXPECT_THROW(runTask(events.moveFolder(folder, stateID(other, "0_0"), true, true,
                                                GuardedFailure::alsoRaised)),
                      MoveSharedVaultInsideSharedVaultException);
     }},
};

class ProFolderHoldingASharedVaultTest
    : public ProContentTest,
      public ::testing::WithParamInterface<RefusedForTheSharedVaultInside> {};

TEST_P(ProFolderHoldingASharedVaultTest, IsRefusedAndTheSharedVaultKeepsItsContent)
{
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Projects", "0_0"}));
    createVault();
    auto content = RawProSharedVaultContent::empty();
    content.applyEvent(SecureCodeCreationEvent({"1", "Door", "1234", "0_0", std::nullopt}));
    content.setLastElementID(1);
    const std::int64_t held = createSharedVault(content, "Team");
    // The test depends on this clash of numbers: were the two ids different, the folder and the
    // vault inside it could not be mistaken for each other.
    ASSERT_EQ(std::to_string(held), folder);
    // The vault object is made only now, after the server holds both the own vault and the shared
    // one, so that the unlock finds them together.
    orchestrator_ = makeVault(api_);
    unlockOnline();
    auto& events = orchestrator_->events();
    runTask(events.moveSharedVaultIntoFolder(stateID(held, "0_0"), folder));
    const std::int64_t other = runTask(orchestrator_->sharing().createSharedFolder(std::string("Other")));
    learnSharedKey(other);

    GetParam().refused(events, folder, other);
    // Sends whatever a refused operation might have queued, so the checks below would see content
    // that was deleted or copied in spite of the exception.
    runTask(orchestrator_->launchFullSynchro());
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_THAT(codes(serverSharedDocument(held).secureCodeList()), ElementsAre("1:Door"));
    EXPECT_TRUE(serverSharedDocument(other).secureCodeList().empty());
    // The held vault and the other one. A third would mean that the refused sharing had already
    // created its vault.
    EXPECT_EQ(orchestrator_->sharedVaultOrchestrators().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Operations, ProFolderHoldingASharedVaultTest,
                         ::testing::ValuesIn(kRefusedForTheSharedVaultInside),
                         [](const ::testing::TestParamInfo<RefusedForTheSharedVaultInside>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ProContentTest, ASingleItemIsSharedAndTakenBackAndUnsharingNeverLosesIt)
{
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    const auto folder = document_->nextElementID();
    document_->applyEvent(FolderCreationEvent({folder, "Box", "0_0"}));
    openAlice();
    auto& events = orchestrator_->events();

    // The second argument is the own folder in which the new shared vault is to be placed.
    runTask(events.setupSharedVaultWithUniqueInternetAccount(mail, folder));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    const std::int64_t id = orchestrator_->sharedVaultOrchestrators().at(0).first;
    EXPECT_EQ(server_.sharedVaultName(id), "-");
    learnSharedKey(id);
    EXPECT_EQ(serverSharedDocument(id).isOneElementVault(), true);
    EXPECT_EQ(serverSharedDocument(id).internetAccountList().size(), 1u);
    EXPECT_TRUE(serverDocument().internetAccountList().empty());
    const auto* shared = find(state(orchestrator_).internetAccounts, stateID(id, "1"));
    ASSERT_TRUE(shared);
    // Inside the shared document the account has no such folder. The state shows the place of the
    // vault as the parent, because a vault with one element appears as that element.
    EXPECT_EQ(shared->parentID(), folder);
    EXPECT_TRUE(shared->isOneElementSharedVault());

    // Taken back: the item is in the own vault first, then the shared vault goes.
    runTask(events.unshareSharedInternetAccount(stateID(id, "1"), "0_0"));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_FALSE(server_.sharedVaultExists(id));
    EXPECT_EQ(serverDocument().internetAccountList().size(), 1u);
    ASSERT_EQ(state(orchestrator_).internetAccounts.size(), 1u);
    // Taken back, the account is a new element of the own vault, so its id is read from the state
    // rather than assumed.
    const std::string back = state(orchestrator_).internetAccounts[0].id();
    EXPECT_FALSE(ElementIDX::isShared(back));

    // Shared again; this time the own upload fails: the shared vault stays on the server with the
    // item, and the own copy waits in the queue.
    runTask(events.setupSharedVaultWithUniqueInternetAccount(back, folder));
    const std::int64_t again = orchestrator_->sharedVaultOrchestrators().at(0).first;
    learnSharedKey(again);
    // Refuses the upload that would bring the copy into the own vault. The shared vault may be
    // deleted only after that upload succeeded, or the account would exist nowhere on the server.
    server_.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "boom"}}));
    runTask(events.unshareSharedInternetAccount(stateID(again, "1"), "0_0"));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(server_.sharedVaultExists(again));
    EXPECT_EQ(serverSharedDocument(again).internetAccountList().size(), 1u);
    EXPECT_FALSE(orchestrator_->pendingEvents().empty());
}

// A shared vault placed in an own folder is not the folder's to delete, whoever deletes it: it stays
// whole for every member and shows where the folder was.
class ProFolderDeletionAroundASharedVaultTest
    : public ProContentTest,
      public ::testing::WithParamInterface<lockwren::testing::PlacedInADeletedFolder> {
protected:
    std::string folderNamed(const std::shared_ptr<ProVaultOrchestrator>& vault, const std::string& name)
    {
        for (const auto& folder : state(vault).folders)
            if (folder.name() == name) return folder.id();
        // An empty result means there is no such folder, which the test uses to see that the
        // deleted one is gone.
        return "";
    }
};

TEST_P(ProFolderDeletionAroundASharedVaultTest, LeavesTheSharedVaultToItsMembers)
{
    const auto& c = GetParam();
    const auto mail = document_->nextElementID();
    document_->applyEvent(movedAccount(mail, "0_0"));
    openAlice();
    const auto bob = openBob();
    auto& events = orchestrator_->events();
    std::int64_t id = 0;
    // Two shapes of shared vault: one made around the account alone, and an ordinary one into
    // which the account is moved. Either way the account has id 1 in it.
    if (c.alone) {
        runTask(events.setupSharedVaultWithUniqueInternetAccount(mail, "0_0"));
        id = orchestrator_->sharedVaultOrchestrators().at(0).first;
    } else {
        id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
        runTask(events.moveInternetAccount(mail, stateID(id, "0_0"), true));
    }
    learnSharedKey(id);
    ASSERT_THAT(ids(serverSharedDocument(id).internetAccountList()), ElementsAre("1"));
    runTask(orchestrator_->sharing().inviteRecipientToSharedVault(id, kBob));
    // Bob reads his vaults again to see the one he was just invited to.
    runTask(bob->initVaultData(false));
    // A vault with one element is moved and shown under the id of that element, an ordinary one
    // under the id of its root.
    const std::string placed = stateID(id, c.alone ? "1" : "0_0");
    ASSERT_FALSE(bob->amIOwner(placed));
    std::string parent = "0_0";
    // With a parent folder in between, a vault that simply fell back to the root would be told
    // apart from one that takes the deleted folder's place.
    if (!c.folderAtRoot) {
        runTask(bob->events().createFolder("Parent", "0_0"));
        parent = folderNamed(bob, "Parent");
    }
    runTask(bob->events().createFolder("Old", parent));
    const std::string old = folderNamed(bob, "Old");
    runTask(bob->events().moveSharedVaultIntoFolder(placed, old));

    // Bob is a member and not an owner, so deleting his folder must neither delete the vault nor
    // empty it.
    runTask(bob->events().deleteFolder(old, true, true));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    // Bob synchronises first and Alice after him, so any deletion he still had waiting would show
    // on her side.
    runTask(bob->launchFullSynchro());
    runTask(orchestrator_->launchFullSynchro());
    EXPECT_THAT(ids(serverSharedDocument(id).internetAccountList()), ElementsAre("1"));
    EXPECT_TRUE(find(state(orchestrator_).internetAccounts, stateID(id, "1")));
    EXPECT_TRUE(find(state(bob).internetAccounts, stateID(id, "1")));
    EXPECT_EQ(folderNamed(bob, "Old"), "");
    // An ordinary shared vault is found among the folders and one with a single element among the
    // accounts. The pointer to their common base lets one check serve both.
    const CredentialElementState* shown = find(state(bob).folders, placed);
    if (c.alone) shown = find(state(bob).internetAccounts, placed);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->parentID(), parent);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProFolderDeletionAroundASharedVaultTest,
                         ::testing::ValuesIn(lockwren::testing::kPlacedInADeletedFolder),
                         lockwren::testing::placedInADeletedFolderName);

} // namespace
} // namespace lockwren::provaulttest
