/*
 * Plays whole exchanges between clients and the fake server, over the same client code the
 * application uses. The calls in each test build on one another: ids returned by early calls are
 * passed to later ones, and the server keeps vaults, events, relationships and transfers in
 * between. Refusals are compared through failureOf(), so each step pins down which core exception
 * a given server state leads to. The last test turns to an address where nobody listens.
 */
#include "tests/core/api/lockwren_api/api_test_fixture.h"

namespace lockwren::testing {
namespace {

using Events = std::vector<ServerEventResponse>;
using Indexes = std::vector<std::int64_t>;

class FakePersonalServerTest : public PersonalServerTest {};

// Two devices of one vault, each with its own client, against one server.
TEST_F(FakePersonalServerTest, TwoDevicesExchangeEventsAndMissingOnes)
{
    LockWrenApi device1(kVersion, server->origin());
    LockWrenApi device2(kVersion, server->origin());
    // Both clients use the same vault id and code. What tells the devices apart is the device
    // index passed with each call, 0 for the first and 1 for the second.
    const auto vault = run(device1.getVaultSyncID("auth"));

    // Device 1 uploads three events; the server numbers them from 0.
    std::vector<EncryptedEventQueueItem> queue{{0, "a"}, {1, "b"}, {2, "c"}};
    // The result maps each temporary id to the index the server gave it. They coincide here only
    // because the vault was empty.
    const auto inserted = run(device1.updatePersoVaultEvents(vault, "auth", 0, queue, {}));
    EXPECT_EQ(inserted, (std::map<std::int64_t, std::int64_t>{{0, 0}, {1, 1}, {2, 2}}));
    run(device1.updateDeviceSyncStatus(vault, "auth", 0, 2, {}));

    // Device 2 holds nothing yet: it gets everything, and nobody misses anything.
    auto fetched = run(device2.getPersoVaultEvents(vault, "auth", -1, 1));
    // Passing -1 as the last known index asks for everything from index 0 on.
    EXPECT_EQ(fetched.events, (Events{{0, "a"}, {1, "b"}, {2, "c"}}));
    EXPECT_EQ(fetched.otherDevicesMissingEventIndices, Indexes{});
    // It could not read event 1 and says so.
    run(device2.updateDeviceSyncStatus(vault, "auth", 1, 2, {1}));

    // Device 1 learns that index 1 is missing elsewhere, and sends it again with one new event.
    fetched = run(device1.getPersoVaultEvents(vault, "auth", 2, 0));
    // Device 1 already holds everything up to index 2, so the answer has no events, but it still
    // carries the index that device 2 reported as missing.
    EXPECT_EQ(fetched.events, Events{});
    EXPECT_EQ(fetched.otherDevicesMissingEventIndices, Indexes{1});
    // Temporary ids start at 0 again with each upload. This one becomes index 3 on the server,
    // while the re-sent event keeps its index 1 and so does not appear in the returned map.
    std::vector<EncryptedEventQueueItem> next{{0, "d"}};
    std::vector<EncryptedEvent> missing{{1, "b2"}};
    EXPECT_EQ(run(device1.updatePersoVaultEvents(vault, "auth", 0, next, missing)),
              (std::map<std::int64_t, std::int64_t>{{0, 3}}));
    // Sending the event again clears it from the missing list, so device 1 is not asked for it a
    // second time.
    EXPECT_EQ(run(device1.getPersoVaultEvents(vault, "auth", 3, 0)).otherDevicesMissingEventIndices,
              Indexes{});

    // Device 2 gets the new event and the re-sent one, once.
    fetched = run(device2.getPersoVaultEvents(vault, "auth", 2, 1));
    // Event 1 lies below the last index 2 that device 2 passes, and is delivered only because the
    // device had reported it missing. The next request, from index 3, no longer brings it.
    EXPECT_EQ(fetched.events, (Events{{1, "b2"}, {3, "d"}}));
    EXPECT_EQ(run(device2.getPersoVaultEvents(vault, "auth", 3, 1)).events, Events{});
    run(device2.updateDeviceSyncStatus(vault, "auth", 1, 3, {}));

    const auto devices = run(device1.listDeviceSyncStatuses(vault, "auth", 0));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].deviceIndex, 1);
    EXPECT_EQ(devices[1].lastEventIndex, 3);
    // Five uploads leave four events: the re-sent one replaced index 1 instead of being appended.
    EXPECT_EQ(run(device2.getAllPersoVaultEvents(vault, "auth")).size(), 4u);

