/*
 * Runs shared vault synchronisation against a fake server, from creation to removal. The fixture
 * registers Ann's vault and gives each test a shared vault whose first events are still queued; a
 * run then fetches new events, uploads the queue and reports the device's status. Tests steer a
 * run by injecting a fault on one path, and judge it by the queue, the log, the counters, the file
 * and the requests the server recorded. Several clear those requests first, so that the counts
 * cover only the step under test.
 */
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include "core/features/perso_shared_vault/perso_shared_vault_key.h"

#include <QTest>
#include <gtest/gtest.h>

#include <limits>

namespace lockwren::testing::shared_sync {
namespace {

// These paths serve both to inject faults and to count requests. They must match what the client
// calls: with a wrong path, a check that expects zero requests would pass without proving
// anything.
constexpr const char* kFetch = "/api2/get-shared-vault-events";
constexpr const char* kUpload = "/api2/update-shared-vault-events";
constexpr const char* kStatus = "/api2/update-shared-vault-device-sync-status";
constexpr const char* kAcknowledge = "/api2/acknowledge-shared-vault-revocation";

std::vector<std::string> kindsOf(const std::vector<LockWrenEvent>& events)
{
    std::vector<std::string> kinds;
    for (const auto& event : events)
        kinds.emplace_back(event.kindName());
    return kinds;
}

// The JSON bodies of every request made to `path`.
std::vector<Json> bodiesOf(FakePersonalServer& server, std::string_view path)
{
    std::vector<Json> bodies;
    for (const auto& request : server.requests())
        if (request.path == path) bodies.push_back(parseJson(request.body));
    return bodies;
}

// The name is built from the id, so two calls with one id give equal events, and whole events can
// be compared.
LockWrenEvent folderCreation(const std::string& id)
{
    return FolderCreationEvent({.elId = id, .name = "Folder " + id, .parentID = "0_0"});
}

// Lets start() run a synchronisation without blocking the test, and drops its result. The shared
// pointer is taken by value so that the coroutine keeps the orchestrator alive while it is
// suspended.
QCoro::Task<void> syncTask(std::shared_ptr<PersoSharedVaultOrchestrator> shared)
{
    co_await shared->synchronizeSharedVault();
}

TEST(PersoSharedVaultCreation, QueuesItsNameAndItsCreatorAsFirstRecipientAndOwner)
{
    const PersoSharedVaultIdentity identity{.localId = "1_4", .syncID = "vaultA", .currentDeviceIndex = 3};
    // Passing no name makes a vault for a single element: it queues one extra event first, and the
    // name becomes "-".
    const auto oneElement = PersoSharedVaultOrchestrator::create(identity, {}, std::nullopt, "Ann");
    EXPECT_EQ(kindsOf(oneElement->eventQueue),
              (std::vector<std::string>{"sharedVaultSetUniqueElement", "sharedVaultEditName",
                                        "sharedVaultAddRecipient"}));
    EXPECT_EQ(oneElement->eventQueue[1], LockWrenEvent(SharedVaultNameEditionEvent({.name = "-"})));
    EXPECT_EQ(oneElement->eventQueue[2], LockWrenEvent(SharedVaultRecipientAdditionEvent(
                                             {.idx = 1, .serverId = "vaultA", .name = "Ann"})));
    // Nothing has been synchronised yet, so membership must count queued events as well as logged
    // ones. Index 1 is found because the recipient's serverId equals the identity's syncID.
    EXPECT_EQ(oneElement->myRecipientIndex(), 1);
    EXPECT_TRUE(oneElement->isOwner());
    EXPECT_TRUE(oneElement->isInitialized());
    // Each call uses up a counter, so two calls never give the same id. The parts are recipient 1,
    // device 3, then 0 and 1.
    EXPECT_EQ(oneElement->nextSharedElementID(), "1_3_0");
    EXPECT_EQ(oneElement->nextSharedElementID(), "1_3_1");

    const auto named = PersoSharedVaultOrchestrator::create(identity, {}, "Team", "Ann");
    EXPECT_EQ(kindsOf(named->eventQueue),
              (std::vector<std::string>{"sharedVaultEditName", "sharedVaultAddRecipient"}));
    EXPECT_EQ(named->eventQueue[0], LockWrenEvent(SharedVaultNameEditionEvent({.name = "Team"})));
}

// Every test gets a new server and a new device, which is why ids such as 1_52 and 1_56 can be
// used by two tests.
class PersoSharedVaultSyncTest : public ::testing::Test {
protected:
    // A shared vault registered at the server by Ann's vault and held in its map, not synchronised.
    std::shared_ptr<PersoSharedVaultOrchestrator> newSharedVault(SharingDevice& holder,
                                                                 const std::string& localId)
    {
        const auto& metadata = holder.content().metadata;
        // Registration comes first because the server chooses the id that both the orchestrator's
        // identity and the creation event below need.
        const auto serverId = runTask(holder.device.api().createSharedVault(
            *metadata.syncID(), metadata.syncAuthCode(), static_cast<int>(metadata.currentDeviceIndex())));
        auto shared = PersoSharedVaultOrchestrator::create(
            sharedVaultIdentity(holder.vault(), localId, serverId, randomKeyText()),
            sharedVaultServices(holder.vault(), holder.environment()), "Team", holder.name);
        // The event carries the same server id and key as the orchestrator. After a restart the
        // holding vault has only its events to find the shared vault by.
        holder.vault().addEvent(SharedVaultCreationEvent(
            {.elId = localId, .serverId = serverId, .secretKey = shared->secretKey()}));
        holder.vault().sharedVaultOrchestrators().push_back(shared);
        return shared;
    }

