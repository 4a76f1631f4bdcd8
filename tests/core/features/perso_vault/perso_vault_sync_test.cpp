#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/sync/sync_state.h"
#include "core/utils/http/http_transport_error.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lockwren::testing {
namespace {

constexpr const char* kUpload = "/api2/update-perso-vault-events";
constexpr const char* kFetch = "/api2/get-perso-vault-events";
constexpr const char* kStatus = "/api2/update-device-sync-status";

// The decrypted events the server holds, by index.
EventsByIndex serverEvents(FakePersonalServer& server, const SharedIdentity& identity)
{
    const auto key = *base64Decode(identity.syncKey);
    EventsByIndex events;
    for (const auto& [index, stored] : server.state().vaults().at(identity.syncId).log.events) {
        const auto result = LockWrenCryptographyV2::decryptWithSecretKey(stored.encryptedData, key);
        if (result.authenticationSuccess() && result.value())
            events.emplace(index, LockWrenEvent::fromJsonSafe(parseJson(*result.value())));
    }
    return events;
}

// Every event the server holds is held there once.
void expectEachOnce(FakePersonalServer& server, const SharedIdentity& identity)
{
    std::vector<LockWrenEvent> seen;
    for (const auto& [index, event] : serverEvents(server, identity)) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), event), 0) << "index " << index;
        seen.push_back(event);
    }
}

std::vector<std::string> accountSummary(SyncDevice& device)
{
    std::vector<std::string> summary;
    const auto state = device.vault().value().sharedUnlockedState();
    for (const auto& account : state->internetAccounts())
        summary.push_back(account.id() + ":" + account.name() + ":" + account.password());
    for (const auto& account : state->connectorAccounts())
        summary.push_back(account.id() + ":" + account.name() + ":" + account.note().value_or("-"));
    std::sort(summary.begin(), summary.end());
    return summary;
}

void expectConverged(std::vector<SyncDevice*> devices)
{
    for (auto* device : devices) {
        device->syncNow();
        device->vault().rebuildFullState();
    }
    for (auto* device : devices) {
        device->syncNow();
        device->vault().rebuildFullState();
        EXPECT_TRUE(device->content().eventQueue.empty());
    }
    for (auto* device : devices) {
        EXPECT_EQ(device->content().eventList.events, devices[0]->content().eventList.events);
        EXPECT_EQ(accountSummary(*device), accountSummary(*devices[0]));
    }
}

class PersoVaultSyncTest : public ::testing::Test {
protected:
    FakePersonalServer server;
    SharedIdentity identity = registerSyncVault(server);
};

TEST_F(PersoVaultSyncTest, NothingToExchangeSendsNoUploadAndWritesNothingButReportsStatus)
{
    SyncDevice device(server, identity, 1);
    device.writes = 0;
    device.syncNow();
    EXPECT_EQ(server.requestCount(kUpload), 1); // the key event made with the vault
    device.writes = 0;
    server.clearRequests();
    device.syncNow();
    EXPECT_EQ(server.requestCount(kUpload), 0);
    EXPECT_EQ(server.requestCount(kStatus), 1);
    EXPECT_EQ(device.writes, 0);
    const auto& status = server.state().vaults().at(identity.syncId).log.devices.begin()->second;
    EXPECT_EQ(status.lastEventIndex, 0);
}

