/*
 * Checks the recovery of JSON that was cut short or has stray characters after it. repairParseJson
 * keeps the longest prefix that decodes and tells whether the text was damaged; one test runs it
 * on fixed cases, another against a slow reference loop. The settings and vault list readers are
 * then checked for what they accept, refuse or replace by an empty value.
 */
#include "core/api/local_persistors/json_repair.h"
#include "core/api/local_persistors/raw_vault_list_persistor.h"
#include "core/api/local_persistors/simple_storage.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lockwren {
namespace {

using Json = nlohmann::ordered_json;

struct Case {
    std::string_view name, text;
    std::string_view expected; // the repaired value's JSON, empty for nothing
    bool damaged;
};

// Texts of two characters are not decoded: {} gives nothing, yet does not count as damaged. The
// same limit holds while cutting, so 1234x keeps 1234, but 12x gives nothing because only 12 would
// be left.
constexpr Case kCases[] = {
    {"whole object", R"({"a":1,"b":[true]})", R"({"a":1,"b":[true]})", false},
    {"stray characters after the object", R"({"a":1}xyz)", R"({"a":1})", true},
    {"stray closing brace", R"({"a":{"b":2}}})", R"({"a":{"b":2}})", true},
    {"white space kept", "{\"a\":1}\n \x01", R"({"a":1})", true},
    {"braces inside texts", R"({"a":"}{\"}"}}]])", R"({"a":"}{\"}"})", true},
    {"cut object", R"({"a":1,"b":)", "", true},
    {"two characters", "{}", "", false},
    {"two characters of garbage", "@@", "", false},
    {"garbage", "@@@@", "", true},
    {"array", "[1,2]", "[1,2]", false},
    {"array with stray characters", "[1,2]]", "[1,2]", true},
    {"number prefix", "1234x", "1234", true},
    {"short number prefix", "12x", "", true},
    {"bad content inside the object", R"({"a":nope})", "", true},
};

TEST(JsonRepair, KeepsTheLongestReadablePrefix)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto repaired = repairParseJson(c.text);
        EXPECT_EQ(repaired.damaged, c.damaged);
        if (c.expected.empty()) {
            EXPECT_FALSE(repaired.value.has_value());
        } else {
            // Ends the test here if there is no value, since the next check dereferences it.
            ASSERT_TRUE(repaired.value.has_value());
            EXPECT_EQ(repaired.value->dump(), c.expected);
        }
    }
}

// The repair must agree with the plain definition: drop the last character until the text decodes.
TEST(JsonRepair, AgreesWithDroppingOneCharacterAtATime)
{
    const std::string base = R"( {"k":"v\"}","n":[1,{"x":null}],"f":-1.5e3} )";
    for (std::size_t cut = 0; cut <= base.size(); ++cut) {
        // The endings are added at each cut, so the value may be closed early, followed by a stray
        // character or followed by a second object.
        for (std::string_view tail : {"", "}", "x", "]]", " {\"z\":1}"}) {
            const std::string text = base.substr(0, cut) + std::string(tail);
            std::optional<Json> expected;
            // Stops at two characters, the same limit as the repair. Since the text only gets
            // shorter, the first one that decodes is the longest.
            for (std::string shorter = text; shorter.size() > 2; shorter.pop_back()) {
                // With exceptions turned off, a failed parse returns a discarded value.
                Json value = Json::parse(shorter, nullptr, false);
                if (!value.is_discarded()) {
                    expected = value;
                    break;
                }
            }
            SCOPED_TRACE(text);
            const auto repaired = repairParseJson(text);
            ASSERT_EQ(repaired.value.has_value(), expected.has_value());
            if (expected) {
                EXPECT_EQ(*repaired.value, *expected);
            }
        }
    }
}

TEST(JsonRepair, SettingsAndVaultListApplyTheirOwnRules)
{
    bool damaged = false;
    EXPECT_EQ(repairParseSettings(R"({"A":true}}})", damaged).dump(), R"({"A":true})");
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(repairParseSettings("{}", damaged).empty());
    // The flag was still true from the call before, so the reader must also clear it for sound
    // text.
    EXPECT_FALSE(damaged);
    // Text that cannot be read at all gives empty settings, while a readable value that is not an
    // object is refused.
    EXPECT_TRUE(repairParseSettings("not json at all", damaged).empty());
    EXPECT_THROW(repairParseSettings("[1,2,3]", damaged), SettingTypeException);

    std::size_t position = 0;
    // The vault list has no such fallback: the {} that gives empty settings is an error here.
    EXPECT_THROW(repairParseVaultList("{}", damaged, position), VaultListParseException);
    EXPECT_THROW(repairParseVaultList(R"({"nextVaultIndex":)", damaged, position), VaultListParseException);
    const auto list = repairParseVaultList(
        R"({"nextVaultIndex":4,"persoVaultList":[],"proVaultList":[]}garbage)", damaged, position);
    EXPECT_EQ(list.nextVaultIndex(), 4);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(position, 58u); // where the object ends
}

} // namespace
} // namespace lockwren
