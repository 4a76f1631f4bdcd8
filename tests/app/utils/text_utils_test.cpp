/*
 * Checks the text helpers by their results alone: search normalisation, version comparison,
 * masking and URLs, then card expiry dates and phrases for elapsed time. The version tests rest on
 * each version becoming one 64-bit weight, which explains both the odd equalities and the range
 * limits. The date and time tests pass in their own current day or moment, so the results do not
 * depend on the clock. The phrases also depend on messages registered by language beforehand.
 */
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"
#include <stdexcept>

#include "app/utils/relative_time.h"
#include "app/utils/text_utils.h"

namespace lockwren {
namespace {

TEST(TextUtils, SearchNormalisation)
{
    // Accents fall away, case is lowered, and the dash and the spaces go. A ligature leaves a
    // single letter: Œuvre gives ouvre, and Æ further down gives a.
    EXPECT_EQ(prepareForSearchMatch(QString::fromUtf8("Émile-Zoé Œuvre 2")),
              QStringLiteral("emilezoeouvre2"));
    EXPECT_EQ(prepareForSearchMatch(QString::fromUtf8("Straße")), QStringLiteral("strae"));
    EXPECT_EQ(prepareForSearchMatch(QString::fromUtf8("Ça ñ ÿ ª º Æ")), QStringLiteral("canyaoa"));
    // Some letters vanish instead of turning into a base letter: only od is left of Łódź, and
    // nothing of the Cyrillic word.
    EXPECT_EQ(prepareForSearchMatch(QString::fromUtf8("Łódź Москва")), QStringLiteral("od"));
}

TEST(TextUtils, VersionComparison)
{
    // The parts compare as numbers. Compared as text, 7.10.0 would come before 7.9.0.
    EXPECT_TRUE(isVersionLowerThan(QStringLiteral("7.9.0"), QStringLiteral("7.10.0")));
    EXPECT_FALSE(isVersionLowerThan(QStringLiteral("7.10.0"), QStringLiteral("7.9.0")));
    EXPECT_TRUE(isVersionGreaterOrEqual(QStringLiteral("7.2.1"), QStringLiteral("7.2.1")));
    EXPECT_TRUE(isVersionLowerOrEqual(QStringLiteral("7.2.1"), QStringLiteral("7.2.1")));
    EXPECT_FALSE(isVersionLowerOrEqual(QStringLiteral("7.2.2"), QStringLiteral("7.2.1")));
    EXPECT_TRUE(isVersionLowerThan(QStringLiteral("6.9.9.9"), QStringLiteral("7.0.0")));
    EXPECT_FALSE(
        isVersionLowerThan(QStringLiteral("7.0.0.9"), QStringLiteral("7.0.0.1"))); // fourth part ignored
    // The weight lets a minor of 100 reach the next major.
    EXPECT_TRUE(isVersionGreaterOrEqual(QStringLiteral("1.100.0"), QStringLiteral("2.0.0")));
    EXPECT_TRUE(
        isVersionBetweenVersions(QStringLiteral("7.0.0"), QStringLiteral("7.2.0"), QStringLiteral("7.1.5")));
    // One patch past the upper bound is already outside.
    EXPECT_FALSE(
        isVersionBetweenVersions(QStringLiteral("7.0.0"), QStringLiteral("7.2.0"), QStringLiteral("7.2.1")));
    // The upper bound is not read when the lower one already fails.
    EXPECT_FALSE(
        isVersionBetweenVersions(QStringLiteral("7.0.0"), QStringLiteral("bad"), QStringLiteral("6.0.0")));
    // Fewer than three parts, or a third part such as 0-beta that is not an integer, raises an
    // error instead of answering false.
    EXPECT_THROW(isVersionLowerThan(QStringLiteral("7.1"), QStringLiteral("7.1.0")), std::invalid_argument);
    EXPECT_THROW(isVersionLowerThan(QStringLiteral("7.1.0-beta"), QStringLiteral("7.1.0")),
                 std::invalid_argument);
}

// The server gives the versions compared: parts whose weight does not fit in 64 bits are an error of
// the comparison, like a part that is not an integer; the largest weight that fits still compares.
TEST(TextUtils, VersionsBeyondTheWeightsRangeAreAnError)
{
    struct Case {
        const char* version;
        bool compares;
    };
    // The limits follow from a weight of major x 100000 + minor x 1000 + patch. For
    // 92233720368547.75.807 that is 9223372036854700000 + 75000 + 807 = 9223372036854775807, the
    // largest signed 64-bit value, so one more patch no longer fits.
    constexpr Case kVersions[] = {
        {"92233720368547.0.0", true},       // the largest major
        {"92233720368547.75.807", true},    // the largest weight
        {"92233720368547.75.808", false},   // one past it
        {"92233720368548.0.0", false},      // a major past it
        {"-92233720368548.0.0", false},     // below the smallest weight
        {"0.9223372036854775807.0", false}, // a minor whose share does not fit
        {"1.0.9223372036854775807", false}, // a patch that fits, with the rest past the range
    };
    for (const Case& c : kVersions) {
        SCOPED_TRACE(c.version);
        const QString version = QString::fromLatin1(c.version);
        if (!c.compares) {
            // The version out of range must be caught on either side of the comparison.
            EXPECT_THROW(isVersionLowerThan(QStringLiteral("7.0.0"), version), std::invalid_argument);
            EXPECT_THROW(isVersionLowerThan(version, QStringLiteral("7.0.0")), std::invalid_argument);
            continue;
        }
        EXPECT_TRUE(isVersionLowerThan(QStringLiteral("7.0.0"), version));
        EXPECT_TRUE(isVersionLowerOrEqual(version, version));
    }
}

TEST(TextUtils, VersionSuffix)
{
    EXPECT_EQ(removeSuffixFromVersion(QStringLiteral("7.2.1+215")), QStringLiteral("7.2.1"));
    EXPECT_EQ(removeSuffixFromVersion(QStringLiteral("7.2.1-beta")), QStringLiteral("7.2.1"));
    // Text that does not start with three numeric parts gives an empty result. QString compares
    // null and empty as equal, so either one passes here.
    EXPECT_EQ(removeSuffixFromVersion(QStringLiteral("v7.2.1")), QString());
    EXPECT_EQ(removeSuffixFromVersion(QStringLiteral("7.2")), QString());
}

TEST(TextUtils, SmallHelpers)
{
    // One star for each character, not for each byte: these three characters take six bytes in
    // UTF-8.
    EXPECT_EQ(hideCharacters(QString::fromUtf8("pé€")), QStringLiteral("***"));
    EXPECT_EQ(hideCharacters(QString()), QString());
    // A null string and a missing optional count as equal, while a text differs from both.
    EXPECT_TRUE(areEqualOrBothEmptyOrNull(QString(), std::nullopt));
    EXPECT_FALSE(areEqualOrBothEmptyOrNull(QStringLiteral("x"), std::nullopt));
    EXPECT_TRUE(areEqualOrBothEmptyOrNull(QString(), QString()));
    EXPECT_FALSE(areEqualOrBothEmptyOrNull(QString(), QStringLiteral("x")));
    EXPECT_EQ(urlWithProtocol(QStringLiteral("example.com")), QStringLiteral("https://example.com"));
    EXPECT_EQ(urlWithProtocol(QStringLiteral("example.com:8443")), QStringLiteral("example.com:8443"));
    EXPECT_EQ(urlWithProtocol(QStringLiteral("http://example.com")), QStringLiteral("http://example.com"));
}

} // namespace
} // namespace lockwren

