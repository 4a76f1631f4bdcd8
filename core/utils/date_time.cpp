/*
 * Reads, writes and converts dates kept as one count of microseconds plus a UTC flag. Text goes
 * through parseText into civil fields, civilToMicros checks them and makes the count, and
 * civilFromMicros takes the count apart again for the getters and toIsoString. Only
 * localCivilToInstant and instantToLocalCivil ask for the device's time zone, so a local date
 * keeps its civil time until an instant is needed.
 */
#include "core/utils/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace lockwren {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
// The range of the JSON form's dates: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxDays = 100'000'000;
// 8.64e18, just under the 64-bit limit of about 9.22e18: a count in range fits, but little room is
// left above it.
constexpr std::int64_t kMaxMicros = kMaxDays * kMicrosPerDay;

// Rounds down where "/" rounds towards zero, so that the remainder is never negative for a
// positive divisor: -1 microsecond lies in day -1, not in day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year that fits).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // The year is counted from March, which puts the leap day at its end: 2024-02-29 belongs to
    // counted year 2023.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0 for
    // March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The subtraction makes 1970-01-01 day 0: era 4 gives 584388 and the day within the era is
    // 135080, together 719468.
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second, microsecond;
};

Civil civilFromMicros(std::int64_t value)
{
    const std::int64_t days = floorDiv(value, kMicrosPerDay);
    // Never negative, thanks to floorDiv: -1 gives day -1 and 86,399,999,999 microseconds, which
    // is 1969-12-31T23:59:59.999999.
    std::int64_t rest = value - days * kMicrosPerDay;
    Civil c{};
    c.microsecond = static_cast<int>(rest % kMicrosPerSecond);
    rest /= kMicrosPerSecond;
    c.second = static_cast<int>(rest % 60);
    c.minute = static_cast<int>((rest / 60) % 60);
    c.hour = static_cast<int>(rest / 3600);

    // From here on the steps of daysFromCivil run backwards; the two must keep the same constants.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: 146096 gives 145999 / 365 = 399, and without it the year would come out as 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the year before, so they get their year back here.
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    return c;
}

bool isLeapYear(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be known to be 1 to 12, or the index leaves the table.
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Civil fields to microseconds since the epoch of that civil time; nullopt when a field is out
// of its range or the date lies outside the supported range.
std::optional<std::int64_t> civilToMicros(const Civil& c)
{
    if (c.month < 1 || c.month > 12 || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
        c.second < 0 || c.second > 59 || c.microsecond < 0 || c.microsecond >= kMicrosPerSecond)
        return std::nullopt;
    // Years far outside the range would overflow the day count.
    if (c.year < -400'000 || c.year > 400'000) return std::nullopt;
    // Stands after the month check because daysInMonth uses the month as an index.
    if (c.day < 1 || c.day > daysInMonth(c.year, c.month)) return std::nullopt;
    const std::int64_t days = daysFromCivil(c.year, c.month, c.day);
    // Cuts before the multiplication: year 400,000 is some 146 million days, whose microseconds
    // overflow 64 bits. The extra day on either side leaves the exact limit to the check on the
    // microseconds.
    if (days < -kMaxDays - 1 || days > kMaxDays + 1) return std::nullopt;
    const std::int64_t micros =
        days * kMicrosPerDay +
        ((c.hour * 3600LL + c.minute * 60LL + c.second) * kMicrosPerSecond + c.microsecond);
    // Day 100,000,000 passes at midnight exactly and fails one microsecond later.
    if (micros < -kMaxMicros || micros > kMaxMicros) return std::nullopt;
    return micros;
}

// Local civil time (as micros) -> instant, with this device's time zone. Inside a daylight-saving
// gap the system's normalisation decides; a failing conversion keeps the civil time as UTC.
std::int64_t localCivilToInstant(std::int64_t civil)
{
    const Civil c = civilFromMicros(civil);
    std::tm tm{};
    tm.tm_year = static_cast<int>(c.year - 1900);
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // Leaves it to mktime to find out whether daylight-saving time applies on that date.
    tm.tm_isdst = -1;
    tm.tm_wday = -1; // set by a successful mktime, which may legitimately return -1
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return civil;
    // std::tm carries whole seconds only, so the fraction is added back; it is never negative,
    // before the epoch either.
    return static_cast<std::int64_t>(t) * kMicrosPerSecond + c.microsecond;
}

// Instant -> local civil time (as micros) with this device's time zone.
std::int64_t instantToLocalCivil(std::int64_t instant)
{
    // Rounded down so that the fraction counts forward: -1 becomes second -1 and 999,999
    // microseconds.
    const std::int64_t seconds = floorDiv(instant, kMicrosPerSecond);
    const std::int64_t micros = instant - seconds * kMicrosPerSecond;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A failed conversion keeps the instant as the civil time, as localCivilToInstant does in the
    // other direction.
    if (localtime_r(&t, &tm) == nullptr) return instant;
    const std::int64_t days = daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday);
    return days * kMicrosPerDay + (tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec) * kMicrosPerSecond +
           micros;
}

