/*
 * Checks readPlainEventText, the direct reader of event texts, against the general path through
 * parseJson and LockWrenEvent::fromJsonSafe. The direct reader may decline a text by giving no
 * event, but an event it does give has to match what the general path makes of the same text. One
 * test runs over the samples and counts how many are read directly; the other lists edge cases
 * together with the path each has to take. generalReading supplies the reference text for that
 * second test.
 */
#include "core/model/events/event_text_reader.h"

#include "core/utils/json_parse.h"
#include "tests/core/model/events/event_samples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace lockwren {
namespace {

using testing::kEventSamples;

// What the general reading gives: the event's safe JSON form, or the parse failure.
std::string generalReading(std::string_view text)
{
    try {
        return LockWrenEvent::fromJsonSafe(parseJson(text)).toJsonSafe().dump();
    } catch (const JsonReadError&) {
        // A refusal becomes a bare word that no JSON dump can equal, so a text read directly but
        // refused here shows up as a mismatch instead of ending the test with an exception.
        return "refused";
    }
}

TEST(EventTextReader, ReadsEveryKindAsTheGeneralReadingDoes)
{
    std::size_t direct = 0;
    for (const auto text : kEventSamples) {
        SCOPED_TRACE(text);
        const auto event = readPlainEventText(text);
        // Declining is no failure by itself; the count after the loop catches a reader that
        // declines too many kinds.
        if (!event) continue;
        ++direct;
        EXPECT_EQ(*event, LockWrenEvent::fromJsonSafe(parseJson(text)));
        // The samples already have the writer's key order and spacing, so the event has to come
        // back as the very same characters.
        EXPECT_EQ(event->toJsonSafe().dump(), text);
    }
    // Only the kinds with JSON-valued fields (connector data, an unknown event's content) are left
    // to the general reading.
    EXPECT_EQ(direct, kEventKindCount - 3);
}

TEST(EventTextReader, TakesOnlyTextsItReadsAsTheGeneralReadingDoes)
{
    constexpr bool kDirect = true;
    constexpr bool kGeneral = false;
    struct Case {
        const char* name;
        std::string text;
        bool direct;
    };
    // Members of a createFolder event without its name and braces, so that a case can put its own
    // name or an odd member in front. The first 12 characters are exactly the elId member, which
    // the array case cuts out.
    const std::string folder = R"("elId":"1_9","parentID":"0_0","T":"createFolder")";
    // The byte cases sit at the edges of UTF-8: c0 af is a two-byte form of a slash, ed a0 80
    // would be U+D800, and f4 90 80 80 would be U+110000. Integers stop at signed 64 bits:
    // -9223372036854775808 still fits, 9223372036854775808 is one too many. The literal is split
    // before "cole" because a hex escape would take the c as another digit. Sample 15 is picked by
    // position, so a kind inserted before it moves the number.
    const Case cases[] = {
        {"spaces everywhere", " \n{ \"name\" : \"Bank\" ,\t" + folder + " }\r\n", kDirect},
        {"extra members of any kind",
         "{\"x\":[1,{\"y\":[true,false,null,-2]}],\"z\":{},\"name\":\"B\"," + folder + "}", kDirect},
        {"escapes", R"({"name":"a\"b\\c\/d\n\t\r\b\f",)" + folder + "}", kDirect},
        {"unicode text",
         "{\"name\":\"\xc3\x89"
         "cole \xf0\x9f\x94\x91 \xe2\x82\xac\"," +
             folder + "}",
         kDirect},
        {"a \\u escape", R"({"name":"\u00e9",)" + folder + "}", kGeneral},
        {"an overlong form", "{\"name\":\"\xc0\xaf\"," + folder + "}", kGeneral},
        {"a lone continuation byte", "{\"name\":\"a\x80\"," + folder + "}", kGeneral},
        {"an encoded surrogate", "{\"name\":\"\xed\xa0\x80\"," + folder + "}", kGeneral},
        {"beyond U+10FFFF", "{\"name\":\"\xf4\x90\x80\x80\"," + folder + "}", kGeneral},
        {"a cut sequence", "{\"name\":\"\xe2\x82\"," + folder + "}", kGeneral},
        {"a raw control character", "{\"name\":\"a\tb\"," + folder + "}", kGeneral},
        {"an unknown escape", R"({"name":"\q",)" + folder + "}", kGeneral},
        {"a key written twice", R"({"name":"A","name":"B",)" + folder + "}", kGeneral},
        {"an escaped key", R"({"n\u0061me":"A",)" + folder + "}", kGeneral},
        {"an escaped kind", R"({"name":"A","elId":"1","parentID":"0","T":"create\/Folder"})", kGeneral},
        {"a missing field", R"({"elId":"1_9","parentID":"0_0","T":"createFolder"})", kGeneral},
        {"a field of another type", R"({"name":5,)" + folder + "}", kGeneral},
        {"an unknown kind", R"({"name":"A","T":"laterKind"})", kGeneral},
        {"no kind", R"({"name":"A"})", kGeneral},
        {"an empty object", "{}", kGeneral},
        {"an array", "[" + folder.substr(0, 12) + "]", kGeneral},
        {"text after the object", "{\"name\":\"A\"," + folder + "}x", kGeneral},
        {"two objects", "{\"name\":\"A\"," + folder + "}{}", kGeneral},
        {"a trailing comma", "{\"name\":\"A\"," + folder + ",}", kGeneral},
        {"a missing colon", "{\"name\" \"A\"," + folder + "}", kGeneral},
        {"cut short", "{\"name\":\"A\"," + folder, kGeneral},
        {"an unterminated string", "{\"name\":\"A", kGeneral},
        {"a misspelt literal", "{\"x\":nul,\"name\":\"A\"," + folder + "}", kGeneral},
        {"a leading zero", "{\"x\":01,\"name\":\"A\"," + folder + "}", kGeneral},
        {"a lone minus", "{\"x\":-,\"name\":\"A\"," + folder + "}", kGeneral},
        {"a fraction", "{\"x\":1.5,\"name\":\"A\"," + folder + "}", kGeneral},
        {"a byte order mark", "\xef\xbb\xbf{\"name\":\"A\"," + folder + "}", kGeneral},
        {"a value nested deep",
         "{\"x\":" + std::string(40, '[') + std::string(40, ']') + ",\"name\":\"A\"," + folder + "}",
         kGeneral},
        {"an integer field", R"({"index":-0,"T":"removeDevice"})", kDirect},
        {"the largest integer", R"({"idx":-9223372036854775808,"T":"giveSharedVaultOwnership"})", kDirect},
        {"an integer beyond 64 bits", R"({"idx":9223372036854775808,"T":"giveSharedVaultOwnership"})",
         kGeneral},
        {"a float for an integer", R"({"index":1.0,"T":"removeDevice"})", kGeneral},
        {"an exponent for an integer", R"({"index":1e2,"T":"removeDevice"})", kGeneral},
        {"an absent optional text",
         R"({"elId":"1","T":"editSecureCodeNote","date":"2024-01-02T03:04:05.000"})", kDirect},
        {"a date that does not read",
         R"({"elId":"1","note":"n","date":"yesterday","T":"editSecureCodeNote"})", kGeneral},
        {"a list with escapes",
         R"({"elId":"1","urls":["a\"b","",  "c"],"date":"2024-01-02T03:04:05.000",)"
         R"("T":"editInternetAccountUrls"})",
         kDirect},
        {"a list holding a number",
         R"({"elId":"1","urls":["a",1],"date":"2024-01-02T03:04:05.000",)"
         R"("T":"editInternetAccountUrls"})",
         kGeneral},
        {"a text for a list",
         R"({"elId":"1","urls":"a","date":"2024-01-02T03:04:05.000",)"
         R"("T":"editInternetAccountUrls"})",
         kGeneral},
        {"connector data", kEventSamples[15].data(), kGeneral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = readPlainEventText(c.text);
        EXPECT_EQ(event.has_value(), c.direct);
        // Whatever is read directly is what the general reading gives.
        if (event) {
            EXPECT_EQ(event->toJsonSafe().dump(), generalReading(c.text));
        }
    }
}

} // namespace
} // namespace lockwren
