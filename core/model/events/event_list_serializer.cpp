#include "core/model/events/event_list_serializer.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>

namespace lockwren {

namespace {

// A decimal integer with an optional sign, within 64 bits.
std::optional<std::int64_t> parseIndex(std::string_view key)
{
    if (!key.empty() && key.front() == '+') {
        key.remove_prefix(1);
        if (!key.empty() && key.front() == '-') return std::nullopt;
    }
    if (key.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return value;
}

void writeEvents(Json& out, const EventsByIndex& events)
{
    // The keys are distinct by construction: append directly, without the ordered object's
    // linear search for an existing key (quadratic over a long log).
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(members.size() + events.size());
    for (const auto& [index, event] : events)
        members.emplace_back(std::to_string(index), event.toJsonSafe());
}

} // namespace

Json EventListSerializer::toJson(const EventsByIndex& events)
{
    Json out = Json::object();
    writeEvents(out, events);
    return out;
}

Json EventListSerializer::toJson(const EventLog& log)
{
    Json out = toJson(log.events);
    // Kept members follow the events; a key already taken by an event (only possible when a
    // stored key was not in canonical form, such as "05") stays with the event.
    for (const auto& member : log.unreadable)
        out.emplace(member.key, Json(member.value.get()));
    return out;
}

std::vector<LockWrenEvent> eventsInLogOrder(const EventLog& accepted, const std::vector<LockWrenEvent>& queue)
{
    std::vector<LockWrenEvent> all;
    all.reserve(accepted.events.size() + queue.size());
    for (const auto& [index, event] : accepted.events)
        all.push_back(event);
    all.insert(all.end(), queue.begin(), queue.end());
    return all;
}

namespace {

// The event of a member, or nothing when the member is kept aside as unreadable (reported).
std::optional<EventsByIndex::value_type> readOneMember(EventLog& log, const std::string& key,
                                                       const Json& value,
                                                       const EventListSerializer::FailureReporter& report)
{
    if (const auto index = parseIndex(key); index && value.is_object())
        return EventsByIndex::value_type{*index, LockWrenEvent::fromJsonSafe(value)};
    log.unreadable.push_back({key, SharedJson(value)});
    if (report) report(EventParsingFailure(key));
    return std::nullopt;
}

} // namespace

EventLog EventListSerializer::fromJson(const Json& object, const FailureReporter& report)
{
    if (!object.is_object()) throw JsonReadError("Expected an event log object");
    EventLog log;
    // Gathered, then placed in one pass: members in any order cost a sort, not a move of the
    // log's later events for each.
    std::vector<EventsByIndex::value_type> read;
    read.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        if (auto event = readOneMember(log, it.key(), it.value(), report)) read.push_back(std::move(*event));
    log.events.insertOrAssignAll(std::move(read));
    return log;
}

void EventListSerializer::readMember(EventLog& log, const std::string& key, const Json& value,
                                     const FailureReporter& report)
{
    if (auto event = readOneMember(log, key, value, report))
        log.events.insert_or_assign(event->first, std::move(event->second));
}

} // namespace lockwren
