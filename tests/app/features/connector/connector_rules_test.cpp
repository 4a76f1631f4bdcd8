// The connector screens' decisions: what the creation form starts with, checks and sends, where a
// partner's link leads, and what an edit changes.
#include "app/features/connector/connector_rules.h"
#include "core/features/connector/requestable_field.h"
#include "tests/app/qstring_print.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lockwren::testing::connector_rules_test {
namespace {

using app::ConnectorLinkAction;

// Leaving out `mandatory` gives a field that says nothing about it, which is distinct from an
// explicit false although both count as optional.
ButtonFieldDeclaration declared(RequestableField type, std::string key, std::optional<bool> mandatory = {})
{
    return {type, std::move(key), mandatory};
}

// Everything but the data and the note is fixed. The tests below rely on these values: the name
// partner.example for an edit that renames nothing, the address for the lookup and user-1 to
// recognise the account.
ConnectorAccountState accountWith(std::vector<Json> data, std::optional<std::string> note = std::nullopt)
{
    return ConnectorAccountState("1_4", "partner.example", "0_0", false, "https://partner.example/c",
                                 "user-1", "pw", std::move(note), std::move(data));
}

Json emailEntry(const std::string& key, const std::string& address)
{
    // An address is nested in an object under "value", whereas the other text kinds hold their
    // text there directly.
    return Json{{"type", "email"}, {"key", key}, {"value", {{"address", address}}}};
}

TEST(ConnectorRules, TheFormStartsWithTheProfessionalAddressAndSendsEachKindInItsForm)
{
    const std::vector<ButtonFieldDeclaration> fields{declared(RequestableField::email, "Mail", true),
                                                     declared(RequestableField::firstname, "First name"),
                                                     declared(RequestableField::newsletterConsent, "news"),
                                                     declared(RequestableField::phoneNumber, "Tel")};
    // Only this kind of vault description carries an e-mail address. It fills the e-mail field
    // alone; with a personal vault, or with no description, the field starts empty.
    const VaultPublicDescription pro = ProVaultPublicDescription(
        2, "d", "ann@corp.test", ProVaultConfig("Corp"), "https://pro.corp.test", {"PC", "Linux", "6"});
    const VaultPublicDescription perso = PersoVaultPublicDescription(0, "Home");
    EXPECT_EQ(app::initialConnectorFieldText(fields[0], pro), QStringLiteral("ann@corp.test"));
    EXPECT_EQ(app::initialConnectorFieldText(fields[1], pro), QString());
    EXPECT_EQ(app::initialConnectorFieldText(fields[0], perso), QString());
    EXPECT_EQ(app::initialConnectorFieldText(fields[0], std::nullopt), QString());

    // Only a mandatory field must be filled; an optional empty one is sent with an empty text.
    EXPECT_TRUE(app::connectorFieldMissing(fields[0], QString()));
    EXPECT_FALSE(app::connectorFieldMissing(fields[0], QStringLiteral("a@b.c")));
    EXPECT_FALSE(app::connectorFieldMissing(fields[1], QString()));
    // An explicit false behaves like a missing flag: the empty field is accepted.
    EXPECT_FALSE(app::connectorFieldMissing(declared(RequestableField::title, "T", false), QString()));

    for (const bool newsletter : {true, false}) {
        // The texts are matched to the fields by position, so the consent needs a slot too. Its
        // text "ignored" must not reach the result, which comes from the separate boolean.
        const auto data = app::connectorCreationData(
            fields, {QStringLiteral("a@b.c"), QString(), QStringLiteral("ignored"), QStringLiteral("+33 1")},
            newsletter);
        ASSERT_EQ(data.size(), 4u);
        EXPECT_EQ(data[0].value, (Json{{"address", "a@b.c"}}));
        EXPECT_EQ(data[1].value, Json(""));
        // The consent is a JSON boolean, never the text "true".
        EXPECT_TRUE(data[2].value.is_boolean());
        EXPECT_EQ(data[2].value.get<bool>(), newsletter);
        EXPECT_EQ(data[3].value, Json("+33 1"));
        // Type and key are carried over in the declared order, since the partner recognises each
        // value by them.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(data[i].type, fields[i].type);
            EXPECT_EQ(data[i].key, fields[i].key);
        }
        // For storage the type becomes its text name, so the third entry reads newsletterConsent,
        // news and the boolean.
        const JsonObjectList stored = app::connectorAccountData(data);
        ASSERT_EQ(stored.get().size(), 4u);
        EXPECT_EQ(stored.get()[2],
                  (Json{{"type", "newsletterConsent"}, {"key", "news"}, {"value", newsletter}}));
    }
}

TEST(ConnectorRules, TheDeclarationsTravelThroughTheLocationAndABrokenOneIsRefused)
{
    // The space and the ampersand have a meaning of their own in an address and must come back
    // unchanged. The second field has no mandatory flag, and the comparison requires it to stay
    // absent rather than turn into false.
    const std::vector<ButtonFieldDeclaration> fields{declared(RequestableField::email, "E-mail & co", true),
                                                     declared(RequestableField::iban, "IBAN")};
    EXPECT_EQ(app::connectorFieldsFromParameter(app::connectorFieldsParameter(fields)), fields);
    EXPECT_TRUE(app::connectorFieldsFromParameter(QStringLiteral("[]")).empty());
    // In order: no JSON at all, an object in place of the list, an entry that is not an object, a
    // type in the wrong case and an entry without a type. Each one throws, so no partly read form
    // can open.
    for (const char* broken : {"", "{}", "[1]", R"([{"type":"Email","key":"k"}])", R"([{"key":"k"}])"})
        EXPECT_ANY_THROW(app::connectorFieldsFromParameter(QString::fromLatin1(broken))) << broken;
}

