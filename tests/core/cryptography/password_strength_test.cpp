/*
 * Checks how a password gets its rating, from the number to the record. A score falls into a band,
 * and the count of duplicates can then lower that band; whole passwords go through the same steps
 * with the account's addresses, login and name as extra hints for the estimate. Accounts and their
 * view states must reach the same rating as the plain call. The last test swaps in failing
 * estimators and a recording reporter, registered in the global service locator, to see that a
 * failure is reported and rated unknown.
 */
#include "core/cryptography/password_strength.h"
#include "core/errors/error_reporter.h"
#include "core/model/credential_element_state.h"
#include "core/model/internet_account_dto.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <limits>

namespace lockwren {
namespace {

using std::nullopt;

// Scores up to 7 are weak, 8 to 12 medium and 13 upwards strong. One or two duplicates cap the
// result at medium and three or more make it weak. It is a cap, not a step down: score 10 with one
// duplicate stays medium.
TEST(PasswordStrengthScore, BandsThenDuplicates)
{
    struct Case {
        long long score;
        std::optional<int> duplicates;
        Strength expected;
    };
    const Case cases[] = {
        {-1, nullopt, Strength::weak},    {0, nullopt, Strength::weak},    {7, nullopt, Strength::weak},
        {8, nullopt, Strength::medium},   {12, nullopt, Strength::medium}, {13, nullopt, Strength::strong},
        {100, nullopt, Strength::strong}, {100, 0, Strength::strong},      {100, 1, Strength::medium},
        {100, 2, Strength::medium},       {100, 3, Strength::weak},        {100, 7, Strength::weak},
        {10, 0, Strength::medium},        {10, 1, Strength::medium},       {10, 3, Strength::weak},
        {5, 0, Strength::weak},           {5, 1, Strength::weak},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.score) + " / " +
                     (c.duplicates ? std::to_string(*c.duplicates) : "none"));
        EXPECT_EQ(strengthOfScore(c.score, c.duplicates), c.expected);
    }
}

TEST(PasswordStrengthTest, ClearCutPasswords)
{
    const std::string key = "\xf0\x9f\x94\x91"; // one character, two UTF-16 units
    // 25 characters, 50 UTF-16 units and 100 bytes. Only a count in UTF-16 units or bytes reaches
    // the limit of 50, and the accents below rule out bytes.
    std::string keys25;
    for (int i = 0; i < 25; ++i)
        keys25 += key;
    // Counted in bytes this would pass the limit of 50 and be rated strong without an estimate;
    // weak shows that it was estimated.
    std::string accents30; // 30 UTF-16 units, 60 bytes
    for (int i = 0; i < 30; ++i)
        accents30 += "\xc3\xa9";
    struct Case {
        const char* name;
        std::string password;
        std::optional<int> duplicates;
        Strength expected;
    };
    // The pair of 49 and 50 equal letters marks the limit: from 50 units on the rating is strong
    // without an estimate, yet three duplicates still pull it down to weak.
    const Case cases[] = {
        {"very common", "password", nullopt, Strength::weak},
        {"keyboard pattern", "zxcvfr", nullopt, Strength::weak},
        {"substituted word and digit", "Tr0ub4dour&3", nullopt, Strength::medium},
        {"four words", "correcthorsebatterystaple", nullopt, Strength::strong},
        {"random", "xK9#mQ2$vL7!pR4@", nullopt, Strength::strong},
        {"random, used twice elsewhere", "xK9#mQ2$vL7!pR4@", 2, Strength::medium},
        {"random, used three times elsewhere", "xK9#mQ2$vL7!pR4@", 3, Strength::weak},
        {"49 characters are estimated", std::string(49, 'a'), nullopt, Strength::weak},
        {"50 characters are not estimated", std::string(50, 'a'), nullopt, Strength::strong},
        {"50 characters with 3 duplicates", std::string(50, 'a'), 3, Strength::weak},
        {"length in UTF-16 units, not characters", keys25, nullopt, Strength::strong},
        {"length in UTF-16 units, not bytes", accents30, nullopt, Strength::weak},
        // Never strong: nothing is easier to guess than no password.
        {"empty", "", nullopt, Strength::weak},
        {"empty with duplicates", "", 3, Strength::weak},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passwordStrength(c.password, {}, "", "", c.duplicates), c.expected);
    }
}

