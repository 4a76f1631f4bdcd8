#include "core/utils/json_cut.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace lockwren {
namespace json_cut_test {
namespace {

std::string described(const TwoLevelCutResult& cut)
{
    if (!cut) return "open";
    const auto one = [](const ContainerSeparators& s) {
        std::string out = std::to_string(s.open) + "(";
        for (const std::size_t comma : s.commas)
            out += std::to_string(comma) + " ";
        return out + ")" + std::to_string(s.close);
    };
    std::string out = one(cut->first) + ":";
    for (const auto& inner : cut->second)
        out += " " + one(inner);
    return out;
}

// Whether a backslash stands outside a string, walking the text as the bytewise cut does.
bool backslashOutsideStrings(std::string_view text, std::size_t open)
{
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (text[i] == '\\') {
            return true;
        }
    }
    return false;
}

TEST(JsonCut, FindsTheSeparatorsOfTwoLevels)
{
    struct Case {
        std::string text;
        std::size_t open;
        const char* cut;
    };
    // A string that crosses the first 64-byte block, with escaped quotes and backslashes in it.
    const std::string longString = "\"" + std::string(60, 'x') + "\\\\\\\",[{\"";
    const Case cases[] = {
        {R"({"a":1,"b":{"c":[1,2],"d":3},"e":[4,5]})", 0, "0(6 28 )38: 11(21 )27 33(35 )37"},
        {R"(  {"a":"{,}[\"]","b":2})", 2, "2(16 )22:"},
        {R"({"a":1)", 0, "open"},
        {"{\"k\":" + longString + ",\"l\":[1,2]}", 0, "0(74 )84: 79(81 )83"},
        {"{\"k\":\"\\\\\",\"l\":2}", 0, "0(9 )15:"},
        {"[[],[1,[2,3]],{}]", 0, "0(3 13 )16: 1()2 4(6 )12 14()15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(described(cutTwoLevels(c.text, c.open)), c.cut);
        EXPECT_EQ(described(cutTwoLevelsBytewise(c.text, c.open)), c.cut);
    }
}

// On random texts of structural bytes, quotes and backslashes, the block cut gives the bytewise cut
// except where a backslash stands outside a string (never in JSON).
TEST(JsonCut, CutsInBlocksAsItCutsByteByByte)
{
    std::mt19937_64 random(7);
    // Byte by byte: 8% quotes, 3% backslashes, 30% structural bytes, the rest plain.
    const auto byte = [&random] {
        const auto r = random() % 100;
        return r < 8 ? '"' : r < 11 ? '\\' : r < 21 ? ',' : r < 31 ? '{' : r < 41 ? '}' : "[]"[r % 2];
    };
    int compared = 0;
    int closed = 0;
    for (int n = 0; n < 40000; ++n) {
        std::string text(random() % (n % 10 == 0 ? 700 : 200), 'x');
        for (auto& c : text)
            if (random() % 2) c = byte();
        const std::size_t open = text.empty() ? 0 : random() % text.size();
        if (!text.empty()) text[open] = random() % 2 ? '{' : '[';
        if (backslashOutsideStrings(text, open)) continue;
        const auto bytewise = cutTwoLevelsBytewise(text, open);
        ++compared;
        if (bytewise) ++closed;
        ASSERT_EQ(described(cutTwoLevels(text, open)), described(bytewise)) << text << " from " << open;
    }
    EXPECT_GT(compared, 5000);
    EXPECT_GT(closed, 1000);
}

} // namespace
} // namespace json_cut_test
} // namespace lockwren