// A small cursor over the date text; every reader consumes only on success.
class Cursor {
public:
    // Holds a view, not a copy: the text must outlive the cursor. The position must not lie past
    // the end, or atEnd never becomes true.
    explicit Cursor(std::string_view text, std::size_t pos = 0) : text_(text), pos_(pos) {}
    bool atEnd() const { return pos_ == text_.size(); }
    std::size_t pos() const { return pos_; }
    void rewind(std::size_t pos) { pos_ = pos; }
    bool accept(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool acceptAny(std::string_view chars, char* which = nullptr)
    {
        if (pos_ < text_.size() && chars.find(text_[pos_]) != std::string_view::npos) {
            if (which) *which = text_[pos_];
            ++pos_;
            return true;
        }
        return false;
    }
    // False past the end of the text, so the readers built on it need no length check of their
    // own.
    bool isDigitAt(std::size_t offset) const
    {
        return pos_ + offset < text_.size() && text_[pos_ + offset] >= '0' && text_[pos_ + offset] <= '9';
    }
    // Exactly two digits.
    bool twoDigits(int& out)
    {
        if (!isDigitAt(0) || !isDigitAt(1)) return false;
        out = (text_[pos_] - '0') * 10 + (text_[pos_ + 1] - '0');
        pos_ += 2;
        return true;
    }
    // An optional separator followed by two digits; nothing consumed unless both match.
    bool separatedTwoDigits(char separator, int& out)
    {
        const std::size_t start = pos_;
        // The result is ignored because the separator is optional: "-03" and "03" both give 3.
        accept(separator);
        if (twoDigits(out)) return true;
        pos_ = start;
        return false;
    }
    // One or more digits; keeps the first six as microseconds (truncating the rest).
    bool fraction(int& micros)
    {
        if (!isDigitAt(0)) return false;
        int value = 0;
        int count = 0;
        while (isDigitAt(0)) {
            if (count < 6) {
                value = value * 10 + (text_[pos_] - '0');
                ++count;
            }
            ++pos_;
        }
        // Fills up to six places: "5" is read as 5 and becomes 500000 microseconds, while
        // "1234567" has already stopped at 123456.
        for (; count < 6; ++count)
            value *= 10;
        micros = value;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_;
};

// The defaults stand for what the text leaves out: time fields stay 0, and "Z" keeps an offset of
// zero.
struct Parsed {
    Civil civil{};
    bool hasZone = false;
    int offsetSign = 1;
    int offsetHours = 0;
    int offsetMinutes = 0;
};

// Everything after the year. Grammar (the year already read):
//   "-"? MM "-"? DD ( ("T" | " ") HH ( ":"? mm ( ":"? ss ( ("." | ",") digits+ )? )? )? )?
//   ( " "? ( "Z" | "z" | ("+" | "-") HH ( ":"? mm )? ) )? end
bool parseAfterYear(Cursor& in, Parsed& out)
{
    Civil& c = out.civil;
    if (!in.separatedTwoDigits('-', c.month)) return false;
    if (!in.separatedTwoDigits('-', c.day)) return false;
    const std::size_t beforeTime = in.pos();
    // A blank could also start the zone (" Z"): only two digits after it make a time.
    if (in.acceptAny("T ") && !in.twoDigits(c.hour)) in.rewind(beforeTime);
    // The position has moved only if an hour was read; minutes, seconds and the fraction may each
    // follow only the part before them.
    if (in.pos() != beforeTime) {
        if (in.separatedTwoDigits(':', c.minute)) {
            if (in.separatedTwoDigits(':', c.second)) {
                if (in.acceptAny(".,")) {
                    if (!in.fraction(c.microsecond)) return false;
                }
            }
        }
    }
    const std::size_t beforeZone = in.pos();
    in.accept(' ');
    char sign = 0;
    if (in.acceptAny("Zz")) {
        out.hasZone = true;
    } else if (in.acceptAny("+-", &sign)) {
        out.hasZone = true;
        out.offsetSign = sign == '-' ? -1 : 1;
        if (!in.twoDigits(out.offsetHours)) return false;
        // The result is ignored because "+05" is complete without minutes; anything unread then
        // fails at atEnd.
        in.separatedTwoDigits(':', out.offsetMinutes);
    } else if (in.pos() != beforeZone) {
        return false; // a trailing blank alone
    }
    return in.atEnd();
}

bool parseText(std::string_view text, Parsed& out)
{
    std::size_t pos = 0;
    int yearSign = 1;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        yearSign = text[0] == '-' ? -1 : 1;
        pos = 1;
    }
    std::size_t digits = 0;
    while (pos + digits < text.size() && digits < 6 && text[pos + digits] >= '0' && text[pos + digits] <= '9')
        ++digits;
    // The year takes four to six digits; like a greedy pattern, try the longest first.
    for (std::size_t len = digits; len >= 4; --len) {
        // For "20240305" six digits leave only "05" and five leave "305", neither a month and a
        // day; four give 2024, 03 and 05.
        std::int64_t year = 0;
        for (std::size_t i = 0; i < len; ++i)
            year = year * 10 + (text[pos + i] - '0');
        // Fresh for each length, so that fields read by a failed attempt do not leak into the next
        // one.
        Parsed attempt;
        attempt.civil.year = yearSign * year;
        Cursor in(text, pos + len);
        if (parseAfterYear(in, attempt)) {
            out = attempt;
            return true;
        }
    }
    return false;
}

} // namespace