TEST(PasswordStrengthTest, AccountDetailsLowerTheRating)
{
    struct Case {
        const char* name;
        std::string password;
        std::vector<std::string> urls;
        std::string login;
        std::string accountName;
    };
    const Case cases[] = {
        {"website host", "brackwater.example.org", {"https://brackwater.example.org/login"}, "", ""},
        {"host of an address typed without scheme",
         "brackwater.example.org",
         {" brackwater.example.org/a "},
         "",
         ""},
        {"login before @", "kestrel-orchard-88", {}, "kestrel-orchard-88@mail.example", ""},
        {"login without @", "kestrel-orchard-88", {}, "kestrel-orchard-88", ""},
        {"account name", "Velvet Quarry 19", {}, "", "Velvet Quarry 19"},
        // The host as the address writes it: Qt decodes a punycode host only for the top-level
        // domains it trusts (com, not fr) and encodes a Unicode one for the others.
        {"punycode host of a .com",
         "xn--brackwater-bcher-uzb.com",
         {"https://xn--brackwater-bcher-uzb.com/login"},
         "",
         ""},
        {"unicode host of a .fr", "brackwater-\u00e9cole.fr", {"brackwater-\u00e9cole.fr/a"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same password is strong next to unrelated details, so the weak rating below can only
        // come from the account's own details.
        EXPECT_EQ(passwordStrength(c.password, {}, "", "Other"), Strength::strong);
        EXPECT_EQ(passwordStrength(c.password, c.urls, c.login, c.accountName), Strength::weak);
    }
    // The order is hosts, account name, then the login up to the @. An address without a host
    // keeps its place as an empty entry, while an empty login adds nothing.
    EXPECT_EQ(strengthUserInputs({"https://a.example/x", "::"}, "me@b.example", "Name"),
              (std::vector<std::string>{"a.example", "", "Name", "me"}));
    EXPECT_EQ(strengthUserInputs({}, "", "Name"), std::vector<std::string>{"Name"});
    // Each host comes back in the spelling it was given, punycode or Unicode, for both top-level
    // domains.
    EXPECT_EQ(strengthUserInputs({"https://xn--bcher-kva.com", "https://\u00e9cole.fr",
                                  "https://xn--cole-9oa.fr", "https://b\u00fccher.com"},
                                 "", "Name"),
              (std::vector<std::string>{"xn--bcher-kva.com", "\u00e9cole.fr", "xn--cole-9oa.fr",
                                        "b\u00fccher.com", "Name"}));
}

TEST(PasswordStrengthTest, RecordsAndViewStatesRateTheSame)
{
    // Name and password are equal, so the weak rating shows that the record's name reaches the
    // estimate; the password alone was strong in the table above.
    const InternetAccountDTO account("id1", "0_0", "Velvet Quarry 19", {"https://brackwater.example.org"},
                                     "jo@x.example", "Velvet Quarry 19", nullopt, nullopt);
    EXPECT_EQ(getAccountDTOPasswordStrength(account), Strength::weak);
    const auto state = InternetAccountState::fromDTO(account);
    EXPECT_EQ(getAccountStatePasswordStrength(state), Strength::weak);

    const InternetAccountDTO strong("id2", "0_0", "Mail", {"https://mail.example"}, "jo", "xK9#mQ2$vL7!pR4@",
                                    nullopt, nullopt);
    EXPECT_EQ(getAccountDTOPasswordStrength(strong), Strength::strong);
    // The optional second argument is the duplicate count, with the same caps as before: 1 gives
    // medium, 3 gives weak.
    EXPECT_EQ(getAccountDTOPasswordStrength(strong, 1), Strength::medium);
    EXPECT_EQ(getAccountStatePasswordStrength(InternetAccountState::fromDTO(strong), 3), Strength::weak);
}

// Stands in for the error reporter and keeps what it is told, in order of arrival. The exception
// pointer keeps the failure alive, so the test can rethrow it later and check its type.
class RecordingReporter : public ErrorReporter {
public:
    QCoro::Task<void> initialize(AppFlavor, StartRoutine, std::string, std::string) override { co_return; }
    QCoro::Task<std::string> reportException(std::optional<StackTrace> stackTrace,
                                             std::exception_ptr failure) override
    {
        reports.push_back({stackTrace.has_value(), failure});
        co_return "report";
    }
    QCoro::Task<void> addLog(std::string) override { co_return; }

    struct Report {
        bool withStack;
        std::exception_ptr failure;
    };
    std::vector<Report> reports;
};

TEST(PasswordStrengthTest, AFailedEstimateIsReportedAndUnknown)
{
    auto reporter = std::make_shared<RecordingReporter>();
    ServiceLocator::global().registerSingleton<ErrorReporter>(reporter);
    // The return type must be written out: a lambda that only throws would be deduced as returning
    // void and would not fit an estimator that returns a number.
    const auto throwing = [](std::string_view, const std::vector<std::string>&) -> double {
        throw std::runtime_error("estimator broke");
    };
    const auto notANumber = [](std::string_view, const std::vector<std::string>&) {
        return std::numeric_limits<double>::quiet_NaN();
    };
    EXPECT_EQ(passwordStrength("abc", {}, "", "", nullopt, throwing), Strength::unknown);
    // Three duplicates would make any score weak, but a failed estimate has no score, so unknown
    // wins.
    EXPECT_EQ(passwordStrength("abc", {}, "", "", 3, notANumber), Strength::unknown);
    // The rating is returned directly, whereas the report goes through a coroutine, so the test
    // runs the event loop until both reports are in or the limit is reached.
    testing::processEventsUntil([&] { return reporter->reports.size() == 2; }, 2000);
    // Done before the assertions, because a failed ASSERT leaves the test at once and would keep
    // this reporter registered for later tests. The local pointer still owns the reports.
    ServiceLocator::global().unregister<ErrorReporter>();

    ASSERT_EQ(reporter->reports.size(), 2u);
    EXPECT_TRUE(reporter->reports[0].withStack);
    EXPECT_THROW(std::rethrow_exception(reporter->reports[0].failure), std::runtime_error);
    // An estimator that returns NaN throws nothing itself; the failure reported for it is a range
    // error.
    EXPECT_THROW(std::rethrow_exception(reporter->reports[1].failure), std::range_error);
}

} // namespace
} // namespace lockwren
