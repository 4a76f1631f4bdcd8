#pragma once

#include "core/utils/date_time.h"
#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace lockwren {

class InternetAccountHistoryEvent;

// One password that an internet account had, with the date it received it. Immutable.
class PasswordHistoryEntry {
public:
    PasswordHistoryEntry(std::string elementID, std::string password, DateTime date);

    // Fails with JsonReadError; every key is required.
    static PasswordHistoryEntry fromJson(const Json& json);
    // The entry that an account creation or password change records: its element identifier,
    // password and date, unchanged.
    static PasswordHistoryEntry fromEvent(const InternetAccountHistoryEvent& event);
    Json toJson() const;

    // The internet account's identifier.
    const std::string& elementID() const { return elementID_; }
    const std::string& password() const { return password_; }
    const DateTime& date() const { return date_; }

    bool operator==(const PasswordHistoryEntry&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string elementID_;
    std::string password_;
    DateTime date_;
};

std::ostream& operator<<(std::ostream& out, const PasswordHistoryEntry& entry);

} // namespace lockwren

template <> struct std::hash<lockwren::PasswordHistoryEntry> {
    std::size_t operator()(const lockwren::PasswordHistoryEntry& value) const noexcept
    {
        return value.hash();
    }
};
