/*
 * Builds channel answers by hand, passes them to the readers of the platform interface and
 * compares the typed results with literal expectations. The keychain, biometry and proxy readers
 * tolerate a missing key and fall back to a weaker result, while a value of the wrong type raises
 * MalformedPlatformAnswer. The cryptography readers are stricter: they also raise it when the
 * value they need is absent, and an "error" entry becomes a PlatformOperationError carrying its
 * text. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "plugin/core_platform_interface/method_channel_answers.h"
#include "plugin/core_platform_interface/platform_result_types.h"

namespace lockwren {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;

TEST(KeychainResults, ReadFromAnswerMaps)
{
    // The expected initializers follow the member order error, success, itemValue. In the first
    // row the explicit null under "error" must read the same as an absent key, so the result holds
    // std::nullopt and not an empty text.
    const std::pair<EncodableValue, KeychainGetResult> gets[] = {
        {EncodableMap{{"success", true}, {"error", EncodableValue()}, {"itemValue", "v"}},
         {std::nullopt, true, "v"}},
        // Success without a value: the item does not exist.
        {EncodableMap{{"success", true}}, {std::nullopt, true, std::nullopt}},
        {EncodableMap{{"success", false}, {"error", "locked"}}, {"locked", false, std::nullopt}},
        // Without "success", or no answer at all: not a success.
        {EncodableMap{{"itemValue", "v"}}, {std::nullopt, false, "v"}},
        {EncodableValue(), {std::nullopt, false, std::nullopt}},
    };
    for (const auto& [answer, expected] : gets)
        EXPECT_EQ(KeychainGetResult::fromMap(answer), expected);

    EXPECT_EQ(KeychainDeleteResult::fromMap(EncodableMap{{"success", true}}),
              (KeychainDeleteResult{std::nullopt, true}));
    // Empty braces give a null answer here, as opposed to an empty map. It reads as a failed
    // deletion without an error text, so callers cannot count on an error being set when success
    // is false.
    EXPECT_EQ(KeychainDeleteResult::fromMap({}), (KeychainDeleteResult{std::nullopt, false}));

    // Status words are matched with case: "OK" is not "ok" and ends as an error, just as a map
    // without a status does. An unrecognized answer therefore can't pass for a stored item.
    const std::pair<EncodableValue, KeychainUpsertStatus> upserts[] = {
        {EncodableMap{{"status", "ok"}}, KeychainUpsertStatus::ok},
        {EncodableMap{{"status", "OK"}}, KeychainUpsertStatus::error},
        {EncodableMap{{"status", "error"}, {"error", "denied"}}, KeychainUpsertStatus::error},
        {EncodableMap{}, KeychainUpsertStatus::error},
    };
    for (const auto& [answer, status] : upserts) {
        EXPECT_EQ(KeychainUpsertResult::fromMap(answer).status, status);
        // The two upsert results have separate status enums, so one table serves both by comparing
        // only whether each of them is ok.
        EXPECT_EQ(BiometryUpsertResult::fromMap(answer).status == BiometryUpsertStatus::ok,
                  status == KeychainUpsertStatus::ok);
    }
    EXPECT_EQ(BiometryUpsertResult::fromMap(EncodableMap{{"status", "error"}, {"error", "denied"}}).error,
              "denied");
}

TEST(KeychainResults, AValueOfTheWrongKindIsAnErrorOfTheReader)
{
    // Each row breaks one type: a text where a bool belongs, an integer and a bool where texts
    // belong, and an answer that is no map. None is converted, so "true" does not count as true.
    const EncodableValue cases[] = {
        EncodableMap{{"success", "true"}},
        EncodableMap{{"itemValue", std::int32_t{3}}},
        EncodableMap{{"error", true}},
        EncodableValue("not a map"),
    };
    for (const auto& answer : cases)
        EXPECT_THROW(KeychainGetResult::fromMap(answer), MalformedPlatformAnswer);
    // An integer status is not taken as an index into the enum. It throws, whereas the null status
    // in the table of the next test gives otherError.
    EXPECT_THROW(BiometryGetResult::fromMap(EncodableMap{{"status", std::int32_t{0}}}),
                 MalformedPlatformAnswer);
}

TEST(BiometryResults, StatusWordsAndAvailabilityTexts)
{
    // The last two rows are the fallback: "cancelled" differs from the known word
    // "user_cancelled", so it counts as otherError and not as a cancellation by the user.
    const std::pair<EncodableValue, BiometryGetStatus> words[] = {
        {"ok", BiometryGetStatus::ok},
        {"user_cancelled", BiometryGetStatus::cancelledByUser},
        {"auth_failed", BiometryGetStatus::failedAuth},
        {"lockout", BiometryGetStatus::lockout},
        {"security_update_required", BiometryGetStatus::securityUpdateRequired},
        {"device_busy", BiometryGetStatus::deviceBusy},
        {"device_not_present", BiometryGetStatus::missingDevice},
        {"not_enrolled", BiometryGetStatus::notEnrolled},
        {"disabled_by_policy", BiometryGetStatus::disabledByPolicy},
        {"cancelled", BiometryGetStatus::otherError},
        {EncodableValue(), BiometryGetStatus::otherError},
    };
    for (const auto& [word, status] : words) {
        const auto result =
            BiometryGetResult::fromMap(EncodableMap{{"status", word}, {"error", "e"}, {"itemValue", "v"}});
        // Error and itemValue are carried over unchanged for each status, failures included, so a
        // caller must check the status before using the value. The streamed status name tells
        // which row failed.
        EXPECT_EQ(result, (BiometryGetResult{status, "e", "v"})) << toString(status);
    }

    // Matching is exact here too: a text in another case and a missing text both give
    // notAvailable, so an unknown answer never offers biometry to the user.
    const std::pair<std::optional<std::string>, BiometryAvailabilityStatus> texts[] = {
        {"available_and_enrolled", BiometryAvailabilityStatus::availableAndEnrolled},
        {"available_but_not_enrolled", BiometryAvailabilityStatus::availableButNotEnrolled},
        {"not_available", BiometryAvailabilityStatus::notAvailable},
        {"disabled_by_policy", BiometryAvailabilityStatus::disabledByPolicy},
        {"unimplemented_prior_to_windows10", BiometryAvailabilityStatus::unimplementedPriorToWindows10},
        {"security_update_required", BiometryAvailabilityStatus::securityUpdateRequired},
        {"unsupported_android_version", BiometryAvailabilityStatus::unsupportedAndroidVersion},
        {"Available_And_Enrolled", BiometryAvailabilityStatus::notAvailable},
        {std::nullopt, BiometryAvailabilityStatus::notAvailable},
    };
    for (const auto& [text, status] : texts)
        EXPECT_EQ(getBiometryAvailabilityStatusFromString(text), status);
}

TEST(ResultTexts, NameTheStatusAndErrorButNeverTheValue)
{
    // The texts are compared in full, including the space before the closing brace and the word
    // null for a missing error. The item value "secret" must not turn up in them, since such texts
    // may end up in logs.
    EXPECT_EQ((KeychainGetResult{std::nullopt, true, "secret"}).toString(), "{success: true, error: null }");
    EXPECT_EQ((KeychainDeleteResult{"gone", false}).toString(), "{success: false, error: gone }");
    EXPECT_EQ((KeychainUpsertResult{KeychainUpsertStatus::ok, std::nullopt}).toString(),
              "{status: KeychainUpsertStatus.ok, error: null }");
    EXPECT_EQ((BiometryGetResult{BiometryGetStatus::cancelledByUser, "no", "secret"}).toString(),
              "{status: BiometryGetStatus.cancelledByUser, error: no }");
    EXPECT_EQ(toString(BiometryAvailabilityStatus::unimplementedPriorToWindows10),
              "BiometryAvailabilityStatus.unimplementedPriorToWindows10");
}

TEST(ProxyConfigAnswer, ReadsEveryOptionalKey)
{
    // A null answer means there is no configuration at all, while an empty map gives a
    // configuration whose fields are all unset. Callers can tell the two apart.
    EXPECT_EQ(ProxyConfig::from({}), std::nullopt);
    EXPECT_EQ(ProxyConfig::from(EncodableMap{}), ProxyConfig{});
    // Ports are accepted as 32-bit and as 64-bit integers, because a channel may deliver either
    // width. The additional "success" key has no field of its own and is ignored.
    const auto full = ProxyConfig::from(EncodableMap{{"httpHost", "h"},
                                                     {"httpPort", std::int32_t{3128}},
                                                     {"httpsHost", "s"},
                                                     {"httpsPort", std::int64_t{8443}},
                                                     {"proxyConfig", "PROXY p:1; DIRECT"},
                                                     {"success", true}});
    EXPECT_EQ(full, (ProxyConfig{"h", 3128, "s", 8443, "PROXY p:1; DIRECT"}));
    // toMap must write the keys and value types that from accepts; renaming a key on one side only
    // would fail here.
    EXPECT_EQ(ProxyConfig::from(full->toMap()), full);
    // A port sent as text is not parsed, even though "3128" is a valid number.
    EXPECT_THROW(ProxyConfig::from(EncodableMap{{"httpPort", "3128"}}), MalformedPlatformAnswer);
}

// These readers have no weaker result to fall back on, so what they cannot read ends in an
// exception. In the last check the line breaks split the input into AQID, which decodes to 1, 2,
// 3, and BA==, which decodes to 4.
TEST(CryptoAnswers, ErrorEntriesMissingAnswersAndResultKeys)
{
    // An "error" entry wins over a result in the same map.
    try {
        // The call sits in a try block because the message is checked as well as the type. An
        // exception of another type escapes the catch, and the test framework reports it as a
        // failure.
        readCryptoTextAnswer(EncodableMap{{"error", "Bad key."}, {"encryptedMessage", "x"}},
                             "encryptedMessage");
        FAIL() << "no error raised";
    } catch (const PlatformOperationError& e) {
        EXPECT_STREQ(e.what(), "Bad key.");
    }
    EXPECT_THROW(readCryptoTextAnswer({}, "ciphertext"), MalformedPlatformAnswer);
    EXPECT_THROW(readCryptoTextAnswer(EncodableMap{}, "ciphertext"), MalformedPlatformAnswer);
    EXPECT_EQ(readCryptoTextAnswer(EncodableMap{{"ciphertext", "c"}}, "ciphertext"), "c");

    // A failed authentication is an ordinary result and not an exception, and a value sent along
    // with it is dropped, so text that was not authenticated does not reach the caller.
    EXPECT_EQ(readDecryptionAnswer(EncodableMap{{"authenticationSuccess", false}, {"value", "ignored"}}),
              DecryptionResult::error());
    EXPECT_EQ(readDecryptionAnswer(EncodableMap{{"authenticationSuccess", true}, {"value", "v"}}),
              DecryptionResult::success("v"));
    // Success promises a value, so the flag without one is malformed. The next check is its mirror
    // image: a value without the flag is refused, not assumed to be authenticated.
    EXPECT_THROW(readDecryptionAnswer(EncodableMap{{"authenticationSuccess", true}}),
                 MalformedPlatformAnswer);
    EXPECT_THROW(readDecryptionAnswer(EncodableMap{{"value", "v"}}), MalformedPlatformAnswer);

    // Line breaks inside the derived bits are dropped before decoding.
    EXPECT_EQ(readDerivedBitsAnswer(EncodableMap{{"derivedBits", "AQID\nBA==\r\n"}}),
              (PlatformBytes{1, 2, 3, 4}));
}

} // namespace
} // namespace lockwren
