/*
 * Drives moves and sharings of elements between a personal vault and shared vaults on two
 * simulated devices, Ann's and Bob's, which talk to one fake server. A typical test builds content
 * with the fixture's helpers, runs a task from `moves`, reads the published failure, and then
 * compares event logs, queues and states. Faults injected by request path make a step fail or
 * wait, so the order of copy, confirmation and deletion shows from outside. States can lag behind
 * logs and queues, so tests sync or rebuild before reading what another device or a queued event
 * brought.
 */
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/model/element_id.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/support/placed_shared_vault_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lockwren::testing::shared_moves {
namespace {

// Request paths handed to injectFault to choose which exchange fails or waits. A fault acts on
// requests for its own path, so one step of a move can be hit while its other steps go through.
constexpr const char* kFetch = "/api2/get-shared-vault-events";
constexpr const char* kUpload = "/api2/update-shared-vault-events";
constexpr const char* kStatus = "/api2/update-shared-vault-device-sync-status";
// The personal vault's own upload, unlike the three shared-vault paths above. The deletion of a
// moved original travels through it when the source is personal.
constexpr const char* kDeviceUpload = "/api2/update-perso-vault-events";

// Returns the first match, so with an original and a copy of the same name the result depends on
// their order in the list; tests that may see both use countNamed or compare ids.
template <class State> std::string idNamed(const std::vector<State>& list, const std::string& name)
{
    for (const auto& element : list)
        if (element.name() == name) return element.id();
    // An empty id stands for "not found", and tests compare against it directly to show that an
    // element is gone.
    return "";
}

// Tells a finished move (1) from an original left beside its copy (2) and from a loss (0). The
// cast to int lets callers compare with plain int literals without mixing signed and unsigned.
template <class State> int countNamed(const std::vector<State>& list, const std::string& name)
{
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&](const State& s) { return s.name() == name; }));
}

std::vector<std::string> kindsOf(const std::vector<LockWrenEvent>& events)
{
    std::vector<std::string> kinds;
    for (const auto& event : events)
        kinds.emplace_back(event.kindName());
    return kinds;
}

// Compares just the tail of a log, so a test need not list the events its set-up produced.
std::vector<std::string> lastKinds(const std::vector<LockWrenEvent>& events, std::size_t count)
{
    std::vector<std::string> kinds;
    // The size is tested before subtracting because the unsigned difference would wrap. With 5
    // events and a count of 3 the loop starts at index 2; with 2 events and a count of 3 it starts
    // at 0 and returns both.
    for (std::size_t i = events.size() > count ? events.size() - count : 0; i < events.size(); ++i)
        kinds.emplace_back(events[i].kindName());
    return kinds;
}

// Each test gets a fresh server and two fresh devices, so ids, counters and faults do not carry
// over from one test to another. Within a test they do, which is why the looped cases use distinct
// names.
class PersoMoveMethodsTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, although they are declared further down.
    // Tests rely on the contacts made here when they pass sharingRelationship to an invitation.
    PersoMoveMethodsTest() { makeSharingContacts(ann, bob); }

    // The id is found by name after the task ends, so a name should be unused in the device's
    // state, or the id of an older folder may come back. The default parent "0_0" is the personal
    // root; a shared vault's root is written as its id followed by "/0_0".
    std::string folder(SharingDevice& device, const std::string& name, const std::string& parent = "0_0")
    {
        runTask(device.ops->createFolder(name, parent));
        return idNamed(device.state()->folders(), name);
    }
    // The password is derived from the name, so account "A" has "pw-A". Later checks use this to
    // recognise an unedited account.
    std::string account(SharingDevice& device, const std::string& name, const std::string& parent = "0_0")
    {
        runTask(device.ops->createInternetAccount(name, {"https://" + name + ".example"}, "me", "pw-" + name,
                                                  std::nullopt, std::nullopt, parent));
        return idNamed(device.state()->internetAccounts(), name);
    }
    std::string code(SharingDevice& device, const std::string& name, const std::string& parent = "0_0")
    {
        runTask(device.ops->createSecureCode(name, "1234", std::nullopt, parent));
        return idNamed(device.state()->secureCodes(), name);
    }
    // A shared vault of Ann's, shared with Bob, where an element Bob made under an id of Ann's range
    // left Ann `room` more ids: its local id.
    std::string sharedVaultWithRoom(const std::string& name, std::int64_t room)
    {
        // The returned local id has no element part: appending "/0_0" addresses the root, while
        // the bare id is what ann.shared takes.
        const auto team = runTask(ann.shares->createSharedVault(name, "Ann"));
        runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                      sharingRelationship(ann, bob)));
        // Bob learns of the shared vault through a sync; before it his state has no folder of that
        // name and the lookup below would fail.
        bob.fullSync();
        const auto bobsTeam = idNamed(bob.state()->folders(), name);
        // An exception is used because the gtest ASSERT macros return without a value and cannot
        // be used in a function that returns a string.
        if (bobsTeam.empty()) throw std::runtime_error("Bob did not join " + name);
        // Bob's folder id includes its element part, so the shared vault's own id is extracted
        // before his store is looked up.
        const auto bobs = bob.shared(ElementIDX::parentSharedVaultID(bobsTeam));
        // The event is put straight into Bob's store, because creating a folder through `ops`
        // leaves no way to choose its id. With `room` 2 the last number is kMaxElementCounter - 2,
        // which leaves two higher numbers in that range.
        bobs->addEvent(FolderCreationEvent({.elId = "1_1_" + std::to_string(kMaxElementCounter - room),
                                            .name = "Decoy",
                                            .parentID = "0_0"}));
        runTask(bobs->synchronizeSharedVault());
        // Ann has to receive the decoy before her side can count it, so the limit is in place by
        // the time this helper returns.
        ann.fullSync();
        return team;
    }
    // Whether each element of the state named `name` is in a shared vault.
    template <class State>
    static std::vector<bool> placeOf(const std::vector<State>& list, const std::string& name)
    {
        // There is one entry per match, so a single comparison checks both number and place:
        // {true} is one shared copy, {false} one personal element, two entries mean a duplicate,
        // and an empty vector means the element is gone.
        std::vector<bool> shared;
        for (const auto& s : list)
            if (s.name() == name) shared.push_back(ElementIDX::isShared(s.id()));
        return shared;
    }

    // Declared before the devices because members are built in order and destroyed in reverse:
    // both devices are constructed with this server, and it outlives them.
    FakePersonalServer server;
    // Each device registers a sync vault of its own, so Ann and Bob have separate personal logs
    // and meet only in shared vaults.
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
};