    // Revoked, device 2 is refused; a wrong code is refused for everyone.
    run(device1.revokeDevice(0, 1, "auth", vault));
    // Device 0 has just revoked device 1. The refusal has its own exception type, whereas a wrong
    // code gives only the general one with the server's word.
    EXPECT_EQ(failureOf([&] { run(device2.getPersoVaultEvents(vault, "auth", 3, 1)); }),
              "PersoDeviceRevokedException");
    EXPECT_EQ(failureOf([&] { run(device1.getPersoVaultEvents(vault, "wrong", 3, 0)); }),
              "OtherAPIException:unauthorized");
    // Refusals by the server are expected answers, so none of them may reach the error reporter.
    EXPECT_TRUE(reporter->reports.empty());
}

TEST_F(FakePersonalServerTest, SharedVaultFollowsItsRelationship)
{
    const auto owner = run(api->getVaultSyncID("a"));
    const auto contact = run(api->getVaultSyncID("b"));
    const auto relationship = run(api->createTrustedContactRelationship(owner, "a", 0));
    const auto shared = run(api->createSharedVault(owner, "a", 0));
    // The relationship exists but the contact has not taken up an invitation yet, so sharing with
    // it is refused as pending.
    EXPECT_EQ(
        failureOf([&] { run(api->inviteContactToSharedVault(owner, "a", 0, shared, relationship, {})); }),
        "PendingInvitationException");
    const auto invitation =
        run(api->generateContactInvitation(owner, "a", 0, "card", "secret", relationship));
    // The owner's own vault may not open the invitation, even with the right id and secret. The
    // failed attempt does not use it up, as the contact can read it right after.
    EXPECT_EQ(failureOf([&] {
                  run(api->getContactInvitationData(owner, "a", 0, invitation.invitationId, "secret"));
              }),
              "SelfInvitationException");
    EXPECT_EQ(run(api->getContactInvitationData(contact, "b", 0, invitation.invitationId, "secret")), "card");
    // The shared vault exists but the contact has not been let in, which is reported as revoked
    // access and not as a missing vault.
    EXPECT_EQ(failureOf([&] { run(api->getSharedVaultEvents(contact, "b", -1, 0, shared)); }),
              "SharedVaultAccessRevokedException");
    // The same call that was refused as pending succeeds now that the invitation has been
    // generated and read by the contact.
    run(api->inviteContactToSharedVault(owner, "a", 0, shared, relationship, {}));
    std::vector<EncryptedEventQueueItem> queue{{0, "x"}};
    run(api->updateSharedVaultEvents(owner, "a", 0, shared, queue, {}));
    EXPECT_EQ(run(api->getSharedVaultEvents(contact, "b", -1, 0, shared)).events, (Events{{0, "x"}}));

    run(api->revokeContactRelationship(relationship, owner, "a", 0));
    // Once the relationship is revoked, the failure for the same vault changes from revoked access
    // to a revoked contact. An id the server does not know, as in the last check, is a third case.
    EXPECT_EQ(failureOf([&] { run(api->getSharedVaultEvents(contact, "b", 0, 0, shared)); }),
              "RevokedContactException");
    EXPECT_EQ(failureOf([&] { run(api->getContactMessages(relationship, contact, "b", 0)); }),
              "RevokedContactException");
    EXPECT_EQ(failureOf([&] { run(api->getSharedVaultEvents(contact, "b", 0, 0, "nope")); }),
              "SharedVaultMissingException");
}

