/*
 * Checks that a vault content gives the same result read whole, in slices or into a sink, and that
 * writing from kept texts and splitting the vault file agree with the plain ways. The builders
 * make contents of thousands of entries, mixed with unknown kinds, unreadable values and awkward
 * strings, and the tests put the same text through each way of reading. Outcomes are compared as
 * text: the JSON written back or the error's message, plus the reports in order. A sink gets
 * events one by one, and a restart voids what it got before.
 */
#include "core/features/perso_vault/perso_content_text.h"
#include "core/features/perso_vault/perso_vault_content.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing {
namespace {

struct Read {
    std::string content; // the content written back, or the error's text
    std::vector<std::string> reports;
};

// Turns the outcome of one reading into text, so that a refusal can be compared just like a
// success. Only JsonReadError is caught; another exception leaves the function and fails the test.
// Reports made before a refusal stay in the result and are compared too.
Read readContent(const std::string& text, bool parallel)
{
    Read read;
    try {
        read.content =
            RawPersoVaultContent::fromJsonText(
                text, [&read](const EventParsingFailure& failure) { read.reports.push_back(failure.what()); },
                parallel)
                .toJsonText();
    } catch (const JsonReadError& e) {
        read.content = std::string("error: ") + e.what();
    }
    return read;
}

// A log long enough to be read in slices: folders, unknown kinds and unreadable members spread
// through it, keys out of order unless `ascending`.
std::string longLog(std::size_t members, const std::string& extra = {}, bool ascending = false)
{
    // The unknown kind below carries a string with a comma, closing brackets and an escaped quote.
    // A search for member boundaries that forgets it is inside a string would cut there.
    std::string text = "{";
    for (std::size_t i = 0; i < members; ++i) {
        // With 9000 members, i = 1 gives key 7919 and i = 2 gives 15838 - 9000 = 6838. 7919 is a
        // prime that divides none of the counts used here, so each key from 0 to members - 1 comes
        // up exactly once.
        const std::string n = std::to_string(ascending ? i : (i * 7919) % members);
        if (i > 0) text += ",\n ";
        // A bare number is no event, so the member is reported and left out of the log. With 9000
        // members this happens at i = 5, 1002, 1999 and so on up to 8978, ten times.
        if (i % 997 == 5)
            text += "\"" + n + "\": 12";
        else if (i % 101 == 3)
            text += "\"" + n + "\":{\"T\":\"laterKind\",\"v\":[1,{\"s\":\"a,}]\\\"\"}]}";
        else
            text += "\"" + n + "\":{\"elId\":\"1_" + n + "\",\"name\":\"F{" + n +
                    "}\",\"parentID\":\"0_0\",\"T\":\"createFolder\"}";
    }
    // `extra` brings its own leading comma, so a case can append a duplicate, a damaged member or
    // a stray comma right before the closing brace.
    return text + extra + "}";
}

std::string content(const std::string& log, const std::string& before = {})
{
    // `before` must end with a comma. The blank and line break after the last brace are plain JSON
    // whitespace and no damage, unlike the x that one case appends after them.
    return "{" + before + "\"eventList\":" + log +
           ",\"eventQueue\":[{\"T\":\"q\"}],\"metadata\":{\"currentDeviceIndex\":2,\"syncID\":\"s\","
           "\"syncAuthCode\":\"a\",\"syncKey\":\"k\",\"lastElementIndex\":9}} \n";
}

// A queue long enough to be read in slices: folders, unknown kinds and values that are no event.
std::string longQueue(std::size_t elements, const std::string& extra = {})
{
    // The unknown kind's string ends in an escaped backslash, so its closing quote follows two
    // backslashes and does end it. Whether a quote is escaped depends on how many backslashes
    // precede it, odd or even, not just on the last one.
    std::string text = "[";
    for (std::size_t i = 0; i < elements; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) text += ",\n ";
        if (i % 997 == 5)
            text += "12";
        else if (i % 101 == 3)
            text += "{\"T\":\"laterKind\",\"v\":[1,{\"s\":\"a,]}\\\\\\\"x\\\\\"}]}";
        else
            text += "{\"elId\":\"1_" + n + "\",\"name\":\"F[" + n +
                    "]\",\"parentID\":\"0_0\",\"T\":\"createFolder\"}";
    }
    return text + extra + "]";
}