// Checks both kinds of store, personal and shared: when source and destination lie in the same
// one, the element is not copied and a single move event is recorded.
TEST_F(PersoMoveMethodsTest, AMoveInsideOneStoreIsOneMoveEvent)
{
    const auto f = folder(ann, "F");
    const auto a = account(ann, "A");
    runTask(ann.moves->moveInternetAccount(a, f, true));
    // The date is set while the move runs, so the expected event borrows it from the recorded one.
    // The comparison therefore checks the kind, the element and the parent, but not the date.
    EXPECT_EQ(ann.content().eventList.events.rbegin()->second,
              LockWrenEvent(InternetAccountMoveEvent(
                  {.elId = a,
                   .parentID = f,
                   .date = ann.content().eventList.events.rbegin()->second.as<EditionEvent>()->date()})));
    // An unchanged id is what sets a move within a store apart from a copy, which gets a new one.
    EXPECT_EQ(idNamed(ann.state()->internetAccounts(), "A"), a);

    // The same move inside a shared vault. Its log holds ids local to that vault, so the expected
    // values are stripped of the vault's prefix before they are compared.
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto g = folder(ann, "G", team + "/0_0");
    const auto c = code(ann, "C", team + "/0_0");
    runTask(ann.moves->moveSecureCode(c, g, true));
    const auto& last = ann.shared(team)->eventList.events.rbegin()->second;
    // The kind is asserted first because the lines below read the event as a SecureCodeMoveEvent.
    ASSERT_EQ(last.kind(), EventKind::moveSecureCode);
    EXPECT_EQ(last.as<SecureCodeMoveEvent>()->elId(), ElementIDX::elementIDInSharedVault(c));
    EXPECT_EQ(last.as<SecureCodeMoveEvent>()->parentID(), ElementIDX::elementIDInSharedVault(g));
}

TEST_F(PersoMoveMethodsTest, APersonalAccountMovedIntoASharedVaultIsCopiedThenDeleted)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto a = account(ann, "A");
    // The edit makes the current password differ from the one at creation, so the checks below can
    // tell a copy of the present state from a copy of the first event.
    runTask(ann.ops->editInternetAccountPassword(a, "pw-2"));
    ann.vault().rebuildFullState(); // a move copies what the state shows
    runTask(ann.moves->moveInternetAccount(a, team + "/0_0", true));
    EXPECT_EQ(publishedSyncFailure(), "");

    const auto& shared = *ann.shared(team);
    EXPECT_TRUE(shared.eventQueue.empty()); // accepted before the original went
    const auto& copy = shared.eventList.events.rbegin()->second;
    ASSERT_EQ(copy.kind(), EventKind::createInternetAccount);
    EXPECT_EQ(copy.as<InternetAccountCreationEvent>()->parentID(), "0_0");
    // The copy takes an id from the shared vault's own numbering rather than keeping the personal
    // one. In the state it appears with the vault's id in front, as checked further down.
    EXPECT_EQ(copy.as<InternetAccountCreationEvent>()->elId(), "1_1_0");
    EXPECT_EQ(ann.content().eventList.events.rbegin()->second,
              LockWrenEvent(InternetAccountDeletionEvent({.elId = a})));

    const auto& accounts = ann.state()->internetAccounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id(), team + "/1_1_0");
    EXPECT_EQ(accounts[0].password(), "pw-2");
    // The history starts again with the copy: it has one entry, although the password was changed
    // once before the move.
    EXPECT_EQ(ann.vault().getPasswordEditionHistory(accounts[0].id()).size(), 1u);
}

TEST_F(PersoMoveMethodsTest, BetweenTwoSharedVaultsTheVaultsOwnLogIsUntouched)
{
    const auto first = runTask(ann.shares->createSharedVault("First", "Ann"));
    const auto second = runTask(ann.shares->createSharedVault("Second", "Ann"));
    const auto c = code(ann, "C", first + "/0_0");
    // Measured after the shared vaults and the code exist, so a later difference could come only
    // from the move.
    const auto logSize = ann.content().eventList.events.size();
    runTask(ann.moves->moveSecureCode(c, second + "/0_0", true));
    EXPECT_EQ(ann.content().eventList.events.size(), logSize);
    EXPECT_TRUE(ann.content().eventQueue.empty());
    // The deletion belongs in the source vault's log, under the id local to that vault, and not in
    // the personal log, whose size and queue are checked above.
    EXPECT_EQ(ann.shared(first)->eventList.events.rbegin()->second,
              LockWrenEvent(SecureCodeDeletionEvent({.elId = ElementIDX::elementIDInSharedVault(c)})));
    ASSERT_EQ(ann.state()->secureCodes().size(), 1u);
    EXPECT_TRUE(ann.state()->secureCodes()[0].id().starts_with(second + "/"));
}

// A move across stores ends with a deletion of the source, and for a connector account that
// deletion must not be passed on to the partner. Both directions are run, into the shared vault
// and back out.
TEST_F(PersoMoveMethodsTest, AConnectorAccountIsNeverDeletedAtItsPartnerByAMove)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    runTask(ann.ops->createConnectorAccount(JsonObjectList(), "me", "Bank", "pw", "https://bank.example"));
    runTask(ann.moves->moveConnectorAccount(idNamed(ann.state()->connectorAccounts(), "Bank"), team + "/0_0",
                                            true));
    // The id is looked up again because the first move gave the account a new one.
    runTask(ann.moves->moveConnectorAccount(idNamed(ann.state()->connectorAccounts(), "Bank"), "0_0", true));
    // Two source accounts have been deleted by now, one per move, and the counter must still be 0.
    EXPECT_EQ(ann.partnerDeletions, 0);
    ASSERT_EQ(ann.state()->connectorAccounts().size(), 1u);
    EXPECT_FALSE(ElementIDX::isShared(ann.state()->connectorAccounts()[0].id()));
}