DateTime DateTime::parse(std::string_view text)
{
    Parsed parsed;
    if (!parseText(text, parsed)) throw std::invalid_argument("Invalid date format");
    // Two digits cannot be negative and the sign is kept apart, so only the upper bounds need a
    // check.
    if (parsed.offsetHours > 23 || parsed.offsetMinutes > 59)
        throw std::invalid_argument("Invalid date: time zone offset out of range");
    const auto civil = civilToMicros(parsed.civil);
    if (!civil) throw std::invalid_argument("Invalid date: field or date out of range");
    if (!parsed.hasZone) return DateTime(*civil, false);
    const std::int64_t offset =
        parsed.offsetSign * (parsed.offsetHours * 3600LL + parsed.offsetMinutes * 60LL) * kMicrosPerSecond;
    // A zone ahead of UTC reaches the same clock time earlier: 12:00+02:00 is 10:00 UTC. The
    // offset can push a date over the limit, hence the second range check.
    const std::int64_t instant = *civil - offset;
    if (instant < -kMaxMicros || instant > kMaxMicros)
        throw std::invalid_argument("Invalid date: out of range");
    return DateTime(instant, true);
}

DateTime DateTime::nowUtc()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    return DateTime(static_cast<std::int64_t>(micros), true);
}

DateTime DateTime::nowLocal()
{
    return nowUtc().toLocal();
}