std::string withQueue(const std::string& log, const std::string& queue, const std::string& before = {})
{
    return "{" + before + "\"eventList\":" + log + ",\"eventQueue\":" + queue +
           ",\"metadata\":{\"currentDeviceIndex\":2,\"syncID\":\"s\",\"syncAuthCode\":\"a\",\"syncKey\":"
           "\"k\","
           "\"lastElementIndex\":9}}";
}

// A value nested `depth` levels.
std::string nested(std::size_t depth)
{
    // The root object and the queue array are two levels already, so 510 in the queue makes 512
    // and 511 makes 513. In a log member the event's own object is a third level, so 510 makes 513
    // there.
    return std::string(depth, '[') + std::string(depth, ']');
}

// The events a sink received: those after its last restart, each as its JSON text, and how many
// that restart announced at most.
struct Fed {
    std::vector<std::string> events;
    std::size_t announced = 0;
    int restarts = 0;
};

std::vector<std::string> texts(const std::vector<LockWrenEvent>& events)
{
    std::vector<std::string> out;
    for (const auto& event : events)
        out.push_back(event.toJsonSafe().dump());
    return out;
}

TEST(PersoVaultContent, ReadingInSlicesGivesWhatReadingWholeGives)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string log = longLog(9000);
    const Case cases[] = {
        {"long log", content(log)},
        {"long log in ascending order", content(longLog(9000, {}, true))},
        {"ascending log and long queue", withQueue(longLog(5000, {}, true), longQueue(5000))},
        {"ascending log, its key also written escaped",
         content(longLog(9000, {}, true), "\"event\\u004cist\":{},")},
        {"ascending log damaged at its end", content(longLog(9000, ",\"9000\":{\"T\":}", true))},
        {"log not first", content(log, "\"metadata\":{},")},
        {"a key written twice", content(longLog(9000, ",\"17\":{\"T\":\"deleteFolder\",\"elId\":\"x\"}"))},
        {"a key not in canonical form",
         content(longLog(9000, ",\"0017\":{\"T\":\"deleteFolder\",\"elId\":\"x\"}"))},
        {"an escaped key", content(longLog(9000, ",\"\\u0031\":{\"T\":\"deleteFolder\",\"elId\":\"x\"}"))},
        {"a key that is no index", content(longLog(9000, ",\"x\":{\"T\":\"deleteFolder\",\"elId\":\"x\"}"))},
        {"the log written twice", content(log, "\"eventList\":{},")},
        {"the log's key escaped", content(log, "\"event\\u004cist\":{},")},
        {"damaged in the middle", content(longLog(4000) + "," + longLog(4000))},
        {"an empty member", content(longLog(9000, ",,\"1\":{}"))},
        {"text after the content", content(log) + "x"},
        {"a member without a value", content(longLog(9000, ",\"9001\""))},
        {"metadata missing a key", "{\"eventList\":" + log + ",\"metadata\":{\"syncID\":null}}"},
        {"long queue", withQueue("{}", longQueue(9000))},
        {"long log and long queue", withQueue(log, longQueue(5000))},
        {"long queue, no log", "{\"eventQueue\":" + longQueue(3000) + "}"},
        {"the queue written twice", withQueue("{}", longQueue(9000), "\"eventQueue\":[],")},
        {"the queue's key escaped", withQueue("{}", longQueue(9000), "\"event\\u0051ueue\":[],")},
        {"the queue damaged in the middle",
         withQueue("{}", longQueue(4000, ",{\"T\":}") + "," + longQueue(4000))},
        {"an empty queued element", withQueue("{}", longQueue(9000, ",,{}"))},
        {"the queue closed as an object",
         withQueue("{}", longQueue(9000).substr(0, longQueue(9000).size() - 1) + "}")},
        {"the log closed as an array", content(longLog(9000).substr(0, longLog(9000).size() - 1) + "]")},
        {"the queue is an object", withQueue("{}", longLog(9000))},
        {"a queued value as deep as the text allows", withQueue("{}", longQueue(9000, "," + nested(510)))},
        {"a queued value one level too deep", withQueue("{}", longQueue(9000, "," + nested(511)))},
        {"an event one level too deep",
         content(longLog(9000, ",\"9001\":{\"T\":\"x\",\"v\":" + nested(510) + "}"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read whole = readContent(c.text, false);
        const Read sliced = readContent(c.text, true);
        EXPECT_EQ(sliced.content, whole.content);
        EXPECT_EQ(sliced.reports, whole.reports);
        // A sink receives the content's events in the order of allEvents(), whichever way it is read,
        // each with what its own `prepare` made of it when it was prepared.
        Fed fed;
        // Not reset by a restart, unlike `fed.events`. For the ascending log, a prepared event
        // that was handed over and then voided by a restart would therefore make this count too
        // high.
        std::size_t preparedEvents = 0;
        const RawPersoVaultContent::EventSink sink{
            .restart =
                [&fed](std::size_t events) {
                    // After a restart the events come again from the first one. Without the clear,
                    // a text handed over partly in slices and then read whole would show its first
                    // events twice.
                    fed.events.clear();
                    fed.announced = events;
                    ++fed.restarts;
                },
            .event =
                [&](const LockWrenEvent& event, std::any* prepared, std::size_t position) {
                    fed.events.push_back(event.toJsonSafe().dump());
                    if (!prepared) return;
                    ++preparedEvents;
                    const auto& made = std::any_cast<const std::vector<std::string>&>(*prepared);
                    // `position` counts within the run given to `prepare`, not within the whole
                    // log. A failed assertion leaves only this lambda, which is enough to keep the
                    // next line from reading past the vector.
                    ASSERT_LT(position, made.size());
                    EXPECT_EQ(made[position], fed.events.back());
                },
            .prepare =
                [](std::span<const LockWrenEvent* const> run) {
                    // One entry per event in the run's order, which the lookup by `position`
                    // depends on. It works from its argument alone and touches none of the test's
                    // shared state.
                    std::vector<std::string> made;
                    for (const LockWrenEvent* event : run)
                        made.push_back(event->toJsonSafe().dump());
                    return std::any(std::move(made));
                },
        };
        try {
            const auto read = RawPersoVaultContent::fromJsonText(c.text, {}, sink);
            EXPECT_EQ(fed.events, texts(read.allEvents()));
            EXPECT_GE(fed.restarts, 1);
            EXPECT_GE(fed.announced, fed.events.size());
            // A log in ascending order is handed over as it is read, with what was prepared.
            if (c.name == std::string_view("long log in ascending order")) {
                EXPECT_EQ(preparedEvents, fed.events.size());
            }
        } catch (const JsonReadError&) {
            // Reading into a sink may refuse a text only if the whole reading refused it too.
            EXPECT_TRUE(whole.content.starts_with("error: "));
        }
    }
    const Read first = readContent(cases[0].text, true);
    EXPECT_EQ(first.reports.size(), 10u); // the unreadable members, in document order
    // 9000 members less the ten bare numbers; the unknown kinds count as events.
    EXPECT_EQ(RawPersoVaultContent::fromJsonText(cases[0].text).eventList.events.size(), 8990u);
}

// A sink that fails while a long log is handed over as it is read: the reading stops with its
// failure (read whole again, then the same failure), with every thread it started ended.
TEST(PersoVaultContent, ASinkThatFailsStopsTheReadingInSlices)
{
    // The restart sets this back to zero so that the second reading reaches 3000 too and fails in
    // the same way. Without it the count would already have passed 3000 and the equality would not
    // hold again. The log has 8990 readable events, enough for both.
    std::size_t handed = 0;
    const RawPersoVaultContent::EventSink sink{
        .restart = [&handed](std::size_t) { handed = 0; },
        .event =
            [&handed](const LockWrenEvent&, std::any*, std::size_t) {
                if (++handed == 3000) throw std::runtime_error("the sink failed");
            },
    };
    EXPECT_THROW(RawPersoVaultContent::fromJsonText(content(longLog(9000, {}, true)), {}, sink),
                 std::runtime_error);
}

// A long content with one damaged event, in the log or in the queue, is refused with the same
// failure whether it is read whole or in slices; events that only look unusual read alike.
TEST(PersoVaultContent, DamagedEventsAreRefusedAlikeWholeOrInSlices)
{
    struct Case {
        const char* name;
        std::string event;
        bool refused;
    };
    // Together with a name these fields make a complete folder event, so the fault a case adds is
    // the one reason for a refusal.
    const std::string fields = R"("elId":"1_1","parentID":"0_0","T":"createFolder")";
    // C3 calls for a continuation byte, which 28 is not, and ED B0 80 would spell U+DC00, a
    // surrogate. 1e999 is well formed but beyond a double. 12345678901234567890 is above the
    // signed 64-bit maximum yet fits unsigned, and is read although the field normally holds text.
    const Case cases[] = {
        {"invalid UTF-8", "{\"name\":\"\xc3\x28\"," + fields + "}", true},
        {"an encoded surrogate", "{\"name\":\"\xed\xb0\x80\"," + fields + "}", true},
        {"a raw control character", "{\"name\":\"a\x01\"," + fields + "}", true},
        {"an unknown escape", "{\"name\":\"\\x41\"," + fields + "}", true},
        {"a lone surrogate escape", "{\"name\":\"\\ud800\"," + fields + "}", true},
        {"a leading zero", "{\"n\":007,\"name\":\"A\"," + fields + "}", true},
        {"a misspelt literal", "{\"n\":tru,\"name\":\"A\"," + fields + "}", true},
        {"a number out of range", "{\"n\":1e999,\"name\":\"A\"," + fields + "}", true},
        {"a trailing comma", "{\"name\":\"A\"," + fields + ",}", true},
        {"a missing colon", "{\"name\" \"A\"," + fields + "}", true},
        {"a key without quotes", "{name:\"A\"," + fields + "}", true},
        {"escapes and unicode", "{\"name\":\"\\u00e9\\\"\xc3\xa9\\/\"," + fields + "}", false},
        {"a key written twice", "{\"name\":\"A\",\"name\":\"B\"," + fields + "}", false},
        {"an integer for a text", "{\"name\":12345678901234567890," + fields + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The event follows 9000 regular entries, so the slices ahead of it are good and only a
        // late one meets the damage. Key 9001 is free, so no duplicate gets in the way.
        for (const std::string& text : {content(longLog(9000, ",\"9001\":" + c.event)),
                                        withQueue("{}", longQueue(9000, "," + c.event))}) {
            const Read whole = readContent(text, false);
            const Read sliced = readContent(text, true);
            EXPECT_EQ(sliced.content, whole.content);
            EXPECT_EQ(sliced.reports, whole.reports);
            // Only the whole reading is held against the table; the two comparisons above carry
            // the result over to the slices.
            EXPECT_EQ(whole.content.starts_with("error: "), c.refused);
        }
    }
}

// The kept texts follow every change of the log between writes: each write gives exactly what the
// whole writer gives.
TEST(PersoVaultContent, TheKeptTextOfEachWriteIsTheWholeWritersText)
{
    const auto folder = [](const std::string& id, const std::string& name) -> LockWrenEvent {
        return FolderCreationEvent({.elId = id, .name = name, .parentID = "0_0"});
    };
    // Both objects live through all steps, and each step changes what the earlier ones left. A
    // writer made anew for each step would have no kept text that could go stale.
    RawPersoVaultContent content;
    PersoContentText text;
    struct Step {
        const char* name;
        std::function<void(RawPersoVaultContent&)> change;
    };
    const Step steps[] = {
        {"empty", [](RawPersoVaultContent&) {}},
        {"accepted events, a queue with an unknown kind, metadata",
         [&](RawPersoVaultContent& c) {
             // The name holds a quote and a non-ASCII letter, so kept texts must be escaped
             // exactly as the whole writer does it.
             for (int i = 0; i < 5; ++i)
                 c.eventList.events.emplace(i, folder("1_" + std::to_string(i), "f\"\u00e9"));
             c.eventQueue.push_back(LockWrenEvent::fromJsonSafe(parseJson(R"({"T":"laterKind","z":[1]})")));
             c.metadata = PersoVaultMetadata(1, "sync", "auth", "key", 4);
         }},
        {"nothing changed", [](RawPersoVaultContent&) {}},
        {"an index replaced by another event, one removed, one added before and after",
         [&](RawPersoVaultContent& c) {
             // After this step the log holds -1, 0, 1, 2, 4 and 12, with a new text at 2, and the
             // queue's old text must be gone as well.
             c.eventList.events.insert_or_assign(2, folder("1_2", "renamed"));
             c.eventList.events.erase(3);
             c.eventList.events.emplace(-1, folder("1_9", "first"));
             c.eventList.events.emplace(12, folder("1_12", "last"));
             c.eventQueue.clear();
         }},
        {"the same value as a new copy",
         [&](RawPersoVaultContent& c) {
             c.eventList.events.insert_or_assign(0, folder("1_0", "f\"\u00e9"));
         }},
        {"a member kept unread",
         [](RawPersoVaultContent& c) {
             c.eventList.unreadable.push_back({"x", SharedJson(parseJson(R"({"a":1})"))});
         }},
        {"every event gone", [](RawPersoVaultContent& c) { c.eventList = {}; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(content);
        EXPECT_EQ(text.write(content), content.toJsonText());
    }
}

TEST(PersoVaultContent, MetadataNeedsEveryKeyAndTheFileTwoLines)
{
    // The first text lacks syncID and the second gives the device index as text; both are refused.
    // A syncID of null is valid and reads as no value, so a missing key and a null one are told
    // apart.
    EXPECT_THROW(RawPersoVaultContent::fromJsonText(R"({"metadata":{"currentDeviceIndex":1,"syncAuthCode":"a",
        "syncKey":"k","lastElementIndex":1}})"),
                 JsonReadError);
    EXPECT_THROW(RawPersoVaultContent::fromJsonText(R"({"metadata":{"currentDeviceIndex":"1","syncID":null,
        "syncAuthCode":"a","syncKey":"k","lastElementIndex":1}})"),
                 JsonReadError);
    EXPECT_EQ(RawPersoVaultContent::fromJsonText(R"({"metadata":{"currentDeviceIndex":1,"syncID":null,
        "syncAuthCode":"a","syncKey":"k","lastElementIndex":1}})")
                  .metadata.syncID(),
              std::nullopt);
    // The line break is required but text after it is not: the first input has an empty second
    // line, the next has no second line at all.
    EXPECT_EQ(PersoDataFileContent::parse("a\n").encryptedMasterPasswordBackup, "");
    EXPECT_THROW(PersoDataFileContent::parse("a"), VaultFileShapeError);
    EXPECT_EQ((PersoDataFileContent{"a", "b"}.toString()), "a\nb");
}