// A failure at each step between the copy and the deletion of the original: the element is never
// in neither place, and when it ends up in both, the move published a failure.
TEST_F(PersoMoveMethodsTest, AFailureBetweenCopyAndDeleteNeverLosesTheElement)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    // `places` is how many accounts with the case's name Ann's state shows once the faults are
    // gone and she has synced.
    struct Case {
        const char* name;
        const char* path;
        FakeFault fault;
        int places;
    };
    // The first three cases fail before the copy is known to be accepted, so the original is kept
    // and 2 places are expected; a lost answer counts the same as a lost request. In the last two
    // the copy was uploaded, so the original goes and 1 place remains.
    const Case cases[] = {
        {"fetch dropped", kFetch, FakeFault::drop(), 2},
        {"upload dropped", kUpload, FakeFault::drop(), 2},
        {"upload answer lost", kUpload, FakeFault::lostAnswer(), 2},
        {"status refused after the upload", kStatus,
         FakeFault::errorWord("trouble", 500, "Internal Server Error"), 1},
        {"original's deletion not uploaded", kDeviceUpload, FakeFault::drop(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The account carries the case's name, because elements of earlier cases stay in the vault
        // and would otherwise be counted here.
        const auto a = account(ann, c.name);
        server.injectFault(c.path, c.fault);
        runTask(ann.moves->moveInternetAccount(a, team + "/0_0", true));
        // Read before the syncs below, so that it reflects the move and not what the later syncs
        // publish.
        const std::string failure = publishedSyncFailure();
        // Removes a fault that has not been used up, which would otherwise disturb the syncs below
        // or the next case.
        server.clearFaults();
        // The result is judged after two undisturbed syncs, so that a queued copy or deletion has
        // had the chance to reach the server.
        ann.fullSync();
        ann.fullSync();
        const int places = countNamed(ann.state()->internetAccounts(), c.name);
        EXPECT_EQ(places, c.places);
        // Only a duplicate requires a published failure. With one place the element is where it
        // belongs, and the test does not say whether a failure was published.
        if (places == 2) {
            EXPECT_NE(failure, "");
        }
        // A copy that could not be sent at first must have left the queue by now, not wait there
        // unnoticed.
        EXPECT_TRUE(ann.shared(team)->eventQueue.empty());
    }
}

TEST_F(PersoMoveMethodsTest, ADestinationRevokedDuringAMoveKeepsTheSource)
{
    const auto team = runTask(bob.shares->createSharedVault("Bob's", "Bob"));
    runTask(
        bob.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0", sharingRelationship(bob, ann)));
    ann.fullSync();
    // Ann's device has its own local id for the shared vault, so hers is used from here on instead
    // of the one Bob's device returned.
    const auto annTeam = ann.onlySharedVault();
    // Ann is not synced after this removal: her device still shows the shared vault when the move
    // starts, and she meets the revocation while the move is running.
    runTask(bob.shares->removeRecipientFromSharedVault(team + "/0_0", 2));

    const auto a = account(ann, "A");
    runTask(ann.moves->moveInternetAccount(a, annTeam + "/0_0", true));
    EXPECT_EQ(publishedSyncFailure(), "SharedVaultAccessRevokedException");
    ann.fullSync();
    // The original keeps its id and, as the next check shows, no copy remains: the copy made for
    // the revoked vault disappears with it.
    EXPECT_EQ(idNamed(ann.state()->internetAccounts(), "A"), a);
    EXPECT_EQ(ann.state()->internetAccounts().size(), 1u);
    EXPECT_FALSE(ann.state()->sharedVaults().contains(annTeam));
}

TEST_F(PersoMoveMethodsTest, APersonalFolderMovedIntoASharedVaultIsRecreatedThereThenDeleted)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto f = folder(ann, "F");
    const auto a = account(ann, "A", f);
    runTask(ann.moves->moveFolder(f, team + "/0_0", true, true));
    EXPECT_EQ(publishedSyncFailure(), "");

    // The folder has to be created before the account, because the account's creation event names
    // the new folder's id as its parent.
    const auto sharedEvents = ann.shared(team)->allSharedVaultEvents();
    EXPECT_EQ(lastKinds(sharedEvents, 2),
              (std::vector<std::string>{"createFolder", "createInternetAccount"}));
    // The folder is next to last in the log, just before its one account. Its id is local to the
    // shared vault, so the state checks below put the vault's id in front of it.
    const auto newFolder = sharedEvents[sharedEvents.size() - 2].as<FolderCreationEvent>()->elId();
    EXPECT_EQ(sharedEvents.back().as<InternetAccountCreationEvent>()->parentID(), newFolder);
    const auto events = ann.vault().allVaultEvents();
    // Guards the iterator arithmetic below: stepping back three from the end of a shorter vector
    // is undefined behaviour.
    ASSERT_GE(events.size(), 3u);
    // The expected tail holds the account's deletion twice, then the folder's. The comparison is
    // exact, so sending that deletion once, or the folder's earlier, fails here even if the state
    // ends up right.
    EXPECT_EQ(std::vector<LockWrenEvent>(events.end() - 3, events.end()),
              (std::vector<LockWrenEvent>{InternetAccountDeletionEvent({.elId = a}),
                                          InternetAccountDeletionEvent({.elId = a}),
                                          FolderDeletionEvent({.elId = f})}));
    EXPECT_EQ(idNamed(ann.state()->folders(), "F"), team + "/" + newFolder);
    EXPECT_EQ(ann.state()->internetAccounts()[0].parentID(), team + "/" + newFolder);
}

// A folder may be deleted only when everything in it has moved. One element that stays behind
// keeps the folder, while elements that did move are not brought back.
TEST_F(PersoMoveMethodsTest, AFolderWhoseContentCouldNotAllMoveIsKept)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto f = folder(ann, "F");
    const auto a = account(ann, "A", f);
    code(ann, "C", f);
    // The drop meets one upload. The code's upload comes later and goes through, which gives the
    // partly moved folder this test needs.
    server.injectFault(kUpload, FakeFault::drop()); // the account's copy is not confirmed
    runTask(ann.moves->moveFolder(f, team + "/0_0", true, true));
    EXPECT_EQ(publishedSyncFailure(), FolderPartlyMovedError().what());
    ann.fullSync();
    EXPECT_EQ(idNamed(ann.state()->internetAccounts(), "A"), a);
    // The folder is searched by id and not by name, since a copy of the same name may already
    // stand in the shared vault.
    const auto kept = std::count_if(ann.state()->folders().begin(), ann.state()->folders().end(),
                                    [&](const auto& s) { return s.id() == f; });
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(countNamed(ann.state()->secureCodes(), "C"), 1); // it moved
}

