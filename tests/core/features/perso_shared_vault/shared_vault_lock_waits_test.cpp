/*
 * Checks that locking a vault waits for a shared vault's synchronisation already under way. The
 * test holds one server request so that the synchronisation stays pending, starts the lock beside
 * it, and sees that neither ends until the request is released. It does so once for a
 * synchronisation begun by an edit and once for the full one, then opens the vault again from its
 * files to see what was kept.
 */
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::shared_lock_waits {
namespace {

constexpr const char* kLockWaitSharedUpload = "/api2/update-shared-vault-events";
constexpr const char* kLockWaitSharedFetch = "/api2/get-shared-vault-events";

QCoro::Task<void> sharedLockWaitFullSync(SharingDevice* device)
{
    auto run = device->sync->launchFullSynchro();
    // The full synchronisation returns its failures as a list; thrown here, they show up as the
    // `failure` of the started task.
    const auto errors = co_await std::move(run);
    if (!errors.empty()) throw std::runtime_error("the full synchronisation returned failures");
}

TEST(SharedVaultLockWaitTest, ALockWaitsForASharedVaultSynchronisationStartedByAnEditOrByTheFullOne)
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "started by the full synchronisation" : "started by an edit");
        FakePersonalServer server;
        SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
        const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
        std::shared_ptr<Started> working;
        if (full) {
            server.injectFault(kLockWaitSharedFetch, FakeFault::held());
            working = start(sharedLockWaitFullSync(&ann));
        } else {
            server.injectFault(kLockWaitSharedUpload, FakeFault::held());
            working = start(ann.ops->createSecureCode("Door", "1111", std::nullopt, team + "/0_0"));
        }
        ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));

        auto locking = start(ann.vault().lock());
        // The condition never holds, so the event loop runs until the limit of 200: a lock that
        // did not wait would end in that time.
        processEventsUntil([] { return false; }, 200);
        EXPECT_FALSE(locking->done);
        EXPECT_FALSE(working->done);
        EXPECT_TRUE(ann.vault().value().isUnlocked());

        // Cleared before the release, so that no later request on the same path is held by this
        // fault.
        server.clearFaults();
        server.releaseHeld();
        ASSERT_TRUE(processEventsUntil([&] { return working->done && locking->done; }));
        EXPECT_FALSE(working->failure);
        EXPECT_FALSE(locking->failure);
        EXPECT_TRUE(ann.vault().value().isLocked());

        // Unlocked again from the files: the shared vault's file holds what its server accepted.
        ann.restart();
        const auto shared = ann.shared(team);
        ASSERT_NE(shared, nullptr);
        EXPECT_TRUE(shared->eventQueue.empty());
        const bool hasDoor = std::any_of(
            shared->eventList.events.begin(), shared->eventList.events.end(), [](const auto& entry) {
                const auto* code = entry.second.template as<SecureCodeCreationEvent>();
                return code && code->name() == "Door";
            });
        // Only the edit's round creates "Door": the file must hold it when `full` is false and not
        // when it is true.
        EXPECT_EQ(hasDoor, !full);
        runTask(ann.vault().lock());
    }
}

} // namespace
} // namespace lockwren::testing::shared_lock_waits