TEST_F(PersoVaultSyncTest, TwoDevicesConvergeAfterConcurrentEditsAndAThirdJoinsLater)
{
    SyncDevice one(server, identity, 1);
    SyncDevice two(server, identity, 2);
    runTask(one.ops->createInternetAccount("Bank", {"https://bank.example"}, "me", "pw0", std::nullopt,
                                           std::nullopt, "0_0"));
    two.syncNow();
    two.vault().rebuildFullState();
    const std::string id = two.vault().value().unlockedState()->internetAccounts().at(0).id();

    // Concurrent edits: device two's older name edit gives way, both passwords stay in the log.
    runTask(two.ops->editInternetAccountName(id, "Older name"));
    runTask(two.ops->editInternetAccountPassword(id, "pw-two"));
    QTest::qWait(5);
    runTask(one.ops->editInternetAccountName(id, "Newer name"));
    runTask(one.ops->editInternetAccountPassword(id, "pw-one"));
    // The same partner account created on both devices, two's while offline.
    JsonObjectList data;
    server.injectFault(kFetch, FakeFault::drop());
    runTask(two.ops->createConnectorAccount(data, "u1", "Partner (two)", "cp", "https://partner.example"));
    EXPECT_EQ(two.content().eventQueue.size(), 3u);
    runTask(one.ops->createConnectorAccount(data, "u1", "Partner (one)", "cp", "https://partner.example"));
    EXPECT_TRUE(one.content().eventQueue.empty());
    two.syncNow();
    for (const auto& [index, event] : serverEvents(server, identity))
        if (const auto* name = event.as<InternetAccountNameEditionEvent>()) {
            EXPECT_EQ(name->name(), "Newer name");
        }

    expectConverged({&one, &two});
    expectEachOnce(server, identity);
    const auto state = one.vault().value().unlockedState();
    EXPECT_EQ(state->internetAccounts().at(0).name(), "Newer name");
    int passwordEdits = 0;
    for (const auto& [index, event] : one.content().eventList.events)
        if (event.is<InternetAccountPasswordEditionEvent>()) ++passwordEdits;
    EXPECT_EQ(passwordEdits, 2);
    ASSERT_EQ(state->connectorAccounts().size(), 1u); // one partner account, with the local name
    EXPECT_EQ(state->connectorAccounts().at(0).name(), "Partner (two)");

    SyncDevice three(server, identity, 3);
    expectConverged({&one, &two, &three});
}

TEST_F(PersoVaultSyncTest, AThousandQueuedEventsGoUpInOneRequestWithOneWrite)
{
    SyncDevice device(server, identity, 1);
    device.syncNow();
    for (int i = 0; i < 1000; ++i)
        device.vault().addEvent(
            FolderCreationEvent({.elId = "1_" + std::to_string(i), .name = "f", .parentID = "0_0"}));
    server.clearRequests();
    device.writes = 0;
    device.syncNow();
    EXPECT_EQ(server.requestCount(kUpload), 1);
    EXPECT_EQ(device.writes, 1);
    EXPECT_TRUE(device.content().eventQueue.empty());
    EXPECT_EQ(device.content().eventList.events.size(), 1001u);
}

// A failure at each step leaves the queue intact and the file written; once the fault is gone,
// the server holds every event once.
TEST_F(PersoVaultSyncTest, AFailureAtEachStepLosesNothingAndUploadsOnce)
{
    struct Case {
        const char* name;
        const char* path;
        FakeFault fault;
        bool failWrite = false;
    };
    const Case cases[] = {
        {"fetch refused", kFetch, FakeFault::errorWord("server_error", 500, "Internal Server Error")},
        {"fetch dropped", kFetch, FakeFault::drop()},
        {"upload refused", kUpload, FakeFault::errorWord("bad_request")},
        {"upload dropped", kUpload, FakeFault::drop()},
        {"upload answer lost", kUpload, FakeFault::lostAnswer()},
        {"incomplete answer", kUpload, FakeFault::withStatus(200, "OK", R"({"0": 7})")},
        {"status refused", kStatus, FakeFault::errorWord("bad_request")},
        {"file write fails", "", {}, true},
    };
    SyncDevice device(server, identity, 1);
    device.syncNow();
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i)
            device.vault().addEvent(FolderCreationEvent(
                {.elId = "1_" + std::to_string(made++), .name = c.name, .parentID = "0_0"}));
        // Every request to the personal server is a POST, which the transport never sends twice:
        // an upload whose answer is lost is stored once and the sync fails.
        if (*c.path) server.injectFault(c.path, c.fault);
        device.failWrites = c.failWrite;
        server.clearRequests();
        EXPECT_ANY_THROW(device.syncNow());
        if (*c.path) {
            EXPECT_EQ(server.requestCount(c.path), 1);
        }
        device.failWrites = false;
        server.clearFaults();
        // What the vault held is on file: even a crash keeps every event made (when the file
        // could not be written, only an orderly quit can keep them).
        device.restart(c.failWrite);
        device.syncNow();
        EXPECT_TRUE(device.content().eventQueue.empty());
        EXPECT_EQ(serverEvents(server, identity).size(), static_cast<std::size_t>(made + 1));
        expectEachOnce(server, identity);
    }
}

