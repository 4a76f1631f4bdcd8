/*
 * Parses version texts and orders them. A text is taken apart from its end: the build part goes
 * first, then the pre-release, and what is left must be dotted numbers. Comparison goes through
 * the three numbers and looks at the pre-release identifiers only when these are equal. The
 * minimum check joins both steps and treats its two arguments differently when they do not parse.
 */
#include "app/features/devices/app_version.h"

#include <limits>
#include <stdexcept>

namespace lockwren::app {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isIdentifierChar(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view text)
{
    for (const char c : text)
        if (!isDigit(c)) return false;
    // An empty text is no number, which makes "1..2", "1." and an empty version fail to parse.
    return !text.empty();
}

std::optional<unsigned long long> readNumber(std::string_view digits)
{
    if (!allDigits(digits)) return std::nullopt;
    unsigned long long value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<unsigned long long>(c - '0');
        // Tested before the multiplication, which would wrap silently. With a 64-bit maximum of
        // 18446744073709551615, a last digit of 5 still passes and a 6 is refused.
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated identifiers, each non-empty and of letters, digits and "-".
std::optional<std::vector<std::string>> readIdentifiers(std::string_view text)
{
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // Catches a leading, trailing or doubled dot as well as an empty text. After a trailing
        // dot, start equals the text's size, which substr still accepts.
        if (part.empty()) return std::nullopt;
        for (const char c : part)
            if (!isIdentifierChar(c)) return std::nullopt;
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos) return identifiers;
        start = dot + 1;
    }
}

// Numeric identifiers by value (without overflow: by length once leading zeros are gone), the
// others by their ASCII order; a numeric identifier comes before any other.
int compareIdentifiers(const std::string& a, const std::string& b)
{
    const bool aNumber = allDigits(a);
    const bool bNumber = allDigits(b);
    if (aNumber && bNumber) {
        // "007" against "10" becomes "7" against "10", and the shorter one is smaller. A text of
        // zeros only has no other digit to find, so min turns npos into its size and leaves an
        // empty view: "0" equals "00".
        const std::string_view x = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view y = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    if (aNumber != bNumber) return aNumber ? -1 : 1;
    return a.compare(b);
}

int compareNumbers(unsigned long long a, unsigned long long b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

std::optional<AppVersion> parseAppVersion(std::string_view text)
{
    // The build part is cut off before the search for "-", since it may hold one itself:
    // "1.2.0+a-b" has no pre-release.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!readIdentifiers(text.substr(plus + 1))) return std::nullopt;
        text = text.substr(0, plus);
    }
    AppVersion version;
    // Only the first "-" separates, so "1.0.0-x-y" has the single identifier "x-y".
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto identifiers = readIdentifiers(text.substr(dash + 1));
        if (!identifiers) return std::nullopt;
        version.preRelease = std::move(*identifiers);
        text = text.substr(0, dash);
    }
    unsigned long long* numbers[] = {&version.major, &version.minor, &version.patch};
    std::size_t position = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const auto number =
            readNumber(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
        if (!number) return std::nullopt;
        if (position < 3) *numbers[position] = *number;
        ++position;
        if (dot == std::string_view::npos) return version;
        start = dot + 1;
    }
}

int compareAppVersions(const AppVersion& a, const AppVersion& b)
{
    if (const int c = compareNumbers(a.major, b.major)) return c;
    if (const int c = compareNumbers(a.minor, b.minor)) return c;
    if (const int c = compareNumbers(a.patch, b.patch)) return c;
    // An empty list means a release, which comes after its pre-releases; two releases are equal
    // here.
    if (a.preRelease.empty() || b.preRelease.empty())
        return a.preRelease.empty() == b.preRelease.empty() ? 0 : (a.preRelease.empty() ? 1 : -1);
    for (std::size_t i = 0; i < a.preRelease.size() && i < b.preRelease.size(); ++i)
        if (const int c = compareIdentifiers(a.preRelease[i], b.preRelease[i])) return c < 0 ? -1 : 1;
    // When all shared identifiers are equal, the shorter list comes first: "1.0.0-a" before
    // "1.0.0-a.1".
    return compareNumbers(a.preRelease.size(), b.preRelease.size());
}

bool runsAtLeast(std::string_view appVersion, std::string_view minimal)
{
    // The minimum is checked first, so a bad one throws whatever the device reports.
    const auto floor = parseAppVersion(minimal);
    if (!floor) throw std::invalid_argument("The minimal app version does not parse");
    const auto version = parseAppVersion(appVersion);
    return !version || compareAppVersions(*version, *floor) >= 0;
}

} // namespace lockwren::app
