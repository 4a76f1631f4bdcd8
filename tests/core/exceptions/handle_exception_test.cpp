/*
 * Checks how an arbitrary failure is turned into a member of the core exception family. Members
 * pass through with their type and fields, anything else is wrapped in an UnhandledException that
 * keeps the original as its cause, and JSON parse errors lose the quoted input from their text.
 */
#include "core/exceptions/handle_exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {
namespace {

TEST(HandleException, FamilyMembersComeBackUnchanged)
{
    const auto handled = handleException(std::make_exception_ptr(
        ConnectorAccountConnectionRefusedException(401, ExceptionError::text("refused"))));
    const auto* refused = dynamic_cast<const ConnectorAccountConnectionRefusedException*>(handled.get());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->statusCode(), 401);
    EXPECT_EQ(refused->toString(), "refused");

    // UnhandledException belongs to the family too, so it is not wrapped a second time; its own
    // text "inner" stays directly readable.
    const auto stillUnhandled =
        handleException(std::make_exception_ptr(UnhandledException(ExceptionError::text("inner"))));
    ASSERT_NE(dynamic_cast<const UnhandledException*>(stillUnhandled.get()), nullptr);
    EXPECT_EQ(stillUnhandled->toString(), "inner");
}

TEST(HandleException, OtherFailuresAreWrappedWithTheirTextForm)
{
    struct Case {
        std::string_view name;
        std::exception_ptr failure;
        std::string text;
    };
    // The last two cases cover a thrown value that is no std::exception, and a null pointer, which
    // is still answered with an object.
    const Case cases[] = {
        {"runtime error", std::make_exception_ptr(std::runtime_error("socket closed")), "socket closed"},
        {"logic error", std::make_exception_ptr(std::invalid_argument("Invalid base64 text")),
         "Invalid base64 text"},
        {"not an exception", std::make_exception_ptr(42), "Unknown failure"},
        {"null", nullptr, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handled = handleException(c.failure);
        const auto* unhandled = dynamic_cast<const UnhandledException*>(handled.get());
        ASSERT_NE(unhandled, nullptr);
        EXPECT_EQ(unhandled->toString(), c.text);
        // Equal exception pointers refer to the same exception object, so the original failure
        // stays available for rethrowing.
        EXPECT_EQ(unhandled->error().causeFailure(), c.failure);
    }
}

TEST(HandleException, JsonParseErrorsAreReportedByPositionOnly)
{
    std::exception_ptr failure;
    try {
        // The comma after the password is missing, so parsing stops right behind it. The library's
        // own message quotes the text it read last, which could carry the password into a log.
        const auto parsed = nlohmann::json::parse(R"({"password": "hunter2" oops})");
        ADD_FAILURE() << parsed.dump();
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    const std::string text = handleException(failure)->toString();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("byte"), std::string::npos) << text;
}

} // namespace
} // namespace lockwren
