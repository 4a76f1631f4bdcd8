#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lockwren {

// A date as events and records carry it: microsecond resolution and a flag telling whether it is
// UTC or local time.
//
// A UTC date holds its instant. A local date holds its civil time (year to microsecond, as read
// or as the clock showed it) and no offset, so that a date read from a vault is written back with
// exactly the same text on any device, even inside a daylight-saving gap or fold. Converting a
// local date to an instant uses the time zone of this device at the time of the call.
//
// The supported range is that of the event JSON form: +/-100,000,000 days around 1970-01-01.
class DateTime {
public:
    // 1970-01-01T00:00:00.000, local.
    DateTime() = default;

    // Reads the date forms events accept (see date_time.cpp); throws std::invalid_argument on a
    // text that does not match, a field out of its range or a date outside the supported range.
    // The exception text never quotes the input.
    static DateTime parse(std::string_view text);

    // The current time of this device as a local date.
    static DateTime nowLocal();
    // The current instant as a UTC date.
    static DateTime nowUtc();

    // A date from civil fields (month 1-12, day 1-31, ...). Throws std::invalid_argument when a
    // field is out of range.
    static DateTime fromCivil(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0, int microsecond = 0, bool isUtc = false);

    // A date from an instant (microseconds since 1970-01-01T00:00:00Z); a local date gets the
    // civil time that this device's time zone gives the instant.
    static DateTime fromMicrosecondsSinceEpoch(std::int64_t micros, bool isUtc);

    // The event JSON form: "2024-03-05T14:07:09.120", microseconds only when not zero, "Z" only
    // for UTC; years outside 0..9999 with a sign and six digits ("-" and four digits for -9999..-1).
    std::string toIsoString() const;

    bool isUtc() const { return isUtc_; }
    // The instant this date denotes; a local date is converted with this device's time zone.
    std::int64_t microsecondsSinceEpoch() const;
    DateTime toUtc() const;
    DateTime toLocal() const;

    // Civil fields in the date's own reference (local time for a local date, UTC for a UTC date).
    std::int64_t year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int microsecond() const;

    // Equal when both are local or both UTC and they hold the same time (for local dates: the
    // same civil time, which is the same instant on one device).
    friend bool operator==(const DateTime& a, const DateTime& b)
    {
        return a.isUtc_ == b.isUtc_ && a.value_ == b.value_;
    }
    // Orders by instant; dates of the same kind compare by the time they hold. A UTC and a local
    // date that denote the same instant are equivalent, not equal.
    friend std::weak_ordering operator<=>(const DateTime& a, const DateTime& b);

    std::size_t hash() const;

private:
    DateTime(std::int64_t value, bool isUtc) : value_(value), isUtc_(isUtc) {}

    // Microseconds since 1970-01-01T00:00:00 of the civil time (UTC civil time for a UTC date, so
    // the instant itself; local civil time for a local date).
    std::int64_t value_ = 0;
    bool isUtc_ = false;
};

} // namespace lockwren

template <> struct std::hash<lockwren::DateTime> {
    std::size_t operator()(const lockwren::DateTime& d) const noexcept { return d.hash(); }
};
