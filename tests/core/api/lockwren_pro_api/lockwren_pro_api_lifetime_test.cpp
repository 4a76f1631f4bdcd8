// The client's lifetime against requests in flight: destroyed or locked while the server answers.

#include "tests/core/api/lockwren_pro_api/pro_api_fixture.h"

#include "tests/support/loopback_http_server.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lockwren::protest {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using testing::processEventsUntil;

constexpr const char* kClosed =
    "plain: the professional server client was closed while a request was in flight";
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

#if defined(__linux__)
// Whether `needle` lies anywhere in the process's writable anonymous memory: the heaps with their
// freed blocks, and the stacks of worker threads. Read through /proc/self/mem, so that freed and
// poisoned blocks are read too.
bool inProcessMemory(std::string_view needle)
{
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    if (mem < 0) throw std::runtime_error("/proc/self/mem cannot be read");
    constexpr std::size_t kChunk = 16 << 20;
    std::vector<char> buffer(kChunk);
    bool found = false;
    std::string line;
    while (!found && std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        if (!path.empty() && path != "[heap]") continue;
        const auto dash = range.find('-');
        const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The sanitizer's shadow memory: terabytes reserved, never a heap block.
        if (end - start > (std::size_t{1} << 30)) continue;
        for (auto at = start; !found && at < end; at += kChunk - needle.size()) {
            const auto length = std::min<std::size_t>(kChunk, end - at);
            const auto got = ::pread(mem, buffer.data(), length, static_cast<off_t>(at));
            if (got <= 0) break;
            found = std::search(buffer.begin(), buffer.begin() + got, needle.begin(), needle.end()) !=
                    buffer.begin() + got;
            if (static_cast<std::size_t>(got) < length || at + length >= end) break;
        }
    }
    ::close(mem);
    sodium_memzero(buffer.data(), buffer.size());
    return found;
}
#endif

// The master password lives in guarded memory only: answering a challenge and locking leave no
// copy of it in ordinary memory, not even of a password short enough to sit inside a string.
TEST_F(ProApiTest, AnsweringAChallengeLeavesNoCopyOfThePasswordInOrdinaryMemory)
{
#if !defined(__linux__)
    GTEST_SKIP() << "reads /proc/self/mem";
#else
    // A fresh password on the stack, so that the only copies in ordinary memory are the client's.
    char password[13];
    std::uint8_t random[12];
    randombytes_buf(random, sizeof random);
    for (std::size_t i = 0; i < sizeof random; ++i)
        password[i] = static_cast<char>('a' + random[i] % 26);
    password[12] = '\0';
    const std::string_view needle(password, 12);
    {
        // The search itself finds a copy in a heap block.
        auto copy = std::make_unique<char[]>(needle.size());
        std::copy(needle.begin(), needle.end(), copy.get());
        EXPECT_TRUE(inProcessMemory(needle));
        sodium_memzero(copy.get(), needle.size());
    }

    auto api =
        client(kAlice, "device-1", 1, "https://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()));
    {
        std::string text(needle);
        api->setMasterPassword(std::move(text));
        sodium_memzero(text.data(), text.capacity());
    }
    DeviceAndPasswordChallenge challenge;
    challenge.passwordChallenge = "wMHCw8TFxsfIycrLzM3Ozw==";
    challenge.passwordDerivationSalt = "cHFyc3R1dnd4eXp7fH1+fw==";
    challenge.derivationAlgorithm = "argon2id13";
    challenge.cpuCost = 1;
    challenge.memoryCost = 8192;
    challenge.dataFormat = PasswordEncryptedDataFormat::p003;
    EXPECT_EQ(runTask(api->getPasswordChallengeResponse(challenge)).size(), 44u);
    runTask(api->disconnect());
    api.reset();

    // Its tail: a string moved from keeps all but its first byte.
    const bool left = inProcessMemory(needle.substr(1));
    sodium_memzero(password, sizeof password);
    EXPECT_FALSE(left);
#endif
}

} // namespace
} // namespace lockwren::protest
