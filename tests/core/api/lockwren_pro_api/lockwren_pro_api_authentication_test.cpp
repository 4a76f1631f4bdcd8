/*
 * Runs the professional server client against a fake server and checks three things: which
 * operations go out and in what order, which keys each body holds, and how each reply or refusal
 * reaches the caller. A test builds a client, sets or scripts the server's behaviour, drives the
 * coroutines to their end with runTask, then reads the recorded requests by index. Those indices
 * count from the last clearRequests, so it has to come right before the calls under test.
 * outcomeOf turns a call's result into text, "ok" or the failure's name, so that failures compare
 * like values. The client's device session and master password are the state most tests turn on:
 * renewing a session takes fresh challenges, a signature and the password.
 */
#include "tests/core/api/lockwren_pro_api/pro_api_fixture.h"

#include "core/cryptography/crypto_errors.h"
#include "tests/support/loopback_http_server.h"

namespace lockwren::protest {
namespace {

using Strings = std::vector<std::string>;

TEST_F(ProApiTest, EnrolmentAsksForAccessThenChecksTheMailedCodeWithASignedChallenge)
{
    auto api = client();
    const auto key = newDeviceKey(1);
    server_.setEnrolment(FakeProServer::Enrolment::mailSent);
    EXPECT_EQ(runTask(api->requestDeviceAccess("Laptop", key, "linux", "Debian 12")),
              DeviceAccessRequestResult::mailSent);
    // keysOf gives the keys in the order of the body, so a key that moves fails here just as a
    // missing or extra one does.
    EXPECT_EQ(keysOf(server_.body(0)), (Strings{"userEmail", "deviceId", "deviceName", "deviceType",
                                                "osVersion", "appVersion", "devicePublicKey"}));
    EXPECT_EQ(server_.body(0)["appVersion"], "6.2.1");

    EXPECT_EQ(outcomeOf([&] { runTask(api->checkDevice("000000")); }), "WrongValidationCodeException");
    // Drops the requests of the failed attempt, so that body 0 and body 1 below both belong to the
    // one successful checkDevice call.
    server_.clearRequests();
    runTask(api->checkDevice(*server_.mailedCode(kAlice, "device-1")));
    // One checkDevice call makes two round trips. The first sends the code alone, the second
    // repeats it with the signed answer to the device challenge, and the device counts as
    // authorized after that.
    EXPECT_EQ(server_.operations(), (Strings{"check-device", "check-device"}));
    EXPECT_EQ(keysOf(server_.body(0)), (Strings{"userEmail", "deviceId", "deviceValidationCode"}));
    EXPECT_EQ(keysOf(server_.body(1)),
              (Strings{"userEmail", "deviceId", "deviceValidationCode", "deviceChallengeResponse"}));
    EXPECT_EQ(server_.deviceStatus(kAlice, "device-1"), FakeProServer::DeviceStatus::authorized);

    // Enrolment of a pending device, and an address the organisation does not know.
    server_.setEnrolment(FakeProServer::Enrolment::pending);
    // A second account with its own device and its own key number, so nothing enrolled for the
    // first client can affect the outcome.
    auto other = client(kBob, "device-2", 2);
    EXPECT_EQ(runTask(other->requestDeviceAccess("Phone", newDeviceKey(2), "linux", "12")),
              DeviceAccessRequestResult::pending);
    // A pending device is also refused its challenges, so it cannot go on to authenticate.
    EXPECT_EQ(outcomeOf([&] { runTask(other->getAuthenticationChallenges(false)); }),
              "PendingAuthorizationException");
    auto stranger = client("eve@example.org", "device-3", 3);
    EXPECT_EQ(outcomeOf([&] { runTask(stranger->requestDeviceAccess("x", newDeviceKey(3), "linux", "1")); }),
              "UnauthorizedEmailAddressException");
}

TEST_F(ProApiTest, ExpiredValidationCodeAndWrongDeviceKeyAreRefused)
{
    auto api = client();
    const auto key = newDeviceKey(1);
    ASSERT_EQ(runTask(api->requestDeviceAccess("Laptop", key, "linux", "12")),
              DeviceAccessRequestResult::mailSent);
    // The code is read before it expires. The client therefore sends the right code, and age is
    // the only ground for refusal, which has to be told apart from WrongValidationCodeException.
    const auto code = *server_.mailedCode(kAlice, "device-1");
    server_.expireValidationCodes();
    EXPECT_EQ(outcomeOf([&] { runTask(api->checkDevice(code)); }), "ExpiredCodeException");
}

TEST_F(ProApiTest, FirstUnlockWithoutDataUploadsTheNewVaultAndKeepsTheSession)
{
    auto api = client();
    enrol(*api);
    server_.clearRequests();
    createVault(*api, kPassword);
    // No "authenticate" is sent on this path: the device signature travels with the upload, and
    // the session checked below is already there when the upload has finished.
    EXPECT_EQ(server_.operations(), (Strings{"get-authentication-challenges", "add-new-data"}));
    EXPECT_EQ(keysOf(server_.body(0)), (Strings{"userEmail", "deviceId", "isMigration"}));
    EXPECT_EQ(server_.body(0)["isMigration"], false);
    EXPECT_EQ(keysOf(server_.body(1)), (Strings{"newEncryptedData", "sharingPublicKey",
                                                "deviceChallengeResponse", "deviceId", "userEmail"}));
    ASSERT_TRUE(api->deviceSession().has_value());
    // The server must hold the very text that was sent, so the comparison is between strings and
    // not between decoded contents.
    EXPECT_EQ(*server_.vaultData(kAlice), server_.body(1)["newEncryptedData"].get<std::string>());

    // The new session is good for authenticated operations straight away.
    server_.clearRequests();
    const auto data = runTask(api->getVaultData());
    // A single operation shows that the session was accepted. A session the server did not know
    // would add a challenge request, an authentication and a resend.
    EXPECT_EQ(server_.operations(), (Strings{"get-vault-data"}));
    EXPECT_EQ(data.encryptedData, *server_.vaultData(kAlice));
}

TEST_F(ProApiTest, AnExpiredChallengeOnUploadIsRenewedOnceThenFails)
{
    auto api = client();
    enrol(*api);
    // Before the first upload the account has no password to prove, so the variant holds a
    // DeviceChallenge. std::get throws if the other alternative arrives, which fails the test at
    // this line.
    const auto challenge = std::get<DeviceChallenge>(runTask(api->getAuthenticationChallenges(false)));
    const auto keyPair = runTask(keys_->get(1));
    const auto signature =
        LockWrenCryptographyV2::signWithPrivateKey(challenge.deviceChallenge, keyPair->privateKey());
    // The signature was made over the challenge that expires here, so the first upload is sure to
    // carry a stale answer. Expiring before signing would test the same path, but expiring before
    // the challenge is fetched would not.
    server_.expireDeviceChallenges();
    server_.clearRequests();
    runTask(api->addProVaultData(signature, "formatP003-document", "sharing-key"));
    // On "expired" the client fetches a new challenge, signs it itself and uploads again. The
    // caller's signature is replaced in the resend, while the data and the sharing key must be
    // repeated unchanged.
    EXPECT_EQ(server_.operations(),
              (Strings{"add-new-data", "get-authentication-challenges", "add-new-data"}));
    EXPECT_NE(server_.body(2)["deviceChallengeResponse"], server_.body(0)["deviceChallengeResponse"]);
    EXPECT_EQ(server_.body(2)["newEncryptedData"], "formatP003-document");
    EXPECT_EQ(server_.body(2)["sharingPublicKey"], "sharing-key");

    // A server that keeps answering "expired" gets one renewal, then a clear failure.
    auto other = client(kBob, "device-2", 2);
    enrol(*other);
    // The answer is scripted twice, once for the first upload and once for the resend. It comes
    // with a success status, so the error word in the body is what must trigger the renewal.
    server_.failNext("add-new-data", FakeProServer::ok({{"error", "expired"}}), 2);
    server_.clearRequests();
    const auto bobChallenge = std::get<DeviceChallenge>(runTask(other->getAuthenticationChallenges(false)));
    const auto bobKeys = runTask(keys_->get(2));
    EXPECT_EQ(outcomeOf([&] {
                  runTask(other->addProVaultData(LockWrenCryptographyV2::signWithPrivateKey(
                                                     bobChallenge.deviceChallenge, bobKeys->privateKey()),
                                                 "doc", "key"));
              }),
              "OtherAPIException: expired");
    // Counts one operation and not the whole list, because the challenge fetched for signing is
    // recorded as well. A third upload would mean that the renewal repeats itself.
    EXPECT_EQ(count("add-new-data"), 2u);
    EXPECT_FALSE(other->deviceSession().has_value());
}

TEST_F(ProApiTest, UnlockFetchesChallengesAuthenticatesAndReadsTheVault)
{
    auto api = unlockedClient();
    // Disconnecting drops both the session and the password, which is why the password is set
    // again before fullReauth.
    runTask(api->disconnect());
    server_.clearRequests();

    const auto challenges = runTask(api->getAuthenticationChallenges(false));
    const auto& challenge = std::get<DeviceAndPasswordChallenge>(challenges);
    EXPECT_EQ(challenge.dataFormat, PasswordEncryptedDataFormat::p003);
    EXPECT_EQ(challenge.derivationAlgorithm, "argon2id13");
    api->setMasterPassword(kPassword);
    runTask(api->fullReauth());
    const auto data = runTask(api->getVaultData());

    // Challenges appear twice because fullReauth fetches its own and does not reuse those the test
    // has just read. That puts the authentication at body 2 and the vault request at body 3.
    EXPECT_EQ(server_.operations(), (Strings{"get-authentication-challenges", "get-authentication-challenges",
                                             "authenticate", "get-vault-data"}));
    EXPECT_EQ(keysOf(server_.body(2)),
              (Strings{"deviceId", "userEmail", "passwordChallengeResponse", "deviceChallengeResponse"}));
    EXPECT_EQ(keysOf(server_.body(3)), (Strings{"userEmail", "deviceId", "deviceSession", "appVersion"}));
    EXPECT_EQ(server_.body(3)["deviceSession"], *api->deviceSession());
    EXPECT_TRUE(data.allowedOffline);
    EXPECT_TRUE(data.needsPasswordBackup);
}

TEST_F(ProApiTest, ChallengeParametersNamedByTheServerAreUsed)
{
    struct Case {
        const char* name;
        FakeProServer::ChallengeParameters parameters;
    };
    // The last value says whether the server announces p003. With true the challenge must read as
    // p003, with false as deprecatedP002, and the algorithm and costs change along with it.
    const Case cases[] = {
        {"argon2id p003", {"argon2id13", 1, 8192, true}},
        {"argon2i p002", {"argon2i13", 3, 16384, false}},
    };
    auto api = unlockedClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setChallengeParameters(c.parameters);
        // The renewal has to succeed with each set before the challenge is inspected, so the
        // parameters are used for hashing and not merely parsed.
        runTask(api->fullReauth());
        const auto challenge =
            std::get<DeviceAndPasswordChallenge>(runTask(api->getAuthenticationChallenges(false)));
        EXPECT_EQ(challenge.dataFormat, c.parameters.announceP003
                                            ? PasswordEncryptedDataFormat::p003
                                            : PasswordEncryptedDataFormat::deprecatedP002);
        EXPECT_EQ(challenge.cpuCost, c.parameters.cpuCost);
    }
}

TEST_F(ProApiTest, TheServerRejectsAWrongPasswordAndAWrongSignature)
{
    auto api = unlockedClient();
    const auto session = api->deviceSession();
    api->setMasterPassword("not the password");
    EXPECT_EQ(outcomeOf([&] { runTask(api->fullReauth()); }), "WrongMasterPasswordException");
    // A refused renewal leaves the earlier session in place. The client replaces it only once the
    // server has accepted the new one.
    EXPECT_EQ(api->deviceSession(), session);

    api->setMasterPassword(kPassword);
    const auto stranger = LockWrenCryptographyV2::generateSigningKeyPair();
    const auto genuine = *runTask(keys_->get(1));
    // Swaps the stored key for one the server has never seen, while the password stays right, so
    // the signature alone is wrong. The genuine key is kept aside and put back, and the last
    // renewal then yields a different session.
    runTask(keys_->set(1, stranger));
    EXPECT_EQ(outcomeOf([&] { runTask(api->fullReauth()); }), "BadDeviceChallengeResponse");
    runTask(keys_->set(1, genuine));
    runTask(api->fullReauth());
    EXPECT_NE(api->deviceSession(), session);
}

TEST_F(ProApiTest, AMemoryLimitAboveOneGibibyteFailsBeforeHashingAndAuthenticating)
{
    auto api = unlockedClient();
    // 2 * 1024 * 1024 * 1024 is 2147483648 bytes, twice the limit of 1073741824. The LL suffix
    // matters: in 32-bit int arithmetic the product would overflow.
    server_.setChallengeParameters({"argon2id13", 1, 2LL * 1024 * 1024 * 1024, true});
    server_.clearRequests();
    EXPECT_THROW(runTask(api->fullReauth()), PasswordHashLimitError);
    EXPECT_EQ(server_.operations(), (Strings{"get-authentication-challenges"}));
}

// With the application's bounds, costs a server names outside them fail the renewal before any
// hashing and before "authenticate" is sent.
TEST_F(ProApiTest, ChallengeCostsOutsideTheBoundsFailBeforeHashingAndAuthenticating)
{
    struct Case {
        const char* name;
        FakeProServer::ChallengeParameters parameters;
    };
    // The costs are passes, then bytes of memory. 32LL * 1024 * 1024 is 33554432 bytes, half of
    // the 64 MiB that argon2id needs here, while the argon2i case with the same memory is refused
    // for its 3 passes. The last case has enough memory and breaks the upper bound on passes.
    const Case cases[] = {
        {"cheap argon2id", {"argon2id13", 1, 8192, true}},
        {"argon2id below 64 MiB", {"argon2id13", 2, 32LL * 1024 * 1024, true}},
        {"argon2i below 4 passes", {"argon2i13", 3, 32LL * 1024 * 1024, false}},
        {"2^32 - 1 passes", {"argon2id13", 4294967295LL, 64LL * 1024 * 1024, true}},
    };
    // Called for its effect on the server: it enrols the device and creates the vault. The client
    // below uses the same account, device and key number, so it gets password challenges without
    // enrolling again.
    unlockedClient();
    auto api = client(kAlice, "device-1", 1, {}, v2format::ChallengeCostBounds::standard());
    api->setMasterPassword(kPassword);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setChallengeParameters(c.parameters);
        server_.clearRequests();
        EXPECT_THROW(runTask(api->fullReauth()), PasswordHashLimitError);
        EXPECT_EQ(server_.operations(), (Strings{"get-authentication-challenges"}));
    }
    // Where the tests lowered the floor, the ceiling still holds.
    auto cheap = client();
    cheap->setMasterPassword(kPassword);
    // 8192 bytes of memory with 1 pass is accepted by such a client elsewhere in these tests, so
    // the 17 passes are what is refused here.
    server_.setChallengeParameters({"argon2id13", 17, 8192, true});
    EXPECT_THROW(runTask(cheap->fullReauth()), PasswordHashLimitError);
}