TEST_F(FakePersonalServerTest, TransferIsConsumedOnceAndExpires)
{
    const auto vault = run(api->getVaultSyncID("a"));
    const auto sent = run(api->sendPhysicalTransferEncryptedData(
        "payload", "code", PhysicalDataTransferType::devicePairing, 0, "a", vault));
    EXPECT_EQ(run(api->getPhysicalTransferStatus(sent.syncId, "code")), PhysicalDataTransferStatus::pending);
    // A wrong code must not use up the transfer: the right code still gets the payload afterwards.
    // Asking for the status does not consume it either.
    EXPECT_EQ(failureOf([&] {
                  run(api->getPhysicalTransferEncryptedData(sent.syncId, "nope",
                                                            PhysicalDataTransferType::devicePairing));
              }),
              "OtherAPIException:bad_physical_transfer_code");
    EXPECT_EQ(run(api->getPhysicalTransferEncryptedData(sent.syncId, "code",
                                                        PhysicalDataTransferType::devicePairing)),
              "payload");
    EXPECT_EQ(failureOf([&] {
                  run(api->getPhysicalTransferEncryptedData(sent.syncId, "code",
                                                            PhysicalDataTransferType::devicePairing));
              }),
              "OtherAPIException:already_consumed");
    // The status remains readable after the data is gone, so the sending side can learn that the
    // transfer was picked up.
    EXPECT_EQ(run(api->getPhysicalTransferStatus(sent.syncId, "code")), PhysicalDataTransferStatus::complete);

    const auto later = run(api->sendPhysicalTransferEncryptedData(
        "p2", "c2", PhysicalDataTransferType::dataRecovery, 0, "a", vault));
    // Moves only the server's clock, so expiry is tested without waiting. The status call then
    // answers with a value, expired, while the data call fails.
    server->state().advanceClock(std::chrono::seconds(601));
    EXPECT_EQ(run(api->getPhysicalTransferStatus(later.syncId, "c2")), PhysicalDataTransferStatus::expired);
    EXPECT_EQ(failureOf([&] {
                  run(api->getPhysicalTransferEncryptedData(later.syncId, "c2",
                                                            PhysicalDataTransferType::dataRecovery));
              }),
              "OtherAPIException:expired");
}

TEST_F(FakePersonalServerTest, DeprecatedVersionIsRefusedButStillLearnsAboutUpdates)
{
    // The client announces version 6.0.0, which is below this minimum.
    server->state().setMinimumAllowedAppVersion("6.1.0");
    EXPECT_EQ(failureOf([&] { run(api->getVaultSyncID("a")); }), "DeprecatedAppException");
    // This request is answered in spite of the old version. The minimum it reports is 0.0.0, so
    // the value set above governs the refusal but not this answer.
    EXPECT_EQ(run(api->fetchAppVersionInformations()).minimumAllowedAppVersion, "0.0.0");
}

// With nothing listening, the silent application-information requests fail on the empty made-up
// answer and report nothing; every other operation fails with the reported transport failure.
TEST_F(FakePersonalServerTest, UnreachableServer)
{
    LockWrenApi offline(kVersion, "http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    EXPECT_EQ(failureOf([&] { run(offline.fetchAppVersionInformations()); }), "parse");
    EXPECT_EQ(failureOf([&] { run(offline.getEmergencyMessage()); }), "parse");
    EXPECT_TRUE(reporter->reports.empty());

    EXPECT_EQ(failureOf([&] { run(offline.getVaultSyncID("a")); }), "transport");
    EXPECT_EQ(failureOf([&] { run(offline.checkIsPartner("https://partner.example")); }), "transport");
    EXPECT_EQ(failureOf([&] { run(offline.getPhysicalTransferStatus("t", "c")); }), "transport");
    // One report for each of the three calls above. The silent requests were checked to add none
    // before these ran.
    EXPECT_EQ(reporter->reports.size(), 3u);
}

} // namespace
} // namespace lockwren::testing