// A member of a shared vault can raise another member's element counter to the limit (an element
// of its own under an id of that member's range). A folder moved into that shared vault needs an id
// for itself and one per element: when they do not all fit, the move is refused before anything is
// copied, and neither member ever sees part of the folder in the shared vault.
TEST_F(PersoMoveMethodsTest, AFolderMovedIntoASharedVaultWhoseCounterRunsOutIsRefusedWhole)
{
    struct Case {
        const char* name;
        std::int64_t room; // the folder and its two accounts need three
        bool moved;
    };
    // The two cases sit on either side of the limit: the move needs 1 id for the folder and 2 for
    // its accounts, so 2 free ids are one too few and 3 are just enough.
    const Case cases[] = {{"room for two", 2, false}, {"room for exactly three", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto team = sharedVaultWithRoom(c.name, c.room);

        // The case's name is part of the folder's and the accounts' names, so what the first case
        // leaves in the vault is not counted in the second.
        const std::string name = std::string("F ") + c.name;
        const auto f = folder(ann, name);
        account(ann, name + " 1", f);
        account(ann, name + " 2", f);
        // Taken after the decoy has arrived, so an unchanged count after a refusal means that not
        // even the first copy was recorded.
        const auto sharedEvents = ann.shared(team)->allSharedVaultEvents().size();
        runTask(ann.moves->moveFolder(f, team + "/0_0", true, true));
        if (!c.moved) {
            EXPECT_EQ(publishedSyncFailure(), "The element counter is exhausted");
            EXPECT_EQ(ann.shared(team)->allSharedVaultEvents().size(), sharedEvents);
        }
        // Three syncs in this order let Ann's changes reach the server, Bob fetch them, and Ann
        // pick up what Bob's sync may have added.
        ann.fullSync();
        bob.fullSync();
        ann.fullSync();

        for (const auto& element : {name + " 1", name + " 2"}) {
            SCOPED_TRACE(element);
            // The braces make a vector with one element, the flag itself; parentheses would take
            // the flag as a size.
            EXPECT_EQ(placeOf(ann.state()->internetAccounts(), element), std::vector<bool>{c.moved});
            EXPECT_EQ(countNamed(bob.state()->internetAccounts(), element), c.moved ? 1 : 0);
        }
        EXPECT_EQ(placeOf(ann.state()->folders(), name), std::vector<bool>{c.moved});
        EXPECT_EQ(countNamed(bob.state()->folders(), name), c.moved ? 1 : 0);
    }
}

// Two folders moved at once into a shared vault with room for one of them: each move copies element
// by element across its awaits, yet neither takes what the other counted on, so one moves whole and
// the other is refused whole.
TEST_F(PersoMoveMethodsTest, TwoFoldersMovedAtOnceIntoANearlyFullSharedVaultMoveWholeOrNotAtAll)
{
    // Each folder and its three accounts take four ids: room for six.
    const auto team = sharedVaultWithRoom("Team", 6);
    // Together the folders need 8 ids and 6 are free. If ids were simply taken as the copies are
    // made, the two moves could interleave and both run out midway, leaving two partial folders.
    const std::vector<std::string> names{"F", "G"};
    std::vector<std::shared_ptr<Started>> runs;
    std::vector<std::string> folders;
    for (const auto& name : names) {
        folders.push_back(folder(ann, name));
        for (const char* n : {" 1", " 2", " 3"})
            account(ann, name + n, folders.back());
    }
    // Both moves are started before the event loop is run to completion, so they overlap.
    // alsoRaised makes a refusal reach the run's `failure`, where it can be told apart for each
    // folder.
    for (const auto& f : folders)
        runs.push_back(
            start(ann.moves->moveFolder(f, team + "/0_0", true, true, GuardedFailure::alsoRaised)));
    // Both runs must have ended before their failures are read.
    ASSERT_TRUE(processEventsUntil([&] { return runs[0]->done && runs[1]->done; }));
    ann.fullSync();
    bob.fullSync();
    ann.fullSync();

    int refused = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Which folder wins is not fixed, so the expectations for each one are derived from its
        // own run: no failure means it must be whole in the shared vault, a failure that it must
        // be whole in the personal one.
        const bool moved = !runs[i]->failure;
        if (!moved) {
            ++refused;
            // A stored exception has to be rethrown before its type and text can be examined. Any
            // type other than overflow_error counts as a test failure, as the move would have
            // stopped for another reason.
            try {
                std::rethrow_exception(runs[i]->failure);
            } catch (const std::overflow_error& error) {
                EXPECT_STREQ(error.what(), "The element counter is exhausted");
            } catch (...) {
                ADD_FAILURE() << "not refused for want of ids";
            }
        }
        EXPECT_EQ(placeOf(ann.state()->folders(), names[i]), std::vector<bool>{moved});
        EXPECT_EQ(countNamed(bob.state()->folders(), names[i]), moved ? 1 : 0);
        for (const char* n : {" 1", " 2", " 3"}) {
            EXPECT_EQ(placeOf(ann.state()->internetAccounts(), names[i] + n), std::vector<bool>{moved});
            EXPECT_EQ(countNamed(bob.state()->internetAccounts(), names[i] + n), moved ? 1 : 0);
        }
    }
    // Both cannot fit, and one alone does, so exactly one refusal is right: 0 would mean ids
    // beyond the limit, and 2 that the moves blocked each other.
    EXPECT_EQ(refused, 1);
}

TEST_F(PersoMoveMethodsTest, PlacingASharedVaultInAFolder)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto other = runTask(ann.shares->createSharedVault("Other", "Ann"));
    // Compared again after the refusal, to show that the check comes before anything is queued.
    const auto queued = ann.content().eventQueue.size();
    EXPECT_THROW(runTask(ann.moves->moveSharedVaultIntoFolder(team + "/0_0", other + "/0_0")),
                 MoveSharedVaultInsideSharedVaultException);
    EXPECT_EQ(ann.content().eventQueue.size(), queued);

    const auto f = folder(ann, "F");
    const auto before = ann.state();
    // With false as the last argument the event is queued but no new state is published, so the
    // state read below still equals the earlier one. The sync after it brings the placement into
    // view.
    runTask(ann.moves->moveSharedVaultIntoFolder(team + "/0_0", f, false));
    EXPECT_EQ(ann.content().eventQueue.back(),
              LockWrenEvent(SharedVaultMoveToFolder({.sharedVaultId = team, .elId = f})));
    EXPECT_EQ(ann.state(), before);
    ann.fullSync();
    EXPECT_TRUE(ann.state()->hasSharedVaultChild(f));

    // The move back to the root would be valid in itself, so the locked vault is what makes the
    // next call throw.
    runTask(ann.vault().lock());
    EXPECT_THROW(runTask(ann.moves->moveSharedVaultIntoFolder(team + "/0_0", "0_0")), VaultLockedException);
}

