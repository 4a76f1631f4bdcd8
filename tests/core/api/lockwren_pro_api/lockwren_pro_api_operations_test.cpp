/*
 * Drives a LockWrenProApi client through whole exchanges with a fake server: uploads, shared
 * vaults, password resets, device changes and address checks. Tests mostly start from
 * unlockedClient, run each coroutine to its end with runTask, then look at what the server
 * recorded or stored, while outcomeOf turns a thrown error into comparable text. Recorded bodies
 * are read by position, so clearRequests comes before checks on body 0 and 1, and the latest body
 * is read at size - 1. Scripted replies differ in reach: failNext serves one request,
 * overrideRoute keeps answering its route.
 */
#include "tests/core/api/lockwren_pro_api/pro_api_fixture.h"

#include "tests/support/loopback_http_server.h"

namespace lockwren::protest {
namespace {

using Strings = std::vector<std::string>;
using testing::ScriptedResponse;

// The upload time works as an optimistic lock: an upload names the time it is based on, and the
// server refuses it once another upload has moved that time on.
TEST_F(ProApiTest, AnUploadOnAnOldTokenIsOutdated)
{
    auto api = unlockedClient();
    // unlockedClient has already uploaded a first document, so there is a time to start from.
    const auto old = runTask(api->getVaultData()).lastUpdatedAt;
    const VaultStats stats{4, 2, 1, 1, 2, 0, 1, 0, 1, 3};
    const auto fresh = runTask(api->updateVaultData(old, "formatP003-v2", stats));
    EXPECT_NE(fresh, old);
    EXPECT_EQ(server_.body(server_.operations().size() - 1)["vaultStats"], stats.toMap());
    // The time in old was used up by the first upload, so the second one is refused, and the check
    // below shows that the refused document did not replace the stored one.
    EXPECT_EQ(outcomeOf([&] { runTask(api->updateVaultData(old, "formatP003-v2b", stats)); }),
              "OutdatedDataException");
    EXPECT_EQ(server_.vaultData(kAlice), "formatP003-v2");
    // The time an upload returns is good for the next upload without fetching the vault again.
    EXPECT_NE(runTask(api->updateVaultData(fresh, "formatP003-v3", stats)), fresh);
}

// Follows one shared vault from creation to deletion. The steps build on each other, so moving one
// changes what the later checks see.
TEST_F(ProApiTest, SharedVaultsWithMembersAndRights)
{
    // Both clients keep their signing keys in the same store, where the index tells them apart.
    // With equal indexes Bob's enrolment would replace Alice's key.
    auto alice = unlockedClient(kAlice, "device-1", 1);
    auto bob = unlockedClient(kBob, "device-2", 2);

    const auto vault = runTask(alice->createProSharedVault("formatK002-empty", "sealed-for-alice", "Team"));
    const std::int64_t id = vault.first;
    // The second half of the pair is the vault's first update time, needed as the base of the
    // first upload.
    const std::string created = vault.second;
    const auto remote = runTask(alice->getSharedVaultData(id));
    EXPECT_EQ(remote,
              (ProSharedVaultRemoteData{id, "Team", true, "formatK002-empty", "sealed-for-alice", created}));
    EXPECT_EQ(ProSharedVaultRemoteData::fromJson(remote.toJson()), remote);

    // Upload with the content summary; the log shows the reply's shape only.
    const SharedVaultContentDetails details{{{"a1", {"https://mail.example.org"}, "Mail", "alice"}},
                                            {{"c1", "Door"}}};
    // With the earlier lines dropped, the line read below can only have been logged from this
    // upload on.
    log_->lines.clear();
    const auto next =
        runTask(alice->updateSharedVaultData(details, created, "formatK002-v1", id, VaultStats{1, 1}));
    EXPECT_EQ(server_.sharedVaultContentDetails(id), details.toMap());
    // The size is rebuilt from a reply holding just this key: 20 bytes of braces, key, colon and
    // quotes plus the time itself, so a time of 24 characters gives 44 bytes. Key names are
    // logged, the value is not.
    EXPECT_EQ(log_->lines.back(), "updateSharedVaultData response: status 200, " +
                                      std::to_string(Json({{"lastUpdatedAt", next}}).dump().size()) +
                                      " bytes, keys [lastUpdatedAt]");
    // The time in created went stale with the upload above, just as for the personal vault.
    EXPECT_EQ(outcomeOf([&] { runTask(alice->updateSharedVaultData(details, created, "x", id, {})); }),
              "OutdatedDataException");

    // Invitation: search, public key, then the member joins without rights.
    EXPECT_FALSE(alice->searchSession().has_value());
    // The client keeps the session that the first search returns and sends it with the second.
    // Before the first search there is none, and the request says so with an explicit null.
    EXPECT_EQ(runTask(alice->getMatchingEmailAddressesForSharing("bob")), (Strings{kBob}));
    const auto search = server_.body(server_.operations().size() - 1);
    EXPECT_TRUE(search["searchSession"].is_null());
    const auto session = alice->searchSession();
    // An assertion rather than an expectation, because the session is dereferenced below.
    ASSERT_TRUE(session.has_value());
    runTask(alice->getMatchingEmailAddressesForSharing("b"));
    EXPECT_EQ(server_.body(server_.operations().size() - 1)["searchSession"], *session);

    const auto recipient = runTask(alice->getRecipientPublicKey(kBob));
    EXPECT_EQ(recipient.id, server_.recipientIdOf(kBob));
    EXPECT_EQ(recipient.publicKey, *server_.sharingPublicKey(kBob));
    runTask(alice->addRecipientToSharedVault("sealed-for-bob", recipient.id, id));
    const auto added = server_.body(server_.operations().size() - 1);
    EXPECT_EQ(added["isManager"], false);
    // keysOf keeps the order of the body, so this fixes the order of the fields as well as their
    // names.
    EXPECT_EQ(keysOf(added), (Strings{"userEmail", "deviceId", "deviceSession", "appVersion", "sharedVaultId",
                                      "recipientId", "encryptedSharedVaultKey", "isManager"}));

    // Bob learns of the vault from his own vault data, which lists the shared vaults with the key
    // sealed for him.
    const auto bobsData = runTask(bob->getVaultData());
    ASSERT_EQ(bobsData.sharedVaults.size(), 1u);
    EXPECT_FALSE(bobsData.sharedVaults[0].isManager);
    EXPECT_EQ(bobsData.sharedVaults[0].encryptedKey, "sealed-for-bob");
    // Membership alone does not allow renaming. The same call by Bob passes further down, once he
    // is a manager.
    EXPECT_EQ(outcomeOf([&] { runTask(bob->renameSharedVaultData("Mine", id)); }),
              "OtherAPIException: Forbidden");

    // Rights: the last manager cannot step down; once Bob manages too, Alice can.
    const auto aliceId = server_.recipientIdOf(kAlice);
    EXPECT_EQ(outcomeOf([&] { runTask(alice->updateRecipientRightsOnSharedVault(aliceId, id, false)); }),
              "LastManagerException");
    runTask(alice->updateRecipientRightsOnSharedVault(recipient.id, id, true));
    runTask(alice->updateRecipientRightsOnSharedVault(aliceId, id, false));
    // Bob's list shows that both changes of rights arrived and that Alice is still a member after
    // giving up hers.
    EXPECT_EQ(runTask(bob->getRecipientsForSharedVaults(id)),
              (std::vector<ProSharedVaultRecipientWithEmail>{{aliceId, kAlice, false},
                                                             {recipient.id, kBob, true}}));
    runTask(bob->renameSharedVaultData("Renamed", id));
    // Alice is no longer a manager here, yet she can still read the vault: reading needs
    // membership only.
    EXPECT_EQ(runTask(alice->getSharedVaultData(id)).name, "Renamed");

    // Alice leaves; Bob deletes the vault.
    runTask(alice->removeRecipientFromSharedVault(aliceId, id));
    // The vault still exists at this point, so the refusal comes from the lost membership and not
    // from a missing vault.
    EXPECT_EQ(outcomeOf([&] { runTask(alice->getSharedVaultData(id)); }), "OtherAPIException: Forbidden");
    runTask(bob->deleteSharedVaultData(id));
    EXPECT_FALSE(server_.sharedVaultExists(id));
}

// A reset has to work for someone who cannot unlock, so the device proves itself by signing a
// challenge with its stored key instead of using a session.
TEST_F(ProApiTest, PasswordResetSignsTheDeviceChallengeInBetween)
{
    auto api = unlockedClient();
    // The password is sealed to a key pair that the test holds, so the private half can open the
    // backup at the end and show that it came back unchanged.
    const auto backupKeys = LockWrenCryptographyV2::generateEncryptionKeyPair();
    const auto sealed = LockWrenCryptographyV2::encryptWithPublicKey(kPassword, backupKeys.publicKey());
    runTask(api->backupPassword({{sealed, "device-1"}}));
    EXPECT_EQ(server_.body(server_.operations().size() - 1)["backups"],
              Json::array({{{"encryptedPassword", sealed}, {"deviceId", "device-1"}}}));
    // The backup needs the open session, the reset must do without one. Disconnecting in between
    // lets the key lists below show that no deviceSession is sent.
    runTask(api->disconnect());
    server_.clearRequests();

    EXPECT_EQ(runTask(api->requestPasswordReset()), PasswordResetRequestStatus::mailSent);
    // One call makes two requests: the first is answered with a challenge, the second repeats the
    // same fields and adds the signed response.
    EXPECT_EQ(server_.operations(), (Strings{"request-password-reset", "request-password-reset"}));
    EXPECT_EQ(keysOf(server_.body(0)), (Strings{"userEmail", "deviceId"}));
    EXPECT_EQ(keysOf(server_.body(1)), (Strings{"userEmail", "deviceId", "deviceChallengeResponse"}));

    server_.clearRequests();
    // The challenge comes before the verdict on the token: even a wrong token costs two requests,
    // and the error is that of the second.
    EXPECT_EQ(outcomeOf([&] { runTask(api->getPasswordBackup("not-the-token")); }),
              "PasswordResetRequestBadTokenException");
    EXPECT_EQ(server_.operations(), (Strings{"get-password-backup", "get-password-backup"}));
    EXPECT_EQ(keysOf(server_.body(1)),
              (Strings{"userEmail", "deviceId", "resetToken", "deviceChallengeResponse"}));

    const auto backup = runTask(api->getPasswordBackup(*server_.resetToken(kAlice)));
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithPrivateKey(backup, backupKeys), kPassword);