TEST_F(PersoVaultSyncTest, AnEditMadeWhileTheUploadIsHeldStaysQueued)
{
    SyncDevice device(server, identity, 1);
    device.syncNow();
    device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "first", .parentID = "0_0"}));
    server.injectFault(kUpload, FakeFault::held());
    auto syncing = start(device.sync->launchDeviceSynchro());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    device.vault().addEvent(FolderCreationEvent({.elId = "1_2", .name = "second", .parentID = "0_0"}));
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return syncing->done; }));
    EXPECT_FALSE(syncing->failure);
    ASSERT_EQ(device.content().eventQueue.size(), 1u);
    EXPECT_EQ(device.content().eventQueue[0].as<FolderCreationEvent>()->name(), "second");
    device.syncNow();
    EXPECT_EQ(serverEvents(server, identity).size(), 3u);
    expectEachOnce(server, identity);
}

TEST_F(PersoVaultSyncTest, ALockWhileTheUploadIsHeldWritesNoEmptyContentAndLosesNothing)
{
    SyncDevice device(server, identity, 1);
    device.syncNow();
    device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "first", .parentID = "0_0"}));
    server.injectFault(kUpload, FakeFault::held());
    auto syncing = start(device.sync->launchDeviceSynchro());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    device.vault().addEvent(FolderCreationEvent({.elId = "1_2", .name = "second", .parentID = "0_0"}));
    // The lock waits for the upload under way, then writes the event queued meanwhile.
    auto locking = start(device.vault().lock());
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return syncing->done && locking->done; }));
    EXPECT_FALSE(syncing->failure);
    EXPECT_FALSE(locking->failure);
    EXPECT_TRUE(device.vault().value().isLocked());

    device.unlock();
    EXPECT_EQ(device.content().eventQueue.size(), 1u);
    device.syncNow();
    EXPECT_TRUE(device.content().eventQueue.empty());
    EXPECT_EQ(serverEvents(server, identity).size(), 3u);
    expectEachOnce(server, identity);
}

// Overlapping synchronisations of one vault upload its queue once, whether they run on one
// synchronisation engine or on two (every screen builds the vault's operations anew).
TEST_F(PersoVaultSyncTest, OverlappingSynchronisationsUploadEachEventOnce)
{
    for (const bool twoEngines : {false, true}) {
        SCOPED_TRACE(twoEngines ? "two engines" : "one engine");
        FakePersonalServer ownServer;
        const SharedIdentity ownIdentity = registerSyncVault(ownServer);
        SyncDevice device(ownServer, ownIdentity, 1);
        PersoVaultSync other(device.vault(), device.device.api());
        PersoVaultSync& secondEngine = twoEngines ? other : *device.sync;
        device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "f", .parentID = "0_0"}));
        auto first = start(device.sync->launchDeviceSynchro());
        auto second = start(secondEngine.launchDeviceSynchro());
        ASSERT_TRUE(processEventsUntil([&] { return first->done && second->done; }));
        EXPECT_FALSE(first->failure);
        EXPECT_FALSE(second->failure);
        EXPECT_EQ(ownServer.requestCount(kUpload), 1);
        expectEachOnce(ownServer, ownIdentity);
    }
}

