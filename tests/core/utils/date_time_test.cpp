// Runs under TZ=Europe/Paris (set by ctest), so local dates cross daylight-saving changes.
#include "core/utils/date_time.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace lockwren {
namespace {

// input is the text to parse and written is what toIsoString() must give for it, which differs
// wherever the input is not already in the written form.
struct RoundTrip {
    std::string_view name, input, written;
};

// Without a zone the value stays local and gets no Z; with an offset it becomes UTC, so
// 14:07:09-0530 turns into 19:37:09Z. The fraction has three digits, or six when the microseconds
// need them, and extra digits are cut and not rounded: .1234569 gives .123456. Years beyond four
// digits are written with a sign and six digits, so 10000 becomes +010000.
constexpr RoundTrip kRoundTrips[] = {
    {"local millis", "2024-03-05T14:07:09.120", "2024-03-05T14:07:09.120"},
    {"local micros", "2024-03-05T14:07:09.120457", "2024-03-05T14:07:09.120457"},
    {"utc millis", "2024-03-05T14:07:09.120Z", "2024-03-05T14:07:09.120Z"},
    {"utc micros", "2024-01-02T03:04:05.000006Z", "2024-01-02T03:04:05.000006Z"},
    {"lower-case z", "2024-01-02T03:04:05z", "2024-01-02T03:04:05.000Z"},
    {"date only", "2024-03-05", "2024-03-05T00:00:00.000"},
    {"compact", "20240305T140709", "2024-03-05T14:07:09.000"},
    {"hour only", "2024-03-05T14", "2024-03-05T14:00:00.000"},
    {"hour and minutes", "2024-03-05 14:07", "2024-03-05T14:07:00.000"},
    {"comma fraction", "2024-03-05T14:07:09,5", "2024-03-05T14:07:09.500"},
    {"long fraction truncated", "2024-03-05T14:07:09.1234569", "2024-03-05T14:07:09.123456"},
    {"positive offset", "2024-03-05T14:07:09.120+01:00", "2024-03-05T13:07:09.120Z"},
    {"negative offset no colon", "2024-03-05T14:07:09-0530", "2024-03-05T19:37:09.000Z"},
    {"offset hours only", "2024-03-05T23:00:00+02", "2024-03-05T21:00:00.000Z"},
    {"blank before zone", "2024-03-05T14:07:09 Z", "2024-03-05T14:07:09.000Z"},
    {"zone crosses a day", "2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00.000Z"},
    {"daylight-saving gap kept", "2024-03-31T02:30:00.000", "2024-03-31T02:30:00.000"},
    {"daylight-saving fold kept", "2024-10-27T02:30:00.000", "2024-10-27T02:30:00.000"},
    {"leap day", "2024-02-29T12:00:00.000", "2024-02-29T12:00:00.000"},
    {"year zero", "0000-01-01T00:00:00.000", "0000-01-01T00:00:00.000"},
    {"negative four-digit year", "-0044-03-15T12:00:00.000Z", "-0044-03-15T12:00:00.000Z"},
    {"six-digit year", "+012345-06-07T08:09:10.000Z", "+012345-06-07T08:09:10.000Z"},
    {"five-digit year", "10000-01-01", "+010000-01-01T00:00:00.000"},
    {"negative six-digit year", "-012345-01-01T00:00:00.000", "-012345-01-01T00:00:00.000"},
    {"plus sign four digits", "+2024-03-05", "2024-03-05T00:00:00.000"},
    {"before 1970", "1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
};

TEST(DateTime, ReadsAndWritesTheEventForm)
{
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateTime::parse(c.input).toIsoString(), c.written);
        // The written form must lead back to an equal value, including the UTC flag, so nothing is
        // lost by storing the text.
        EXPECT_EQ(DateTime::parse(c.written), DateTime::parse(c.input));
    }
}