    // Members are built in this order and destroyed in reverse: the identity needs the server, and
    // the device needs both and must go before them.
    FakePersonalServer server;
    SharedIdentity annIdentity = registerSyncVault(server);
    SharingDevice ann{server, annIdentity, 1, "Ann"};
};

TEST_F(PersoSharedVaultSyncTest, AnEmptySharedVaultAsksFromTheStartUploadsNothingAndStillWritesItsFile)
{
    // Only the identity is taken over. This second orchestrator has none of the events that
    // create() queued in the first, so it starts with nothing to send.
    const auto shared = std::make_shared<PersoSharedVaultOrchestrator>(
        newSharedVault(ann, "1_50")->identity(), sharedVaultServices(ann.vault(), ann.environment()));
    runTask(shared->initFromFile()); // no file: empty content
    ASSERT_TRUE(shared->isInitialized());
    EXPECT_FALSE(shared->myRecipientIndex());
    server.clearRequests();
    // False means the access still stands; a revoked access gives true.
    EXPECT_FALSE(runTask(shared->synchronizeSharedVault()));
    ASSERT_EQ(bodiesOf(server, kFetch).size(), 1u);
    // Log indexes start at 0, so -1 says that this device holds nothing yet.
    EXPECT_EQ(bodiesOf(server, kFetch)[0]["lastSharedEventIndex"], -1);
    EXPECT_EQ(server.requestCount(kUpload), 0);
    const auto status = bodiesOf(server, kStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["lastEventIndex"], -1);
    EXPECT_EQ(status[0]["missingEventIds"], Json::array());
    EXPECT_TRUE(ann.hasSharedVaultFile("1_50"));
}

TEST_F(PersoSharedVaultSyncTest, TheQueueGoesUpInOrderAndAnIncompleteAnswerKeepsItWhole)
{
    const auto shared = newSharedVault(ann, "1_51");
    runTask(shared->synchronizeSharedVault()); // name and recipient at 0 and 1
    for (const char* id : {"1_1_0", "1_1_1", "1_1_2"})
        shared->addEvent(folderCreation(id));
    const auto queued = shared->eventQueue;

    // Three events go up with tempId 0 to 2, but the answer gives an index only for 0 and 1. The
    // faked answer replaces the server's own handling, so nothing is stored and the retry below
    // still gets indexes 2 to 4.
    server.injectFault(kUpload,
                       FakeFault::withStatus(200, "OK", R"({"insertedEventIdsMap":{"0":12,"1":13}})"));
    EXPECT_THROW(runTask(shared->synchronizeSharedVault()), IncompleteServerUpdateException);
    EXPECT_EQ(shared->eventQueue, queued);

    // The file kept the queue: a restart finds it.
    ann.restart();
    // The old pointer still refers to the object from before the restart, so the reloaded one has
    // to be looked up again.
    const auto reloaded = ann.shared("1_51");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->eventQueue, queued);

