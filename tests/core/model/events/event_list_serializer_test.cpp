/*
 * Checks how an event log is read from a JSON object whose keys are indexes, and how it is written
 * back without losing content. Members that cannot be placed as events are reported through a
 * callback and kept apart in the log, then written after the events. Objects with a usable index
 * but an unknown type still become events. A small helper reads a text and collects the log
 * together with the reports.
 */
#include "core/model/events/event_list_serializer.h"

#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lockwren {
namespace {

constexpr std::string_view kA = R"({"elId":"a","T":"deleteFolder"})";
constexpr std::string_view kB = R"({"elId":"b","T":"deleteFolder"})";
constexpr std::string_view kC = R"({"elId":"c","T":"deleteFolder"})";

struct Read {
    EventLog log;
    std::vector<std::string> reports;
};

// The callback only notes the failure and returns, so reading goes on to the remaining members.
Read read(const std::string& text)
{
    Read out;
    out.log = EventListSerializer::fromJson(Json::parse(text), [&out](const EventParsingFailure& failure) {
        out.reports.push_back(failure.what());
    });
    return out;
}

TEST(EventListSerializer, ReadsInIndexOrderAndReportsBadKeys)
{
    // The keys 2 and 10 tell number order from text order, in which "10" would come first.
    const auto r =
        read("{\"2\":" + std::string(kA) + ",\"10\":" + std::string(kB) + ",\"x\":" + std::string(kC) + "}");
    ASSERT_EQ(r.log.events.size(), 2u);
    EXPECT_EQ(r.log.events.at(2), LockWrenEvent::fromJson(Json::parse(kA)));
    EXPECT_EQ(r.log.events.at(10), LockWrenEvent::fromJson(Json::parse(kB)));
    EXPECT_EQ(r.reports, std::vector<std::string>{"Event parsing failed for x"});
    // The unreadable member is kept and written back after the events, which stand in index order.
    EXPECT_EQ(EventListSerializer::toJson(r.log).dump(),
              "{\"2\":" + std::string(kA) + ",\"10\":" + std::string(kB) + ",\"x\":" + std::string(kC) + "}");
    // Given the events alone, toJson knows nothing of the unreadable members, so x is missing from
    // the result. Saving a log needs the form above.
    EXPECT_EQ(EventListSerializer::toJson(r.log.events).dump(),
              "{\"2\":" + std::string(kA) + ",\"10\":" + std::string(kB) + "}");
}

// The parser caps nesting, so the deepest log it gives is read, compared, hashed and written back
// whole; a deeper one never gets here (JsonParse.NestingPastTheCapIsAParseFailure).
TEST(EventListSerializer, AMemberAsDeepAsTheParserAllowsIsKeptWhole)
{
    // With a cap of 10, say, inner is 7 and six brackets surround the 1. With the three objects
    // outside them that makes nine containers, and the 1 itself stands at level ten.
    const std::size_t inner = kMaxJsonDepth - 3; // log, event, "content" value
    const std::string text = R"({"7":{"T":"later","content":{"a":)" + std::string(inner - 1, '[') + "1" +
                             std::string(inner - 1, ']') + "}}}";
    EventLog log = EventListSerializer::fromJson(parseJson(text));
    ASSERT_EQ(log.events.size(), 1u);
    const LockWrenEvent& event = log.events.at(7);
    EXPECT_EQ(event.kind(), EventKind::unknownEvent);
    EXPECT_EQ(event, LockWrenEvent::fromJsonSafe(parseJson(text)["7"]));
    EXPECT_EQ(event.hash(), LockWrenEvent::fromJsonSafe(parseJson(text)["7"]).hash());
    EXPECT_EQ(EventListSerializer::toJson(log).dump(), text);
}

// A good index is not enough: the value must be an object too. Events are written first, so 3
// moves ahead of 1 and 4, which keep their order.
TEST(EventListSerializer, KeepsMembersWhoseValueIsNotAnObject)
{
    const auto r = read(R"({"1":"garbage","3":{"elId":"a","T":"deleteFolder"},"4":[1,{"a":2}]})");
    EXPECT_EQ(r.log.events.size(), 1u);
    EXPECT_EQ(r.reports,
              (std::vector<std::string>{"Event parsing failed for 1", "Event parsing failed for 4"}));
    const auto written = EventListSerializer::toJson(r.log).dump();
    EXPECT_EQ(written, R"({"3":{"elId":"a","T":"deleteFolder"},"1":"garbage","4":[1,{"a":2}]})");
    // Reading what was written keeps the same content: nothing is lost across rewrites.
    const auto again = read(written);
    EXPECT_EQ(again.log, r.log);
}

TEST(EventListSerializer, UnreadableEventsStayAsUnknownEvents)
{
    const auto r = read(R"({"-1":{"T":"later","z":1},"0":{"T":"addDevice","deviceIndex":1.0}})");
    // An unknown type is no failure to report, unlike a bad key or a value that is not an object.
    EXPECT_TRUE(r.reports.empty());
    ASSERT_EQ(r.log.events.size(), 2u);
    EXPECT_EQ(r.log.events.at(-1).kind(), EventKind::unknownEvent);
    // The number must come back as 1.0, not 1, which shows that the original JSON is kept.
    EXPECT_EQ(EventListSerializer::toJson(r.log).dump(),
              R"({"-1":{"T":"later","z":1},"0":{"T":"addDevice","deviceIndex":1.0}})");
}

// Both +5 and 05 mean index 5, so b replaces a. The other four fail: one past the largest signed
// 64-bit value, a leading space, an empty key and a hexadecimal form. They are reported and kept.
TEST(EventListSerializer, IndexKeys)
{
    // Signed decimal keys are read; a later member with the same index replaces the earlier.
    const auto r = read(R"({"+5":{"elId":"a","T":"deleteFolder"},"05":{"elId":"b","T":"deleteFolder"},
                            "9223372036854775808":{"elId":"c","T":"deleteFolder"}," 6":{"elId":"d","T":"deleteFolder"},
                            "":{"elId":"e","T":"deleteFolder"},"0x1":{"elId":"f","T":"deleteFolder"}})");
    ASSERT_EQ(r.log.events.size(), 1u);
    EXPECT_EQ(r.log.events.at(5).as<FolderDeletionEvent>()->elId(), "b");
    EXPECT_EQ(r.reports.size(), 4u);
    EXPECT_EQ(r.log.unreadable.size(), 4u);
}

TEST(EventListSerializer, OnlyAnObjectIsALog)
{
    // A wrong outer type throws instead of going to the callback, while an empty object is a valid
    // log without events.
    EXPECT_THROW(EventListSerializer::fromJson(Json::array()), JsonReadError);
    EXPECT_TRUE(EventListSerializer::fromJson(Json::object()).events.empty());
}

} // namespace
} // namespace lockwren
