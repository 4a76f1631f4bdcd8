/*
 * Checks that locking a vault waits for a synchronisation already running, and that the vault is
 * then written with what the server accepted. Each test holds a request at the fake server, starts
 * the lock while the synchronisation is stuck on it, verifies that neither finishes, then releases
 * the request and lets both end. Unlocking again afterwards shows what was stored. The same is
 * checked for one vault at several points of a synchronisation, and for a list of vaults locked
 * together.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/sync/sync_state.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing {
namespace {

constexpr const char* kLockWaitUpload = "/api2/update-perso-vault-events";
constexpr const char* kLockWaitFetch = "/api2/get-perso-vault-events";
constexpr const char* kLockWaitStatus = "/api2/update-device-sync-status";

// Lets the event loop run a while: what waits on a held request keeps waiting.
void lockWaitSpin()
{
    // The condition is never met, so the loop runs for its full limit.
    processEventsUntil([] { return false; }, 200);
}

// The full synchronisation returns its errors as a list. Throwing when it isn't empty turns them
// into a task failure, which the test can check the same way as for a device synchronisation.
// `sync` must outlive the coroutine, which keeps only the pointer.
QCoro::Task<void> lockWaitFullSynchro(PersoVaultSync* sync)
{
    auto run = sync->launchFullSynchro();
    const auto errors = co_await std::move(run);
    if (!errors.empty()) throw std::runtime_error("the full synchronisation returned failures");
}

bool lockWaitHoldsFolder(const RawPersoVaultContent& content, const std::string& name)
{
    return std::any_of(content.eventList.events.begin(), content.eventList.events.end(),
                       [&](const auto& entry) {
                           // as<>() gives null for events of another kind. The `template` keyword
                           // is needed because the type of `entry` depends on the generic lambda's
                           // parameter.
                           const auto* folder = entry.second.template as<FolderCreationEvent>();
                           return folder && folder->name() == name;
                       });
}

TEST(PersoLockWaitTest, ALockWaitsForTheRunningSynchronisationWhichEndsWrittenAndNoneStartsMeanwhile)
{
    struct Case {
        const char* name;
        const char* heldPath;
        bool full;
    };
    const Case cases[] = {
        {"device synchronisation held at its upload", kLockWaitUpload, false},
        {"synchronisation after an unlock held at its fetch", kLockWaitFetch, true},
        {"full synchronisation held at its status report", kLockWaitStatus, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePersonalServer server;
        const SharedIdentity identity = registerSyncVault(server);
        SyncDevice device(server, identity, 1);
        device.lock();
        device.unlock();
        device.vault().addEvent(FolderCreationEvent({.elId = "1_1", .name = "kept", .parentID = "0_0"}));
        server.injectFault(c.heldPath, FakeFault::held());
        auto syncing = c.full ? start(lockWaitFullSynchro(device.sync.get()))
                              : start(device.sync->launchDeviceSynchro());
        // The lock must begin only once the synchronisation is really stuck on the server,
        // otherwise the two could run in the other order.
        ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));

        // Started without waiting for it: runTask would not return, since the lock can't end
        // before the request is released further down.
        auto locking = start(device.vault().lock());
        lockWaitSpin();
        EXPECT_FALSE(locking->done);
        EXPECT_FALSE(syncing->done);
        // The vault stays unlocked while the lock waits, because the running synchronisation still
        // has to write its result.
        EXPECT_TRUE(device.vault().value().isUnlocked());
        // Nothing new starts once the lock has begun: no request leaves.
        const int fetches = server.requestCount(kLockWaitFetch);
        // Refused although the vault still reads as unlocked, so the refusal depends on the lock
        // having begun and not on the visible state.
        EXPECT_THROW(runTask(device.sync->launchDeviceSynchro()), VaultLockedException);
        EXPECT_EQ(server.requestCount(kLockWaitFetch), fetches);

        // The fault is removed before the release, so that later requests to the same path are
        // answered at once.
        server.clearFaults();
        server.releaseHeld();
        ASSERT_TRUE(processEventsUntil([&] { return syncing->done && locking->done; }));
        EXPECT_FALSE(syncing->failure);
        EXPECT_FALSE(locking->failure);
        EXPECT_TRUE(device.vault().value().isLocked());

        // The file holds what the server accepted: the event is no longer queued.
        device.unlock();
        EXPECT_TRUE(device.content().eventQueue.empty());
        EXPECT_TRUE(lockWaitHoldsFolder(device.content(), "kept"));
        // Equal sizes show that the device's stored log has neither lost nor repeated an event
        // compared with the server.
        EXPECT_EQ(server.state().vaults().at(identity.syncId).log.events.size(),
                  device.content().eventList.events.size());
        device.lock();
    }
}

TEST(PersoLockWaitTest, LockAllWaitsForTheSynchronisationsOfEveryVault)
{
    FakePersonalServer server;
    VaultListInstallation installation(server.origin());
    VaultListOrchestrator list(installation.dependencies());
    runTask(list.fetchVaultList());
    runTask(list.createPersoVault("A"));
    runTask(list.createPersoVault("B"));
    PersoVaultSync first(list.personalVault(1), *installation.api);
    PersoVaultSync second(list.personalVault(2), *installation.api);
    FakeFault hold = FakeFault::held();
    // Both vaults upload to the same path, so the fault has to catch two requests, one for each
    // synchronisation.
    hold.times = 2;
    server.injectFault(kLockWaitUpload, hold);
    auto one = start(first.launchDeviceSynchro());
    auto two = start(second.launchDeviceSynchro());
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 2; }));

    auto locking = start(list.lockAll());
    lockWaitSpin();
    EXPECT_FALSE(locking->done);
    // With both synchronisations held, neither vault may be locked yet.
    EXPECT_TRUE(list.personalVault(1).value().isUnlocked());
    EXPECT_TRUE(list.personalVault(2).value().isUnlocked());

    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return one->done && two->done && locking->done; }));
    EXPECT_FALSE(one->failure);
    EXPECT_FALSE(two->failure);
    EXPECT_FALSE(locking->failure);
    for (const int index : {1, 2}) {
        SCOPED_TRACE(index);
        auto& vault = list.personalVault(index);
        EXPECT_TRUE(vault.value().isLocked());
        // The vault is opened again so that the checks read what was stored before the lock:
        // nothing left in the queue, and two events in the log.
        runTask(authWithoutPassword(vault));
        EXPECT_TRUE(vault.rawContent()->eventQueue.empty());
        EXPECT_EQ(vault.rawContent()->eventList.events.size(), 2u);
        runTask(vault.lock());
    }
}

} // namespace
} // namespace lockwren::testing