// The unlock splits the file in its own buffer: the same lines and the same refusals as a split
// into copies.
TEST(PersoVaultContent, FileSplitInPlaceMatchesTheCopyingSplit)
{
    // The inputs have no, one or two line breaks, with empty text on either side of a single one.
    // What is accepted must also join back to the original text.
    for (const std::string text : {"line1\nline2", "a\n", "\nb", "\n", "a", "", "a\nb\n", "a\n\nb"}) {
        SCOPED_TRACE(text);
        try {
            const auto copied = PersoDataFileContent::parse(text);
            const auto inPlace = PersoDataFileContent::parseInPlace(text);
            EXPECT_EQ(inPlace.encryptedVaultContent, copied.encryptedVaultContent);
            EXPECT_EQ(inPlace.encryptedMasterPasswordBackup, copied.encryptedMasterPasswordBackup);
            EXPECT_EQ(inPlace.toString(), text);
        } catch (const VaultFileShapeError&) {
            EXPECT_THROW(PersoDataFileContent::parseInPlace(text), VaultFileShapeError);
        }
    }
}

// A reading prepares a heap for the thread that hands the events over, one for each other reader and
// some of the event loop's for the publication, in proportion to its text, none larger than a heap
// holds well; nothing where it cannot pay.
TEST(PersoVaultContent, ReadingHeapsFollowTheTextAndTheThreads)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    struct Case {
        std::size_t text;
        std::size_t threads;
        ReadingHeaps heaps;
    };
    // For 4 MiB the first heap is 2.2 times the text (4194304 * 2.2 = 9227468.8, cut to 9227468)
    // and the publication 0.4 times (1677721.6, cut to 1677721). For 40 MiB the first would be 88
    // MiB, so the limit of 24 MiB applies. A text just under half a MiB, or a single thread, gets
    // nothing.
    const std::vector<Case> cases = {
        {kMiB / 2 - 1, 8, {}},
        {4 * kMiB, 1, {}},
        {4 * kMiB, 2, {{9227468, 8 * kMiB}, 1677721}},
        {8 * kMiB, 4, {{18454937, 8 * kMiB, 8 * kMiB, 8 * kMiB}, 3355443}},
        {40 * kMiB, 2, {{24 * kMiB, 24 * kMiB}, 16 * kMiB}},
    };
    for (const auto& [text, threads, heaps] : cases) {
        SCOPED_TRACE(::testing::Message() << text << " bytes on " << threads << " threads");
        const ReadingHeaps got = readingHeapBytes(text, threads);
        EXPECT_EQ(got.threads, heaps.threads);
        EXPECT_EQ(got.publication, heaps.publication);
    }
    // Sized before the file is read, from its base64 line.
    EXPECT_EQ(boxBytesOfVaultFile(0), 0u);
    // Four base64 characters hold three bytes, and an incomplete group counts for none: (4194304 +
    // 3) / 4 gives 1048576 groups, times 3 is 3 MiB. Multiplying before dividing would give two
    // bytes more.
    EXPECT_EQ(boxBytesOfVaultFile(4 * kMiB + 3), 3 * kMiB);
}

} // namespace
} // namespace lockwren::testing
