/*
 * Checks the stored records of vault elements: reading from JSON, writing back, equality, hashing
 * and printed text. The reading tests are tables of input and expected output, all run through one
 * template that also reads its own output again. The tables fix which keys may be missing, which
 * types are refused and the key order of the result. The other tests build records directly and
 * look at what counts as equal, what the texts must hide, and how a password history entry is
 * taken from an event.
 */
#include "core/model/connector_account_dto.h"
#include "core/model/credit_card_dto.h"
#include "core/model/events/event_interfaces.h"
#include "core/model/events/lockwren_event.h"
#include "core/model/folder_dto.h"
#include "core/model/iban_dto.h"
#include "core/model/internet_account_dto.h"
#include "core/model/password_history_entry.h"
#include "core/model/secure_code_dto.h"
#include "core/model/trusted_contact_dto.h"
#include "core/utils/json_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

namespace lockwren {
namespace {

// One JSON object in; the compact JSON written back, or "" when reading must fail.
struct ReadCase {
    // Shown with a failed check, since all cases of a table run inside one test.
    std::string_view name;
    std::string_view input;
    std::string_view written;
};

// Record needs a static fromJson, a toJson and an ==. The span takes tables of any length, so a
// new case is just a new row.
template <typename Record> void checkReading(std::span<const ReadCase> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed outside the throw check, so a typing mistake in a case's JSON surfaces as a parse
        // error and is not counted as a refused record.
        const Json input = Json::parse(c.input);
        if (c.written.empty()) {
            EXPECT_THROW(Record::fromJson(input), JsonReadError);
            continue;
        }
        const Record record = Record::fromJson(input);
        // Compares text, not JSON values, so key order and number format count too: 2.5 and a
        // trailing Z must come back as they were.
        EXPECT_EQ(record.toJson().dump(), c.written);
        // What was written reads back into the same record.
        EXPECT_EQ(Record::fromJson(record.toJson()), record);
    }
}

// Only note and totp may be missing or null, and both cases are written as an explicit null. Every
// other key is required with its exact type, and a single number among the urls refuses the whole
// record. Unknown keys such as x are dropped on writing.
constexpr ReadCase kInternetAccounts[] = {
    {"required keys only", R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":""})",
     R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":"","note":null,"totp":null})"},
    {"any key order, extra key dropped",
     R"({"totp":"JBSW","x":1,"note":"nn","password":"p","login":"l","urls":["a","b"],"name":"n","parentID":"f","id":"2"})",
     R"({"id":"2","parentID":"f","name":"n","urls":["a","b"],"login":"l","password":"p","note":"nn","totp":"JBSW"})"},
    {"null optionals",
     R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":"","note":null,"totp":null})",
     R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":"","note":null,"totp":null})"},
    {"urls holding a number",
     R"({"id":"1","parentID":"0_0","name":"n","urls":["a",1],"login":"","password":""})", ""},
    {"urls null", R"({"id":"1","parentID":"0_0","name":"n","urls":null,"login":"","password":""})", ""},
    {"urls missing", R"({"id":"1","parentID":"0_0","name":"n","login":"","password":""})", ""},
    {"number under note",
     R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":"","note":3})", ""},
    {"totp as object",
     R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":"","totp":{}})", ""},
    {"password missing", R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":""})", ""},
    {"name null", R"({"id":"1","parentID":"0_0","name":null,"urls":[],"login":"","password":""})", ""},
    {"id as number", R"({"id":1,"parentID":"0_0","name":"n","urls":[],"login":"","password":""})", ""},
    {"not an object", R"(["1","0_0"])", ""},
};

constexpr ReadCase kSecureCodes[] = {
    {"without note", R"({"id":"1","parentID":"0_0","name":"n","code":"1234"})",
     R"({"id":"1","parentID":"0_0","name":"n","code":"1234","note":null})"},
    {"with note", R"({"note":"x","code":"1234","name":"n","parentID":"0_0","id":"1"})",
     R"({"id":"1","parentID":"0_0","name":"n","code":"1234","note":"x"})"},
    {"code missing", R"({"id":"1","parentID":"0_0","name":"n"})", ""},
    {"code as number", R"({"id":"1","parentID":"0_0","name":"n","code":1234})", ""},
};

// A missing or null flag reads as false and is then written out as false. There is no conversion:
// the text "true" and the number 1 are both refused.
constexpr ReadCase kFolders[] = {
    {"flag missing", R"({"id":"1","name":"n","parentID":"0_0"})",
     R"({"id":"1","name":"n","parentID":"0_0","isSharedVault":false})"},
    {"flag null", R"({"id":"1","name":"n","parentID":"0_0","isSharedVault":null})",
     R"({"id":"1","name":"n","parentID":"0_0","isSharedVault":false})"},
    {"flag true", R"({"isSharedVault":true,"parentID":"0_0","name":"n","id":"1"})",
     R"({"id":"1","name":"n","parentID":"0_0","isSharedVault":true})"},
    {"flag as text", R"({"id":"1","name":"n","parentID":"0_0","isSharedVault":"true"})", ""},
    {"flag as number", R"({"id":"1","name":"n","parentID":"0_0","isSharedVault":1})", ""},
    {"parent missing", R"({"id":"1","name":"n"})", ""},
};

// Entries of accountData must be objects, but what is inside them is free: nested nulls, decimals
// and the order z before a all survive, and {} is a valid entry. One text in the list refuses the
// record.
constexpr ReadCase kConnectorAccounts[] = {
    {"partner data kept as received",
     R"({"id":"1","parentID":"0_0","name":"n","url":"https://c","login":"l","password":"p","accountData":[{"z":1,"a":{"y":[1,{"k":null}],"b":2.5}},{}]})",
     R"({"id":"1","parentID":"0_0","name":"n","url":"https://c","login":"l","password":"p","note":null,"accountData":[{"z":1,"a":{"y":[1,{"k":null}],"b":2.5}},{}]})"},
    {"partner data holding a text",
     R"({"id":"1","parentID":"0_0","name":"n","url":"u","login":"l","password":"p","accountData":[{},"x"]})",
     ""},
    {"partner data missing", R"({"id":"1","parentID":"0_0","name":"n","url":"u","login":"l","password":"p"})",
     ""},
    {"url missing", R"({"id":"1","parentID":"0_0","name":"n","login":"l","password":"p","accountData":[]})",
     ""},
};

// A date without a zone stays local and is written without Z. One with an offset is turned into
// UTC, so 12:00 at +02:00 becomes 10:00Z and the offset itself is lost. The last case has a valid
// short date, so its refusal comes from the numeric cvv.
constexpr ReadCase kCreditCards[] = {
    {"local date, no cvv",
     R"({"id":"1","cardTitle":"t","cardNumber":"4111","nameOnCard":"A B","expiryDate":"2027-01-31T00:00:00.000","postalCode":"75001"})",
     R"({"id":"1","cardTitle":"t","cardNumber":"4111","nameOnCard":"A B","expiryDate":"2027-01-31T00:00:00.000","postalCode":"75001","cvv":null})"},
    {"UTC date keeps its Z",
     R"({"id":"1","cardTitle":"t","cardNumber":"4111","nameOnCard":"A B","expiryDate":"2027-01-31T10:00:00.000Z","postalCode":"75001","cvv":"123"})",
     R"({"id":"1","cardTitle":"t","cardNumber":"4111","nameOnCard":"A B","expiryDate":"2027-01-31T10:00:00.000Z","postalCode":"75001","cvv":"123"})"},
    {"zone offset reads as UTC",
     R"({"id":"1","cardTitle":"t","cardNumber":"4","nameOnCard":"n","expiryDate":"2027-01-31T12:00:00+02:00","postalCode":"p"})",
     R"({"id":"1","cardTitle":"t","cardNumber":"4","nameOnCard":"n","expiryDate":"2027-01-31T10:00:00.000Z","postalCode":"p","cvv":null})"},
    {"text that is no date",
     R"({"id":"1","cardTitle":"t","cardNumber":"4","nameOnCard":"n","expiryDate":"next year","postalCode":"p"})",
     ""},
    {"date as number",
     R"({"id":"1","cardTitle":"t","cardNumber":"4","nameOnCard":"n","expiryDate":1,"postalCode":"p"})", ""},
    {"cvv as number",
     R"({"id":"1","cardTitle":"t","cardNumber":"4","nameOnCard":"n","expiryDate":"2027-01-31","postalCode":"p","cvv":123})",
     ""},
};

// Unlike the note of an account, bic is not optional: without it the read fails.
constexpr ReadCase kIbans[] = {
    {"all keys", R"({"holderName":"h","bic":"b","ibanNumber":"FR76","ibanTitle":"t","id":"1"})",
     R"({"id":"1","ibanTitle":"t","ibanNumber":"FR76","bic":"b","holderName":"h"})"},
    {"bic missing", R"({"id":"1","ibanTitle":"t","ibanNumber":"FR76","holderName":"h"})", ""},
};

// The date is written with six decimals when it has microseconds, where the card dates above show
// three. Cutting .120457 to .120 would make the entry differ after a rewrite.
constexpr ReadCase kHistoryEntries[] = {
    {"microseconds kept", R"({"elementID":"5","password":"p","date":"2024-03-05T14:07:09.120457"})",
     R"({"elementID":"5","password":"p","date":"2024-03-05T14:07:09.120457"})"},
    {"date missing", R"({"elementID":"5","password":"p"})", ""},
};

TEST(ElementRecordJson, InternetAccounts)
{
    checkReading<InternetAccountDTO>(kInternetAccounts);
}
TEST(ElementRecordJson, SecureCodes)
{
    checkReading<SecureCodeDTO>(kSecureCodes);
}
TEST(ElementRecordJson, Folders)
{
    checkReading<FolderDTO>(kFolders);
}
TEST(ElementRecordJson, ConnectorAccounts)
{
    checkReading<ConnectorAccountDTO>(kConnectorAccounts);
}
TEST(ElementRecordJson, CreditCards)
{
    checkReading<CreditCardDTO>(kCreditCards);
}
TEST(ElementRecordJson, Ibans)
{
    checkReading<IbanDTO>(kIbans);
}
TEST(ElementRecordJson, PasswordHistoryEntries)
{
    checkReading<PasswordHistoryEntry>(kHistoryEntries);
}

// The message has to help find the broken key without carrying a password into wherever errors are
// printed.
TEST(ElementRecordJson, FailureNamesTheKeyButNeverTheValue)
{
    const Json bad =
        Json::parse(R"({"id":"1","parentID":"0_0","name":"n","urls":[],"login":"","password":42})");
    try {
        InternetAccountDTO::fromJson(bad);
        // Reached only if the read succeeds. An exception of another type would pass the handler
        // below and fail the test as well.
        FAIL() << "read a mistyped password";
    } catch (const JsonReadError& error) {
        const std::string message = error.what();
        // Searched with its quotes, so the key must be named as a key and not merely as a word in
        // the sentence.
        EXPECT_NE(message.find("\"password\""), std::string::npos) << message;
        EXPECT_EQ(message.find("42"), std::string::npos) << message;
    }
}

// Fixes everything but the urls and leaves note and totp absent, so two results can differ only in
// their urls.
InternetAccountDTO account(std::vector<std::string> urls)
{
    return InternetAccountDTO("5", "0_0", "mail", std::move(urls), "me", "pw", std::nullopt, std::nullopt);
}

TEST(ElementRecordEquality, ListsCompareInOrder)
{
    EXPECT_EQ(account({"a", "b"}), account({"a", "b"}));
    EXPECT_EQ(std::hash<InternetAccountDTO>{}(account({"a", "b"})),
              std::hash<InternetAccountDTO>{}(account({"a", "b"})));
    EXPECT_NE(account({"a", "b"}), account({"b", "a"}));
    // The only difference is the note: absent on the left, an empty text on the right. The two are
    // not the same.
    EXPECT_NE(account({"a"}),
              InternetAccountDTO("5", "0_0", "mail", {"a"}, "me", "pw", std::string(), std::nullopt));
}

// Key order is ignored at every depth, while the order inside arrays counts: [1,2] and [2,1]
// differ.
TEST(ElementRecordEquality, PartnerDataComparesDeeplyIgnoringKeyOrder)
{
    const auto connector = [](std::string_view data) {
        return ConnectorAccountDTO("1", "0_0", "n", "u", "l", "p", std::nullopt, {Json::parse(data)});
    };
    const auto a = connector(R"({"a":1,"b":{"c":[1,2],"d":null}})");
    const auto b = connector(R"({"b":{"d":null,"c":[1,2]},"a":1})");
    EXPECT_EQ(a, b);
    // The hash must ignore key order as well. Hashing the written text would break this, since the
    // two records dump differently.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, connector(R"({"a":1,"b":{"c":[2,1],"d":null}})"));
    // The key order as received is what is written back.
    EXPECT_EQ(b.toJson()["accountData"][0].dump(), R"({"b":{"d":null,"c":[1,2]},"a":1})");
}

// Whether a date is UTC is part of its value, next to the instant it names.
TEST(ElementRecordEquality, UtcAndLocalExpiryDatesDiffer)
{
    const auto card = [](std::string_view date) {
        return CreditCardDTO("1", "t", "4111", "A B", DateTime::parse(date), "75001", std::nullopt);
    };
    const auto utc = card("2027-01-31T10:00:00.000Z");
    EXPECT_TRUE(utc.expiryDate().isUtc());
    EXPECT_NE(utc, card("2027-01-31T10:00:00.000"));
    // Names the same instant, only written as local time, and is still unequal. This must hold on
    // a machine whose local zone is UTC too, so comparing instants would not be enough.
    EXPECT_NE(utc, card(utc.expiryDate().toLocal().toIsoString()));
    // 11:00 at +01:00 is read as 10:00 UTC, which gives the same date and the same hash as the Z
    // form.
    EXPECT_EQ(utc, card("2027-01-31T11:00:00+01:00"));
    EXPECT_EQ(utc.hash(), card("2027-01-31T11:00:00+01:00").hash());
}

TEST(ElementRecordText, ShowsFieldsButHidesSecrets)
{
    const InternetAccountDTO withSecrets("5", "0_0", "mail", {"https://a"}, "me", "hunter2", "my note",
                                         "JBSWY3DP");
    const std::string text = withSecrets.toString();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(
        text.rfind("InternetAccountDTO(id: 5, parentID: 0_0, name: mail, urls: [https://a], login: me, ", 0),
        0u)
        << text;
    for (const char* secret : {"hunter2", "my note", "JBSWY3DP"})
        EXPECT_EQ(text.find(secret), std::string::npos);
    // An absent secret prints as null, so the text still shows whether one was set.
    EXPECT_NE(account({}).toString().find("note: null, totp: null"), std::string::npos);

    const CreditCardDTO card("1", "t", "4111111111111111", "A B", DateTime::parse("2027-01-31"), "75001",
                             "123");
    EXPECT_EQ(card.toString().find("4111111111111111"), std::string::npos);
    EXPECT_EQ(card.toString().find("123)"), std::string::npos);
}

// Both a password change and an account creation can be read as a history event, and both must
// give the same entry. The event's elId and pwd become the element id and the password.
TEST(PasswordHistoryEntry, FromEventTakesElementPasswordAndDate)
{
    const auto entryOf = [](std::string_view eventJson) {
        const LockWrenEvent event = LockWrenEvent::fromJson(Json::parse(eventJson));
        const auto* history = event.as<InternetAccountHistoryEvent>();
        EXPECT_NE(history, nullptr);
        return PasswordHistoryEntry::fromEvent(*history);
    };
    const PasswordHistoryEntry expected("e", "p", DateTime::parse("2024-03-05T14:07:09.120457"));
    EXPECT_EQ(
        entryOf(
            R"({"elId":"e","pwd":"p","date":"2024-03-05T14:07:09.120457","T":"editInternetAccountPassword"})"),
        expected);
    // The creation event carries name, urls, login and note as well; none of them reaches the
    // entry.
    EXPECT_EQ(
        entryOf(R"({"elId":"e","parentID":"0_0","name":"n","urls":["a"],"login":"l","pwd":"p","note":"x",)"
                R"("totp":null,"date":"2024-03-05T14:07:09.120457","T":"createInternetAccount"})"),
        expected);
}

// Contacts compare by all their fields, so the same id and name are not enough: a server vault id,
// or the last flag alone, makes them differ.
TEST(TrustedContact, ValueSemantics)
{
    const TrustedContactDTO added("c1", "Ann", std::nullopt, true, false, false, false, false);
    const TrustedContactDTO known("c1", "Ann", "vault-9", true, false, false, false, false);
    EXPECT_EQ(added, TrustedContactDTO("c1", "Ann", std::nullopt, true, false, false, false, false));
    EXPECT_EQ(added.hash(),
              TrustedContactDTO("c1", "Ann", std::nullopt, true, false, false, false, false).hash());
    EXPECT_NE(added, known);
    EXPECT_NE(added, TrustedContactDTO("c1", "Ann", std::nullopt, true, false, false, false, true));
    // Nothing is hidden here, and the missing server vault id prints as null.
    EXPECT_EQ(
        added.toString(),
        "TrustedContactDTO(id: c1, name: Ann, serverVaultID: null, invitationPending: true, hasMyDataBackup: "
        "false, iHaveHisDataBackup: false, hasMyMasterPasswordBackup: false, iHaveHisMasterPasswordBackup: "
        "false)");
}

} // namespace
} // namespace lockwren