TEST_F(ProApiTest, ReauthenticationWithoutPasswordOrWithADeviceChallengeSendsNoAuthenticate)
{
    auto api = client();
    enrol(*api);
    server_.clearRequests();
    // An enrolled device without a vault gets a DeviceChallenge, which offers no password
    // challenge to answer, so the renewal stops with a plain error after fetching it.
    EXPECT_EQ(outcomeOf([&] { runTask(api->fullReauth()); }),
              "plain: Should not reauthenticate with a DeviceChallenge");
    createVault(*api, kPassword);
    runTask(api->disconnect());
    server_.clearRequests();
    // rfind with position 0 tests for a prefix: the failure must be of the plain kind, and its
    // wording is left open. The operations below show that the challenges are fetched before the
    // lack of a password ends the attempt.
    EXPECT_EQ(outcomeOf([&] { runTask(api->fullReauth()); }).rfind("plain: ", 0), 0u);
    EXPECT_EQ(server_.operations(), (Strings{"get-authentication-challenges"}));
}

TEST_F(ProApiTest, A401InTheMiddleReauthenticatesOnceAndResendsWithTheNewSession)
{
    auto api = unlockedClient();
    // The update must name the version it builds on, so the token is read while the session is
    // still good. Reading it after the expiry would use up the renewal that this test wants to see
    // during the update.
    const auto token = runTask(api->getVaultData()).lastUpdatedAt;
    server_.expireSessions();
    server_.clearRequests();
    log_->lines.clear();

    const auto newToken = runTask(api->updateVaultData(token, "formatP003-new", VaultStats{3, 1}));
    EXPECT_EQ(server_.operations(), (Strings{"update-vault-data", "get-authentication-challenges",
                                             "authenticate", "update-vault-data"}));
    EXPECT_EQ(server_.body(1)["isMigration"], false);
    // Copies, since the session is erased from both before they are compared. With that one
    // differing key gone, the serialized texts must match exactly, which shows that the resend
    // alters nothing else, not even the order of keys.
    auto first = server_.body(0);
    auto resent = server_.body(3);
    EXPECT_EQ(resent["deviceSession"], *api->deviceSession());
    EXPECT_NE(resent["deviceSession"], first["deviceSession"]);
    first.erase("deviceSession");
    resent.erase("deviceSession");
    EXPECT_EQ(first.dump(), resent.dump());
    EXPECT_EQ(keysOf(server_.body(3)), (Strings{"userEmail", "deviceId", "deviceSession", "appVersion",
                                                "newEncryptedData", "lastUpdatedAt", "vaultStats"}));
    EXPECT_EQ(server_.body(3)["lastUpdatedAt"], token);
    EXPECT_NE(newToken, token);
    // One log line, the address as stored and the e-mail address masked.
    EXPECT_EQ(log_->lines, (Strings{"Pro POST request: " + server_.serverUrl() +
                                    "/update-vault-data for user a***@example.org"}));
}