    // With an administrator's approval first, and a token that expired.
    server_.setResetNeedsAdminCheck(true);
    EXPECT_EQ(runTask(api->requestPasswordReset()), PasswordResetRequestStatus::pendingAdminCheck);
    // Both calls below use this same token, so the change of outcome comes from the server's state
    // alone.
    const auto token = *server_.resetToken(kAlice);
    EXPECT_EQ(outcomeOf([&] { runTask(api->getPasswordBackup(token)); }),
              "PasswordResetRequestNotYetAuthorizedException");
    // Approval comes before expiry, so that the missing approval no longer stands in the way and
    // the expiry is what gets reported.
    server_.approvePasswordReset(kAlice);
    server_.expireResetTokens();
    EXPECT_EQ(outcomeOf([&] { runTask(api->getPasswordBackup(token)); }),
              "PasswordResetRequestExpiredTokenException");
}

// A challenge is answered once per call. Without that limit a server that keeps asking would hold
// the client in a loop.
TEST_F(ProApiTest, AChallengeAskedAgainAfterASignedResponseFails)
{
    auto api = unlockedClient();
    // The override answers every request on this route with a challenge, including the one that
    // already carries a signature.
    server_.overrideRoute("request-password-reset", [](const testing::RecordedRequest&) {
        return FakeProServer::refusal(403, {{"deviceChallenge", "AAAA"}});
    });
    server_.clearRequests();
    EXPECT_EQ(outcomeOf([&] { runTask(api->requestPasswordReset()); }),
              "OtherAPIException: Device challenge asked again after a signed response");
    // Two requests, not more: the client gave up at the second challenge.
    EXPECT_EQ(server_.operations().size(), 2u);

    // A successful reply with a reset status the client does not know becomes an error and is not
    // mapped to some default status.
    server_.failNext("request-password-reset", FakeProServer::ok({{"resetStatus", "later"}}));
    EXPECT_EQ(outcomeOf([&] { runTask(api->requestPasswordReset("signed")); }),
              "OtherAPIException: Unknown response");
}

// The device removes itself without a session: the same two-step exchange as for a password reset,
// and again no deviceSession in either body.
TEST_F(ProApiTest, SelfRevocationAnswersTheDeviceChallenge)
{
    auto api = unlockedClient();
    server_.clearRequests();
    runTask(api->selfRevokeDeviceWhithoutFullAuthentication("device-1"));
    EXPECT_EQ(server_.operations(), (Strings{"revoke-device", "revoke-device"}));
    EXPECT_EQ(keysOf(server_.body(0)), (Strings{"userEmail", "deviceId", "deviceToDelete"}));
    EXPECT_EQ(keysOf(server_.body(1)),
              (Strings{"userEmail", "deviceId", "deviceToDelete", "deviceChallengeResponse"}));
    EXPECT_EQ(server_.deviceStatus(kAlice, "device-1"), FakeProServer::DeviceStatus::revoked);
    // The revocation shows at the next sign-in, with its own kind of exception rather than a
    // general refusal.
    EXPECT_EQ(outcomeOf([&] { runTask(api->getAuthenticationChallenges(false)); }),
              "ProDeviceRevokedException");

    // A 401 ends this call without an error, while the 403 below is thrown.
    server_.failNext("revoke-device", FakeProServer::refusal(401, Json::object()));
    EXPECT_EQ(outcomeOf([&] { runTask(api->selfRevokeDeviceWhithoutFullAuthentication("device-1")); }), "ok");
    // The word "nope" is not one the client knows, so the error text is the status phrase and not
    // the server's word.
    server_.failNext("revoke-device", FakeProServer::refusal(403, {{"error", "nope"}}));
    EXPECT_EQ(outcomeOf([&] { runTask(api->selfRevokeDeviceWhithoutFullAuthentication("device-1")); }),
              "OtherAPIException: Forbidden");
}

// The state changes on the server while the client still holds an open session, so both an
// ordinary request and a new sign-in have to name the reason.
TEST_F(ProApiTest, RevocationByTheAdministratorAndANewAddressAreReported)
{
    auto api = unlockedClient();
    server_.setDeviceStatus(kAlice, "device-1", FakeProServer::DeviceStatus::revokedByAdmin);
    EXPECT_EQ(outcomeOf([&] { runTask(api->getVaultData()); }), "RevokedByAdminException");
    EXPECT_EQ(outcomeOf([&] { runTask(api->getAuthenticationChallenges(false)); }),
              "RevokedByAdminException");
    // Authorising the device again leaves the new address as the only thing to report.
    server_.setDeviceStatus(kAlice, "device-1", FakeProServer::DeviceStatus::authorized);
    server_.setNewEmailAddress(kAlice, "alice@new.example.org");
    EXPECT_EQ(outcomeOf([&] { runTask(api->getAuthenticationChallenges(false)); }),
              "NewEmailAddressException");
}

TEST_F(ProApiTest, DevicesListRenameRevokeAndMetadata)
{
    auto api = unlockedClient();
    // The second device belongs to the same user but has its own index, so its key is stored
    // beside the first one. Enrolment is enough to be listed, and a second createVault for Alice
    // would not fit a user who already has data.
    auto phone = client(kAlice, "device-9", 9);
    enrol(*phone);
    runTask(api->renameDevice("device-9", "Phone"));
    const auto devices = runTask(api->getAuthorizedDevices());
    // Guards the access to devices[1] below.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].deviceName, "Phone");
    // Device type and system are the ones enrol sent. The name is no longer its "Laptop", which
    // shows the rename.
    EXPECT_EQ(devices[1].toString(),
              "ProAuthorizedDevice(deviceName: Phone, deviceId: device-9, createdAt: "
              "2026-12-14T10:00:00.000Z, deviceType: linux, osVersion: Debian 12, appVersion: 6.2.1)");
    runTask(api->revokeAnyDeviceWhithFullAuthentication("device-9"));
    EXPECT_EQ(server_.deviceStatus(kAlice, "device-9"), FakeProServer::DeviceStatus::revoked);

    server_.clearRequests();
    runTask(api->updateDeviceMetadata("Workstation", "Debian 13"));
    EXPECT_EQ(server_.operations(), (Strings{"update-device-metadata", "update-device-metadata"}));
    // On a JSON object that is not const a missing key reads as null too, so it is the key list
    // below that shows the field was really sent.
    EXPECT_TRUE(server_.body(0)["deviceChallengeResponse"].is_null());
    EXPECT_EQ(keysOf(server_.body(0)), (Strings{"userEmail", "deviceId", "deviceName", "osVersion",
                                                "appVersion", "deviceChallengeResponse"}));
    EXPECT_EQ(server_.deviceName(kAlice, "device-1"), "Workstation");

    server_.clearRequests();
    // A first reply without a challenge already ends the exchange, so there is nothing to sign and
    // no second request.
    server_.failNext("update-device-metadata", FakeProServer::ok(Json::object()));
    runTask(api->updateDeviceMetadata("Workstation", "Debian 13"));
    EXPECT_EQ(server_.operations().size(), 1u);
    // Nothing listens on this port. The call must still return normally, since an exception would
    // leave runTask and fail the test.
    auto away =
        client(kAlice, "device-1", 1, "https://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()));
    runTask(away->updateDeviceMetadata("x", "y"));

    // A search that starts at position 0 tests for a prefix: rfind gives 0 when the text begins
    // with "plain: " and npos otherwise. The rest of the message is left open.
    server_.failNext("get-authorized-devices", ScriptedResponse::json("{}", 400, "Bad Request"));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getAuthorizedDevices()); }).rfind("plain: ", 0), 0u);
    server_.failNext("get-authorized-devices", FakeProServer::refusal(403, Json::object()));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getAuthorizedDevices()); }), "OtherAPIException: Forbidden");
}

