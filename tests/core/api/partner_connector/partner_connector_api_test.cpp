#include "core/api/partner_connector/partner_connector_api.h"

#include "tests/support/event_loop.h"
#include "tests/support/fake_partner_server.h"

#include <gtest/gtest.h>

namespace lockwren::testing {
namespace {

TEST(PartnerConnectorApiTest, DeletionStatusesReadOnlyInUpperCase)
{
    EXPECT_EQ(deletionStatusFromString("DONE"), DeletionStatus::done);
    EXPECT_EQ(deletionStatusFromString("PENDING"), DeletionStatus::pending);
    EXPECT_EQ(deletionStatusFromString("CANCELED"), DeletionStatus::canceled);
    EXPECT_THROW(deletionStatusFromString("done"), std::invalid_argument);
}

TEST(PartnerConnectorApiTest, DeletesAtThePartnerOverHttpsOnly)
{
    FakePartnerServer partner;
    partner.addAccount("u1", "pw-1");
    EXPECT_EQ(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl() + "/", "u1", "pw-1")),
              DeletionStatus::done);
    EXPECT_FALSE(partner.hasAccount("u1"));
    const auto& request = partner.http().requests().back();
    EXPECT_EQ(request.path, "/delete-account-and-data");
    EXPECT_EQ(request.body, R"({"userId":"u1","password":"pw-1"})");
    EXPECT_EQ(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl(), "u2", "x")),
              DeletionStatus::denied);
    partner.forcedStatus = "PENDING";
    EXPECT_EQ(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl(), "u2", "x")),
              DeletionStatus::pending);
    partner.forcedStatus = "maybe";
    EXPECT_THROW(runTask(PartnerConnectorApi::deleteAccountAndData(partner.baseUrl(), "u2", "x")),
                 std::invalid_argument);

    // The password never travels in clear.
    const auto sent = partner.http().requests().size();
    const std::string plain = "http://127.0.0.1:" + std::to_string(partner.http().port());
    EXPECT_THROW(runTask(PartnerConnectorApi::deleteAccountAndData(plain, "u1", "pw-1")),
                 std::invalid_argument);
    EXPECT_EQ(partner.http().requests().size(), sent);
}

} // namespace
} // namespace lockwren::testing
