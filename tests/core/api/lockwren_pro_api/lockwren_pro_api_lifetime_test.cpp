// The client's lifetime against requests in flight: destroyed or locked while the server answers.

#include "tests/core/api/lockwren_pro_api/pro_api_fixture.h"

#include "tests/support/loopback_http_server.h"

#include <chrono>

namespace lockwren::protest {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using testing::processEventsUntil;

constexpr const char* kClosed = "plain: the professional server client was closed while a request was in flight";
constexpr const char* kEnded = "plain: the session was ended while authenticating";

// The owner lets go of the client while one of the requests of a 401 renewal is on its way (the
// vault engine replaces its client when the user's address changes): the operation fails once
// the reply comes, and nothing of the destroyed client is touched (the sanitizer build shows it).
TEST_F(ProApiTest, DestroyingTheClientWhileARequestIsInFlightFailsTheOperation)
{
    unlockedClient();
    for (const std::string stage : {"get-vault-data", "get-authentication-challenges", "authenticate"}) {
        SCOPED_TRACE(stage);
        auto api = client();
        api->setMasterPassword(kPassword);
        server_.expireSessions();
        server_.clearRequests();
        server_.delayNext(stage, 200ms);
        auto fetching = api->getVaultData();
        ASSERT_TRUE(processEventsUntil([&] { return count(stage) == 1; }));
        api.reset();
        EXPECT_EQ(outcomeOf([&] { runTask(std::move(fetching)); }), kClosed);
        // A session that the server opened meanwhile is ended, not left behind.
        EXPECT_EQ(server_.sessionCount(), 0u);
        EXPECT_EQ(count("get-vault-data"), 1u);
    }
}

TEST_F(ProApiTest, DestroyingTheClientWhileOperationsWaitForOneRenewalFailsThemAll)
{
    auto api = unlockedClient();
    server_.expireSessions();
    server_.delayNext("authenticate", 200ms);
    auto vault = api->getVaultData();
    auto urls = api->getUrlList();
    ASSERT_TRUE(processEventsUntil([&] { return count("authenticate") == 1; }));
    api.reset();
    EXPECT_EQ(outcomeOf([&] { runTask(std::move(vault)); }), kClosed);
    EXPECT_EQ(outcomeOf([&] { runTask(std::move(urls)); }), kClosed);
    EXPECT_EQ(count("authenticate"), 1u);
}

TEST_F(ProApiTest, LockForgetsThePasswordAndTheSessionBeforeTheServerAnswers)
{
    auto api = unlockedClient();
    const auto session = *api->deviceSession();
    server_.failNext("disconnect", testing::ScriptedResponse{.holdOpen = true});
    server_.clearRequests();
    auto locking = api->disconnect();
    EXPECT_FALSE(api->hasMasterPassword());
    EXPECT_FALSE(api->deviceSession().has_value());
    EXPECT_FALSE(api->searchSession().has_value());
    // The server is still told, with the session as it was.
    ASSERT_TRUE(processEventsUntil([&] { return count("disconnect") == 1; }));
    EXPECT_EQ(server_.rawBody(0), Json({{"deviceSession", session}}).dump());
    server_.http().closeAllConnections();
    runTask(std::move(locking));
}

// A renewal still on its way when the vault is locked must not bring a session back: the fetch
// fails, the client stays without a session, and the server's new session is ended.
TEST_F(ProApiTest, ARenewalThatAnswersAfterLockIsDropped)
{
    auto api = unlockedClient();
    server_.expireSessions();
    server_.clearRequests();
    server_.delayNext("authenticate", 200ms);
    auto fetching = api->getVaultData();
    ASSERT_TRUE(processEventsUntil([&] { return count("authenticate") == 1; }));
    runTask(api->disconnect());

    EXPECT_EQ(outcomeOf([&] { runTask(std::move(fetching)); }), kEnded);
    EXPECT_FALSE(api->deviceSession().has_value());
    EXPECT_FALSE(api->hasMasterPassword());
    EXPECT_EQ(server_.sessionCount(), 0u);
    EXPECT_EQ(count("get-vault-data"), 1u);
}

} // namespace
} // namespace lockwren::protest
