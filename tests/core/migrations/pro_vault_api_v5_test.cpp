/*
 * Drives ProVaultApiV5 against a fake HTTPS server and checks what it returns, which exception it
 * raises and what it sends. The fixture registers one user with data in the previous format, and
 * authenticatedClient() fetches the challenges, answers them and returns a client that holds a
 * session. Tests then either let the server answer from its own state or queue a scripted reply
 * for one operation. outcomeOf turns a call into text, "ok" or the failure, so that tables of
 * cases can be compared as strings. Challenges must be fetched before each real authentication,
 * because a challenge can be used only once. The last test needs no server and checks how the
 * records are read from JSON.
 */
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/pro_vault_api_v5.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server_v5.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lockwren::testing {
namespace pro_api_v5_tests {

using protest::outcomeOf;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

const std::string kUser = "ann@example.org";
const std::string kUserPassword = "previous version password";
const std::string kDevice = "device-v5";

// Iteration follows insertion order in ordered_json, so comparing this list checks the position of
// each key in the request as well as its presence.
Strings keysOf(const Json& object)
{
    Strings keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

class ProApiV5Test : public ProV5TestBase {
protected:
    void SetUp() override
    {
        ProV5TestBase::SetUp();
        // The number 7 is this user's id on the server: the shared vault test finds the creator's
        // key under members.at(7).
        server_.addUser(kUser, kUserPassword, kDevice, deviceKey.publicKey, 7);
        // This data makes the server offer the previous version's challenge, which
        // authenticatedClient() relies on. The date comes back as lastUpdateDate and is what an
        // upload must quote.
        server_.setV5Data(kUser, "formatP001-data", "2024-05-01T10:00:00Z");
    }

    // An empty address means the fixture's own server. Tests pass one explicitly to try a trailing
    // slash, a missing scheme or a scheme other than https.
    std::unique_ptr<ProVaultApiV5> client(std::string url = {})
    {
        if (url.empty()) url = server_.serverUrl();
        return std::make_unique<ProVaultApiV5>(url, kUser, kDevice);
    }

    // Challenges, then both responses as the previous version computes them.
    std::unique_ptr<ProVaultApiV5> authenticatedClient()
    {
        auto api = client();
        const auto challenges = runTask(api->getV5OrV6AuthenticationChallenges());
        // std::get throws if the answer is another kind of challenge, so this helper works only
        // while kUser has previous format data and no current data. The reference points into
        // `challenges`, which therefore has to stay a named variable.
        const auto& challenge = std::get<DeviceAndPasswordChallengeV5>(challenges.value());
        runTask(
            api->authenticate(v1::computePasswordChallengeResponse(kUserPassword, challenge.passwordChallenge,
                                                                   challenge.passwordDerivationSalt),
                              v1::signChallenge(challenge.deviceChallenge, deviceKey.privateKey)));
        return api;
    }

    // Bodies are indexed like operations, so the last operation's index gives the last body. At
    // least one request must have reached the server before this is called.
    Json lastBody() const { return server_.body(server_.operations().size() - 1); }
};

// Every answer of the challenge requests, from the server's state or scripted.
TEST_F(ProApiV5Test, ChallengeAnswersMapToTheirResultOrFailure)
{
    // Reduces the optional variant to a name. The last name is reached by elimination, so a
    // further alternative in the variant would need its own check above it.
    const auto kindOf = [](const std::optional<AuthenticationChallenges>& result) -> std::string {
        if (!result) return "absent";
        if (std::holds_alternative<DeviceChallenge>(*result)) return "DeviceChallenge";
        if (std::holds_alternative<DeviceAndPasswordChallenge>(*result)) return "DeviceAndPasswordChallenge";
        return "DeviceAndPasswordChallengeV5";
    };
    // One user per case on the one server (two self-signed servers of the same name in one process
    // confuse the certificate check).
    using Arrange = std::function<void(FakeProServerV5&, const std::string& email)>;
    // Both expectations hold either the name of the returned kind or the failure text, for the
    // same arranged situation.
    struct Case {
        const char* name;
        Arrange arrange;
        std::string either;   // get-v5-or-v6-authentication-challenges
        std::string previous; // get-authentication-challenges
    };
    // Queues the same reply for both operations, since each case calls one after the other. The
    // reply is captured by value because the returned function runs long after this call has
    // ended.
    const auto scripted = [](ScriptedResponse reply) -> Arrange {
        return [reply](FakeProServerV5& server, const std::string&) {
            server.failNext("get-v5-or-v6-authentication-challenges", reply);
            server.failNext("get-authentication-challenges", reply);
        };
    };
    // Unlike a scripted reply, which serves one request, a state stays with the user and so
    // answers both requests of the case.
    const auto inState = [](FakeProServerV5::DeviceState state) -> Arrange {
        return [state](FakeProServerV5& server, const std::string& email) {
            server.setDeviceState(email, state);
        };
    };
    using State = FakeProServerV5::DeviceState;
    // Neighbouring rows differ in one detail that decides the result. A 404 with an empty object
    // means no such user and gives "absent", while a 404 naming an error is read as that error. A
    // 200 with only part of a challenge fails, and so does a 403 carrying a complete one, so
    // neither the status nor the body is enough alone. With current data, only the first request
    // reports the new kind of challenge.
    const std::vector<Case> cases = {
        {"previous data", [](FakeProServerV5&, const std::string&) {}, "DeviceAndPasswordChallengeV5",
         "DeviceAndPasswordChallengeV5"},
        {"current data",
         [](FakeProServerV5& s, const std::string& email) { s.setCurrentData(email, "formatP003-x"); },
         "DeviceAndPasswordChallenge", "DeviceAndPasswordChallengeV5"},
        {"unknown user", scripted(FakeProServerV5::refusal(404, Json::object())), "absent", "absent"},
        {"404 naming an error", scripted(FakeProServerV5::refusal(404, {{"error", "revoked"}})),
         "ProDeviceRevokedException", "ProDeviceRevokedException"},
        {"revoked", inState(State::revoked), "ProDeviceRevokedException", "ProDeviceRevokedException"},
        {"revoked by admin", inState(State::revokedByAdmin), "RevokedByAdminException",
         "RevokedByAdminException"},
        {"test expired", inState(State::testExpired), "TestExpiredException", "TestExpiredException"},
        {"pending", inState(State::pending), "PendingAuthorizationException",
         "PendingAuthorizationException"},
        {"new address",
         [](FakeProServerV5& s, const std::string& email) { s.setNewEmailAddress(email, "moved-" + email); },
         "NewEmailAddressException", "NewEmailAddressException"},
        {"400", scripted(FakeProServerV5::refusal(400, {{"deviceChallenge", "x"}})),
         "OtherAPIException: Bad Request", "OtherAPIException: Bad Request"},
        {"408", scripted(ScriptedResponse::json("{}", 408, "Request Timeout")), "TimeOutAPIException",
         "TimeOutAPIException"},
        {"unknown word", scripted(FakeProServerV5::refusal(403, {{"error", "whatever"}})),
         "OtherAPIException: Forbidden", "OtherAPIException: Forbidden"},
        {"partial challenge", scripted(FakeProServerV5::ok({{"deviceChallenge", "x"}})),
         "OtherAPIException: OK", "OtherAPIException: OK"},
        {"refusal with a whole challenge",
         scripted(FakeProServerV5::refusal(
             403, {{"deviceChallenge", "a"}, {"passwordChallenge", "b"}, {"passwordDerivationSalt", "c"}})),
         "OtherAPIException: 403: Forbidden", "OtherAPIException: 403: Forbidden"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = "user" + std::to_string(++number) + "@example.org";
        server_.addUser(email, kUserPassword, kDevice, deviceKey.publicKey, 7);
        // Every user starts with previous format data, and the case's own arrangement is applied
        // on top of it. The row "previous data" therefore has nothing to arrange.
        server_.setV5Data(email, "formatP001-data", "2024-05-01T10:00:00Z");
        c.arrange(server_, email);
        ProVaultApiV5 api(server_.serverUrl(), email, kDevice);
        std::string either;
        const auto outcome =
            outcomeOf([&] { either = kindOf(runTask(api.getV5OrV6AuthenticationChallenges())); });
        // One string covers both ways a call can end. For "revoked" the call throws, `either`
        // stays empty and the outcome text is compared; for "previous data" the outcome is "ok"
        // and the kind is compared.
        EXPECT_EQ(outcome == "ok" ? either : outcome, c.either);
        std::string previous;
        const auto second = outcomeOf([&] {
            const auto result = runTask(api.getAuthenticationChallenges());
            // Only presence is tested for this request, so the label is fixed instead of being
            // worked out by kindOf.
            previous = result ? "DeviceAndPasswordChallengeV5" : "absent";
        });
        EXPECT_EQ(second == "ok" ? previous : second, c.previous);
    }

    // A user without any data: only the device proves itself on the first request; the second
    // request takes the same word as a revoked device.
    server_.addUser("empty@example.org", kUserPassword, kDevice, deviceKey.publicKey, 8);
    ProVaultApiV5 api(server_.serverUrl(), "empty@example.org", kDevice);
    const auto challenges = runTask(api.getV5OrV6AuthenticationChallenges());
    ASSERT_TRUE(challenges.has_value());
    // std::get throws on any other alternative, so this line checks the kind of answer as well as
    // its content.
    EXPECT_FALSE(std::get<DeviceChallenge>(*challenges).deviceChallenge.empty());
    EXPECT_EQ(outcomeOf([&] { runTask(api.getAuthenticationChallenges()); }), "ProDeviceRevokedException");
}

TEST_F(ProApiV5Test, TheCurrentFormatChallengeCarriesItsParameters)
{
    // SetUp already stored previous format data for this user. The current data takes precedence
    // over it in this request, otherwise the std::get below would throw.
    server_.setCurrentData(kUser, "formatP003-x");
    auto api = client();
    const auto challenges = runTask(api->getV5OrV6AuthenticationChallenges());
    const auto& challenge = std::get<DeviceAndPasswordChallenge>(challenges.value());
    EXPECT_EQ(challenge.dataFormat, PasswordEncryptedDataFormat::p003);
    EXPECT_EQ(challenge.derivationAlgorithm, "argon2id13");
    EXPECT_EQ(challenge.cpuCost, 1);
    EXPECT_EQ(challenge.memoryCost, 8192);
    EXPECT_FALSE(challenge.hasPasswordBackup);
    // Without "dataFormat" the format is the deprecated one.
    server_.overrideRoute("get-v5-or-v6-authentication-challenges", [](const RecordedRequest&) {
        return FakeProServerV5::ok({{"deviceChallenge", "a"},
                                    {"passwordChallenge", "b"},
                                    {"passwordDerivationSalt", "c"},
                                    {"derivationAlgorithm", "argon2i13"},
                                    {"cpuCost", 4},
                                    {"memoryCost", 33554432},
                                    {"hasPasswordBackup", true}});
    });
    // `plain` is a copy and not a reference, because the task's result is a temporary that is gone
    // at the end of the statement.
    const auto plain =
        std::get<DeviceAndPasswordChallenge>(runTask(api->getV5OrV6AuthenticationChallenges()).value());
    // The algorithm, both costs and the backup flag all differ from the first answer, so values
    // left over from it could not pass. Only the format comes from a default, as the reply has no
    // "dataFormat".
    EXPECT_EQ(plain, (DeviceAndPasswordChallenge{"a", "b", "c", PasswordEncryptedDataFormat::deprecatedP002,
                                                 "argon2i13", 4, 33554432, true}));
}

TEST_F(ProApiV5Test, NewAddressIsCarriedByLaterRequests)
{
    server_.setNewEmailAddress(kUser, "ann@new.example.org");
    auto api = client();
    // outcomeOf would give only text, and the test needs the address carried by the exception,
    // hence the explicit try block.
    try {
        runTask(api->getV5OrV6AuthenticationChallenges());
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below cannot hide it.
        FAIL() << "no new address";
    } catch (const NewEmailAddressException& e) {
        EXPECT_EQ(e.newEmailAddress(), "ann@new.example.org");
    }
    // The same client object goes on with the new address. The next request has to be both
    // accepted by the server and sent under that address.
    api->setUserEmail("ann@new.example.org");
    ASSERT_TRUE(runTask(api->getV5OrV6AuthenticationChallenges()).has_value());
    EXPECT_EQ(lastBody()["userEmail"], "ann@new.example.org");
}

// The two request forms: the previous version's path at the root with its keys last, the current
// calls under "api2/" with the identity first; the session is null until authenticated.
TEST_F(ProApiV5Test, BothRequestFormsCarryTheSessionOnceAuthenticated)
{
    // The address ends with a slash on purpose: joined with the path it must still reach the
    // server as the plain operation name checked below.
    auto api = client(server_.serverUrl() + "/");
    runTask(api->getV5OrV6AuthenticationChallenges());
    EXPECT_EQ(server_.operations().back(), "get-v5-or-v6-authentication-challenges");
    EXPECT_EQ(keysOf(lastBody()), (Strings{"appVersion", "userEmail", "deviceId", "deviceSession"}));
    EXPECT_TRUE(lastBody()["deviceSession"].is_null());
    EXPECT_EQ(lastBody()["appVersion"], "6.2.1");

    // authenticatedClient() ends with the authenticate request, so lastBody() now shows that one.
    // Its own two keys come before the four common ones.
    api = authenticatedClient();
    EXPECT_EQ(keysOf(lastBody()), (Strings{"passwordChallengeResponse", "deviceChallengeResponse",
                                           "appVersion", "userEmail", "deviceId", "deviceSession"}));
    // Kept as a copy to compare with what the following requests send.
    const auto session = api->deviceSession();
    ASSERT_TRUE(session.has_value());

    const auto data = runTask(api->getVaultData());
    EXPECT_EQ(data.encryptedData, "formatP001-data");
    EXPECT_EQ(data.lastUpdateDate, "2024-05-01T10:00:00Z");
    EXPECT_TRUE(data.sharedItems.empty());
    EXPECT_EQ(lastBody()["deviceSession"], *session);

    const VaultStats stats{3, 1};
    // The date just read is sent as "lastUpdatedAt", which lets the server detect that the data
    // changed in between. The returned token takes the place of that date for the next upload.
    const auto token = runTask(api->updateVaultData("formatP003-new", data.lastUpdateDate, stats));
    EXPECT_EQ(server_.operations().back(), "api2/update-vault-data");
    EXPECT_EQ(keysOf(lastBody()), (Strings{"userEmail", "deviceId", "deviceSession", "newEncryptedData",
                                           "lastUpdatedAt", "vaultStats"}));
    EXPECT_EQ(lastBody()["vaultStats"], stats.toMap());
    EXPECT_EQ(server_.currentData(kUser), "formatP003-new");
    EXPECT_FALSE(token.empty());
    // The same date again is an outdated upload.
    EXPECT_EQ(outcomeOf([&] { runTask(api->updateVaultData("x", data.lastUpdateDate, stats)); }),
              "OutdatedDataException");
    // The first upload went through updateVaultData, yet getVaultDataV6 reads it back, so both
    // work on the same current data. The second upload quotes the token and must get a different
    // one, as each upload replaces the value the next one has to quote.
    EXPECT_EQ(runTask(api->getVaultDataV6()).encryptedData, "formatP003-new");
    EXPECT_NE(runTask(api->updateVaultDataV6(token, "formatP003-newer")), token);
}

TEST_F(ProApiV5Test, AuthenticationFailuresAndTheServersChecks)
{
    // A wrong password, then a signature by another key: both refused by the server's checks.
    auto api = client();
    // Not const, because a second challenge is assigned to it further down.
    auto challenge =
        std::get<DeviceAndPasswordChallengeV5>(runTask(api->getV5OrV6AuthenticationChallenges()).value());
    // Captures by reference, so it signs whichever challenge the variable holds at the time of the
    // call, including the one fetched later.
    const auto sign = [&](const std::string& key) {
        return v1::signChallenge(challenge.deviceChallenge, key);
    };
    EXPECT_EQ(outcomeOf([&] {
                  runTask(api->authenticate(
                      v1::computePasswordChallengeResponse("wrong", challenge.passwordChallenge,
                                                           challenge.passwordDerivationSalt),
                      sign(deviceKey.privateKey)));
              }),
              "WrongMasterPasswordException");
    // The failed attempt used up its challenge. With a new one and the right password, the
    // signature by another key is the only thing left to refuse.
    challenge =
        std::get<DeviceAndPasswordChallengeV5>(runTask(api->getV5OrV6AuthenticationChallenges()).value());
    const auto otherKey = makeRsaKeyPairV5();
    EXPECT_EQ(outcomeOf([&] {
                  runTask(api->authenticate(
                      v1::computePasswordChallengeResponse(kUserPassword, challenge.passwordChallenge,
                                                           challenge.passwordDerivationSalt),
                      sign(otherKey.privateKey)));
              }),
              "OtherAPIException: Forbidden");
    // A challenge used once is spent.
    EXPECT_EQ(outcomeOf([&] { runTask(api->authenticate("a", "b")); }), "ChallengeExpiredException");
    // None of the three failed attempts may leave a session behind, since later requests would
    // send it.
    EXPECT_FALSE(api->deviceSession().has_value());

    struct Case {
        ScriptedResponse reply;
        std::string outcome;
    };
    // A wrong password is reported in two ways, a 401 or a 200 with "failed_challenges", and both
    // give the same exception. An empty body with status 200 is a failure, not a success without a
    // session. In the last row the 403 decides, although the body holds a "deviceSession".
    const std::vector<Case> cases = {
        {FakeProServerV5::refusal(401, Json::object()), "WrongMasterPasswordException"},
        {FakeProServerV5::ok({{"error", "failed_challenges"}}), "WrongMasterPasswordException"},
        {FakeProServerV5::ok({{"error", "expired"}}), "ChallengeExpiredException"},
        {FakeProServerV5::ok({{"error", "blocked"}, {"nextRetryDate", "2030-01-01T00:00:00.000Z"}}),
         "AuthBlockedException"},
        {ScriptedResponse::json("", 200, "OK"), "OtherAPIException: OK"},
        {FakeProServerV5::refusal(403, {{"deviceSession", "s"}}), "OtherAPIException: 403: Forbidden"},
    };
    for (const auto& c : cases) {
        server_.failNext("authenticate", c.reply);
        // The responses can be arbitrary text here, because the scripted reply takes the place of
        // the server's own check.
        EXPECT_EQ(outcomeOf([&] { runTask(api->authenticate("a", "b")); }), c.outcome);
    }
    // Checked once more after the table because its last reply offered a session, "s", which must
    // not be stored.
    EXPECT_FALSE(api->deviceSession().has_value());
}

TEST_F(ProApiV5Test, DataAnswersMapToTheirFailures)
{
    auto api = authenticatedClient();
    // Two expected texts per reply, since the older and the V6 reading differ in two rows: a 401
    // has its reason phrase only in the V6 text, and "revoked_by_admin" has its own exception only
    // there.
    struct Case {
        Json reply;
        int status;
        std::string getData;
        std::string getDataV6;
    };
    const std::vector<Case> cases = {
        {Json::object(), 404, "ProServerNotFoundException", "ProServerNotFoundException"},
        {Json::object(), 401, "OtherAPIException: 401", "OtherAPIException: 401: Unauthorized"},
        {{{"error", "revoked"}}, 200, "ProDeviceRevokedException", "ProDeviceRevokedException"},
        {{{"error", "revoked_by_admin"}},
         200,
         "OtherAPIException: revoked_by_admin",
         "RevokedByAdminException"},
        {{{"newEmailAddress", "b@example.org"}}, 200, "NewEmailAddressException", "NewEmailAddressException"},
        {{{"authorizationStatus", "PENDING"}},
         200,
         "PendingAuthorizationException",
         "PendingAuthorizationException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump() + " " + std::to_string(c.status));
        // Error words in the body arrive with status 200, so those rows must not be built as
        // refusals, which would test the status instead.
        const auto reply =
            c.status == 200 ? FakeProServerV5::ok(c.reply) : FakeProServerV5::refusal(c.status, c.reply);
        server_.failNext("get-data", reply);
        server_.failNext("get-data-v6", reply);
        EXPECT_EQ(outcomeOf([&] { runTask(api->getVaultData()); }), c.getData);
        EXPECT_EQ(outcomeOf([&] { runTask(api->getVaultDataV6()); }), c.getDataV6);
    }
    // An unreadable document is reported, then fails as a server answer.
    server_.failNext("get-data", FakeProServerV5::ok({{"encryptedData", 3}}));
    // rfind with position 0 can match only at the start, so it returns 0 for text that begins with
    // this name. The rest of the message is left open.
    EXPECT_EQ(outcomeOf([&] { runTask(api->getVaultData()); }).rfind("OtherAPIException", 0), 0u);
}

// Only a 404 or a 401 fails: the server refuses a colleague already added or gone with a 400 or 403.
TEST_F(ProApiV5Test, OnlyNotFoundOrUnauthorizedFailsAddingARecipient)
{
    auto api = authenticatedClient();
    // `created.first` is the id of the new vault. The sealed key passed here is stored as the
    // creator's own membership, under user id 7.
    const auto created = runTask(api->createProSharedVault("formatK002-empty", "Team", "sealed-for-ann"));
    EXPECT_EQ(server_.operations().back(), "api2/create-shared-vault");
    EXPECT_EQ(server_.sharedVaults().at(created.first).members.at(7).encryptedKey, "sealed-for-ann");

    struct Case {
        ScriptedResponse reply;
        std::string outcome;
    };
    // The tolerated replies include a 204 without a body, so a missing or unusable body must not
    // be treated as a failure here.
    const std::vector<Case> cases = {
        {FakeProServerV5::refusal(404, Json::object()), "ProServerNotFoundException"},
        {FakeProServerV5::refusal(401, Json::object()), "OtherAPIException: Unauthorized"},
        {FakeProServerV5::refusal(400, Json::object()), "ok"},
        {FakeProServerV5::refusal(403, {{"error", "not_allowed"}}), "ok"},
        {ScriptedResponse::json("{}", 409, "Conflict"), "ok"},
        {ScriptedResponse::json("", 204, "No Content"), "ok"},
        {FakeProServerV5::ok(Json::object()), "ok"},
    };
    for (const auto& c : cases) {
        server_.failNext("api2/add-recipient-to-shared-vault", c.reply);
        EXPECT_EQ(outcomeOf([&] {
                      runTask(api->addRecipientToSharedVault(created.first, 9, "rsa-for-bob", true));
                  }),
                  c.outcome);
    }
    // With no scripted reply left, this call reaches the server's own handling, and the stored
    // member can be inspected afterwards.
    runTask(api->addRecipientToSharedVault(created.first, 9, "rsa-for-bob", true));
    // The identity and session come first, followed by the keys of this call, as in the other
    // "api2/" requests.
    EXPECT_EQ(keysOf(lastBody()), (Strings{"userEmail", "deviceId", "deviceSession", "sharedVaultId",
                                           "recipientId", "encryptedSharedVaultKey", "isManager"}));
    const auto& member = server_.sharedVaults().at(created.first).members.at(9);
    EXPECT_TRUE(member.isManager);
    EXPECT_EQ(member.encryptedKey, "rsa-for-bob");
}

TEST_F(ProApiV5Test, SharedItemsContactsAndKeysRoundTrip)
{
    server_.addSharedItem(kUser,
                          {{"id", 11}, {"type", "SINGLE_CODE"}, {"name", "Door"}, {"isManager", true}});
    // This item tests lenient reading: the type is a number, "isMigrated" is null and "isManager"
    // is absent. It is expected back as an account that is not migrated.
    server_.addSharedItem(kUser, {{"id", 12}, {"type", 5}, {"isMigrated", nullptr}, {"sharedFolderId", 3}});
    // The manager flag is called "is_manager" for an item's contacts and "is_folder_manager" for a
    // folder's. The null given here must be read as false.
    server_.setItemContacts(11, Json::array({{{"id", 8},
                                              {"is_manager", nullptr},
                                              {"sharing_public_key", "k8"},
                                              {"email", "bob@example.org"}}}));
    server_.setFolderContacts(3, Json::array({{{"id", 9},
                                               {"is_folder_manager", true},
                                               {"sharing_public_key", "k9"},
                                               {"email", "eve@example.org"}}}));
    server_.setSharedVaultKeysToMigrate(kUser, Json::array({{{"id", 40}, {"encryptedAesKey", "old"}}}));
    auto api = authenticatedClient();

    const auto data = runTask(api->getVaultData());
    ASSERT_EQ(data.sharedItems.size(), 2u);
    EXPECT_EQ(data.sharedItems[0].type, ProSharedItemTypeV5::singleCode);
    EXPECT_TRUE(data.sharedItems[0].isManager);
    EXPECT_EQ(data.sharedItems[1].type, ProSharedItemTypeV5::account);
    EXPECT_FALSE(data.sharedItems[1].isMigrated);
    EXPECT_EQ(data.sharedItems[1].sharedFolderId, 3);

    EXPECT_EQ(runTask(api->getContactsPublicKeysForSharedItem(11)),
              (std::vector<RecipientForSharedItemSimple>{{8, false, "k8", "bob@example.org"}}));
    EXPECT_EQ(lastBody()["itemId"], 11);
    // Asking for a folder's contacts must also request their public keys explicitly, which the
    // flag in the body checked below shows.
    EXPECT_EQ(runTask(api->getContactsForSharedFolder(3)),
              (std::vector<SharedItemRecipient>{{9, true, "k9", "eve@example.org"}}));
    EXPECT_EQ(lastBody()["returningPublicKeys"], true);
    // The list in this reply is well formed, yet the 201 makes the call fail, so this operation
    // does not accept every successful status.
    server_.failNext("get-contacts-public-keys",
                     ScriptedResponse::json("{\"contactsPublicKeys\":[]}", 201, "Created"));
    EXPECT_EQ(outcomeOf([&] { runTask(api->getContactsPublicKeysForSharedItem(11)); }), "OtherAPIException");

    const auto keys = runTask(api->getSharedVaultKeysToMigrate());
    EXPECT_EQ(keys, (std::vector<SharedVaultKeysToMigrate>{{40, "old"}}));
    // The id ties the new key to its vault: entry 40 was listed with "old" and goes back with
    // "sealed".
    runTask(api->migrateSharedVaultKeys({{40, "sealed"}}));
    EXPECT_EQ(server_.migratedSharedVaultKeys(kUser),
              Json::array({{{"id", 40}, {"encryptedAesKey", "sealed"}}}));

    runTask(api->markAllMigratedSharedItems({11}));
    EXPECT_EQ(server_.migratedItems(kUser), (std::set<std::int64_t>{11}));
    runTask(api->migrateSharingKey("new-sharing"));
    runTask(api->migrateDeviceAuthenticationKey("new-device"));
    // The sealed password comes first and the device second, whereas the server's record below is
    // keyed by device.
    runTask(api->backupPassword({{"sealed-password", kDevice}}));
    EXPECT_EQ(server_.sharingPublicKey(kUser), "new-sharing");
    EXPECT_EQ(server_.deviceSigningKey(kUser), "new-device");
    EXPECT_EQ(server_.passwordBackups(kUser),
              (std::map<std::string, std::string>{{kDevice, "sealed-password"}}));

    server_.failNext("mark-all-migrated-shared-items", FakeProServerV5::refusal(403, Json::object()));
    EXPECT_EQ(outcomeOf([&] { runTask(api->markAllMigratedSharedItems({12})); }),
              "OtherAPIException: Forbidden");
    // Item 12 was refused, so the set still holds only 11 from the earlier call.
    EXPECT_EQ(server_.migratedItems(kUser), (std::set<std::int64_t>{11}));
}

TEST_F(ProApiV5Test, OnlyHttpsAddressesAreUsed)
{
    // Without a scheme the previous version's form completes it with https.
    auto bare = client(server_.serverUrl().substr(std::string("https://").size()));
    EXPECT_TRUE(runTask(bare->getV5OrV6AuthenticationChallenges()).has_value());
    // Taken after the request above, so that one is already counted and the final comparison
    // covers only the refused addresses.
    const auto sent = server_.operations().size();
    for (const std::string url : {"http://127.0.0.1:1", "ftp://127.0.0.1:1"}) {
        SCOPED_TRACE(url);
        auto api = client(url);
        // One call of each request form is tried, as both must refuse the address. Only the start
        // of the text is compared, which leaves the message wording free.
        EXPECT_EQ(outcomeOf([&] { runTask(api->getV5OrV6AuthenticationChallenges()); }).rfind("plain: ", 0),
                  0u);
        EXPECT_EQ(outcomeOf([&] { runTask(api->createProSharedVault("d", "n", "k")); }).rfind("plain: ", 0),
                  0u);
    }
    EXPECT_EQ(server_.operations().size(), sent);
}

TEST_F(ProApiV5Test, PasswordResetAnswersOneDeviceChallenge)
{
    auto api = client();
    std::vector<Json> bodies;
    std::vector<ScriptedResponse> replies = {FakeProServerV5::ok({{"deviceChallenge", "Y2hhbGxlbmdl"}}),
                                             FakeProServerV5::ok({{"resetStatus", "pending_admin_check"}})};
    // The body is stored before the reply is chosen, so the first request has size 1 and gets
    // reply 0, the second gets reply 1. A third would make at() throw instead of repeating an
    // answer. Both vectors are captured by reference, so replacing their contents below changes
    // what this handler does.
    server_.overrideRoute("request-password-reset", [&](const RecordedRequest& request) {
        bodies.push_back(Json::parse(request.body));
        return replies.at(bodies.size() - 1);
    });
    // One call makes two requests: the first carries no response and receives a challenge, the
    // second repeats it with the signed challenge and receives the status.
    EXPECT_EQ(runTask(api->requestPasswordReset(deviceKey.privateKey, std::nullopt)),
              PasswordResetRequestStatus::pendingAdminCheck);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_FALSE(bodies[0].contains("deviceChallengeResponse"));
    // PSS signatures contain a random salt, so the signature cannot be compared with a fixed text
    // and is verified with the public key instead.
    EXPECT_TRUE(rsaPssSignatureMatches(deviceKey.publicKey, "Y2hhbGxlbmdl",
                                       bodies[1]["deviceChallengeResponse"].get<std::string>()));

    // A server that keeps asking gets one signed answer, then a failure.
    bodies.clear();
    replies = {FakeProServerV5::ok({{"deviceChallenge", "YQ=="}}),
               FakeProServerV5::ok({{"deviceChallenge", "Yg=="}})};
    EXPECT_EQ(outcomeOf([&] { runTask(api->requestPasswordReset(deviceKey.privateKey, std::nullopt)); }),
              "OtherAPIException: Repeated device challenge");
    // Exactly two requests: the second challenge ends the call instead of being signed as well, so
    // a server cannot keep the client looping.
    EXPECT_EQ(bodies.size(), 2u);

    struct Case {
        Json reply;
        std::string outcome;
    };
    // Each reply is sent with status 200, so the body alone decides. An unknown error word and an
    // empty object both end as a general failure, because neither contains a backup.
    const std::vector<Case> cases = {
        {{{"error", "not_admin_authorized"}}, "PasswordResetRequestNotYetAuthorizedException"},
        {{{"error", "no_request"}}, "PasswordResetRequestNotFoundException"},
        {{{"error", "bad_token"}}, "PasswordResetRequestBadTokenException"},
        {{{"error", "expired"}}, "PasswordResetRequestExpiredTokenException"},
        {{{"error", "other"}}, "OtherAPIException: OK"},
        {{{"encryptedPasswordBackup", "sealed"}}, "ok"},
        {Json::object(), "OtherAPIException: OK"},
    };
    for (const auto& c : cases) {
        server_.failNext("get-password-backup", FakeProServerV5::ok(c.reply));
        EXPECT_EQ(outcomeOf([&] {
                      // The last argument is a response that already exists. It has to be sent
                      // unchanged, as "given" in the body shows, instead of a signature made with
                      // the private key.
                      runTask(api->getPasswordBackupFromServer("token", deviceKey.privateKey, "given"));
                  }),
                  c.outcome);
        EXPECT_EQ(lastBody()["resetToken"], "token");
        EXPECT_EQ(lastBody()["deviceChallengeResponse"], "given");
    }
}

// Uses plain TEST because fromMap is a pure conversion that needs neither the server nor the
// registered services.
TEST(ProRecordsV5, ReadingRules)
{
    struct Case {
        Json type;
        ProSharedItemTypeV5 expected;
    };
    // Only the exact text "SINGLE_CODE" selects that type. Lower case, a number and null all fall
    // back to account without an error.
    const std::vector<Case> types = {{"SINGLE_CODE", ProSharedItemTypeV5::singleCode},
                                     {"ACCOUNT", ProSharedItemTypeV5::account},
                                     {"single_code", ProSharedItemTypeV5::account},
                                     {7, ProSharedItemTypeV5::account},
                                     {nullptr, ProSharedItemTypeV5::account}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.type.dump());
        EXPECT_EQ(EncryptedProSharedItemV5::fromMap({{"id", 1}, {"type", c.type}}).type, c.expected);
    }
    const auto bare = EncryptedProSharedItemV5::fromMap({{"id", 2}});
    // The braces set only the id and leave the other fields at their defaults, so the equality
    // shows that a record with just an id is complete.
    EXPECT_EQ(bare, (EncryptedProSharedItemV5{2}));
    // An explicit null must read the same as a missing key.
    EXPECT_EQ(EncryptedProSharedItemV5::fromMap({{"id", 2}, {"isManager", nullptr}, {"isMigrated", nullptr}}),
              bare);
    // The leniency ends at wrong types: an id given as text is not converted, and "yes" is not
    // taken for a boolean.
    EXPECT_THROW(EncryptedProSharedItemV5::fromMap({{"id", "2"}}), JsonReadError);
    EXPECT_THROW(EncryptedProSharedItemV5::fromMap({{"id", 2}, {"isManager", "yes"}}), JsonReadError);

    const Json data{{"encryptedData", "e"}, {"lastUpdateDate", "d"}};
    EXPECT_TRUE(ProDataResponseV5::fromMap(data).sharedItems.empty());
    auto withNull = data;
    // A null list is read as an empty one, like the missing key checked just before.
    withNull["sharedItems"] = nullptr;
    EXPECT_TRUE(ProDataResponseV5::fromMap(withNull).sharedItems.empty());
    auto withBadItem = data;
    // The first item is valid and the second has no id. The whole response must fail, so that an
    // unreadable item is not silently dropped.
    withBadItem["sharedItems"] = Json::array({{{"id", 1}}, {{"name", "no id"}}});
    EXPECT_THROW(ProDataResponseV5::fromMap(withBadItem), JsonReadError);

    const SharedVaultKeysToMigrate key{5, "k"};
    EXPECT_EQ(SharedVaultKeysToMigrate::fromMap(key.toMap()), key);
    // A recipient is read more strictly than a shared item: an id and an email alone are not
    // enough, whereas the item above needs only its id.
    EXPECT_THROW(SharedItemRecipient::fromMap({{"id", 1}, {"email", "a"}}), JsonReadError);
}

} // namespace pro_api_v5_tests
} // namespace lockwren::testing