TEST_F(PersoMoveMethodsTest, AFolderInOrHoldingASharedVaultCannotBeShared)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto inside = folder(ann, "Inside", team + "/0_0");
    // The text is checked as well as the type, because invalid_argument alone does not tell which
    // precondition failed.
    try {
        runTask(ann.moves->makeFolderShared(inside, "X", "Ann", team + "/0_0"));
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Cannot share a folder that is already in a shared vault");
    }
    // The shared vault sits one level below the folder to be shared, so a check of direct children
    // alone would miss it.
    const auto top = folder(ann, "Top");
    const auto holder = folder(ann, "Holder", top);
    runTask(ann.moves->moveSharedVaultIntoFolder(team + "/0_0", holder, true));
    // The shared vault is in Holder, yet sharing Top must be refused too.
    EXPECT_THROW(runTask(ann.moves->makeFolderShared(top, "X", "Ann", "0_0")),
                 CannotShareAFolderAlreadyContainingASharedFolder);
}

// A credential shared alone stays where it is when its folder is moved into a shared vault or
// shared: it would otherwise be copied to the other vault's recipients and deleted for its own.
TEST_F(PersoMoveMethodsTest, AFolderHoldingACredentialSharedAloneNeitherMovesIntoASharedVaultNorIsShared)
{
    const auto p = folder(ann, "P");
    const auto below = folder(ann, "Below", p);
    code(ann, "C", p);
    const auto a = account(ann, "A", below);
    // The account becomes a shared vault of its own, placed in Below and so two levels under P.
    // Both refusals have to look through the whole tree to find it.
    runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(a, below, "Ann"));
    ASSERT_EQ(publishedSyncFailure(), "");
    // Read before Team is created, while this is still Ann's one shared vault.
    const auto alone = ann.onlySharedVault();
    // Sharing gave the account a new id, which is needed for the invitation and, later, to show
    // that it has not been moved or copied.
    const auto sharedA = idNamed(ann.state()->internetAccounts(), "A");
    runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(sharedA, sharingRelationship(ann, bob)));
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));

    // The two refusals throw different exceptions but must leave the same traces, namely none, so
    // each case supplies its own call and shares the checks.
    struct Case {
        const char* what;
        std::function<void()> refused;
    };
    const std::vector<Case> cases{
        {"moved into a shared vault",
         [&] {
             // alsoRaised is needed here: without it moveFolder publishes its failure, as the
             // other tests read it, and EXPECT_THROW would see nothing.
             EXPECT_THROW(
                 runTask(ann.moves->moveFolder(p, team + "/0_0", true, true, GuardedFailure::alsoRaised)),
                 MoveSharedVaultInsideSharedVaultException);
         }},
        {"shared",
         [&] {
             EXPECT_THROW(runTask(ann.moves->makeFolderShared(p, "P", "Ann", "0_0")),
                          CannotShareAFolderAlreadyContainingASharedFolder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sizes of the personal log, the personal queue and both shared logs before the attempt.
        // All four must be unchanged after it, so a refusal that comes after the first copy is
        // caught.
        const auto logSize = ann.content().eventList.events.size();
        const auto queued = ann.content().eventQueue.size();
        const auto teamEvents = ann.shared(team)->allSharedVaultEvents().size();
        const auto aloneEvents = ann.shared(alone)->allSharedVaultEvents().size();
        c.refused();
        EXPECT_EQ(ann.content().eventList.events.size(), logSize);
        EXPECT_EQ(ann.content().eventQueue.size(), queued);
        EXPECT_EQ(ann.shared(team)->allSharedVaultEvents().size(), teamEvents);
        EXPECT_EQ(ann.shared(alone)->allSharedVaultEvents().size(), aloneEvents);
        // The account's vault and Team. A third would mean that makeFolderShared created its
        // shared vault before checking the folder's content.
        EXPECT_EQ(ann.vault().sharedVaultOrchestrators().size(), 2u);
        EXPECT_EQ(idNamed(ann.state()->internetAccounts(), "A"), sharedA);
        // Bob has access to the account through its own shared vault, and must still have it with
        // its first password after the refused attempt.
        bob.fullSync();
        ASSERT_EQ(bob.state()->internetAccounts().size(), 1u);
        EXPECT_EQ(bob.state()->internetAccounts()[0].password(), "pw-A");
    }
}

TEST_F(PersoMoveMethodsTest, ShareAFolderTwoLevelsDeep)
{
    const auto top = folder(ann, "Top");
    const auto f = folder(ann, "Family", top);
    account(ann, "a", f);
    const auto g = folder(ann, "G", f);
    code(ann, "c", g);
    const auto h = folder(ann, "H", g);
    account(ann, "b", h);

    // The tree is Top > Family > G > H, with an account in Family, a code in G and an account in
    // H. Sharing Family has to rebuild everything below it under new ids with the same shape.
    runTask(ann.moves->makeFolderShared(f, "Family", "Ann", top));
    EXPECT_EQ(publishedSyncFailure(), "");
    const auto team = ann.onlySharedVault();
    const auto shared = ann.shared(team);
    EXPECT_TRUE(shared->eventQueue.empty());
    // Each folder comes before what it holds, because the content's events name the new folder's
    // id. Family has no createFolder of its own: it becomes the shared vault's root, so 5 events
    // cover 2 folders and 3 credentials.
    EXPECT_EQ(lastKinds(shared->allSharedVaultEvents(), 5),
              (std::vector<std::string>{"createInternetAccount", "createFolder", "createSecureCode",
                                        "createFolder", "createInternetAccount"}));

    const auto state = ann.state();
    const auto folderOf = [&](const std::string& name) {
        for (const auto& s : state->folders())
            if (s.name() == name) return s;
        // Throwing ends the test with the missing name, where returning a default state would make
        // the later comparisons hard to read.
        throw std::runtime_error("no folder " + name);
    };
    EXPECT_EQ(folderOf("Family").id(), team + "/0_0");
    EXPECT_TRUE(folderOf("Family").isSharedVault());
    // The shared vault takes the personal folder's place under Top, instead of appearing at the
    // root.
    EXPECT_EQ(folderOf("Family").parentID(), top);
    EXPECT_EQ(countNamed(state->folders(), "Family"), 1); // the personal folder is gone
    EXPECT_EQ(folderOf("G").parentID(), team + "/0_0");
    EXPECT_EQ(folderOf("H").parentID(), folderOf("G").id());
    const auto parentOf = [](const auto& list, const std::string& name) {
        for (const auto& s : list)
            if (s.name() == name) return s.parentID();
        return std::string();
    };
    EXPECT_EQ(parentOf(state->internetAccounts(), "a"), team + "/0_0");
    EXPECT_EQ(parentOf(state->secureCodes(), "c"), folderOf("G").id());
    EXPECT_EQ(parentOf(state->internetAccounts(), "b"), folderOf("H").id());
    // The totals show that no personal original is left beside the shared copies.
    EXPECT_EQ(state->internetAccounts().size(), 2u);
    EXPECT_EQ(state->secureCodes().size(), 1u);

    // A contact invited into it finds the same tree.
    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0", sharingRelationship(ann, bob)));
    bob.fullSync();
    EXPECT_EQ(bob.state()->internetAccounts().size(), 2u);
    EXPECT_EQ(countNamed(bob.state()->folders(), "H"), 1);
}

TEST_F(PersoMoveMethodsTest, AFolderSharingThatCannotCompleteKeepsTheFolder)
{
    const auto f = folder(ann, "F");
    account(ann, "a", f);

    // The shared vault cannot be made: nothing is copied.
    FakeFault refused = FakeFault::errorWord("trouble");
    // A negative count keeps the fault active, as both the direct creation and the sharing below
    // have to meet it.
    refused.times = -1;
    server.injectFault("/api2/create-shared-vault", refused);
    // The direct call raises its exception, while makeFolderShared below publishes the same
    // failure by name. Running both shows that the fault is the cause.
    EXPECT_THROW(runTask(ann.shares->createSharedVault("X", "Ann")), OtherAPIException);
    runTask(ann.moves->makeFolderShared(f, "F", "Ann", "0_0"));
    EXPECT_EQ(publishedSyncFailure(), "OtherAPIException");
    EXPECT_TRUE(ann.vault().sharedVaultOrchestrators().empty());
    EXPECT_EQ(idNamed(ann.state()->folders(), "F"), f);

    // Made, but its copies are not accepted: the folder stays.
    server.clearFaults();
    // Faults on one path are used in order. The zero delay lets the first upload pass, so the
    // shared vault gets its first events, and the drop then hits the upload of the copies.
    server.injectFault(kUpload, FakeFault::delayed(std::chrono::milliseconds(0))); // its first events
    server.injectFault(kUpload, FakeFault::drop());
    runTask(ann.moves->makeFolderShared(f, "F", "Ann", "0_0"));
    EXPECT_NE(publishedSyncFailure(), "");
    EXPECT_EQ(idNamed(ann.state()->folders(), "F"), f);
    // The original, and its copy waiting in the shared vault's queue: the failure above says so.
    EXPECT_EQ(countNamed(ann.state()->internetAccounts(), "a"), 2);
    // The sync delivers the waiting copy but does not complete the sharing: the queue empties, and
    // the original stays, so the count is still 2.
    ann.fullSync();
    EXPECT_TRUE(ann.shared(ann.onlySharedVault())->eventQueue.empty());
    EXPECT_EQ(countNamed(ann.state()->internetAccounts(), "a"), 2);
}

TEST_F(PersoMoveMethodsTest, ShareOneAccountThenTakeItBack)
{
    const auto p = folder(ann, "P");
    const auto a = account(ann, "A", p);
    runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(a, p, "Ann"));
    EXPECT_EQ(publishedSyncFailure(), "");
    const auto one = ann.onlySharedVault();
    const auto events = ann.vault().allVaultEvents();
    // The shared vault is created, then placed in P, and the original is deleted last, so a stop
    // at an earlier step still leaves the account in the personal vault.
    EXPECT_EQ(lastKinds(events, 3),
              (std::vector<std::string>{"createSharedVault", "moveSharedVaultIntoFolder",
                                        "deleteInternetAccount"}));
    // The vault is marked as holding a unique element before the account is added to it. The
    // comparison covers the whole log, so an additional event would fail it.
    EXPECT_EQ(kindsOf(ann.shared(one)->allSharedVaultEvents()),
              (std::vector<std::string>{"sharedVaultSetUniqueElement", "sharedVaultEditName",
                                        "sharedVaultAddRecipient", "createInternetAccount"}));
    ASSERT_EQ(ann.state()->internetAccounts().size(), 1u);
    const auto shared = ann.state()->internetAccounts()[0];
    EXPECT_TRUE(shared.isOneElementSharedVault());
    // The account itself stands in the folder where the original was, not below a shared folder.
    EXPECT_EQ(shared.parentID(), p);
    EXPECT_EQ(countNamed(ann.state()->folders(), "-"), 0); // no root folder of its own

    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(shared.id(), sharingRelationship(ann, bob)));
    bob.fullSync();
    ASSERT_EQ(bob.state()->internetAccounts().size(), 1u);

    // Taking the account back makes a personal copy and removes the shared vault altogether: for
    // Ann there is no shared vault left, and after a sync Bob no longer has the account.
    runTask(ann.moves->unshareSharedInternetAccount(shared.id(), p));
    EXPECT_EQ(publishedSyncFailure(), "");
    ASSERT_EQ(ann.state()->internetAccounts().size(), 1u);
    EXPECT_FALSE(ElementIDX::isShared(ann.state()->internetAccounts()[0].id()));
    EXPECT_EQ(ann.state()->internetAccounts()[0].parentID(), p);
    EXPECT_TRUE(ann.state()->sharedVaults().empty());
    EXPECT_TRUE(ann.vault().sharedVaultOrchestrators().empty());
    bob.fullSync();
    EXPECT_TRUE(bob.state()->internetAccounts().empty());
}

