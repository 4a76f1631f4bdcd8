#include "core/api/lockwren_pro_api/pro_api_reply.h"

#include "core/exceptions/core_exceptions.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lockwren {
namespace {

LockWrenApiResponse answer(std::string body, int status = 400)
{
    return LockWrenApiResponse{std::move(body), status, "Bad Request"};
}

// A nesting bomb is an unreadable reply, refused before anything prints or walks it (printing an
// odd "error" value used to recurse once per level and overflow the stack).
TEST(ProApiReply, DeeplyNestedRepliesAreUnreadable)
{
    const std::string bomb = R"({"error":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
    try {
        proreply::object(answer(bomb), "getVaultData");
        ADD_FAILURE() << "no error";
    } catch (const ProApiReplyError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "getVaultData: reply is not JSON (Invalid JSON: nested deeper than " +
                      std::to_string(kMaxReceivedJsonDepth) + " levels)");
    }
    EXPECT_EQ(proreply::replySummary(answer(bomb)), "status 400, 120010 bytes, not JSON");

    // As deep as a reply may be, an odd "error" is still read as its text.
    const std::size_t depth = kMaxReceivedJsonDepth - 1;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    const Json reply = proreply::object(answer(R"({"error":)" + deep + "}"), "getVaultData");
    EXPECT_EQ(proreply::errorWord(reply), deep);
}

TEST(ProApiReply, ParseFailureNamesThePositionNotTheBody)
{
    try {
        proreply::object(answer(R"({"secret": "hunter2)"), "op");
        ADD_FAILURE() << "no error";
    } catch (const ProApiReplyError& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("byte"), std::string::npos);
    }
}

// Log lines leave the device and must stay valid UTF-8: the first character is kept whole.
TEST(ProApiReply, MaskedEmailKeepsTheFirstCharacterAndTheDomain)
{
    struct Case {
        std::string_view name, email, expected;
    };
    constexpr Case kCases[] = {
        {"ascii", "alice@example.org", "a***@example.org"},
        {"two-byte first character", "\xc3\x89ric@example.org", "\xc3\x89***@example.org"},
        {"four-byte first character", "\xf0\x9f\x90\xa6wren@example.org", "\xf0\x9f\x90\xa6***@example.org"},
        {"no domain", "\xc3\xa9milie", "\xc3\xa9***"},
        {"broken first byte", "\xc3@example.org", "***@example.org"},
        {"empty", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proreply::maskedEmail(c.email), c.expected);
    }
}

// A blocked user is told how long to wait, whatever year the server names: a date past what the
// clock holds must not wrap into the past (no count-down), nor one before it into the future.
TEST(ProApiReply, ARetryDateStaysOnItsSideOfNowWhateverItsYear)
{
    struct Case {
        std::string_view name, date;
        std::optional<std::int64_t> epochSeconds; // when the clock holds the date itself
        bool later;
    };
    constexpr Case kCases[] = {
        {"within the clock's range", "2200-01-01T00:00:00.000Z", 7258118400, true},
        {"past", "2001-09-09T01:46:40Z", 1000000000, false},
        {"after the clock's range", "9999-12-31T23:59:59Z", std::nullopt, true},
        {"before the clock's range", "0001-01-01T00:00:00Z", std::nullopt, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const AuthBlockedException blocked = proreply::blockedUntil(std::string(c.date));
        if (c.epochSeconds) {
            EXPECT_EQ(
                std::chrono::duration_cast<std::chrono::seconds>(blocked.nextRetryDate().time_since_epoch())
                    .count(),
                *c.epochSeconds);
        }
        EXPECT_EQ(blocked.seconds() > 0, c.later) << blocked.seconds();
    }
}

} // namespace
} // namespace lockwren
