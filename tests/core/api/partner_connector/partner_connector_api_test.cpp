/*
 * Runs the partner calls against a fake partner server: creating, connecting, exporting, updating
 * and deleting an account, and reading button configurations. LockWrenCoreConnector makes the
 * account passwords itself, while PartnerConnectorApi takes them from the caller. The checks
 * compare the exact request bodies, the state kept by the partner and the kind of exception.
 * Statuses and field types must match letter for letter, and an address without https is refused
 * before anything is sent, which is shown by a request count that does not move.
 */
#include "core/api/partner_connector/partner_connector_api.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/core/cryptography/crypto_test_support.h"

#include "tests/support/event_loop.h"
#include "tests/support/fake_partner_server.h"
#include "tests/support/scoped_locale.h"

#include <gtest/gtest.h>

namespace lockwren::testing {
namespace {

TEST(PartnerConnectorApiTest, DeletionStatusesReadOnlyInUpperCase)
{
    EXPECT_EQ(deletionStatusFromString("DONE"), DeletionStatus::done);
    EXPECT_EQ(deletionStatusFromString("PENDING"), DeletionStatus::pending);
    EXPECT_EQ(deletionStatusFromString("CANCELED"), DeletionStatus::canceled);
    // The comparison is exact: another case is an error and not a second spelling.
    EXPECT_THROW(deletionStatusFromString("done"), std::invalid_argument);
}

TEST(PartnerConnectorApiTest, DeletionStatusesReadTheSameUnderATurkishLocale)
{
    // There 'i' has no ASCII upper case: a name upper-cased through the locale was never matched.
    const ScopedCharacterLocale turkish("tr_TR.UTF-8");
    // Without the locale the test would run under ordinary rules and prove nothing, so it is
    // skipped instead of passing.
    if (!turkish.isSet()) GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
    // The words tested here contain an I, the letter that Turkish case rules treat differently.
    // "DONE" has none and would not show the problem.
    EXPECT_EQ(deletionStatusFromString("PENDING"), DeletionStatus::pending);
    EXPECT_EQ(deletionStatusFromString("DENIED"), DeletionStatus::denied);
    EXPECT_THROW(deletionStatusFromString("pending"), std::invalid_argument);
}

TEST(PartnerConnectorApiTest, DeletesAtThePartnerOverHttpsOnly)
{
    FakePartnerServer partner;
    partner.addAccount("u1", "pw-1");
    // The slash at the end of the address must not be doubled, as the path checked below shows.
    EXPECT_EQ(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl() + "/", "u1", "pw-1")),
              DeletionStatus::done);
    EXPECT_FALSE(partner.hasAccount("u1"));
    const auto& request = partner.http().requests().back();
    EXPECT_EQ(request.path, "/delete-account-and-data");
    // Compared as raw text, so the order of the keys counts too.
    EXPECT_EQ(request.body, R"({"userId":"u1","password":"pw-1"})");
    // An account the partner does not know gives the status denied as an ordinary result, not an
    // exception.
    EXPECT_EQ(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl(), "u2", "x")),
              DeletionStatus::denied);
    partner.forcedStatus = "PENDING";
    EXPECT_EQ(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl(), "u2", "x")),
              DeletionStatus::pending);
    // A status outside the known words is an error. It is not read as denied or pending, which
    // would tell the user something the partner did not say.
    partner.forcedStatus = "maybe";
    EXPECT_THROW(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl(), "u2", "x")),
                 std::invalid_argument);

    // The password never travels in clear.
    const auto sent = partner.http().requests().size();
    // The same port as before, addressed without TLS. The request count below stays the same, so
    // the refusal comes before sending.
    const std::string plain = "http://127.0.0.1:" + std::to_string(partner.http().port());
    EXPECT_THROW(runTask(PartnerConnectorApi::deleteAccountAndData(plain, "u1", "pw-1")),
                 std::invalid_argument);
    EXPECT_EQ(partner.http().requests().size(), sent);
}

} // namespace
} // namespace lockwren::testing

