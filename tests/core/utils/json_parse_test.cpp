#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace lockwren {
namespace {

// Same value, same key order as the library's own parser.
TEST(JsonParse, AgreesWithTheLibraryParser)
{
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
        EXPECT_EQ(ours.dump(), theirs.dump());
    }
}

TEST(JsonParse, ErrorsGiveThePositionNotTheText)
{
    for (const std::string text : {"", "{", R"({"secret":)", "[1,]", "{} x", "\"\xff\""}) {
        SCOPED_TRACE(text);
        try {
            parseJson(text);
            ADD_FAILURE() << "no error";
        } catch (const JsonReadError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid JSON at byte ", 0), 0u);
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
    }
}

} // namespace
} // namespace lockwren
