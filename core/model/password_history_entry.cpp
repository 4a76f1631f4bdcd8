/*
 * Builds password history entries either from stored JSON or from an account event, and gives them
 * back as JSON, a hash or diagnostic text. On the JSON path the date travels as text: toJson
 * writes it with toIsoString, and fromJson parses it through readDate.
 */
#include "core/model/password_history_entry.h"

#include "core/model/events/event_interfaces.h"
#include "core/model/record_values.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kPasswordHistoryEntryName = "PasswordHistoryEntry";
}

PasswordHistoryEntry::PasswordHistoryEntry(std::string elementID, std::string password, DateTime date)
    : elementID_(std::move(elementID)), password_(std::move(password)), date_(std::move(date))
{}

PasswordHistoryEntry PasswordHistoryEntry::fromJson(const Json& json)
{
    const rs::Reader read(json, kPasswordHistoryEntryName);
    // The braces fix the reading order, so an object that lacks elementID and also has a bad date
    // reports elementID. A text that DateTime::parse rejects as an invalid argument surfaces as
    // JsonReadError, like the other failures.
    return PasswordHistoryEntry{read.text("elementID"), read.text("password"), rs::readDate(read, "date")};
}

// Needs the full event type, which the header only declares in advance.
PasswordHistoryEntry PasswordHistoryEntry::fromEvent(const InternetAccountHistoryEvent& event)
{
    return PasswordHistoryEntry(event.elId(), event.pwd(), event.date());
}

Json PasswordHistoryEntry::toJson() const
{
    Json json = Json::object();
    json["elementID"] = elementID_;
    json["password"] = password_;
    json["date"] = date_.toIsoString();
    return json;
}

std::size_t PasswordHistoryEntry::hash() const
{
    std::size_t seed = rs::hashText(kPasswordHistoryEntryName);
    rs::combine(seed, rs::hashText(elementID_));
    rs::combine(seed, rs::hashText(password_));
    // The date takes part because == compares it too: the same password set again at another time
    // is a separate entry.
    rs::combine(seed, rs::hashDate(date_));
    return seed;
}

std::string PasswordHistoryEntry::toString() const
{
    // Appended piece by piece: the same expression as one chain of + trips a false -Warray-bounds of
    // g++ 12 at -O2 when the unity build inlines the text pieces into it.
    std::string text(kPasswordHistoryEntryName);
    text += "(elementID: ";
    text += elementID_;
    text += ", password: ";
    text += rs::hiddenText();
    text += ", date: ";
    text += date_.toIsoString();
    text += ")";
    return text;
}

std::ostream& operator<<(std::ostream& out, const PasswordHistoryEntry& entry)
{
    return out << entry.toString();
}

} // namespace lockwren