// The bodies carry the e-mail address and verifiers of the master password: an address of any
// other scheme than https is refused by every request form before anything is sent.
TEST_F(ProApiTest, OnlyHttpsAddressesAreUsed)
{
    // This server answers whatever reaches it, so a request sent by mistake would be recorded and
    // seen by the check at the end of the loop.
    testing::LoopbackHttpServer plain;
    plain.setFallback([](const testing::RecordedRequest&) { return ScriptedResponse::json("{}"); });
    const std::string refused = "plain: the professional server address must start with https://";
    for (const auto& address :
         {plain.url().toString().toStdString(), "HTTP://127.0.0.1:" + std::to_string(plain.port()),
          "ftp://127.0.0.1:" + std::to_string(plain.port())}) {
        SCOPED_TRACE(address);
        auto api = client(kAlice, "device-1", 1, address);
        // With a password set, the refusal of fullReauth cannot be put down to a missing one.
        api->setMasterPassword(kPassword);
        EXPECT_EQ(outcomeOf([&] { runTask(api->getAuthenticationChallenges(false)); }), refused);
        EXPECT_EQ(outcomeOf([&] { runTask(api->getVaultData()); }), refused);
        EXPECT_EQ(outcomeOf([&] { runTask(api->fullReauth()); }), refused);
        EXPECT_EQ(outcomeOf([&] { runTask(api->addProVaultData("signed", "doc", "key")); }), refused);
        // The static calls take the address directly, without a client, so they have to be checked
        // separately.
        EXPECT_EQ(outcomeOf([&] { runTask(LockWrenProApi::getProConfig(address)); }), refused);
        EXPECT_EQ(
            outcomeOf([&] { runTask(LockWrenProApi::postRequest(address, "bank-config", Json::object())); }),
            refused);
        // The two that never fail send nothing either.
        runTask(api->updateDeviceMetadata("Laptop", "Linux"));
        runTask(api->disconnect());
        // Checked for each address in turn, so the trace names the one that let a request through.
        EXPECT_TRUE(plain.requests().empty());
    }
}