DateTime DateTime::fromCivil(std::int64_t year, int month, int day, int hour, int minute, int second,
                             int microsecond, bool isUtc)
{
    // Fields are checked, not carried over: month 13 throws instead of becoming January of the
    // next year.
    const auto micros = civilToMicros(Civil{year, month, day, hour, minute, second, microsecond});
    if (!micros) throw std::invalid_argument("Invalid date: field or date out of range");
    return DateTime(*micros, isUtc);
}

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t micros, bool isUtc)
{
    if (micros < -kMaxMicros || micros > kMaxMicros)
        throw std::invalid_argument("Invalid date: out of range");
    return isUtc ? DateTime(micros, true) : DateTime(instantToLocalCivil(micros), false);
}

std::int64_t DateTime::microsecondsSinceEpoch() const
{
    return isUtc_ ? value_ : localCivilToInstant(value_);
}

DateTime DateTime::toUtc() const
{
    return isUtc_ ? *this : DateTime(localCivilToInstant(value_), true);
}

// Two instants in a daylight-saving fold can get the same civil time, so toUtc does not always
// lead back to the first instant.
DateTime DateTime::toLocal() const
{
    return isUtc_ ? DateTime(instantToLocalCivil(value_), false) : *this;
}

// Each of these getters takes the whole count apart; for several fields one civilFromMicros call
// is enough, as in toIsoString.
std::int64_t DateTime::year() const
{
    return civilFromMicros(value_).year;
}
int DateTime::month() const
{
    return civilFromMicros(value_).month;
}
int DateTime::day() const
{
    return civilFromMicros(value_).day;
}
int DateTime::hour() const
{
    return civilFromMicros(value_).hour;
}
int DateTime::minute() const
{
    return civilFromMicros(value_).minute;
}
int DateTime::second() const
{
    return civilFromMicros(value_).second;
}
int DateTime::microsecond() const
{
    return civilFromMicros(value_).microsecond;
}

std::string DateTime::toIsoString() const
{
    const Civil c = civilFromMicros(value_);
    char year[32];
    const long long y = static_cast<long long>(c.year);
    // The sign is printed apart because a width would count it: year -5 gives "-0005", and 12024
    // gives "+012024".
    if (y >= -9999 && y <= 9999)
        std::snprintf(year, sizeof year, "%s%04lld", y < 0 ? "-" : "", y < 0 ? -y : y);
    else
        std::snprintf(year, sizeof year, "%s%06lld", y < 0 ? "-" : "+", y < 0 ? -y : y);
    char rest[96];
    const int millis = c.microsecond / 1000;
    const int micros = c.microsecond % 1000;
    // 120,000 microseconds end in ".120", while 120,034 end in ".120034".
    if (micros != 0)
        std::snprintf(rest, sizeof rest, "-%02d-%02dT%02d:%02d:%02d.%03d%03d%s", c.month, c.day, c.hour,
                      c.minute, c.second, millis, micros, isUtc_ ? "Z" : "");
    else
        std::snprintf(rest, sizeof rest, "-%02d-%02dT%02d:%02d:%02d.%03d%s", c.month, c.day, c.hour, c.minute,
                      c.second, millis, isUtc_ ? "Z" : "");
    return std::string(year) + rest;
}

std::weak_ordering operator<=>(const DateTime& a, const DateTime& b)
{
    if (a.isUtc_ == b.isUtc_) return a.value_ <=> b.value_;
    // Dates of different kinds need the device's time zone, so their order can change with it.
    return a.microsecondsSinceEpoch() <=> b.microsecondsSinceEpoch();
}

std::size_t DateTime::hash() const
{
    const std::size_t h = std::hash<std::int64_t>{}(value_);
    // Equality compares the flag too, so a UTC and a local date with the same count get different
    // hashes.
    return h ^ (isUtc_ ? 0x9e3779b97f4a7c15ULL : 0);
}

} // namespace lockwren
