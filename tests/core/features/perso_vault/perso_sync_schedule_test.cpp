/*
 * Plays a random schedule over several SyncDevice objects that share one fake server, then checks
 * that they agree. One generator picks the device and the step of each round; edits record their
 * names in a shared set, which is the yardstick at the end. Steps that set a fault or make writes
 * fail undo it within the same round, so the closing synchronisations meet a working server and
 * disk.
 */
#include "core/exceptions/core_exceptions.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

namespace lockwren::testing {
namespace {

constexpr const char* kScheduleUpload = "/api2/update-perso-vault-events";
constexpr const char* kScheduleFetch = "/api2/get-perso-vault-events";

std::set<std::string> folderNames(SyncDevice& device)
{
    std::set<std::string> names;
    for (const auto& folder : device.vault().value().unlockedState()->folders())
        names.insert(folder.name());
    return names;
}

// Three devices edit, lock, restart and synchronise in a random order while the server drops
// connections, refuses, holds requests and loses answers, and files fail to be written; at the
// end the three hold the same log and every edit a device accepted. Replay a failure with
// LOCKWREN_SYNC_SEED=<seed>.
TEST(PersoSyncScheduleTest, ThreeDevicesConvergeUnderARandomScheduleOfFaults)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("LOCKWREN_SYNC_SEED")) seed = std::strtoull(fixed, nullptr, 10);
    std::cout << "schedule seed: " << seed << std::endl;
    SCOPED_TRACE("schedule seed " + std::to_string(seed));
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 random(seed);
    // The raw output of mt19937_64 is fixed by the standard, unlike that of the library
    // distributions, so a seed gives the same picks with any standard library.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };

    FakePersonalServer server;
    const SharedIdentity identity = registerSyncVault(server);
    std::vector<std::unique_ptr<SyncDevice>> devices;
    for (int i = 1; i <= 3; ++i)
        devices.push_back(std::make_unique<SyncDevice>(server, identity, i));
    std::set<std::string> accepted;
    int made = 0;

    auto edit = [&](SyncDevice& device) {
        const std::string name = "f" + std::to_string(made++);
        device.vault().addEvent(FolderCreationEvent(
            {.elId = std::to_string(device.content().metadata.currentDeviceIndex()) + "_" + name,
             .name = name,
             .parentID = "0_0"}));
        // Recorded only after addEvent returned, so an edit that throws is not expected at the
        // end.
        accepted.insert(name);
    };
    // A failed synchronisation is part of the schedule; what it did not upload has to stay queued
    // for a later one.
    auto trySync = [](SyncDevice& device) {
        try {
            device.syncNow();
        } catch (...) {
        }
    };

    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SyncDevice& device = *devices[static_cast<std::size_t>(pick(3))];
        switch (pick(9)) {
        case 0:
        case 1:
        case 2:
            edit(device);
            break;
        case 3:
            trySync(device);
            break;
        case 4:
            device.lock();
            device.unlock();
            break;
        case 5:
            device.restart();
            break;
        case 6: { // a fault on the next exchange
            FakeFault faults[] = {FakeFault::drop(),
                                  FakeFault::errorWord("server_error", 500, "Internal Server Error"),
                                  FakeFault::lostAnswer()};
            FakeFault fault = faults[pick(3)];
            const char* path = pick(2) == 0 ? kScheduleUpload : kScheduleFetch;
            server.injectFault(path, fault);
            edit(device);
            trySync(device);
            // Clears a fault that the synchronisation did not reach, which would otherwise strike
            // in a later round.
            server.clearFaults();
            break;
        }
        case 7: { // the vault file cannot be written
            edit(device);
            device.failWrites = true;
            trySync(device);
            device.failWrites = false;
            break;
        }
        case 8: { // an upload held while the device edits, locks, or the connection goes
            edit(device);
            server.injectFault(kScheduleUpload, FakeFault::held());
            auto syncing = start(device.sync->launchDeviceSynchro());
            // The wait also ends when the synchronisation finishes without a held upload.
            if (!processEventsUntil([&] { return server.heldCount() == 1 || syncing->done; })) FAIL();
            const int what = pick(3);
            if (what == 0) edit(device);
            // A lock waits for the held exchange to end.
            std::shared_ptr<Started> locking;
            if (what == 1) locking = start(device.vault().lock());
            // Cleared before the held request is let go, so that a further upload of the same
            // synchronisation is not held in turn.
            server.clearFaults();
            if (pick(2) == 0) {
                server.releaseHeld();
            } else {
                server.dropHeld();
            }
            ASSERT_TRUE(processEventsUntil([&] { return syncing->done && (!locking || locking->done); }));
            if (what == 1) device.unlock();
            break;
        }
        }
    }

    server.clearFaults();
    // Two passes: what device 3 uploads in the first reaches the server after devices 1 and 2 have
    // synchronised, and only the second brings it to them.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& device : devices)
            device->syncNow();
    for (auto& device : devices) {
        device->vault().rebuildFullState();
        EXPECT_TRUE(device->content().eventQueue.empty());
        EXPECT_EQ(device->content().eventList.events, devices[0]->content().eventList.events);
        // Equality works both ways: a lost edit and a folder that no device added both fail.
        EXPECT_EQ(folderNames(*device), accepted);
    }
}

} // namespace
} // namespace lockwren::testing