TEST_F(ProApiTest, A401ToTheResendOrA404GoesToTheOperationWithoutAnotherReauthentication)
{
    auto api = unlockedClient();
    server_.clearRequests();
    // Scripted twice so that the resend with the new session meets a 401 as well. The second 401
    // ends the operation; renewing on each one could loop without end against a server that keeps
    // refusing.
    server_.failNext("rename-device", FakeProServer::refusal(401, Json::object()), 2);
    EXPECT_EQ(outcomeOf([&] { runTask(api->renameDevice("device-1", "New name")); }),
              "OtherAPIException: Unauthorized");
    EXPECT_EQ(server_.operations(),
              (Strings{"rename-device", "get-authentication-challenges", "authenticate", "rename-device"}));

    server_.clearRequests();
    // A 404 says nothing about the session, so it must reach the caller after one request, without
    // a renewal.
    server_.failNext("url-list", testing::ScriptedResponse::json("{}", 404, "Not Found"));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getUrlList()); }), "ProServerNotFoundException");
    EXPECT_EQ(server_.operations(), (Strings{"url-list"}));
}

TEST_F(ProApiTest, TwoOperationsMeeting401TogetherShareOneReauthentication)
{
    auto api = unlockedClient();
    server_.setUrlList(Json::array({{{"name", "Intranet"}, {"url", "https://intranet.example.org"}}}));
    server_.expireSessions();
    server_.clearRequests();

    std::optional<ProDataResponse> data;
    std::vector<WebsiteConfig> websites;
    // The coroutine reaches its captures through the lambda object, so the lambda needs a name and
    // must outlive the task. A temporary lambda would be gone while the coroutine is still
    // suspended.
    auto both = [&]() -> QCoro::Task<void> {
        auto vault = api->getVaultData(); // both requests go out before either answer is read
        auto urls = api->getUrlList();
        data = co_await std::move(vault);
        websites = co_await std::move(urls);
    };
    runTask(both());
    EXPECT_EQ(count("get-authentication-challenges"), 1u);
    EXPECT_EQ(count("authenticate"), 1u);
    // Two first attempts, one challenge request, one authentication and two resends make 6.
    // Separate renewals would give 8.
    EXPECT_EQ(server_.operations().size(), 6u);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(websites, (std::vector<WebsiteConfig>{{"Intranet", "https://intranet.example.org"}}));

    // A failed re-authentication is shared as well.
    server_.expireSessions();
    server_.clearRequests();
    api->setMasterPassword("wrong");
    std::string first, second;
    // Each task is awaited in its own try block, so that the failure of the first does not skip
    // the second. Both must see the same exception although the server was asked to authenticate
    // once.
    auto failing = [&]() -> QCoro::Task<void> {
        auto vault = api->getVaultData();
        auto urls = api->getUrlList();
        try {
            co_await std::move(vault);
        } catch (const WrongMasterPasswordException&) {
            first = "wrong password";
        }
        try {
            co_await std::move(urls);
        } catch (const WrongMasterPasswordException&) {
            second = "wrong password";
        }
    };
    runTask(failing());
    EXPECT_EQ(first, "wrong password");
    EXPECT_EQ(second, "wrong password");
    EXPECT_EQ(count("authenticate"), 1u);
}