TEST(DateTime, RejectsTextsOutsideTheGrammarOrRange)
{
    // Some texts break the grammar, such as a one-digit month or a dangling separator. Others have
    // the right form but no valid value: 2023 has no 29 February, hour 24 and second 60 are
    // refused, and the year 999999 is out of range. The last one ends in bytes outside ASCII,
    // which must not pass as digits or blanks.
    constexpr std::string_view kBad[] = {
        "",
        "2024",
        "24-03-05",
        "2024-3-05",
        "2024-03-05T",
        "2024-03-05T1",
        "2024-03-05T14:0",
        "2024-03-05T14:07:09.",
        "2024-03-05T14:07:09.12 ",
        "2024-03-05T14:07:09+1",
        "2024-03-05T14:07:09+01:",
        "2024-03-05X14:07:09",
        " 2024-03-05",
        "1234567-01-01",
        "2024-13-01",
        "2024-02-30",
        "2023-02-29",
        "2024-03-05T24:00:00",
        "2024-03-05T14:60:00",
        "2024-03-05T14:07:60",
        "2024-03-05T14:07:09+24:00",
        "+999999-01-01T00:00:00Z",
        "-999999-01-01T00:00:00",
        "2024-03-05T14:07:09.120\xd9\xa0",
    };
    for (auto text : kBad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DateTime::parse(text), std::invalid_argument);
    }
}

TEST(DateTime, LocalAndUtcAreNeverEqual)
{
    const auto local = DateTime::parse("2024-03-05T14:07:09.120");
    const auto utc = DateTime::parse("2024-03-05T14:07:09.120Z");
    EXPECT_FALSE(local.isUtc());
    EXPECT_TRUE(utc.isUtc());
    EXPECT_NE(local, utc);
    // Same instant, different flag: equivalent in order, still not equal.
    const auto sameInstant = DateTime::parse("2024-03-05T13:07:09.120Z");
    EXPECT_TRUE(std::is_eq(local <=> sameInstant));
    EXPECT_NE(local, sameInstant);
    // Paris is one hour ahead of UTC on this date, so 14:07 local is 13:07 UTC. The conversion
    // changes the flag together with the clock fields, which makes the results equal and not
    // merely equivalent.
    EXPECT_EQ(local.toUtc(), sameInstant);
    EXPECT_EQ(sameInstant.toLocal(), local);
}

TEST(DateTime, ConvertsAcrossDaylightSaving)
{
    // Paris: UTC+1 in winter, UTC+2 in summer.
    EXPECT_EQ(DateTime::parse("2024-07-01T12:00:00").toUtc().toIsoString(), "2024-07-01T10:00:00.000Z");
    EXPECT_EQ(DateTime::parse("2024-01-01T12:00:00").toUtc().toIsoString(), "2024-01-01T11:00:00.000Z");
    // 01:00 UTC is the moment the clocks jump from 02:00 to 03:00, so the local hour 2 is skipped.
    EXPECT_EQ(DateTime::parse("2024-03-31T01:00:00Z").toLocal().toIsoString(), "2024-03-31T03:00:00.000");
    // The false asks for a local value, so the epoch shows as 01:00 in Paris.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(0, false).toIsoString(), "1970-01-01T01:00:00.000");
    // The two local times look an hour apart but are 00:59:59 and 01:00:00 in UTC, one second
    // apart across the gap.
    EXPECT_LT(DateTime::parse("2024-03-31T01:59:59"), DateTime::parse("2024-03-31T03:00:00"));
}

TEST(DateTime, NowIsLocalAndRoundTrips)
{
    const auto now = DateTime::nowLocal();
    EXPECT_FALSE(now.isUtc());
    // Holds at whatever microsecond the clock is read, because the text carries six fraction
    // digits when three are not enough.
    EXPECT_EQ(DateTime::parse(now.toIsoString()), now);
    EXPECT_TRUE(DateTime::nowUtc().isUtc());
}

TEST(DateTime, FieldsAndHash)
{
    // This date lies before 1970, so its distance from the epoch is negative. The time fields must
    // still come out positive; plain division and remainder on a negative count would give
    // negative parts.
    const auto d = DateTime::parse("-0044-03-15T12:34:56.789012Z");
    EXPECT_EQ(d.year(), -44);
    EXPECT_EQ(d.month(), 3);
    EXPECT_EQ(d.day(), 15);
    EXPECT_EQ(d.hour(), 12);
    EXPECT_EQ(d.minute(), 34);
    EXPECT_EQ(d.second(), 56);
    EXPECT_EQ(d.microsecond(), 789012);
    EXPECT_EQ(DateTime::fromCivil(-44, 3, 15, 12, 34, 56, 789012, true), d);
    // The year 2024 has a 29 February but no 30th; such a day is refused and not carried over into
    // March.
    EXPECT_THROW(DateTime::fromCivil(2024, 2, 30), std::invalid_argument);
    // Of the three entries, d appears twice and the middle one has the same digits without the Z.
    // It is local and so not equal to d, which leaves two.
    std::unordered_set<DateTime> set{d, DateTime::parse("-0044-03-15T12:34:56.789012"), d};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace lockwren
