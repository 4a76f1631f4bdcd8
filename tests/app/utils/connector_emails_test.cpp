/*
 * Checks how email addresses are drawn from the JSON entries of connector accounts: their order,
 * duplicates, entries without an address and unknown kinds. The helpers nest, with entry making a
 * typed object, email an entry of that kind and account a state around a list of them, so a case
 * spells out little beyond the entries it is about. The last test covers the writing side too,
 * feeding generateEmailValue's output back to extractEmails.
 */
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"
#include <stdexcept>

#include "app/utils/connector_emails.h"
#include "core/features/connector/requestable_field.h"
#include "core/model/credential_element_state.h"

namespace lockwren {
namespace {

using Json = nlohmann::ordered_json;

Json entry(std::string_view type, Json value)
{
    return Json{{"type", type}, {"key", "k"}, {"value", std::move(value)}};
}

Json email(std::string_view address)
{
    return entry("email", Json{{"address", address}});
}

ConnectorAccountState account(std::vector<Json> data)
{
    // Accounts differ in their data alone; the identifiers are fixed and repeat when a case holds
    // two.
    return ConnectorAccountState("1_1", "partner", "0_0", false, "https://partner.test", "u1", "pw",
                                 std::nullopt, std::move(data));
}

TEST(ConnectorEmails, ExtractsEachAddressOnceInOrder)
{
    struct Case {
        const char* name;
        std::vector<ConnectorAccountState> accounts;
        QStringList expected;
    };
    // In the second case the first account gives b then a; the next repeats a, adds c and repeats
    // b, so the result is b, a, c. The third case covers an empty address, an object without one
    // and a null value.
    const Case cases[] = {
        {"none", {}, {}},
        {"order of first appearance across accounts",
         {account({email("b@x.fr"), entry("firstname", "Ana"), email("a@x.fr")}),
          account({email("a@x.fr"), email("c@x.fr"), email("b@x.fr")})},
         {QStringLiteral("b@x.fr"), QStringLiteral("a@x.fr"), QStringLiteral("c@x.fr")}},
        {"empty or missing addresses skipped",
         {account({email(""), entry("email", Json::object()), entry("email", nullptr), email("d@x.fr")})},
         {QStringLiteral("d@x.fr")}},
        {"other kinds skipped even with an address",
         {account({entry("phoneNumber", Json{{"address", "e@x.fr"}}), entry("newsletterConsent", true)})},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractEmails(c.accounts), c.expected);
    }
}

TEST(ConnectorEmails, AnUnknownKindFailsTheWholeExtraction)
{
    struct Case {
        const char* name;
        Json bad;
        const char* message;
    };
    // Kinds are matched with their case, so "Email" is refused although "email" is known, and an
    // entry without a type is named "null" in the message.
    const Case cases[] = {
        {"unknown name", entry("nickname", "x"), "Value nickname not managed"},
        {"other case", entry("Email", Json{{"address", "f@x.fr"}}), "Value Email not managed"},
        {"no type", Json{{"key", "k"}, {"value", Json{{"address", "f@x.fr"}}}}, "Value null not managed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid addresses stand both before and after the bad entry, so skipping it or returning a
        // partial list would fail the test.
        const std::vector accounts{account({email("a@x.fr")}), account({c.bad, email("g@x.fr")})};
        try {
            extractEmails(accounts);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ConnectorEmails, FieldKindsAndEmailValue)
{
    for (const char* name : {"firstname", "lastname", "dateOfBirth", "title", "email", "postalAddress",
                             "phoneNumber", "iban", "newsletterConsent"}) {
        SCOPED_TRACE(name);
        // Converts each name to a field and back, which catches a name missing from either
        // direction or mapped to the wrong field.
        EXPECT_EQ(requestableFieldName(fieldFromString(name)), name);
    }
    EXPECT_EQ(generateEmailValue(QStringLiteral("a@x.fr")).dump(), R"({"address":"a@x.fr"})");
    // The value written is the value read back.
    EXPECT_EQ(
        extractEmails({account({Json{
            {"type", "email"}, {"key", "mail"}, {"value", generateEmailValue(QStringLiteral("h@x.fr"))}}})}),
        QStringList{QStringLiteral("h@x.fr")});
}

} // namespace
} // namespace lockwren
