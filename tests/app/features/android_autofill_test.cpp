/*
 * Checks the channel that answers Android's autofill service: it asks for the request, reads its
 * JSON strictly and sends back one value per field. A fake service on the same messenger plays the
 * native side, records the calls in order and can be told to fail or to give no answer. What
 * matters throughout is which failures become a false result and which reach the caller as
 * exceptions.
 */
#include "app/features/android_autofill/android_autofill_channel.h"
#include "platform/channel/method_channel.h"
#include "tests/app/support/fake_autofill_service.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace lockwren::testing::android_autofill_test {
namespace {

using app::AndroidAutofillResponseChannel;
using app::AutofillType;
using app::ParsedContent;
using channel::EncodableMap;
using channel::EncodableValue;

const char* const kRequest = kAutofillRequest;

TEST(AndroidAutofill, RequestsAreReadStrictly)
{
    const ParsedContent content = ParsedContent::fromString(kRequest);
    EXPECT_EQ(content.fields, (std::map<std::string, AutofillType>{{"f1", AutofillType::username},
                                                                   {"f2", AutofillType::password},
                                                                   {"f3", AutofillType::username}}));
    // Each object after the first two breaks one rule and is otherwise well formed, so no refusal
    // can hide behind another: fields missing, then a wrong type or an incomplete entry in one
    // place.
    const char* refused[] = {
        "[]",
        "not json",
        R"({"targetPackageName": "x", "isKnownWebBrowser": true, "webDomains": []})",
        R"({"fields": {}, "targetPackageName": 3, "isKnownWebBrowser": true, "webDomains": []})",
        R"({"fields": {}, "targetPackageName": "x", "isKnownWebBrowser": "yes", "webDomains": []})",
        R"({"fields": {}, "targetPackageName": "x", "isKnownWebBrowser": true, "webDomains": [{"scheme": "https"}]})",
        R"({"fields": {"a": 1}, "targetPackageName": "x", "isKnownWebBrowser": true, "webDomains": []})",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParsedContent::fromString(text), std::invalid_argument);
    }
    EXPECT_TRUE(AndroidAutofillResponseChannel::isAvailableOn(app::PlatformName::android));
    EXPECT_FALSE(AndroidAutofillResponseChannel::isAvailableOn(app::PlatformName::linux));
    EXPECT_FALSE(AndroidAutofillResponseChannel::isAvailableOn(app::PlatformName::windows));
}

TEST(AndroidAutofill, TheAnswerFillsPasswordsWithThePasswordAndTheRestWithTheLogin)
{
    channel::BinaryMessenger messenger;
    FakeAutofillService service(messenger);
    AndroidAutofillResponseChannel autofill(messenger);
    EXPECT_TRUE(runTask([&] { return autofill.sendAutofillServiceResponseAndQuit("ann", "pa55", "Shop"); }));
    // The request has f1 and f3 as user names and f2 as password, so the login goes out twice and
    // the password once.
    const EncodableValue expected(EncodableMap{
        {"fields", EncodableMap{{"f1", "ann"}, {"f2", "pa55"}, {"f3", "ann"}}}, {"name", "Shop"}});
    EXPECT_EQ(service.sent, expected);
    EXPECT_EQ(service.calls,
              (std::vector<std::string>{"getAutofillMetadata", "sendAutofillServiceResponseAndQuit"}));

    // No answer, or an error, counts as refused.
    service.acceptAnswer.reset();
    EXPECT_FALSE(runTask([&] { return autofill.sendAutofillServiceResponseAndQuit("ann", "pa55", "Shop"); }));
    service.sendFails = true;
    EXPECT_FALSE(runTask([&] { return autofill.sendAutofillServiceResponseAndQuit("ann", "pa55", "Shop"); }));
}

TEST(AndroidAutofill, AMetadataErrorCancelsFirstThenAnswersWithNoFields)
{
    channel::BinaryMessenger messenger;
    FakeAutofillService service(messenger);
    service.metadataFails = true;
    AndroidAutofillResponseChannel autofill(messenger);
    // Still true: the result tells whether the final answer was accepted, not whether the metadata
    // could be read. The empty field map carries no login or password.
    EXPECT_TRUE(runTask([&] { return autofill.sendAutofillServiceResponseAndQuit("ann", "pa55", "Shop"); }));
    EXPECT_EQ(service.calls, (std::vector<std::string>{"getAutofillMetadata", "cancelAutofill",
                                                       "sendAutofillServiceResponseAndQuit"}));
    EXPECT_EQ(service.sent, EncodableValue(EncodableMap{{"fields", EncodableMap{}}, {"name", "Shop"}}));

    // A request that does not read is the caller's failure, not the platform's.
    service.metadataFails = false;
    // The native side does answer here, but with an array where an object is expected, so the
    // parser's exception passes through.
    service.request = "[1]";
    EXPECT_THROW(runTask([&] { return autofill.getAutofillMetadata(); }), std::invalid_argument);
}

TEST(AndroidAutofill, WithoutANativeSideTheFailureReachesTheCaller)
{
    // No service is registered on this messenger, so the call finds no handler. That is thrown,
    // not turned into false.
    channel::BinaryMessenger messenger;
    AndroidAutofillResponseChannel autofill(messenger);
    EXPECT_THROW(runTask([&] { return autofill.cancelAutofill(); }), channel::MissingPluginException);
}

} // namespace
} // namespace lockwren::testing::android_autofill_test