TEST_F(PersoVaultSyncTest, GarbageRemoteEventsAreSkippedAndReportedAndDevicesStillConverge)
{
    SyncDevice one(server, identity, 1);
    SyncDevice two(server, identity, 2);
    one.syncNow();
    const auto notK002 = server.state().plantEvent(identity.syncId, "garbage");
    const auto key = *base64Decode(identity.syncKey);
    const auto notJson = server.state().plantEvent(
        identity.syncId, LockWrenCryptographyV2::encryptWithSecretKey("[1, 2", key));
    runTask(two.ops->createFolder("after", "0_0"));
    EXPECT_EQ(two.sync->skippedRemoteEvents(), (std::vector<std::int64_t>{notK002, notJson}));
    ASSERT_TRUE(processEventsUntil([&] { return two.device.reporter->reports.size() >= 2; }));
    for (const auto& report : two.device.reporter->reports)
        EXPECT_EQ(report.find("garbage"), std::string::npos);
    expectConverged({&one, &two});
    QCoreApplication::processEvents();
    EXPECT_EQ(two.device.reporter->reports.size(), 2u); // each reported once
    EXPECT_EQ(two.sync->skippedRemoteEvents().size(), 2u);
    EXPECT_EQ(one.vault().value().unlockedState()->folders().size(), 1u);
}

// The application builds an engine for each action (a synchronisation, an edit, a screen opened):
// an unreadable event the server sends again at each synchronisation (nothing readable follows it)
// is reported once while the vault stays unlocked, whichever engine meets it, and once more after
// a lock and an unlock.
TEST_F(PersoVaultSyncTest, AnUnreadableRemoteEventIsReportedOnceWhicheverEngineMeetsIt)
{
    SyncDevice device(server, identity, 1);
    device.syncNow();
    const auto garbage = server.state().plantEvent(identity.syncId, "garbage");
    const auto& reports = device.device.reporter->reports;
    const auto syncWithNewEngine = [&] {
        PersoVaultSync engine(device.vault(), device.device.api());
        runTask(engine.launchDeviceSynchro());
    };
    device.syncNow();
    ASSERT_TRUE(processEventsUntil([&] { return reports.size() == 1; }));
    syncWithNewEngine();
    syncWithNewEngine();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(device.sync->skippedRemoteEvents(), (std::vector<std::int64_t>{garbage}));

    device.lock();
    device.unlock();
    syncWithNewEngine();
    ASSERT_TRUE(processEventsUntil([&] { return reports.size() >= 2; }));
    syncWithNewEngine();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 2u);
}

std::vector<std::string> accountIdsAndNames(SyncDevice& device)
{
    device.vault().rebuildFullState();
    std::vector<std::string> out;
    for (const auto& account : device.vault().value().unlockedState()->internetAccounts())
        out.push_back(account.id() + ":" + account.name());
    return out;
}