    server.clearRequests();
    EXPECT_FALSE(runTask(reloaded->synchronizeSharedVault()));
    const auto upload = bodiesOf(server, kUpload);
    ASSERT_EQ(upload.size(), 1u);
    std::vector<std::int64_t> tempIds;
    for (const auto& item : upload[0]["encryptedEventsQueue"])
        tempIds.push_back(item["tempId"].get<std::int64_t>());
    // The tempId is the event's position in the queue, which is how the answer is matched to the
    // queued events.
    EXPECT_EQ(tempIds, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_TRUE(reloaded->eventQueue.empty());
    EXPECT_EQ(reloaded->eventList.events.at(2), queued[0]);
    EXPECT_EQ(reloaded->eventList.events.at(4), queued[2]);
}

// An index no log reaches would have every index below it reported as missing: such an answer is
// refused like an incomplete one, before the log or the file takes anything.
TEST_F(PersoSharedVaultSyncTest, AnUploadAnswerWithAnIndexNoLogReachesKeepsTheQueueWhole)
{
    const auto shared = newSharedVault(ann, "1_52");
    runTask(shared->synchronizeSharedVault());
    shared->addEvent(folderCreation("1_1_0"));
    const auto queued = shared->eventQueue;
    const auto log = shared->eventList.events;

    // One event is sent and one index comes back, so the answer is complete. Only the size of the
    // index makes it unacceptable.
    server.injectFault(kUpload,
                       FakeFault::withStatus(200, "OK", R"({"insertedEventIdsMap":{"0":4000000000000}})"));
    EXPECT_THROW(runTask(shared->synchronizeSharedVault()), IncompleteServerUpdateException);
    EXPECT_EQ(shared->eventQueue, queued);
    EXPECT_EQ(shared->eventList.events, log);
    ann.restart();
    const auto reloaded = ann.shared("1_52");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->eventList.events, log);

    // An injected fault answers a single request, so this run reaches the real handler and the
    // event takes index 2.
    EXPECT_FALSE(runTask(reloaded->synchronizeSharedVault()));
    EXPECT_TRUE(reloaded->eventQueue.empty());
    EXPECT_EQ(reloaded->eventList.events.at(2), queued[0]);
}

TEST_F(PersoSharedVaultSyncTest, AnEventQueuedWhileTheUploadIsHeldStaysQueued)
{
    const auto shared = newSharedVault(ann, "1_52");
    server.injectFault(kUpload, FakeFault::held());
    auto run = start(syncTask(shared));
    // The late event may be added only once the upload is under way. Added earlier, it could go up
    // with the others and the test would show nothing.
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    const LockWrenEvent lateEdit = folderCreation("1_1_9");
    shared->addEvent(lateEdit);
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return run->done; }));
    EXPECT_FALSE(run->failure);
    // Only the name and recipient events that were sent leave the queue. Emptying the whole queue
    // after the answer would lose the late one.
    EXPECT_EQ(shared->eventQueue, std::vector<LockWrenEvent>{lateEdit});
    EXPECT_EQ(shared->eventList.events.size(), 2u);

    runTask(shared->synchronizeSharedVault());
    EXPECT_TRUE(shared->eventQueue.empty());
    EXPECT_EQ(shared->eventList.events.at(2), lateEdit);
}