// A sharing copies the element, or the folder's tree, as it is once the shared vault is made: an
// edit made while the server made it goes with the copy, not with the original, whether its state
// was published by then or the edit still waits in the queue (its synchronisation, which publishes
// it, not ended).
TEST_F(PersoMoveMethodsTest, ASharingCopiesAnEditMadeWhileItsSharedVaultWasMade)
{
    struct Case {
        bool wholeFolder;
        bool published;
    };
    // Crosses the two ways of sharing with the two conditions of the edit at the moment the shared
    // vault is made: already in the published state, or still queued.
    constexpr Case kCases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& [wholeFolder, published] : kCases) {
        const std::string name =
            std::string(wholeFolder ? "InFolder" : "Alone") + (published ? "Published" : "Queued");
        SCOPED_TRACE(name);
        const auto f = folder(ann, "F-" + name);
        const auto a = account(ann, name, f);
        // Holding the creation request stops the sharing at its first server step, which leaves a
        // window in which to edit the account.
        server.injectFault("/api2/create-shared-vault", FakeFault::held());
        auto sharing = start(wholeFolder ? ann.moves->makeFolderShared(f, "F-" + name, "Ann", "0_0")
                                         : ann.moves->setupSharedVaultWithUniqueInternetAccount(a, f, "Ann"));
        ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
        // The sharing was started with the old password in the state. If it had taken its copy at
        // that point, "pw-2" would be lost with the original.
        runTask(ann.ops->editInternetAccountPassword(a, "pw-2"));
        // Publishes the edit. Without this the sharing, once resumed, has to find it in the queue.
        if (published) ann.vault().rebuildFullState();
        server.releaseHeld();
        ASSERT_TRUE(processEventsUntil([&] { return sharing->done; }));
        EXPECT_FALSE(sharing->failure);
        EXPECT_EQ(publishedSyncFailure(), "");

        const auto& accounts = ann.state()->internetAccounts();
        ASSERT_EQ(countNamed(accounts, name), 1);
        // Dereferencing the search result is valid because the count above has just been asserted
        // to be 1.
        const auto copy = *std::find_if(accounts.begin(), accounts.end(),
                                        [&](const InternetAccountState& s) { return s.name() == name; });
        EXPECT_TRUE(ElementIDX::isShared(copy.id()));
        EXPECT_EQ(copy.password(), "pw-2");
    }
}

