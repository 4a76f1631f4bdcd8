#include "core/features/pro_vault/vault_stats_computation.h"

#include "core/cryptography/password_strength.h"
#include "core/errors/error_reporter.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace lockwren {
namespace {

// Passwords whose plain rating the tests rely on; the first test checks them.
const std::string kStrong = "correct horse battery staple";
const std::string kMedium = "Zebra9Lamp";
const std::string kWeak = "password";

InternetAccountDTO account(std::string id, std::string password)
{
    return InternetAccountDTO(std::move(id), "0_0", "Mail", {"https://mail.example.org"}, "me",
                              std::move(password), std::nullopt, std::nullopt);
}

TEST(VaultStats, ThePasswordsOfTheseTestsHaveTheirRating)
{
    EXPECT_EQ(getAccountDTOPasswordStrength(account("1", kStrong)), Strength::strong);
    EXPECT_EQ(getAccountDTOPasswordStrength(account("1", kMedium)), Strength::medium);
    EXPECT_EQ(getAccountDTOPasswordStrength(account("1", kWeak)), Strength::weak);
}

TEST(VaultStats, CountersOfTheRatingsAndDuplicates)
{
    struct Case {
        const char* name;
        std::vector<InternetAccountDTO> accounts;
        std::int64_t nbCodes;
        PasswordOccurrences occurrences;
        VaultStats
            expected; // nbAccounts, nbCodes, strong, medium, weak, duplicated, none, red, orange, green
    };
    const Case cases[] = {
        {"codes only", {}, 4, {}, {0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"codes only, duplicates elsewhere in the vault",
         {},
         4,
         {{"a", 2}, {"b", 1}, {"c", 3}},
         {0, 4, 0, 0, 0, 2, 0, 0, 0, 0}},
        {"an empty password", {account("1", "")}, 0, {{"", 1}}, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"three accounts share a strong password",
         {account("1", kStrong), account("2", kStrong), account("3", kStrong)},
         0,
         {{kStrong, 3}},
         {3, 0, 3, 0, 0, 1, 0, 0, 3, 0}},
        {"four accounts share a password",
         {account("1", kStrong), account("2", kStrong), account("3", kStrong), account("4", kStrong)},
         0,
         {{kStrong, 4}},
         {4, 0, 4, 0, 0, 1, 0, 4, 0, 0}},
        {"a password missing from the occurrences is rated as used once",
         {account("1", kStrong), account("2", kMedium)},
         0,
         {},
         {2, 0, 1, 1, 0, 0, 0, 0, 1, 1}},
        {"one of each",
         {account("1", kStrong), account("2", kMedium), account("3", kWeak), account("4", "")},
         2,
         {{kStrong, 1}, {kMedium, 2}, {kWeak, 1}},
         {4, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeVaultStats(c.accounts, c.nbCodes, c.occurrences), c.expected);
    }
}

TEST(VaultStats, TheMapHasTheTenKeysInOrder)
{
    const Json map = VaultStats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}.toMap();
    std::vector<std::string> keys;
    for (const auto& item : map.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"nbAccounts", "nbCodes", "nbAccountsStrong", "nbAccountsMedium",
                                              "nbAccountsWeak", "nbAccountsWithDuplicatedPassword",
                                              "nbAccountsWithNoPassword", "nbAccountsRed", "nbAccountsOrange",
                                              "nbAccountsGreen"}));
    EXPECT_EQ(map["nbAccountsGreen"], 10);
}

