/*
 * Checks the typed readers for JSON members, and deep equality together with its hash. The readers
 * convert nothing: a member of the wrong type throws JsonReadError, which names the key but not
 * the value. Equality goes by meaning rather than by spelling, and the hash has to follow it.
 */
#include "core/utils/json_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lockwren {
namespace {

TEST(JsonValue, IntegersAreStrict)
{
    // "f" is one more than INT64_MAX and must fail rather than wrap to a negative number. "b" and
    // "g" are whole numbers, but their notation makes them floats, so they are refused as well.
    const auto o = Json::parse(R"({"a": 1, "b": 1.0, "c": "1", "d": -9223372036854775808,
                                  "e": 9223372036854775807, "f": 9223372036854775808, "g": 1e2, "h": null})");
    EXPECT_EQ(readJsonInt64(o, "a"), 1);
    EXPECT_EQ(readJsonInt64(o, "d"), INT64_MIN);
    EXPECT_EQ(readJsonInt64(o, "e"), INT64_MAX);
    for (auto key : {"b", "c", "f", "g", "h", "missing"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(readJsonInt64(o, key), JsonReadError);
    }
    EXPECT_THROW(jsonToInt64(Json(2.0)), JsonReadError);
}

TEST(JsonValue, TextReaders)
{
    const auto o =
        Json::parse(R"({"s": "x", "n": null, "i": 3, "l": ["a", "b"], "bad": ["a", 1], "t": true})");
    EXPECT_EQ(readJsonText(o, "s"), "x");
    EXPECT_THROW(readJsonText(o, "n"), JsonReadError);
    EXPECT_THROW(readJsonText(o, "missing"), JsonReadError);
    // The optional reader treats null and a missing key alike, yet a value of another type, such
    // as "i", still throws instead of passing for absent.
    EXPECT_EQ(readJsonOptionalText(o, "s"), "x");
    EXPECT_EQ(readJsonOptionalText(o, "n"), std::nullopt);
    EXPECT_EQ(readJsonOptionalText(o, "missing"), std::nullopt);
    EXPECT_THROW(readJsonOptionalText(o, "i"), JsonReadError);
    EXPECT_EQ(readJsonTextList(o, "l"), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(readJsonTextList(o, "bad"), JsonReadError);
    EXPECT_THROW(readJsonTextList(o, "s"), JsonReadError);
    EXPECT_TRUE(readJsonBool(o, "t"));
    // Reading a key from something that isn't an object must also give JsonReadError, not the
    // library's own exception type.
    EXPECT_THROW(readJsonText(Json::array(), "s"), JsonReadError);
}

TEST(JsonValue, ReadingNeverInserts)
{
    // The library's non-const operator[] adds a null member for a missing key, so a lookup written
    // with it would change the document.
    const Json o = Json::parse(R"({"a": 1})");
    EXPECT_EQ(jsonFind(o, "b"), nullptr);
    EXPECT_THROW(readJsonText(o, "b"), JsonReadError);
    EXPECT_EQ(o.dump(), R"({"a":1})");
}

TEST(JsonValue, ErrorsDoNotQuoteValues)
{
    const auto o = Json::parse(R"({"pwd": 12345678})");
    try {
        readJsonText(o, "pwd");
        FAIL();
    } catch (const JsonReadError& e) {
        EXPECT_EQ(std::string(e.what()).find("12345678"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("pwd"), std::string::npos);
    }
}

struct EqCase {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
};

// Cast to unsigned 64 bits, -1 becomes 18446744073709551615, so that pair catches a comparison
// that ignores the sign. -0.0 and 0 are equal but differ in their bits, so a hash over raw bits
// would break the rule tested below.
constexpr EqCase kEquality[] = {
    {"key order ignored", R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
    {"nested key order ignored", R"({"o":{"x":1,"y":2}})", R"({"o":{"y":2,"x":1}})", true},
    {"array order counts", R"([1,2])", R"([2,1])", false},
    {"missing key", R"({"a":1})", R"({"a":1,"b":null})", false},
    {"null differs from absent", R"({"a":null})", R"({"b":null})", false},
    {"integer equals float of same value", R"(1)", R"(1.0)", true},
    {"negative integer vs unsigned", R"(-1)", R"(18446744073709551615)", false},
    {"string vs number", R"("1")", R"(1)", false},
    {"minus zero", R"(-0.0)", R"(0)", true},
    {"different values", R"({"a":"x"})", R"({"a":"y"})", false},
};

TEST(JsonValue, DeepEqualityAndHashAgree)
{
    for (const auto& c : kEquality) {
        SCOPED_TRACE(c.name);
        const auto a = Json::parse(c.a);
        const auto b = Json::parse(c.b);
        EXPECT_EQ(jsonDeepEquals(a, b), c.equal);
        // Compared both ways round, since a check that walks only the keys of one side would miss
        // the extra "b" in the other.
        EXPECT_EQ(jsonDeepEquals(b, a), c.equal);
        // Only equal pairs need equal hashes; different values are allowed to collide.
        if (c.equal) {
            EXPECT_EQ(jsonHash(a), jsonHash(b));
        }
    }
}

} // namespace
} // namespace lockwren