// A move into a shared vault, or out of one, copies the element or the folder's tree as it is: an
// edit whose synchronisation has not published it yet goes with the copy, not with the original.
// Moves started together, as the bulk move starts them, read one replay of the vault between them,
// and none of them keeps it while the shared vault's synchronisation runs.
TEST_F(PersoMoveMethodsTest, AMoveAcrossStoresCopiesAnEditNotYetPublished)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    const auto mail = account(ann, "Mail");
    const auto f = folder(ann, "F");
    const auto inFolder = account(ann, "InFolder", f);
    const auto wiki = account(ann, "Wiki", team + "/0_0");
    const auto lone = account(ann, "Lone");
    // Three accounts for the moves started together. A braced list is evaluated from left to
    // right, so they are created in this order.
    const std::vector<std::string> selected{account(ann, "S1"), account(ann, "S2"), account(ann, "S3")};
    runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(lone, "0_0", "Ann"));
    // The sharing replaced the account's id, so the "Lone" case has to edit and take back this
    // one; `lone` no longer names an account.
    const auto unique = idNamed(ann.state()->internetAccounts(), "Lone");
    ASSERT_TRUE(ElementIDX::isShared(unique));

    const std::string teamRoot = team + "/0_0";
    // Wraps a move so that its task is created when the case runs and not when the table is built,
    // which puts the start after the edits.
    const auto run = [](std::function<QCoro::Task<void>()> move) {
        return [move = std::move(move)] { runTask(move()); };
    };
    // The moves started together, with request `path` held once `passing` of them passed: by then
    // they replayed the vault at most once, and while it waits none of them holds that replay.
    const auto runTogether = [&](const char* path, int passing,
                                 std::function<std::vector<QCoro::Task<void>>()> moves) {
        // The parameters are captured by value because they are gone once runTogether returns,
        // whereas the returned closure is called later. The fixture is reached by reference and
        // outlives it.
        return [&, path, passing, moves = std::move(moves)] {
            FakeFault passed = FakeFault::delayed(std::chrono::milliseconds(0));
            // Lets the first `passing` requests through before the held fault takes the next. With
            // 1 on kFetch, the first fetch is answered and the second waits.
            passed.times = passing;
            if (passing > 0) server.injectFault(path, passed);
            server.injectFault(path, FakeFault::held());
            // Taken before the moves start, so the difference counts the replays made between the
            // start and the held request.
            const std::uint64_t replays = ann.vault().replayCount();
            std::vector<std::shared_ptr<Started>> runs;
            for (auto& move : moves())
                runs.push_back(start(std::move(move)));
            ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
            // One replay at most, even when three moves have started: a separate replay per move
            // would give 3.
            EXPECT_LE(ann.vault().replayCount() - replays, 1u);
            // The last replay is observed without being kept alive, so it counts as expired once
            // no move holds it, even while the moves themselves are still suspended.
            EXPECT_TRUE(ann.vault().lastReplay().expired());
            server.releaseHeld();
            ASSERT_TRUE(processEventsUntil([&] {
                return std::ranges::all_of(runs, [](const auto& started) { return started->done; });
            }));
            for (const auto& started : runs)
                EXPECT_FALSE(started->failure);
        };
    };
    // As the bulk move starts them: publishing nothing, each failure raised; its synchronisation
    // publishes them at the end.
    const auto moveSelected = [&]() {
        std::vector<QCoro::Task<void>> moves;
        for (const auto& id : selected)
            moves.push_back(
                ann.moves->moveInternetAccount(id, teamRoot, false, false, GuardedFailure::alsoRaised));
        return moves;
    };
    // `names` and `edited` are read with the same index, so they must have the same length and
    // order: edited[i] is the id, before the move, of the account called names[i].
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> edited;
        std::function<void()> move;
    };
    const Case cases[] = {
        {{"Mail"}, {mail}, run([&] { return ann.moves->moveInternetAccount(mail, teamRoot, true); })},
        // Held at the top folder's confirmation, once its account's copy is confirmed.
        {{"InFolder"},
         {inFolder},
         runTogether(kFetch, 1,
                     [&] {
                         std::vector<QCoro::Task<void>> moves;
                         moves.push_back(ann.moves->moveFolder(f, teamRoot, true, true));
                         return moves;
                     })},
        {{"Wiki"}, {wiki}, run([&] { return ann.moves->moveInternetAccount(wiki, "0_0", true); })},
        {{"Lone"}, {unique}, run([&] { return ann.moves->unshareSharedInternetAccount(unique, "0_0"); })},
        {{"S1", "S2", "S3"},
         selected,
         [&, moveTogether = runTogether(kUpload, 0, moveSelected)] {
             moveTogether();
             // These moves were told not to publish, so without this rebuild the state read below
             // would still be the one from before them.
             ann.vault().rebuildFullState();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        // No rebuild follows the edits: they are left unpublished on purpose, so a move that
        // copied from the published state would carry the old password.
        for (const auto& id : c.edited)
            runTask(ann.ops->editInternetAccountPassword(id, "pw-2"));
        c.move();
        EXPECT_EQ(publishedSyncFailure(), "");
        const auto& accounts = ann.state()->internetAccounts();
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            ASSERT_EQ(countNamed(accounts, c.names[i]), 1);
            const auto copy =
                *std::find_if(accounts.begin(), accounts.end(),
                              [&](const InternetAccountState& s) { return s.name() == c.names[i]; });
            // A new id shows that the account really was copied to another store. Had it stayed in
            // place, the password check alone would pass.
            EXPECT_NE(copy.id(), c.edited[i]);
            EXPECT_EQ(copy.password(), "pw-2");
        }
    }
}

