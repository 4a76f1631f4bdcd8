/*
 * Compares parseJson with the nlohmann parser on valid texts, then checks how it fails on broken
 * or too deeply nested ones. Failures must arrive as JsonReadError with a message that reveals
 * nothing of the text. The depth tests build their input with a helper and use the library parser
 * as the reference for whatever stays within the cap.
 */
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace lockwren {
namespace {

// Same value, same key order as the library's own parser.
TEST(JsonParse, AgreesWithTheLibraryParser)
{
    // Forty members share thirty keys, so k0 to k9 appear twice. k3 holds 3, then 33, then an
    // object that contains another k3 one level further down, which must not be mixed up with the
    // outer one.
    std::string big = "{";
    for (int i = 0; i < 40; ++i)
        big += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
    big += "\"k3\":{\"x\":[1,{\"k3\":2}]}}";
    const std::string texts[] = {
        "null",
        "true",
        "-1",
        "18446744073709551615",
        "1.5e3",
        "\"s\\u00e9\"",
        "[]",
        "{}",
        R"({"b":1,"a":[1,2,{"z":null,"y":false}],"c":{"d":{}}})",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":[1],"b":2,"a":{"n":1}})",
        big,
        R"([{"T":"x","T":"y"},[[[]]]])",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const Json ours = parseJson(text);
        const Json theirs = Json::parse(text);
        EXPECT_EQ(ours, theirs); // ordered comparison: key order counts
        // Equality treats 1 and 1.0 as the same number, so the printed texts are compared too,
        // which tells integers from floats.
        EXPECT_EQ(ours.dump(), theirs.dump());
    }
}

TEST(JsonParse, ErrorsGiveThePositionNotTheText)
{
    // The last text holds the byte 0xFF, which can't occur in UTF-8, so bad encoding has to be
    // reported in the same way as bad syntax.
    for (const std::string text : {"", "{", R"({"secret":)", "[1,]", "{} x", "\"\xff\""}) {
        SCOPED_TRACE(text);
        try {
            parseJson(text);
            ADD_FAILURE() << "no error";
        } catch (const JsonReadError& e) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // check.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON at byte ", 0), 0u);
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
    }
}

// `depth` arrays (or objects, each the value of "k" in the one around it), `inner` innermost.
std::string nested(std::size_t depth, char open, char close, std::string_view inner = "")
{
    const std::string step = open == '{' ? std::string(R"({"k":)") : std::string(1, open);
    std::string text;
    // Starts at 1 because the innermost container is added after the loop without a key: nested(2,
    // '{', '}') gives {"k":{}}.
    for (std::size_t i = 1; i < depth; ++i)
        text += step;
    text += open;
    text += inner;
    return text + std::string(depth, close);
}

// Nesting is capped where the text is read: every later walk over the value (printing,
// comparing, hashing, copying) recurses once per level.
TEST(JsonParse, NestingPastTheCapIsAParseFailure)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t maxDepth;
        bool readable;
    };
    // The cap is inclusive, and only containers count as levels: with a cap of 3, [[[1]]] is read
    // and [[[[1]]]] is refused. The very deep texts must end in an ordinary error, not in an
    // exhausted stack.
    const Case cases[] = {
        {"arrays at the cap", nested(kMaxJsonDepth, '[', ']'), kMaxJsonDepth, true},
        {"arrays past the cap", nested(kMaxJsonDepth + 1, '[', ']'), kMaxJsonDepth, false},
        {"objects at the cap", nested(kMaxJsonDepth, '{', '}'), kMaxJsonDepth, true},
        {"objects past the cap", nested(kMaxJsonDepth + 1, '{', '}'), kMaxJsonDepth, false},
        {"a bomb in a member", R"({"error":)" + nested(60000, '[', ']') + "}", kMaxJsonDepth, false},
        {"an event log member", R"({"1":{"T":"x","content":)" + nested(100000, '{', '}') + "}}",
         kMaxJsonDepth, false},
        {"a smaller cap", nested(4, '[', ']', "1"), 3, false},
        {"within a smaller cap", nested(3, '[', ']', "1"), 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readable) {
            const Json value = parseJson(c.text, c.maxDepth);
            EXPECT_EQ(value.dump(), Json::parse(c.text).dump());
            continue;
        }
        try {
            parseJson(c.text, c.maxDepth);
            ADD_FAILURE() << "no error";
        } catch (const JsonReadError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid JSON: nested deeper than " + std::to_string(c.maxDepth) + " levels");
        }
    }
    EXPECT_LT(kMaxReceivedJsonDepth + 8, kMaxJsonDepth); // room to keep received values in files
}

} // namespace
} // namespace lockwren