TEST_F(ProApiTest, OrganisationConfigurationAndAddresses)
{
    server_.setBankName("Acme Bank");
    // Spaces around the address and the slash at its end are dropped before the path is added.
    // Otherwise the path checked below would start with two slashes.
    EXPECT_EQ(runTask(LockWrenProApi::getProConfig("  " + server_.serverUrl() + "/ ")).bankName(),
              "Acme Bank");
    EXPECT_EQ(server_.http().requests().back().path, "/api2/bank-config");
    // No user is involved yet, so the body is an empty object without address or device.
    EXPECT_EQ(server_.rawBody(0), "{}");

    // A redirect is reported as a server not found and is not followed.
    server_.failNext("bank-config", ScriptedResponse::json("{}", 301, "Moved Permanently"));
    EXPECT_EQ(outcomeOf([&] { runTask(LockWrenProApi::getProConfig(server_.serverUrl())); }),
              "ProServerNotFoundException");
    server_.failNext("bank-config", ScriptedResponse::json("{}", 400, "Bad Request"));
    EXPECT_EQ(outcomeOf([&] { runTask(LockWrenProApi::getProConfig(server_.serverUrl())); }),
              "ServerInternalErrorException");
    server_.clearRequests();
    // Text that is no address fails before a request is made, as the empty list of operations
    // shows.
    EXPECT_EQ(
        outcomeOf([&] { runTask(LockWrenProApi::getProConfig("not a url at all")); }).rfind("plain: ", 0),
        0u);
    EXPECT_TRUE(server_.operations().empty());

    auto api = unlockedClient();
    // The reading of a 400 depends on the operation: here it is an internal server error, whereas
    // the device list reports it as a plain exception.
    server_.failNext("url-list", ScriptedResponse::json("{}", 400, "Bad Request"));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getUrlList()); }), "ServerInternalErrorException");
    server_.failNext("url-list", FakeProServer::refusal(403, Json::object()));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getUrlList()); }), "OtherAPIException: Forbidden");

    // A user without data from that format gets an empty optional, not an error.
    EXPECT_FALSE(runTask(api->getV5VaultData()).encryptedData.has_value());
    // The body would be readable, but a 201 is still refused, with the status phrase as the error
    // text.
    server_.failNext("get-v5-vault-data", ScriptedResponse::json(R"({"encryptedData":"x"})", 201, "Created"));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getV5VaultData()); }), "OtherAPIException: Created");
}

TEST_F(ProApiTest, ACheckDeviceRefusalWithoutErrorWordIsNotASuccess)
{
    auto api = client();
    // The device is not enrolled here. It only needs a key under the client's index to sign the
    // challenge with.
    newDeviceKey(1);
    server_.overrideRoute("check-device", [](const testing::RecordedRequest& request) {
        // The body tells the two steps apart: without a signed response the route hands out a
        // challenge, with one it refuses.
        if (request.body.find("deviceChallengeResponse") == std::string::npos)
            return FakeProServer::ok({{"deviceChallenge", "AAAA"}});
        return FakeProServer::refusal(403, Json::object());
    });
    // With no error word in the reply, the text is made from the status and its phrase, so the
    // refusal cannot pass for a success.
    EXPECT_EQ(outcomeOf([&] { runTask(api->checkDevice("123456")); }), "OtherAPIException: 403: Forbidden");
}

} // namespace
} // namespace lockwren::protest