namespace lockwren::testing {
namespace {

// One value is plain text and the other an object, so both shapes go through writing, storing and
// reading back.
std::vector<SharedFieldStructure> someData()
{
    return {{RequestableField::firstname, "prenom", "Jeanne"},
            {RequestableField::email, "mail", nlohmann::ordered_json{{"address", "jeanne@example.fr"}}}};
}

TEST(PartnerConnectorApiTest, CreatesConnectsExportsAndUpdatesAtThePartner)
{
    // Comes first because creating an account generates a password.
    initCryptography();
    FakePartnerServer partner;
    const auto created =
        runTask(LockWrenCoreConnector::createConnectorAccount(partner.baseUrl() + "/ ", someData()));
    EXPECT_EQ(created.userId, "user-1");
    // The caller passes no password: it is generated, and the partner must have received the same
    // one that is returned.
    EXPECT_EQ(created.password.size(), 18u);
    EXPECT_EQ(partner.account("user-1").password, created.password);
    // The generated password may hold a backslash or a quote: compare with its JSON form.
    const std::string quoted = nlohmann::ordered_json(created.password).dump();
    EXPECT_EQ(
        partner.http().requests().back().body,
        R"({"password":)" + quoted +
            R"(,"data":[{"type":"firstname","key":"prenom","value":"Jeanne"},{"type":"email","key":"mail","value":{"address":"jeanne@example.fr"}}]})");
    EXPECT_EQ(partner.account("user-1").data.size(), 2u);

    // Without a button the body still has the buttonId key, with null as its value.
    const auto connection =
        runTask(LockWrenCoreConnector::connect(partner.baseUrl(), "user-1", created.password, std::nullopt));
    EXPECT_EQ(connection.connectionToken, "token-1");
    EXPECT_EQ(partner.http().requests().back().body,
              R"({"userId":"user-1","password":)" + quoted + R"(,"buttonId":null})");
    // The values are percent-encoded: "user 1&x" becomes "user%201%26x". Left as it is, the &
    // would end the userId and start another parameter.
    const auto opened = connectionRedirectUrl(connection.redirectionUri, "user 1&x", "token-1");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->query(QUrl::FullyEncoded),
              QStringLiteral("userId=user%201%26x&connectionToken=token-1"));
    EXPECT_EQ(opened->path(), QStringLiteral("/welcome"));
    // The address comes from the partner and is meant to be opened, so a script address and a
    // plain http one both give nothing.
    EXPECT_EQ(connectionRedirectUrl("javascript:alert(1)", "u", "t"), std::nullopt);
    EXPECT_EQ(connectionRedirectUrl("http://partner.example/welcome", "u", "t"), std::nullopt);

    // The export trades the token for the data and sets a new password at the partner, so the one
    // from the creation no longer applies.
    const auto imported =
        runTask(LockWrenCoreConnector::exportAccountWithToken(partner.baseUrl(), "token-1"));
    EXPECT_EQ(imported.accountData.userId, "user-1");
    EXPECT_EQ(imported.accountData.userData, someData());
    EXPECT_EQ(partner.account("user-1").password, imported.password);
    EXPECT_NE(imported.password, created.password);