TEST(ConnectorRules, ALinkLogsInImportsOrOpensTheFormAndTheAccountIsFoundByItsExactAddress)
{
    struct Case {
        bool found;
        std::optional<QString> token;
        ConnectorLinkAction expected;
    };
    // A held account wins whether or not there is a token. Without one, a token leads to the
    // import, and an empty token counts the same as none.
    const Case cases[] = {
        {true, std::nullopt, ConnectorLinkAction::logIn},
        {true, QStringLiteral("t"), ConnectorLinkAction::logIn},
        {false, QStringLiteral("t"), ConnectorLinkAction::import},
        {false, QString(), ConnectorLinkAction::createForm},
        {false, std::nullopt, ConnectorLinkAction::createForm},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::connectorLinkAction(c.found, c.token), c.expected)
            << c.found << c.token.value_or(QStringLiteral("-")).toStdString();

    // Both accounts have the same address, so the lookup has to return the first in the list,
    // user-1.
    const std::vector<ConnectorAccountState> accounts{
        accountWith({}), ConnectorAccountState("1_5", "b", "0_0", false, "https://partner.example/c",
                                               "user-2", "pw", std::nullopt, {})};
    ASSERT_NE(app::connectorAccountFor(accounts, "https://partner.example/c"), nullptr);
    EXPECT_EQ(app::connectorAccountFor(accounts, "https://partner.example/c")->login(), "user-1");
    // Addresses are compared as exact text: a final slash or a host in capitals already makes
    // another address.
    EXPECT_EQ(app::connectorAccountFor(accounts, "https://partner.example/c/"), nullptr);
    EXPECT_EQ(app::connectorAccountFor(accounts, "https://PARTNER.example/c"), nullptr);

    // The name is the host alone, without scheme, port 8443 or path. Text that has no host is used
    // whole, so the name does not end up empty.
    EXPECT_EQ(app::connectorAccountName(QStringLiteral("https://shop.partner.example:8443/connect")),
              QStringLiteral("shop.partner.example"));
    EXPECT_EQ(app::connectorAccountName(QStringLiteral("no host")), QStringLiteral("no host"));
}

TEST(ConnectorRules, AnEditChangesOnlyWhatDiffersAndTellsThePartnerOnlyOfNewAddresses)
{
    const Json other{{"type", "firstname"}, {"key", "First"}, {"value", "Ann"}};
    const ConnectorAccountState account =
        accountWith({emailEntry("Mail", "a@b.c"), other, emailEntry("Work", "w@b.c")}, std::string("n"));
    // The first name is skipped, so the Work address is field 1 here although it is entry 2 of the
    // account's data. An edit has to map the field back to that entry.
    const auto fields = app::connectorEmailFields(account);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].entry.key, "Work");
    EXPECT_EQ(fields[1].address, QStringLiteral("w@b.c"));

    const QString name = QStringLiteral("partner.example");
    const QStringList same{QStringLiteral("a@b.c"), QStringLiteral("w@b.c")};
    // Values equal to the stored ones produce no edit, so saving an untouched form changes
    // nothing.
    EXPECT_TRUE(app::connectorAccountEdits(account, name, QStringLiteral("n"), same).none());

    const auto noteOnly = app::connectorAccountEdits(account, name, QString(), same);
    EXPECT_FALSE(noteOnly.name || noteOnly.accountData);
    EXPECT_TRUE(noteOnly.partnerData.empty());
    // An emptied note is an edit to the empty text. An absent value would mean that the note is
    // left as it is, so the two must not be mixed up.
    EXPECT_EQ(noteOnly.note, std::optional<std::string>(""));

    const auto renamed =
        app::connectorAccountEdits(account, QStringLiteral("Shop"), QStringLiteral("n"), same);
    EXPECT_EQ(renamed.name, std::optional<std::string>("Shop"));
    EXPECT_FALSE(renamed.note || renamed.accountData);

    // One changed address yields the complete data list for the vault, with the first name kept in
    // its place, while the partner gets both addresses, the unchanged one included, and no other
    // kind of entry.
    const auto moved = app::connectorAccountEdits(account, name, QStringLiteral("n"),
                                                  {QStringLiteral("a@b.c"), QStringLiteral("new@b.c")});
    ASSERT_TRUE(moved.accountData);
    EXPECT_EQ(moved.accountData->get(),
              (Json{emailEntry("Mail", "a@b.c"), other, emailEntry("Work", "new@b.c")}));
    ASSERT_EQ(moved.partnerData.size(), 2u);
    EXPECT_EQ(moved.partnerData[1].value, (Json{{"address", "new@b.c"}}));
    EXPECT_FALSE(moved.name || moved.note);

    // An absent note and an emptied field are the same; a data entry of an unknown kind refuses the edit.
    EXPECT_TRUE(app::connectorAccountEdits(accountWith({}), name, QString(), {}).none());
    // The kind is compared with its case, so "Email" is unknown and throws instead of being passed
    // over.
    EXPECT_ANY_THROW(
        app::connectorEmailFields(accountWith({Json{{"type", "Email"}, {"key", "k"}, {"value", 1}}})));
}

} // namespace
} // namespace lockwren::testing::connector_rules_test