TEST_F(PersoSharedVaultSyncTest, OneSynchronisationOfASharedVaultRunsAtATime)
{
    const auto shared = newSharedVault(ann, "1_53");
    server.clearRequests();
    server.injectFault(kFetch, FakeFault::held());
    auto first = start(syncTask(shared));
    auto second = start(syncTask(shared));
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    // Gives the second run time to send its own fetch if nothing held it back. Without this wait a
    // count of 1 would prove little.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(kFetch), 1);
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->failure);
    EXPECT_FALSE(second->failure);
    // The second run waits and then does its own fetch; it does not borrow the first one's result.
    EXPECT_EQ(server.requestCount(kFetch), 2);
    EXPECT_EQ(server.requestCount(kUpload), 1); // the second found nothing left to send
    EXPECT_EQ(shared->eventList.events.size(), 2u);
}

TEST_F(PersoSharedVaultSyncTest, EventsAnotherDeviceMissesAreSentAgain)
{
    const auto shared = newSharedVault(ann, "1_54");
    runTask(shared->synchronizeSharedVault());
    // Device 2 of the vault reports index 1 missing.
    runTask(ann.device.api().updateSharedVaultDeviceSyncStatus(annIdentity.syncId, annIdentity.authCode,
                                                               shared->serverId(), 2, 1, {1}));
    server.clearRequests();
    // The queue is empty here, so the missing event alone must be enough to cause an upload.
    runTask(shared->synchronizeSharedVault());
    const auto upload = bodiesOf(server, kUpload);
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_TRUE(upload[0]["encryptedEventsQueue"].empty());
    ASSERT_EQ(upload[0]["encryptedMissingEvents"].size(), 1u);
    // The event is sent again under its original index 1, not as a new event at the end of the
    // log.
    EXPECT_EQ(upload[0]["encryptedMissingEvents"][0]["eventIndex"], 1);
}

TEST_F(PersoSharedVaultSyncTest, ARevokedAccessDropsTheSharedVaultFromTheHoldingVault)
{
    const auto shared = newSharedVault(ann, "1_55");
    runTask(shared->synchronizeSharedVault());
    // The shared vault has to be visible and have a file before the revocation, or their absence
    // afterwards would mean nothing.
    ann.vault().rebuildFullState();
    ASSERT_TRUE(ann.state()->sharedVaults().contains("1_55"));
    ASSERT_TRUE(ann.hasSharedVaultFile("1_55"));

    server.injectFault(kFetch, FakeFault::errorWord("shared_vault_access_revoked", 403, "Forbidden"));
    EXPECT_TRUE(runTask(shared->synchronizeSharedVault()));
    // The drop is recorded as an event of the holding vault, so the next rebuild of its state
    // leaves the shared vault out.
    EXPECT_EQ(ann.content().eventQueue.back(), LockWrenEvent(SharedVaultDropEvent({.elId = "1_55"})));
    EXPECT_FALSE(ann.hasSharedVaultFile("1_55"));
    EXPECT_EQ(server.requestCount(kAcknowledge), 1);
    // Nothing more is asked of the server, and nothing of it is shown.
    server.clearRequests();
    EXPECT_TRUE(runTask(shared->synchronizeSharedVault()));
    EXPECT_TRUE(server.requests().empty());
    ann.vault().rebuildFullState();
    EXPECT_FALSE(ann.state()->sharedVaults().contains("1_55"));
    // Elements of a shared vault carry its local id and a slash before their own id. The slash
    // keeps an id such as 1_550 from matching.
    EXPECT_TRUE(std::none_of(ann.state()->folders().begin(), ann.state()->folders().end(),
                             [](const auto& folder) { return folder.id().starts_with("1_55/"); }));
}