TEST_F(ProApiTest, LockClearsTheSessionTheSearchSessionAndThePassword)
{
    auto api = unlockedClient();
    // Called to open a search session, so that its removal by the lock can be observed below.
    runTask(api->getMatchingEmailAddressesForSharing("example"));
    ASSERT_TRUE(api->searchSession().has_value());
    // A copy, taken before the lock clears the client's own value, because the request must still
    // carry it.
    const auto session = *api->deviceSession();
    server_.clearRequests();

    runTask(api->disconnect());
    EXPECT_EQ(server_.operations(), (Strings{"disconnect"}));
    // Compares the raw text, so the body must be the session and nothing else: no address, device
    // or version as in the other authenticated requests.
    EXPECT_EQ(server_.rawBody(0), Json({{"deviceSession", session}}).dump());
    EXPECT_FALSE(api->deviceSession().has_value());
    EXPECT_FALSE(api->searchSession().has_value());
    EXPECT_FALSE(api->hasMasterPassword());
    EXPECT_EQ(server_.sessionCount(), 0u);

    // Locking with the server out of reach completes too.
    auto away =
        client(kAlice, "device-1", 1, "https://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()));
    away->setMasterPassword(kPassword);
    runTask(away->disconnect());
    EXPECT_FALSE(away->hasMasterPassword());
}

TEST_F(ProApiTest, ChallengeRepliesAndErrorWordsMapToTheirExceptions)
{
    using testing::ScriptedResponse;
    auto api = client();
    // Each row scripts the next reply to one operation and then runs a call that sends it. The
    // operation has to match the call, or the scripted reply would wait for a later row.
    struct Case {
        const char* name;
        std::string operation;
        ScriptedResponse reply;
        std::function<void()> call;
        std::string expected;
    };
    const auto challenges = [&] { runTask(api->getAuthenticationChallenges(false)); };
    const auto migration = [&] { runTask(api->getAuthenticationChallenges(true)); };
    const auto authenticate = [&] { runTask(api->authenticate("device-response", "password-response")); };
    const auto access = [&] { runTask(api->requestDeviceAccess("n", "k", "t", "o")); };
    // This reply answers the first of the two check requests, which is expected to bring a
    // challenge. Without one the result is a server error, and the word "bad_code" does not turn
    // it into a wrong code.
    const auto check = [&] { runTask(api->checkDevice("123")); };
    const auto vault = [&] { runTask(api->getVaultData()); };
    const auto upload = [&] { runTask(api->updateVaultData("t", "d", {})); };
    const auto backup = [&] { runTask(api->getPasswordBackup("token", "signed")); };
    // This operation accepts a 302 with an empty object as success, while an unknown error word
    // still fails with the reason phrase of the status line.
    const auto rights = [&] { runTask(api->updateRecipientRightsOnSharedVault(1, 2, false)); };
    const auto shared = [&] { runTask(api->getSharedVaultData(7)); };
    const auto refused = [](int status, Json body) { return FakeProServer::refusal(status, body); };
    const auto okReply = [](Json body) { return FakeProServer::ok(body); };
    // The password challenge "NONE" decides by the kind of request: asked for a migration it
    // raises V4DataException, otherwise the same reply is read normally. It also has no
    // dataFormat, which is accepted, whereas an unknown value for it is an error.
    const Json fullChallenge{{"deviceChallenge", "AA=="},
                             {"passwordChallenge", "NONE"},
                             {"passwordDerivationSalt", "s"},
                             {"derivationAlgorithm", "argon2id13"},
                             {"cpuCost", 1},
                             {"memoryCost", 8192},
                             {"hasPasswordBackup", false}};
    const Json document{{"encryptedData", "d"},
                        {"lastUpdatedAt", "t"},
                        {"sharedVaults", Json::array({{{"id", 1},
                                                       {"name", "n"},
                                                       {"isManager", true},
                                                       {"encryptedData", "e"},
                                                       {"lastUpdatedAt", "t"}}})},
                        {"allowedToExport", true},
                        {"allowedOffline", true},
                        {"needsPasswordBackup", false}};
    Json badFormat = fullChallenge;
    badFormat["dataFormat"] = "formatX";
    // The shared vault in this document lacks its key, which is a failure by itself, as the check
    // after the loop shows. The pending status must win over it.
    Json pendingDocument = document;
    pendingDocument["authorizationStatus"] = "PENDING";
    // For challenges, a 400 or 404 decides before the error word is looked at, and an error word
    // wins over a new address. A complete challenge is read under a 401 but refused under a 403.
    // Unknown words end differently by operation: the vault fetch reports the word itself, the
    // upload "Bad response", the challenges the reason phrase, and an authentication that brings a
    // session ignores it. Status words are case sensitive, so "authorized" in lower case is
    // unknown.
    const std::vector<Case> cases = {
        {"revoked", "get-authentication-challenges", refused(403, {{"error", "revoked"}}), challenges,
         "ProDeviceRevokedException"},
        {"by admin", "get-authentication-challenges", refused(403, {{"error", "revoked_by_admin"}}),
         challenges, "RevokedByAdminException"},
        {"test expired", "get-authentication-challenges", refused(403, {{"error", "test_expired"}}),
         challenges, "TestExpiredException"},
        {"pending", "get-authentication-challenges", refused(403, {{"error", "other_authorization_status"}}),
         challenges, "PendingAuthorizationException"},
        {"migration", "get-authentication-challenges", refused(403, {{"error", "needs_migration"}}),
         challenges, "NeedsMigrationException"},
        {"other word", "get-authentication-challenges", refused(403, {{"error", "weird"}}), challenges,
         "OtherAPIException: Forbidden"},
        {"400 decides", "get-authentication-challenges",
         ScriptedResponse::json(R"({"error":"revoked"})", 400, "Bad Request"), challenges,
         "OtherAPIException: Bad Request"},
        {"404", "get-authentication-challenges", ScriptedResponse::json("{}", 404, "Not Found"), challenges,
         "ProServerNotFoundException"},
        {"error before new address", "get-authentication-challenges",
         refused(403, {{"error", "revoked"}, {"newEmailAddress", "n@x.org"}}), challenges,
         "ProDeviceRevokedException"},
        {"v4 data", "get-authentication-challenges", okReply(fullChallenge), migration, "V4DataException"},
        {"NONE without migration", "get-authentication-challenges", okReply(fullChallenge), challenges, "ok"},
        {"bad format", "get-authentication-challenges", okReply(badFormat), challenges,
         "plain: Unknown format in XPasswordEncryptionDataFormat.fromString"},
        {"refusal with challenges", "get-authentication-challenges", refused(403, fullChallenge), challenges,
         "OtherAPIException: 403: Forbidden"},
        {"401 with challenges is read", "get-authentication-challenges", refused(401, fullChallenge),
         challenges, "ok"},
        {"blocked", "authenticate",
         refused(403, {{"error", "blocked"}, {"nextRetryDate", "2030-01-01T00:00:00.000Z"}}), authenticate,
         "AuthBlockedException"},
        {"expired", "authenticate", refused(403, {{"error", "expired"}}), authenticate,
         "OtherAPIException: expired"},
        {"bad password", "authenticate", refused(403, {{"error", "bad_password"}}), authenticate,
         "WrongMasterPasswordException"},
        {"bad signature", "authenticate", refused(403, {{"error", "bad_device_challenge_response"}}),
         authenticate, "BadDeviceChallengeResponse"},
        {"other word with session", "authenticate", okReply({{"error", "notice"}, {"deviceSession", "s"}}),
         authenticate, "ok"},
        {"no session", "authenticate", okReply(Json::object()), authenticate, "OtherAPIException: OK"},
        {"400", "authenticate", ScriptedResponse::json("{}", 400, "Bad Request"), authenticate,
         "OtherAPIException: Bad Request"},
        {"not allowed", "request-device-access", refused(403, {{"error", "email_address_not_allowed"}}),
         access, "UnauthorizedEmailAddressException"},
        {"case counts", "request-device-access", okReply({{"authorizationStatus", "authorized"}}), access,
         "OtherAPIException: Unknown response"},
        {"first check without challenge", "check-device", refused(403, {{"error", "bad_code"}}), check,
         "ServerInternalErrorException"},
        {"vault revoked", "get-vault-data", refused(403, {{"error", "revoked"}}), vault,
         "ProDeviceRevokedException"},
        {"vault other word", "get-vault-data", refused(403, {{"error", "weird"}}), vault,
         "OtherAPIException: weird"},
        {"vault new address", "get-vault-data", okReply({{"newEmailAddress", "new@example.org"}}), vault,
         "NewEmailAddressException"},
        {"vault status", "get-vault-data", okReply(pendingDocument), vault, "PendingAuthorizationException"},
        {"vault empty", "get-vault-data", ScriptedResponse::json("", 200, "Odd"), vault,
         "OtherAPIException: Odd"},
        {"upload other word", "update-vault-data", refused(403, {{"error", "weird"}}), upload,
         "OtherAPIException: Bad response"},
        {"upload empty", "update-vault-data", ScriptedResponse::json("", 200, "Odd"), upload,
         "OtherAPIException: Odd"},
        {"backup expired", "get-password-backup", refused(403, {{"error", "expired"}}), backup,
         "PasswordResetRequestExpiredTokenException"},
        {"backup no request", "get-password-backup", refused(403, {{"error", "no_request"}}), backup,
         "PasswordResetRequestNotFoundException"},
        {"backup not approved", "get-password-backup", refused(403, {{"error", "not_admin_authorized"}}),
         backup, "PasswordResetRequestNotYetAuthorizedException"},
        {"backup bad token", "get-password-backup", refused(403, {{"error", "bad_token"}}), backup,
         "PasswordResetRequestBadTokenException"},
        {"backup other", "get-password-backup", refused(403, {{"error", "weird"}}), backup,
         "OtherAPIException: Forbidden"},
        {"rights 302", "update-recipient-rights-on-shared-vault", ScriptedResponse::json("{}", 302, "Found"),
         rights, "ok"},
        {"rights other word", "update-recipient-rights-on-shared-vault", refused(403, {{"error", "weird"}}),
         rights, "OtherAPIException: Forbidden"},
        {"shared empty", "get-shared-vault-data", ScriptedResponse::json("", 204, "No Content"), shared,
         "OtherAPIException: Empty response - 204"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is used up by the call that follows, so all rows can share one client and one
        // server.
        server_.failNext(c.operation, c.reply);
        EXPECT_EQ(outcomeOf(c.call), c.expected);
    }
    // The vault document whose shared vault lacks its key is a reading failure of the client's own kind.
    server_.failNext("get-vault-data", okReply(document));
    EXPECT_EQ(outcomeOf(vault).rfind("OtherAPIException", 0), 0u);
}

TEST_F(ProApiTest, BlockedAuthenticationCarriesTheRetryDateAndNewAddressItsAddress)
{
    auto api = client();
    server_.failNext(
        "authenticate",
        FakeProServer::refusal(403, {{"error", "blocked"}, {"nextRetryDate", "2030-01-01T00:00:00.000Z"}}));
    // A try block and not outcomeOf, because the exception's own data is checked. FAIL is needed
    // after the call: without it, a call that does not throw would pass unnoticed.
    try {
        runTask(api->authenticate("d", "p"));
        FAIL() << "no failure";
    } catch (const AuthBlockedException& e) {
        // The date is UTC: from 1970 to 2030 there are 60 years with 15 leap days, so 21915 days
        // of 86400 seconds, which gives 1893456000. Reading it as local time would shift the value
        // by the zone's offset.
        EXPECT_EQ(
            std::chrono::duration_cast<std::chrono::seconds>(e.nextRetryDate().time_since_epoch()).count(),
            1893456000);
    }
    // The new address arrives in a successful reply without any challenge, and it must still
    // surface as an exception that hands the address to the caller.
    server_.failNext("get-authentication-challenges",
                     FakeProServer::ok({{"newEmailAddress", "alice@new.example"}}));
    try {
        runTask(api->getAuthenticationChallenges(false));
        FAIL() << "no failure";
    } catch (const NewEmailAddressException& e) {
        EXPECT_EQ(e.newEmailAddress(), "alice@new.example");
    }
}

} // namespace
} // namespace lockwren::protest