#include "app/utils/expiry_date.h"

namespace lockwren {
namespace {

TEST(ExpiryDate, ReadsAndWritesMonthSlashYear)
{
    // The fixed day settles the century: seen from 2026, year 45 is read as 2045, 19 years ahead,
    // while 46 would be 20 years ahead and becomes 1946.
    const QDate today(2026, 12, 14);
    EXPECT_EQ(parseExpiryDate(QStringLiteral("12/26"), today), QDate(2026, 12, 1));
    EXPECT_EQ(parseExpiryDate(QStringLiteral("01/45"), today), QDate(2045, 1, 1));
    EXPECT_EQ(parseExpiryDate(QStringLiteral("01/46"), today), QDate(1946, 1, 1));
    EXPECT_EQ(parseExpiryDate(QStringLiteral("13/26"), today), std::nullopt);
    // The month needs both its digits, even below 10.
    EXPECT_EQ(parseExpiryDate(QStringLiteral("1/26"), today), std::nullopt);
    EXPECT_EQ(formatExpiryDate(QDate(2031, 3, 1)), QStringLiteral("03/31"));
}

} // namespace
} // namespace lockwren

namespace lockwren::testing::relative_time_test {
namespace {

TEST(RelativeTime, PhrasesTheElapsedTimeInTheLanguageAndNeverInTheFuture)
{
    // Must come before the French calls: formatRelativeTime receives only a language code, and
    // without registered phrases the French column would read in English.
    setRelativeTimeMessages(QStringLiteral("fr"), frenchRelativeTimeMessages());
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    struct Case {
        qint64 secondsAgo;
        const char* english;
        const char* french;
    };
    // Several values sit where the unit changes: 59 seconds is still a moment, 60 is a minute.
    // Remainders are dropped, so 3 hours and 59 seconds reads as 3 hours and 800 days as 2 years.
    // The -300 puts the time five minutes after now, and it still reads as a moment ago.
    const Case cases[] = {
        {-300, "a moment ago", "il y a un instant"}, {59, "a moment ago", "il y a un instant"},
        {60, "a minute ago", "il y a une minute"},   {5 * 60, "5 minutes ago", "il y a 5 minutes"},
        {3600, "an hour ago", "il y a une heure"},   {3 * 3600 + 59, "3 hours ago", "il y a 3 heures"},
        {86400, "a day ago", "il y a un jour"},      {45 * 86400, "a month ago", "il y a un mois"},
        {400 * 86400, "a year ago", "il y a un an"}, {800 * 86400, "2 years ago", "il y a 2 ans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        const QDateTime then = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(formatRelativeTime(then, now, QStringLiteral("en")).toStdString(), c.english);
        EXPECT_EQ(formatRelativeTime(then, now, QStringLiteral("fr")).toStdString(), c.french);
    }
    // A language without phrases reads in English.
    EXPECT_EQ(formatRelativeTime(now.addSecs(-120), now, QStringLiteral("de")),
              QStringLiteral("2 minutes ago"));
}

} // namespace
} // namespace lockwren::testing::relative_time_test