TEST_F(PersoSharedVaultSyncTest, ALostOrUnreadableFileNeverTakesTheElementCounterBack)
{
    const auto localId = runTask(ann.shares->createSharedVault("Team", "Ann"));
    for (const char* name : {"a", "b", "c"})
        runTask(ann.ops->createSecureCode(name, "1234", std::nullopt, localId + "/0_0"));
    // The three codes took counters 0, 1 and 2.
    ASSERT_EQ(ann.shared(localId)->lastElementIndex, 2);

    struct Case {
        const char* name;
        std::optional<std::string> fileText; // none: the file is deleted
        const char* nextId;
    };
    const Case cases[] = {
        {"lost file", std::nullopt, "1_1_3"},
        // 1_1_3 was handed out above but never used in the log: only ids the log holds are known.
        {"unreadable file", "not a sealed text", "1_1_3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& files = ann.device.persistence().persoSharedVaults;
        if (c.fileText)
            runTask(files.write(kSyncVaultIndex, localId, *c.fileText));
        else
            runTask(files.remove(kSyncVaultIndex, localId));
        ann.restart();
        ASSERT_TRUE(ann.shared(localId));
        EXPECT_TRUE(ann.shared(localId)->isInitialized());
        // Without its file the device learns the used counters only from the log, so it must fetch
        // before handing out an id. Starting again from -1 would give 1_1_0 to a second element.
        ann.fullSync();
        EXPECT_EQ(ann.shared(localId)->nextSharedElementID(), c.nextId);
        // Saves the counter 3 just handed out. The next case overwrites this file, so that use is
        // forgotten and 1_1_3 is given again.
        runTask(ann.shared(localId)->persistSharedVault());
    }
    EXPECT_FALSE(ann.device.reporter->reports.empty()); // the unreadable file was reported
    ann.restart();
    // The name, the recipient and the three codes make five events.
    EXPECT_EQ(ann.shared(localId)->eventList.events.size(), 5u); // rewritten readable
}

// A member's event that no counter can be raised past (an element id in this device's range or a
// recipient index at the integer limit) is refused like an unreadable one: reported once and
// skipped, so the counters stay usable.
TEST_F(PersoSharedVaultSyncTest, EventsBeyondTheCountersAreRefusedAndReportedOnce)
{
    const auto shared = newSharedVault(ann, "1_56");
    runTask(shared->synchronizeSharedVault()); // name and recipient 1 at 0 and 1
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
    // The first four must be refused and the last one kept. The second counter is well below the
    // 64-bit limit, so the accepted range ends earlier than the integer type; the third does not
    // fit in 64 bits at all.
    const std::vector<LockWrenEvent> hostile = {
        FolderCreationEvent({.elId = "1_1_" + std::to_string(kLimit), .name = "x", .parentID = "0_0"}),
        SecureCodeCreationEvent({.elId = "1_1_9007199254740992",
                                 .name = "y",
                                 .code = "1",
                                 .parentID = "0_0",
                                 .note = std::nullopt}),
        FolderCreationEvent({.elId = "1_1_99999999999999999999999", .name = "z", .parentID = "0_0"}),
        SharedVaultRecipientAdditionEvent({.idx = kLimit, .serverId = "vaultE", .name = "Eve"}),
        FolderCreationEvent({.elId = "1_1_7", .name = "kept", .parentID = "0_0"}),
    };
    // The events are encrypted with the shared vault's real key, so they decrypt normally and only
    // their content can get them refused.
    const SecretBytes key = decodeSharedVaultKey(shared->secretKey());
    std::vector<EncryptedEventQueueItem> upload;
    for (std::size_t i = 0; i < hostile.size(); ++i)
        upload.push_back({.tempId = static_cast<std::int64_t>(i),
                          .encryptedData = LockWrenCryptographyV2::encryptWithSecretKey(
                              hostile[i].toJsonSafe().dump(), key.bytes())});
    // Sent by another device of the vault.
    runTask(ann.device.api().updateSharedVaultEvents(annIdentity.syncId, annIdentity.authCode, 2,
                                                     shared->serverId(), upload, {}));
    const std::size_t reportsBefore = ann.device.reporter->reports.size();
    runTask(shared->synchronizeSharedVault());
    // The second run shows that refused events are remembered: if they were treated as new again,
    // they would be reported twice.
    runTask(shared->synchronizeSharedVault());
    ASSERT_TRUE(processEventsUntil([&] { return ann.device.reporter->reports.size() >= reportsBefore + 4; }));
    // The wait above ends at the fourth report. Handling the remaining events lets a surplus
    // report arrive before the exact count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ann.device.reporter->reports.size(), reportsBefore + 4); // each once
    EXPECT_EQ(shared->eventList.events.size(), 3u);                    // the readable one only
    EXPECT_EQ(shared->nextRecipientIndex(), 2);
    // 1_1_7 was uploaded by device 2, yet it lies in this device's range, so the next counter is
    // 8.
    EXPECT_EQ(shared->nextSharedElementID(), "1_1_8");
}

TEST_F(PersoSharedVaultSyncTest, TheVaultsMapFollowsItsCreationsAndDrops)
{
    // Two shared vaults of their own: a second creation of one server id adds nothing.
    for (const char* id : {"1_60", "1_61"})
        ann.vault().addEvent(SharedVaultCreationEvent(
            {.elId = id, .serverId = std::string("shared-") + id, .secretKey = randomKeyText()}));
    ann.vault().addEvent(SharedVaultDropEvent({.elId = "1_60"}));
    // Adding events does not fill the map; this call brings it in line with the creations and
    // drops, and 1_60 is already dropped by then.
    runTask(refreshSharedVaultList(ann.vault(), ann.environment()));
    ASSERT_EQ(ann.vault().sharedVaultOrchestrators().size(), 1u);
    const auto kept = ann.shared("1_61");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isInitialized());
    // The identity holds the id of the vault that owns the map, not the server id of the shared
    // vault.
    EXPECT_EQ(kept->identity().syncID, annIdentity.syncId);
    // A second refresh keeps the orchestrator it has, with what it holds.
    kept->addEvent(folderCreation("1_1_0"));
    runTask(refreshSharedVaultList(ann.vault(), ann.environment()));
    // The same object must remain, because a newly built one would lack the event queued just
    // before.
    EXPECT_EQ(ann.shared("1_61"), kept);
    EXPECT_EQ(kept->eventQueue.size(), 1u);
}

TEST_F(PersoSharedVaultSyncTest, CleaningUpARemovedSharedVaultAsksTheServerOnceAndNeverFails)
{
    const auto shared = newSharedVault(ann, "1_56");
    runTask(shared->synchronizeSharedVault());
    server.injectFault(kAcknowledge, FakeFault::errorWord("trouble", 500, "Internal Server Error"));
    // The server's error does not reach the caller. The file stays, since deleting it before the
    // server has acknowledged would leave nothing to show that a clean-up is still due.
    runTask(PersoSharedVaultOrchestrator::cleanUpRemovedSharedVault(
        shared->identity(), sharedVaultServices(ann.vault(), ann.environment())));
    EXPECT_TRUE(ann.hasSharedVaultFile("1_56")); // kept for a later clean-up
    server.clearRequests();
    // The first pass acknowledges and deletes the file; the second must succeed without asking the
    // server again.
    for (int i = 0; i < 2; ++i)
        runTask(shared->cleanUpForRemoval());
    EXPECT_EQ(server.requestCount(kAcknowledge), 1);
    EXPECT_FALSE(ann.hasSharedVaultFile("1_56"));
}

} // namespace
} // namespace lockwren::testing::shared_sync
