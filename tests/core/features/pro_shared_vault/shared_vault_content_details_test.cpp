#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"

#include "core/utils/json_parse.h"
#include "tests/core/api/lockwren_pro_api/pro_api_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace lockwren::shared_vault_summary_test {
namespace {

// Every secret the document holds is a distinct text, so that the summary can be searched for each.
const char* const kSecrets[] = {"acct-password", "acct-note",  "JBSWY3DPSECRET", "conn-password", "conn-note",
                                "conn-data",     "code-value", "code-note",      "url-user",      "url-pass",
                                "url-path",      "url-query",  "url-fragment",   "old-password"};

Json documentWithSecrets()
{
    return parseJson(R"({
        "lastElementID": 6,
        "folderList": [{"id": "3", "name": "Team", "parentID": "0_0", "isSharedVault": false}],
        "internetAccountList": [{"id": "5", "parentID": "3", "name": "Mail",
            "urls": ["https://url-user:url-pass@mail.example.org:8443/url-path?q=url-query#url-fragment",
                     "shop.example/url-path"],
            "login": "me@example.org", "password": "acct-password", "note": "acct-note", "totp": "JBSWY3DPSECRET"}],
        "connectorAccountList": [{"id": "6", "parentID": "0_0", "name": "Bank",
            "url": "https://bank.example/url-path?token=url-query", "login": "bank-login",
            "password": "conn-password", "note": "conn-note", "accountData": [{"secret": "conn-data"}]}],
        "secureCodeList": [{"id": "4", "parentID": "3", "name": "Door", "code": "code-value", "note": "code-note"}],
        "passwordHistory": [{"elementID": "5", "password": "old-password", "date": "2024-01-02T03:04:05.000"}],
        "isOneElementVault": false
    })");
}

TEST(SharedVaultContentDetails, ConnectorAccountsFirstThenAccountsAndCodesWithoutSecrets)
{
    const auto document = RawProSharedVaultContent::fromJson(documentWithSecrets());
    const Json summary = document.getContentDetailsForServerView().toMap();
    EXPECT_EQ(summary, parseJson(R"({
        "accounts": [
            {"id": "6", "urls": ["https://bank.example"], "name": "Bank", "login": null},
            {"id": "5", "urls": ["https://mail.example.org", "https://shop.example"], "name": "Mail",
             "login": "me@example.org"}
        ],
        "codes": [{"id": "4", "name": "Door"}]
    })"));
}

// The summary as the organisation's server keeps it after a real upload of the shared vault.
using SharedVaultUploadTest = protest::ProApiTest;
using testing::runTask;

TEST_F(SharedVaultUploadTest, TheServersCopyOfTheSummaryHoldsNoSecret)
{
    auto api = unlockedClient();
    const auto created = runTask(api->createProSharedVault("formatK002-empty", "sealed-key", "Team"));
    const auto document = RawProSharedVaultContent::fromJson(documentWithSecrets());
    const SharedVaultContentDetails details = document.getContentDetailsForServerView();
    const VaultStats stats = document.getStats({{"acct-password", 1}});
    runTask(api->updateSharedVaultData(details, created.second, "formatK002-v1", created.first, stats));

    const auto stored = server_.sharedVaultContentDetails(created.first);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, details.toMap());
    const std::string text = stored->dump();
    for (const char* secret : kSecrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    const Json upload = server_.body(server_.operations().size() - 1);
    EXPECT_EQ(upload["vaultStats"], stats.toMap());
    EXPECT_EQ(upload["vaultStats"].dump().find("password"), std::string::npos);
}

} // namespace
} // namespace lockwren::shared_vault_summary_test