// The process dies after the server took a creation and before the vault file was written after
// it: the counter written before the upload keeps the next creation, made offline after the
// restart, from taking the same id (which would hide one of the two). Another creation made while
// that counter was being written goes up in the same upload, so its id is on file as well.
TEST_F(PersoVaultSyncTest, ACrashAfterTheUploadOfACreationNeverReusesItsId)
{
    struct Case {
        const char* name;
        bool creationDuringTheWrite;
        std::vector<std::string> accounts;
    };
    const Case cases[] = {
        {"one creation", false, {"1_0:First", "1_1:Offline"}},
        {"another one during the write before the upload", true, {"1_0:First", "1_1:During", "1_2:Offline"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedIdentity vault = registerSyncVault(server);
        SyncDevice device(server, vault, 1);
        device.syncNow();
        server.injectFault(kUpload, FakeFault::held());
        if (c.creationDuringTheWrite) device.holdWrite();
        auto creating = start(
            device.ops->createInternetAccount("First", {}, "me", "pw1", std::nullopt, std::nullopt, "0_0"));
        std::shared_ptr<Started> during;
        if (c.creationDuringTheWrite) {
            ASSERT_TRUE(processEventsUntil([&] { return device.isWriteHeld(); }));
            during = start(device.ops->createInternetAccount("During", {}, "me", "pw2", std::nullopt,
                                                             std::nullopt, "0_0"));
            ASSERT_TRUE(processEventsUntil([&] { return device.content().eventQueue.size() == 2; }));
            device.releaseWrite();
        }
        ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
        device.failWrites = true; // nothing after the upload reaches the disk
        server.releaseHeld();
        ASSERT_TRUE(processEventsUntil([&] { return creating->done && (!during || during->done); }));
        device.failWrites = false;
        device.restart(false);

        server.injectFault(kFetch, FakeFault::drop()); // offline
        runTask(
            device.ops->createInternetAccount("Offline", {}, "me", "pw3", std::nullopt, std::nullopt, "0_0"));
        device.syncNow();
        EXPECT_EQ(accountIdsAndNames(device), c.accounts);
        expectEachOnce(server, vault);
    }
}

// A device whose file lost its counter (or the counter never reached it) counts past its own ids
// as soon as it sees them: at the unlock from its log and queue, and when they come back from the
// server.
TEST_F(PersoVaultSyncTest, ADeviceCountsPastItsOwnIdsAtUnlockAndDownload)
{
    SyncDevice device(server, identity, 1);
    device.vault().mutableRawContent().eventQueue.push_back(
        FolderCreationEvent({.elId = "1_7", .name = "queued", .parentID = "0_0"}));
    device.vault().mutableRawContent().eventList.events.emplace(
        100, FolderCreationEvent({.elId = "1_5", .name = "accepted", .parentID = "0_0"}));
    runTask(device.vault().persist());
    device.restart(false);
    EXPECT_EQ(device.content().metadata.lastElementIndex(), 7);

    SyncDevice first(server, identity, 2);
    runTask(first.ops->createInternetAccount("First", {}, "me", "pw1", std::nullopt, std::nullopt, "0_0"));
    // The same device index starting from nothing: its own creation comes back from the server.
    SyncDevice again(server, identity, 2);
    EXPECT_EQ(again.content().metadata.lastElementIndex(), -1);
    again.syncNow();
    EXPECT_EQ(again.content().metadata.lastElementIndex(), 0);
    runTask(again.ops->createInternetAccount("Second", {}, "me", "pw2", std::nullopt, std::nullopt, "0_0"));
    EXPECT_EQ(accountIdsAndNames(again), (std::vector<std::string>{"2_0:First", "2_1:Second"}));
}

// A synchronisation that changes nothing writes nothing: a failed one after an unlock, a second
// failed one, or one that only met remote events it cannot read. One with something the file
// lacks writes it once.
TEST_F(PersoVaultSyncTest, ASynchronisationThatChangedNothingWritesNothing)
{
    SyncDevice device(server, identity, 1);
    device.syncNow();
    device.restart(); // unlocked from its file
    device.writes = 0;
    const auto offlineSync = [&] {
        server.injectFault(kFetch, FakeFault::drop());
        EXPECT_ANY_THROW(device.syncNow());
    };
    offlineSync();
    EXPECT_EQ(device.writes, 0);
    device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "f", .parentID = "0_0"}));
    offlineSync();
    EXPECT_EQ(device.writes, 1);
    offlineSync();
    EXPECT_EQ(device.writes, 1);
    device.syncNow();
    EXPECT_EQ(device.writes, 2);
    EXPECT_TRUE(device.content().eventQueue.empty());

    server.state().plantEvent(identity.syncId, "garbage");
    device.syncNow();
    EXPECT_EQ(device.writes, 2);
}

TEST_F(PersoVaultSyncTest, FullSynchroRebuildsAndShowsAFailureWithoutThrowing)
{
    SyncDevice device(server, identity, 1);
    device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "queued", .parentID = "0_0"}));
    server.injectFault(kFetch, FakeFault::drop());
    const auto errors = runTask(device.sync->launchFullSynchro());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_EQ(device.vault().value().unlockedState()->folders().size(), 1u); // rebuilt from the queue
    runTask(device.sync->launchFullSynchro());
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_TRUE(device.content().eventQueue.empty());
}

// A shared vault whose synchronisation fails in transport: the failure is in the list.
class FailingSharedSync : public PersoSyncCollaborators {
public:
    QCoro::Task<bool> synchronizeSharedVault(PersoVaultOrchestrator&,
                                             std::shared_ptr<PersoSharedVaultOrchestrator> shared) override
    {
        if (shared->localId() == "1_9") throw HttpTransportError(HttpTransportError::Kind::socket, "refused");
        if (shared->localId() == "1_8") throw SharedVaultMissingException();
        co_return true;
    }
};