    // Needs the password from the export. The list replaces the stored data as a whole: one field
    // sent leaves one of the two.
    runTask(PartnerConnectorApi::updateData(partner.baseUrl(), "user-1", imported.password, {someData()[0]}));
    EXPECT_EQ(partner.account("user-1").data.size(), 1u);
    // The try block is there to read the partner's own text from the exception, which EXPECT_THROW
    // alone would not give. ADD_FAILURE covers the case where nothing is thrown.
    try {
        runTask(PartnerConnectorApi::updateData(partner.baseUrl(), "user-1", "wrong", {}));
        ADD_FAILURE() << "a refused update passed";
    } catch (const ConnectorForbiddenException& refused) {
        EXPECT_EQ(refused.error().textValue(), "Wrong credentials");
    }
}

TEST(PartnerConnectorApiTest, ReadsRefusalsAndBadAnswersAsThePartsSay)
{
    FakePartnerServer partner;
    try {
        runTask(PartnerConnectorApi::connect(partner.baseUrl(), "nobody", "pw", "b1"));
        ADD_FAILURE() << "a refused connection passed";
    } catch (const ConnectorAccountConnectionRefusedException& refused) {
        EXPECT_EQ(refused.statusCode(), 401);
    }
    // 400 is read as an answer: without a token it is a decoding failure.
    partner.http().route("POST", "/connect",
                         ScriptedResponse::json(R"({"error":"bad"})", 400, "Bad Request"));
    EXPECT_THROW(runTask(PartnerConnectorApi::connect(partner.baseUrl(), "u", "pw", std::nullopt)),
                 std::invalid_argument);

    // The partner's reason for refusing has to reach the caller word for word.
    partner.refuseCreations = "Already registered";
    try {
        runTask(PartnerConnectorApi::createAccount(partner.baseUrl(), "pw", someData()));
        ADD_FAILURE() << "a refused creation passed";
    } catch (const ConnectorForbiddenException& refused) {
        EXPECT_EQ(refused.error().textValue(), "Already registered");
    }
    // A refusal whose body is not JSON must still fail. Which exception it is stays open here.
    partner.http().route("POST", "/create-account", ScriptedResponse::json("not json", 403, "Forbidden"));
    EXPECT_ANY_THROW(runTask(PartnerConnectorApi::createAccount(partner.baseUrl(), "pw", someData())));

    // The status alone does not decide: a 200 whose body carries a message counts as a refusal.
    partner.http().route("POST", "/update-data",
                         ScriptedResponse::json(R"({"message":"Closed"})", 200, "OK"));
    EXPECT_THROW(runTask(PartnerConnectorApi::updateData(partner.baseUrl(), "u", "pw", {})),
                 ConnectorForbiddenException);

    // 500 - 1 is 499, the last status below the server errors. It is still read as an answer, and
    // the missing userData gives an empty list.
    partner.http().route("POST", "/export-account",
                         ScriptedResponse::json(R"({"userId":"u9"})", 500 - 1, "?"));
    EXPECT_TRUE(
        runTask(PartnerConnectorApi::exportAccountWithToken(partner.baseUrl(), "t", "pw")).userData.empty());

    // Every base address is https, checked before anything is sent.
    const auto sent = partner.http().requests().size();
    const std::string plain = "http://127.0.0.1:" + std::to_string(partner.http().port());
    EXPECT_THROW(runTask(PartnerConnectorApi::connect(plain, "u", "pw", std::nullopt)),
                 std::invalid_argument);
    EXPECT_THROW(runTask(PartnerConnectorApi::getConnectorButtonConfig(plain, "b")), std::invalid_argument);
    EXPECT_EQ(partner.http().requests().size(), sent);
}

TEST(PartnerConnectorApiTest, ReadsButtonConfigurationsWithTheirIdEncoded)
{
    FakePartnerServer partner;
    // The id holds a space, an ampersand and an equals sign, which must arrive as %20, %26 and
    // %3D. Unencoded, the partner would see the id "b 1" and a parameter x.
    partner.setButtonConfig(
        "b 1&x=y", nlohmann::json::parse(R"({"fields":[{"type":"email","key":"mail","mandatory":true},
        {"type":"iban","key":"rib"}],"generalConfigVersion":"3","forceFormDisplay":false})"));
    const auto config = runTask(PartnerConnectorApi::getConnectorButtonConfig(partner.baseUrl(), "b 1&x=y"));
    EXPECT_EQ(partner.http().requests().back().query, "buttonId=b%201%26x%3Dy");
    ASSERT_EQ(config.fields.size(), 2u);
    EXPECT_EQ(config.fields[0], (ButtonFieldDeclaration{RequestableField::email, "mail", true}));
    // A missing mandatory stays apart from false: it is read as no value and written back as null
    // further down.
    EXPECT_EQ(config.fields[1].mandatory, std::nullopt);
    // The configuration says false here, while disableAccountCreation below is absent and has no
    // value at all.
    EXPECT_EQ(config.forceFormDisplay, false);
    EXPECT_EQ(config.disableAccountCreation, std::nullopt);
    EXPECT_EQ(config.fields[1].toJson().dump(), R"({"type":"iban","key":"rib","mandatory":null})");
    EXPECT_EQ(ButtonFieldDeclaration::fromJson(config.fields[0].toJson()), config.fields[0]);
    EXPECT_EQ(config.fields[0].toString(),
              "ButtonFieldDeclaration(type: RequestableField.email, key: mail, mandatory: true)");
    // An unknown button is an error, not an empty configuration that would show a form without
    // fields.
    EXPECT_THROW(runTask(PartnerConnectorApi::getConnectorButtonConfig(partner.baseUrl(), "unknown")),
                 std::invalid_argument);
    // Field types are matched by case as well: "email" is read above, "Email" is not.
    EXPECT_THROW(fieldFromString("Email"), std::runtime_error);
    // A null userData counts as no data, whereas an entry that is not an object makes the whole
    // answer invalid.
    EXPECT_EQ(ImportedAccountData::fromJson(R"({"userId":"u","userData":null})").userData.size(), 0u);
    EXPECT_THROW(ImportedAccountData::fromJson(R"({"userId":"u","userData":[1]})"), std::invalid_argument);
}

} // namespace
} // namespace lockwren::testing
