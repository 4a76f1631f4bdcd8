#include "core/api/lockwren_pro_api/pro_api_reply.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lockwren {
namespace {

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

} // namespace
} // namespace lockwren
