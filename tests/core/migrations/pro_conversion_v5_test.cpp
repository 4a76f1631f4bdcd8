/*
 * Converts the JSON of an old vault into a new vault document with applyV5ProItems and checks both
 * things that come out of it. The document holds the created folders, codes and accounts; the
 * result holds what is known besides, such as which folder each category became and how often a
 * password occurs. Every conversion starts from an empty document, so the ids expected in a test
 * can be counted straight from its input.
 */
#include "core/migrations/from_v5_to_v6/pro_conversion_v5.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren::testing {
namespace pro_conversion_v5_tests {

struct Converted {
    RawProVaultContent document;
    ProItemsConversionV5 result;
};

// Parses the text as old data and applies it to an empty document. The date is fixed, so the
// outcome does not depend on the clock.
Converted convert(const std::string& text)
{
    const PersoDataV5Json data = PersoDataV5Json::fromMap(parseJson(text));
    RawProVaultContent document =
        RawProVaultContent::empty("device-1", "backup-public", Base64KeyPair("cHVi", "cHJpdg=="));
    // Fills document in place, so the document may be moved into the returned pair only after this
    // call.
    ProItemsConversionV5 result = applyV5ProItems(data, document, DateTime::fromCivil(2026, 12, 15, 10, 0));
    return {std::move(document), std::move(result)};
}

// Keeps the order of the list, so comparing the ids also checks the order in which elements were
// created.
template <typename Dto> std::vector<std::string> idsOf(const std::vector<Dto>& records)
{
    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(record.id());
    return ids;
}

// Folders, codes and accounts share one counter, in that order, whatever order the lists come in;
// a partner account without URL still uses up its number; unreadable entries take none.
TEST(ProConversionV5, NumbersFoldersThenCodesThenAccountsFromOneCounter)
{
    const Converted c = convert(R"({
      "accounts": [{"id": "a", "value": {"displayedName": "Mail", "password": "p"}},
                   {"id": "b", "value": {"isPartnerAccount": true, "displayedName": "Partner"}},
                   {"id": "x", "value": 3},
                   {"value": {"displayedName": "No id"}},
                   {"id": "c", "value": {"displayedName": "Bank", "password": "q"}}],
      "singleCodes": [{"id": "s", "value": {"code": "1234"}}, {"id": "t"}],
      "categories": [{"id": "10", "value": "Work"}, {"id": null, "value": "Lost"}, {"id": "11", "value": "Home"}]
    })");
    EXPECT_EQ(idsOf(c.document.folderList()), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(idsOf(c.document.secureCodeList()), (std::vector<std::string>{"3"}));
    // Counted through: categories 10 and 11 take 1 and 2, code "s" takes 3, account "a" 4, the
    // partner account 5 and "c" 6. The gap at 5 is therefore expected. The category with a null
    // id, the code without value, the account whose value is 3 and the one without id take no
    // number.
    EXPECT_EQ(idsOf(c.document.internetAccountList()), (std::vector<std::string>{"4", "6"}));
    EXPECT_TRUE(c.document.connectorAccountList().empty());
    EXPECT_EQ(c.document.lastElementIndex(), 6);
    EXPECT_EQ(c.result.folderIds, (std::map<std::string, std::string>{{"10", "1"}, {"11", "2"}}));
    EXPECT_EQ(c.document.folderList()[1].name(), "Home");
    // "0_0" is the root: old categories become folders at the top level.
    EXPECT_EQ(c.document.folderList()[1].parentID(), "0_0");
}

TEST(ProConversionV5, ParentsAreTheNewFoldersOrTheRoot)
{
    const Converted c = convert(R"({
      "categories": [{"id": "10", "value": "Work"}],
      "singleCodes": [{"id": "s1", "value": {"categoryId": "10"}},
                      {"id": "s2", "value": {"categoryId": "99"}},
                      {"id": "s3", "value": {}}],
      "accounts": [{"id": "a1", "value": {"categoryId": "10"}},
                   {"id": "a2", "value": {"categoryId": "unknown"}}]
    })");
    std::vector<std::string> parents;
    for (const auto& code : c.document.secureCodeList())
        parents.push_back(code.parentID());
    for (const auto& account : c.document.internetAccountList())
        parents.push_back(account.parentID());
    // Codes come first, then accounts. Category 10 became folder 1; an unknown category and an
    // absent one both lead to the root, so no item is lost or left with a dangling parent.
    EXPECT_EQ(parents, (std::vector<std::string>{"1", "0_0", "0_0", "1", "0_0"}));
}

TEST(ProConversionV5, NamesFallBackOnTheAddressThenOnAFixedText)
{
    const Converted c = convert(R"({
      "singleCodes": [{"id": "s1", "value": {}}, {"id": "s2", "value": {"displayedName": "Alarm"}}],
      "accounts": [{"id": "a1", "value": {}},
                   {"id": "a2", "value": {"url": "mail.example.org/inbox"}},
                   {"id": "a3", "value": {"displayedName": "Own", "url": "x.example.org"}}]
    })");
    ASSERT_EQ(c.document.secureCodeList().size(), 2U);
    EXPECT_EQ(c.document.secureCodeList()[0].name(), "Code");
    EXPECT_EQ(c.document.secureCodeList()[0].code(), "");
    EXPECT_EQ(c.document.secureCodeList()[1].name(), "Alarm");
    const auto& accounts = c.document.internetAccountList();
    ASSERT_EQ(accounts.size(), 3U);
    EXPECT_EQ(accounts[0].name(), "Compte");
    // Without an address the list is empty; it does not hold an empty string.
    EXPECT_TRUE(accounts[0].urls().empty());
    EXPECT_EQ(accounts[0].login(), "");
    // The name is the host alone, without "/inbox", while the stored address keeps the path.
    EXPECT_EQ(accounts[1].name(), "mail.example.org");
    // One address, read leniently: a scheme is added, and a comma is not a separator here.
    EXPECT_EQ(accounts[1].urls(), (std::vector<std::string>{"https://mail.example.org/inbox"}));
    // A name of its own wins over the host.
    EXPECT_EQ(accounts[2].name(), "Own");
}

TEST(ProConversionV5, CountsThePasswordsOfInternetAccountsOnly)
{
    const Converted c = convert(R"({
      "accounts": [{"id": "a1", "value": {"password": "same"}},
                   {"id": "a2", "value": {"password": "same"}},
                   {"id": "a3", "value": {"password": "other"}},
                   {"id": "a4", "value": {}},
                   {"id": "a5", "value": {"isPartnerAccount": true, "url": "p.example.org", "password": "same"}}]
    })");
    // "same" occurs three times in the input but counts twice, because a5 is a partner account. An
    // account without password adds no entry, not even one for an empty string.
    EXPECT_EQ(c.result.passwordOccurrences, (PasswordOccurrences{{"same", 2}, {"other", 1}}));
    ASSERT_EQ(c.document.connectorAccountList().size(), 1U);
    // A partner address without scheme gets one too. Having an address is what lets this account
    // through as a connector account.
    EXPECT_EQ(c.document.connectorAccountList()[0].url(), "https://p.example.org");
    EXPECT_EQ(c.document.connectorAccountList()[0].password(), "same");
    EXPECT_TRUE(c.result.droppedPartnerAccounts.empty());
}

} // namespace pro_conversion_v5_tests
} // namespace lockwren::testing