TEST_F(PersoVaultSyncTest, SharedVaultFailuresOfEveryKindAreReturned)
{
    SyncDevice device(server, identity, 1);
    device.sync = std::make_unique<PersoVaultSync>(device.vault(), device.device.api(),
                                                   std::make_shared<FailingSharedSync>());
    for (const char* id : {"1_7", "1_8", "1_9"})
        device.vault().sharedVaultOrchestrators().push_back(
            std::make_shared<PersoSharedVaultOrchestrator>(id));
    const auto errors = runTask(device.sync->launchFullSynchro());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_STREQ(errors[0]->kindName(), "SharedVaultMissingException");
    EXPECT_STREQ(errors[1]->kindName(), "UnhandledException");
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

TEST_F(PersoVaultSyncTest, AVaultWithoutSyncIdRegistersAtItsFirstSynchronisation)
{
    SyncDevice device(server, identity, 1);
    device.vault().mutableRawContent().metadata = device.content().metadata.withSyncID(std::nullopt);
    server.injectFault("/api2/create-perso-vault", FakeFault::drop());
    EXPECT_THROW(device.syncNow(), CannotRegisterVaultException);
    EXPECT_EQ(device.content().eventQueue.size(), 1u);
    device.syncNow();
    EXPECT_TRUE(device.content().metadata.syncID().has_value());
    EXPECT_TRUE(device.content().eventQueue.empty());
}

// Two registrations at once (a synchronisation and a sharing, say): the vault keeps the answer that
// came first, whichever of the two requests it was (both are released together), and uploads there
// only.
TEST_F(PersoVaultSyncTest, TwoRegistrationsAtOnceKeepTheFirstAnswer)
{
    SyncDevice device(server, identity, 1);
    device.vault().mutableRawContent().metadata = device.content().metadata.withSyncID(std::nullopt);
    std::set<std::string> known;
    for (const auto& [id, vault] : server.state().vaults())
        known.insert(id);
    server.injectFault("/api2/create-perso-vault", FakeFault::held());
    server.injectFault("/api2/create-perso-vault", FakeFault::held());
    auto registering = start(device.sync->ensureVaultServerRegistration());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    auto syncing = start(device.sync->launchDeviceSynchro());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 2; }));
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return registering->done && syncing->done; }));
    EXPECT_FALSE(registering->failure);
    EXPECT_FALSE(syncing->failure);

    std::vector<std::string> made;
    for (const auto& [id, vault] : server.state().vaults())
        if (!known.contains(id)) made.push_back(id);
    ASSERT_EQ(made.size(), 2u);
    const std::optional<std::string> kept = device.content().metadata.syncID();
    ASSERT_TRUE(kept == made[0] || kept == made[1]);
    const std::string& other = kept == made[0] ? made[1] : made[0];
    EXPECT_FALSE(server.state().vaults().at(*kept).log.events.empty());
    EXPECT_TRUE(server.state().vaults().at(other).log.events.empty());
    EXPECT_TRUE(device.content().eventQueue.empty());
}