// The account taken back is in the vault's file before the server is asked to remove the shared
// vault's recipients: a kill once they are removed (the shared vault then gone for every device at
// the next start) would otherwise leave it nowhere.
TEST_F(PersoMoveMethodsTest, AnAccountTakenBackIsWrittenBeforeItsSharedVaultGoes)
{
    const auto p = folder(ann, "P");
    const auto a = account(ann, "A", p);
    runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(a, p, "Ann"));
    const auto shared = ann.state()->internetAccounts().at(0);
    ASSERT_TRUE(shared.isOneElementSharedVault());

    // Holding the removal request freezes the operation at the point of interest: whatever must be
    // saved first has to be in the file by then.
    server.injectFault("/api2/remove-recipient-from-shared-vault", FakeFault::held());
    bool ended = false;
    // Named: the closure outlives the suspended run.
    const auto takeBack = [&]() -> QCoro::Task<void> {
        auto unshare = ann.moves->unshareSharedInternetAccount(shared.id(), p);
        co_await std::move(unshare);
        ended = true;
    };
    // runTask would wait for the whole operation, which cannot end while its request is held, so
    // it is launched without waiting and `ended` reports its completion.
    fireAndForget(takeBack());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    // What a new start reads from the vault's file now.
    PersoVaultOrchestrator started(PersoVaultPublicDescription(kSyncVaultIndex, "Vault"),
                                   ann.device.persoVaultDependencies());
    runTask(authWithPassword(started, kSyncVaultPassword));
    const auto accounts = started.value().sharedUnlockedState()->internetAccounts();
    // The shared account may still be listed at this moment, as its vault has not gone yet, so
    // only the personal copy is counted.
    EXPECT_EQ(std::count_if(accounts.begin(), accounts.end(),
                            [&](const InternetAccountState& account) {
                                return account.name() == "A" && !ElementIDX::isShared(account.id());
                            }),
              1);
    // The second orchestrator is locked before the first one resumes.
    runTask(started.lock());

    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return ended; }));
    EXPECT_EQ(publishedSyncFailure(), "");
}

// A shared vault placed in an own folder is not the folder's to delete, whoever deletes it: it stays
// whole for every member and shows where the folder was.
class PersoFolderHoldingASharedVaultTest : public PersoMoveMethodsTest,
                                           public ::testing::WithParamInterface<PlacedInADeletedFolder> {};

// Bob, who is not the owner, places the shared vault in a folder of his and deletes that folder
// with its content. The parameter varies whether the vault holds one account alone and whether the
// folder lies at the root.
TEST_P(PersoFolderHoldingASharedVaultTest, ItsDeletionLeavesTheSharedVaultToItsMembers)
{
    const auto& c = GetParam();
    std::string shared;
    if (c.alone) {
        // In this form the account is itself the shared element, so its own id serves for the
        // invitation; in the other form the vault's root id does.
        runTask(ann.moves->setupSharedVaultWithUniqueInternetAccount(account(ann, "A"), "0_0", "Ann"));
        shared = ann.state()->internetAccounts().at(0).id();
    } else {
        shared = runTask(ann.shares->createSharedVault("Team", "Ann")) + "/0_0";
        account(ann, "A", shared);
    }
    runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(shared, sharingRelationship(ann, bob)));
    bob.fullSync();
    const auto local = bob.onlySharedVault();
    ASSERT_FALSE(bob.shared(local)->isOwner());
    // What Bob places has to be named by his device's ids: the account's for a vault with one
    // element, the vault's root otherwise.
    const std::string placed = c.alone ? bob.state()->internetAccounts().at(0).id() : local + "/0_0";
    const auto parent = c.folderAtRoot ? std::string("0_0") : folder(bob, "Parent");
    const auto old = folder(bob, "Old", parent);
    runTask(bob.moves->moveSharedVaultIntoFolder(placed, old));

    runTask(bob.ops->deleteFolder(old, true, true));
    EXPECT_EQ(publishedSyncFailure(), "");
    // Nothing is returned by either sync, so the deletion left no failed or refused change behind
    // on either device.
    EXPECT_TRUE(bob.fullSync().empty());
    EXPECT_TRUE(ann.fullSync().empty());
    // Both members' views are checked, since an account deleted inside the shared vault would
    // disappear for Ann as well.
    EXPECT_EQ(ann.sharedAccountNames(ann.onlySharedVault()), std::vector<std::string>{"A"});
    EXPECT_EQ(bob.sharedAccountNames(local), std::vector<std::string>{"A"});
    EXPECT_EQ(idNamed(bob.state()->folders(), "Old"), "");
    const auto shownIn = [&](const auto& list) {
        for (const auto& element : list)
            if (element.id() == placed) return element.parentID();
        // A word that is no id keeps "not shown at all" apart from "shown under the wrong parent"
        // when the comparison fails.
        return std::string("nowhere");
    };
    // The shared vault moves up to the deleted folder's parent: to the root if Old was there,
    // otherwise to Parent.
    EXPECT_EQ(c.alone ? shownIn(bob.state()->internetAccounts()) : shownIn(bob.state()->folders()), parent);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PersoFolderHoldingASharedVaultTest,
                         ::testing::ValuesIn(kPlacedInADeletedFolder), placedInADeletedFolderName);

} // namespace
} // namespace lockwren::testing::shared_moves
