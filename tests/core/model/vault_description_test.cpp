/*
 * Checks that vault descriptions and the raw vault list survive a trip through JSON, that
 * malformed JSON is refused with JsonReadError, and that values compare and print by their fields.
 * The pro cases share one JSON text and one builder that hold the same field values, so each can
 * serve as the expected result for the other. Results are compared as dumped text, which makes the
 * key order part of what is checked. The statistics test pins its counter map in the same way.
 */
#include "core/model/raw_vault_list.h"
#include "core/model/vault_description.h"
#include "core/model/vault_stats.h"
#include "core/utils/json_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string_view>

namespace lockwren {
namespace {

// The keys stand in the order toJson() writes them, with no blanks between tokens, because the
// tests compare this text with dump() character for character. A changed value here must be
// changed in proDescription() too.
constexpr std::string_view kProJson =
    R"({"index":3,"deviceId":"d-1","email":"ann@example.org","config":{"bankName":"ACME"},)"
    R"("serverUrl":"https://pro.example.org","deviceMetadata":{"deviceName":"desk","osVersion":"Linux 6","appVersion":"6.0.0"}})";

// Only the app version can vary. It sits in the nested metadata, so two results that differ in it
// show whether equality reaches down into the nested objects.
ProVaultPublicDescription proDescription(std::string appVersion = "6.0.0")
{
    return ProVaultPublicDescription(3, "d-1", "ann@example.org", ProVaultConfig("ACME"),
                                     "https://pro.example.org",
                                     ProVaultDeviceMetadata("desk", "Linux 6", std::move(appVersion)));
}

TEST(VaultDescriptionJson, ProDescriptionRoundTripsWithNestedObjects)
{
    const auto description = ProVaultPublicDescription::fromJson(Json::parse(kProJson));
    EXPECT_EQ(description, proDescription());
    // The expected keys are not alphabetical (index comes before deviceId), so this holds only
    // while Json keeps insertion order; the default nlohmann::json would sort them.
    EXPECT_EQ(description.toJson().dump(), kProJson);

    // Keys in another order and unknown keys: read the same, written in field order.
    const auto shuffled = ProVaultPublicDescription::fromJson(Json::parse(
        R"({"deviceMetadata":{"appVersion":"6.0.0","osVersion":"Linux 6","deviceName":"desk","x":0},"extra":true,)"
        R"("serverUrl":"https://pro.example.org","config":{"bankName":"ACME"},"email":"ann@example.org","deviceId":"d-1","index":3})"));
    EXPECT_EQ(shuffled.toJson().dump(), kProJson);
}

TEST(VaultDescriptionJson, PersoDescriptionRoundTrips)
{
    // The name comes first in the input but last in the output, and the negative index shows that
    // the sign is kept and not refused.
    const auto description =
        PersoVaultPublicDescription::fromJson(Json::parse(R"({"name":"Home","index":-2})"));
    EXPECT_EQ(description, PersoVaultPublicDescription(-2, "Home"));
    EXPECT_EQ(description.toJson().dump(), R"({"index":-2,"name":"Home"})");
}

TEST(VaultDescriptionJson, RejectsMissingNullAndMistypedValues)
{
    const auto pro = Json::parse(kProJson);
    // Both helpers change one top-level key in a copy of the valid object, so a case can fail only
    // because of that key and the cases don't affect each other.
    const auto without = [&](std::string_view key) {
        Json copy = pro;
        copy.erase(std::string(key));
        return copy;
    };
    const auto with = [&](std::string_view key, Json value) {
        Json copy = pro;
        copy[std::string(key)] = std::move(value);
        return copy;
    };
    // 3.0 is refused although it is whole, because the JSON value is stored as a floating-point
    // number. 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit integer, so
    // it must be refused and not wrapped to a negative index.
    const std::pair<std::string_view, Json> cases[] = {
        {"no deviceMetadata", without("deviceMetadata")},
        {"config without bankName", with("config", Json::object())},
        {"config as text", with("config", "ACME")},
        {"index as text", with("index", "3")},
        {"index with a fraction", with("index", 3.0)},
        {"index beyond 64 bits", with("index", std::uint64_t{1} << 63)},
        {"email null", with("email", nullptr)},
        {"metadata appVersion missing",
         with("deviceMetadata", Json::parse(R"({"deviceName":"desk","osVersion":"Linux 6"})"))},
        {"not an object", Json::array()},
    };
    for (const auto& [name, json] : cases) {
        // All cases share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(name);
        EXPECT_THROW(ProVaultPublicDescription::fromJson(json), JsonReadError);
    }
    EXPECT_THROW(PersoVaultPublicDescription::fromJson(Json::parse(R"({"index":"1","name":"n"})")),
                 JsonReadError);
    EXPECT_THROW(PersoVaultPublicDescription::fromJson(Json::parse(R"({"index":1})")), JsonReadError);
    // 1e2 equals 100, but the exponent makes the parser store a floating-point number, so it is
    // refused just like 3.0.
    EXPECT_THROW(PersoVaultPublicDescription::fromJson(Json::parse(R"({"index":1e2,"name":"n"})")),
                 JsonReadError);
}

TEST(VaultDescription, ValueSemanticsAndTextForms)
{
    EXPECT_EQ(proDescription(), proDescription());
    // The two objects are built separately, so equal hashes must come from the field values and
    // not from identity.
    EXPECT_EQ(proDescription().hash(), proDescription().hash());
    EXPECT_NE(proDescription(), proDescription("6.0.1"));
    EXPECT_NE(PersoVaultPublicDescription(1, "a"), PersoVaultPublicDescription(2, "a"));

    const VaultPublicDescription open = PersoVaultPublicDescription(1, "Home");
    EXPECT_TRUE(std::holds_alternative<PersoVaultPublicDescription>(open));
    // Variants that hold different alternatives are unequal whatever their contents.
    EXPECT_NE(open, VaultPublicDescription(proDescription()));

    EXPECT_EQ(PersoVaultPublicDescription(1, "Home").toString(),
              "PersoVaultPublicDescription(index: 1, name: Home)");
    EXPECT_EQ(proDescription().toString(),
              "ProVaultPublicDescription(index: 3, deviceId: d-1, email: ann@example.org, config: "
              "ProVaultConfig(bankName: ACME), serverUrl: https://pro.example.org, deviceMetadata: "
              "ProVaultDeviceMetadata(deviceName: desk, osVersion: Linux 6, appVersion: 6.0.0))");
}

TEST(RawVaultListJson, RoundTripsInListOrder)
{
    // Index 4 stands before index 1 on purpose: sorting by index, on writing or on reading, would
    // make this test fail.
    const RawVaultList list(7,
                            {PersoVaultPublicDescription(4, "Work"), PersoVaultPublicDescription(1, "Home")},
                            {proDescription()});
    const std::string written = list.toJson().dump();
    EXPECT_EQ(written, std::string(R"({"nextVaultIndex":7,"persoVaultList":[{"index":4,"name":"Work"},)") +
                           R"({"index":1,"name":"Home"}],"proVaultList":[)" + std::string(kProJson) + "]}");
    EXPECT_EQ(RawVaultList::fromJson(Json::parse(written)), list);
    // Empty lists are written as [] and not left out, which matters because fromJson() refuses a
    // text that lacks either list.
    EXPECT_EQ(RawVaultList::initial().toJson().dump(),
              R"({"nextVaultIndex":1,"persoVaultList":[],"proVaultList":[]})");
}

TEST(RawVaultListJson, RejectsMissingKeysAndMistypedItems)
{
    // Each text is well-formed JSON, so parsing succeeds and the error has to come from
    // fromJson(). The last object puts an item with only index and name into the pro list, which
    // lacks the other required pro keys.
    constexpr std::string_view kBad[] = {
        R"({"persoVaultList":[],"proVaultList":[]})",
        R"({"nextVaultIndex":1.5,"persoVaultList":[],"proVaultList":[]})",
        R"({"nextVaultIndex":1,"proVaultList":[]})",
        R"({"nextVaultIndex":1,"persoVaultList":null,"proVaultList":[]})",
        R"({"nextVaultIndex":1,"persoVaultList":[],"proVaultList":{}})",
        R"({"nextVaultIndex":1,"persoVaultList":["Home"],"proVaultList":[]})",
        R"({"nextVaultIndex":1,"persoVaultList":[{"index":1}],"proVaultList":[]})",
        R"({"nextVaultIndex":1,"persoVaultList":[],"proVaultList":[{"index":2,"name":"x"}]})",
        R"([])",
    };
    for (const auto text : kBad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(RawVaultList::fromJson(Json::parse(text)), JsonReadError);
    }
}

TEST(VaultStats, ToMapWritesTheTenCountersInOrder)
{
    // Every counter gets a non-zero value, so an entry written as a constant 0 would show up in
    // the text.
    VaultStats stats;
    stats.nbAccounts = 10;
    stats.nbCodes = 2;
    stats.nbAccountsStrong = 5;
    stats.nbAccountsMedium = 3;
    stats.nbAccountsWeak = 2;
    stats.nbAccountsWithDuplicatedPassword = 4;
    stats.nbAccountsWithNoPassword = 1;
    stats.nbAccountsRed = 6;
    stats.nbAccountsOrange = 7;
    stats.nbAccountsGreen = 8;
    EXPECT_EQ(stats.toMap().dump(),
              R"({"nbAccounts":10,"nbCodes":2,"nbAccountsStrong":5,"nbAccountsMedium":3,"nbAccountsWeak":2,)"
              R"("nbAccountsWithDuplicatedPassword":4,"nbAccountsWithNoPassword":1,"nbAccountsRed":6,)"
              R"("nbAccountsOrange":7,"nbAccountsGreen":8})");
    // A counter nobody has set is still present as an integer; at() would throw if the key were
    // missing.
    EXPECT_TRUE(VaultStats{}.toMap().at("nbAccountsGreen").is_number_integer());
}

} // namespace
} // namespace lockwren