// The process dies after it wrote a log with a hole in it (the other device's upload took an
// index between its download and its upload) and before its status report reached the server.
// The hole is on file: its next synchronisation reports it, the other device sends the event
// again at its next one, and the device stores it at the one after, below its last index.
TEST_F(PersoVaultSyncTest, AHoleWrittenJustBeforeACrashIsReportedAndFilledAfterTheRestart)
{
    SyncDevice one(server, identity, 1);
    SyncDevice two(server, identity, 2);
    one.syncNow();
    two.syncNow();
    const auto twoStatus = [&]() -> const FakePersonalServerState::DeviceStatus& {
        return server.state().vaults().at(identity.syncId).log.devices.at(identity.syncId + "#2");
    };
    EXPECT_TRUE(twoStatus().missing.empty());

    two.vault().addEvent(FolderCreationEvent({.elId = "2_1", .name = "two's", .parentID = "0_0"}));
    server.injectFault(kUpload, FakeFault::held());
    auto syncing = start(two.sync->launchDeviceSynchro());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    one.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "one's", .parentID = "0_0"}));
    one.syncNow();
    const std::int64_t hole = lastEventIndex(one.content().eventList);
    server.injectFault(kStatus, FakeFault::drop()); // killed before the report
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return syncing->done; }));
    EXPECT_TRUE(syncing->failure);
    two.restart(false);
    EXPECT_EQ(missingEventIndices(two.content().eventList), std::vector<std::int64_t>{hole});
    EXPECT_EQ(lastEventIndex(two.content().eventList), hole + 1);
    EXPECT_TRUE(twoStatus().missing.empty());

    two.syncNow();
    EXPECT_EQ(twoStatus().missing, std::vector<std::int64_t>{hole});
    one.syncNow();
    two.syncNow();
    EXPECT_TRUE(missingEventIndices(two.content().eventList).empty());
    EXPECT_EQ(two.content().eventList.events, one.content().eventList.events);
    EXPECT_EQ(two.content().eventList.events.size(), serverEvents(server, identity).size());
    EXPECT_TRUE(twoStatus().missing.empty());
    two.vault().rebuildFullState();
    EXPECT_EQ(two.vault().value().unlockedState()->folders().size(), 2u);
    expectEachOnce(server, identity);
}

// Every index below the highest one held is reported as missing, so an answer that puts an event
// at an index no log reaches (or below 0) is refused before anything is stored: the queue stays,
// the file is as it was, and a sound answer later takes the queue.
TEST_F(PersoVaultSyncTest, AnAnswerWithAnIndexNoLogReachesIsRefusedBeforeAnythingIsStored)
{
    SyncDevice device(server, identity, 1);
    device.syncNow();
    const auto downloaded = [&](std::int64_t index) {
        const auto key = *base64Decode(identity.syncKey);
        const LockWrenEvent event = FolderCreationEvent({.elId = "2_9", .name = "far", .parentID = "0_0"});
        const Json item{
            {"eventIndex", index},
            {"encryptedData", LockWrenCryptographyV2::encryptWithSecretKey(event.toJsonSafe().dump(), key)},
            {"createdAt", "2024-01-02T03:04:05.000Z"}};
        return Json{{"events", {item}}, {"otherDevicesMissingEventIds", Json::array()}}.dump();
    };
    struct Case {
        const char* name;
        const char* route;
        std::string answer;
        bool incompleteUpload;
    };
    const Case cases[] = {
        {"upload answer", kUpload, R"({"insertedEventIdsMap":{"0":4000000000000}})", true},
        {"upload answer past the largest index", kUpload,
         R"({"insertedEventIdsMap":{"0":)" + std::to_string(kMaxEventIndex + 1) + "}}", true},
        {"download", kFetch, downloaded(4000000000000), false},
        {"download below 0", kFetch, downloaded(-2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = c.name, .parentID = "0_0"}));
        const auto queue = device.content().eventQueue;
        const auto log = device.content().eventList.events;
        server.injectFault(c.route, FakeFault::withStatus(200, "OK", c.answer));
        if (c.incompleteUpload)
            EXPECT_THROW(device.syncNow(), IncompleteServerUpdateException);
        else
            EXPECT_ANY_THROW(device.syncNow());
        EXPECT_EQ(device.content().eventQueue, queue);
        EXPECT_EQ(device.content().eventList.events, log);
        device.restart(false);
        EXPECT_EQ(device.content().eventQueue, queue);
        EXPECT_EQ(device.content().eventList.events, log);

        device.syncNow();
        EXPECT_TRUE(device.content().eventQueue.empty());
        EXPECT_TRUE(missingEventIndices(device.content().eventList).empty());
        EXPECT_EQ(device.content().eventList.events.size(), serverEvents(server, identity).size());
    }
    expectEachOnce(server, identity);
}

} // namespace
} // namespace lockwren::testing