// The cache changes the cost of a computation, never its result: the second upload of the same
// accounts estimates nothing, a changed account is estimated again, and what no account uses any
// more leaves the cache.
TEST(VaultStats, TheRatingCacheKeepsEstimatesBetweenComputations)
{
    std::vector<InternetAccountDTO> accounts = {account("1", kStrong), account("2", kMedium),
                                                account("3", kWeak), account("4", kWeak), account("5", "")};
    const PasswordOccurrences occurrences = {{kStrong, 1}, {kMedium, 1}, {kWeak, 2}};
    const VaultStats uncached = computeVaultStats(accounts, 1, occurrences);

    PasswordRatingCache cache;
    EXPECT_EQ(computeVaultStats(accounts, 1, occurrences, cache), uncached);
    // Accounts 3 and 4 differ by nothing the estimate reads, so they share an entry.
    EXPECT_EQ(cache.estimatesRun(), 3u);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(computeVaultStats(accounts, 1, occurrences, cache), uncached);
    EXPECT_EQ(cache.estimatesRun(), 3u);

    // Another name is another estimate input.
    accounts[0] = InternetAccountDTO("1", "0_0", "Other", {"https://mail.example.org"}, "me", kStrong,
                                     std::nullopt, std::nullopt);
    accounts.pop_back();
    accounts.pop_back();
    accounts.pop_back();
    const VaultStats changed = computeVaultStats(accounts, 1, occurrences, cache);
    EXPECT_EQ(changed, computeVaultStats(accounts, 1, occurrences));
    EXPECT_EQ(cache.estimatesRun(), 4u);
    EXPECT_EQ(cache.size(), 2u);
}

class CountingReporter : public ErrorReporter {
public:
    QCoro::Task<void> initialize(AppFlavor, StartRoutine, std::string, std::string) override { co_return; }
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr) override
    {
        ++reports;
        co_return "report";
    }
    QCoro::Task<void> addLog(std::string) override { co_return; }
    int reports = 0;
};

// An account whose estimate fails counts as having no password and in no colour; the failure is
// reported each time and never kept.
TEST(VaultStats, AFailedEstimateCountsAsNoPasswordAndIsNotKept)
{
    auto reporter = std::make_shared<CountingReporter>();
    ServiceLocator::global().registerSingleton<ErrorReporter>(reporter);
    PasswordRatingCache cache([](std::string_view password, const std::vector<std::string>&) -> double {
        if (password.starts_with("broken")) throw std::runtime_error("estimate failed");
        return 20.0;
    });
    const std::vector<InternetAccountDTO> accounts = {account("1", "broken one"), account("2", "fine")};
    const VaultStats expected{2, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    EXPECT_EQ(computeVaultStats(accounts, 0, {}, cache), expected);
    EXPECT_EQ(cache.estimatesRun(), 3u);
    EXPECT_EQ(computeVaultStats(accounts, 0, {}, cache), expected);
    EXPECT_EQ(cache.estimatesRun(), 5u);
    EXPECT_EQ(cache.size(), 1u);
    testing::processEventsUntil([&] { return reporter->reports == 4; }, 2000);
    ServiceLocator::global().unregister<ErrorReporter>();
    EXPECT_EQ(reporter->reports, 4);
}

// The first upload after an unlock: the estimates are made on a worker beforehand, and the
// computation on the event loop only asks again for the one that failed.
TEST(VaultStats, EstimatesMadeOnAWorkerServeTheComputationOnTheLoop)
{
    auto reporter = std::make_shared<CountingReporter>();
    ServiceLocator::global().registerSingleton<ErrorReporter>(reporter);
    std::atomic<int> onLoop = 0;
    PasswordRatingCache cache(
        [&onLoop](std::string_view password, const std::vector<std::string>&) -> double {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onLoop;
            if (password.starts_with("broken")) throw std::runtime_error("estimate failed");
            return password == "weak one" ? 3.0 : 20.0;
        });
    const std::vector<InternetAccountDTO> accounts = {
        account("1", "strong one"), account("2", "weak one"),   account("3", "weak one"),
        account("4", ""),           account("5", "broken one"), account("6", std::string(60, 'x'))};
    testing::runTask(cache.fillOnWorker(accounts));
    EXPECT_EQ(onLoop, 0);
    EXPECT_EQ(cache.estimatesRun(), 3u); // the two distinct passwords and the failed one
    EXPECT_EQ(cache.size(), 2u);

    const VaultStats expected{6, 0, 2, 0, 2, 0, 2, 2, 0, 2};
    EXPECT_EQ(computeVaultStats(accounts, 0, {}, cache), expected);
    EXPECT_EQ(onLoop, 2); // the failed estimate, plain and with duplicates
    testing::processEventsUntil([&] { return reporter->reports == 2; }, 2000);
    ServiceLocator::global().unregister<ErrorReporter>();
}

} // namespace
} // namespace lockwren
