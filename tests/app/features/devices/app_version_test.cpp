/*
 * Checks how device app versions are compared with a minimum and which text a failed revocation
 * shows. Versions are parsed, then ordered by number and by pre-release identifier, and the checks
 * on one device and on a list build on that order. A device version that cannot be parsed passes,
 * while a minimum that cannot be parsed throws. The revocation cases feed in different failures
 * and expect either the failure's own text or the translated one.
 */
#include "app/features/devices/app_version.h"
#include "app/features/devices/device_rows.h"
#include "app/features/devices/device_status_providers.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/http_transport_error.h"
#include "tests/app/qstring_print.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lockwren::app::device_version_test {
namespace {

TEST(AppVersion, DevicesPassTheMinimalVersionBySemanticPrecedence)
{
    struct Case {
        const char* version;
        bool passes;
    };
    const Case cases[] = {
        {"7.1.0", true},
        {"7.2", true},
        {"8.0.0", true},
        {"7.1", true},
        {"7.1.0+build.5", true}, // the build part takes no part in the order
        {"7.1.1-alpha", true},   // a pre-release of a later release
        {"7.1.0.9", true},       // numbers after the third are ignored
        {"10.0.0", true},        // numbers, not texts
        {"abc", true},           // not a version: nothing against the device
        {"", true},
        {"7..1", true},
        {"7.1.0-", true},
        {"99999999999999999999999.0", true},
        {"7.0.9", false},
        {"7.1.0-beta", false}, // a pre-release comes before its release
        {"7.1.0-rc.1+build", false},
        {"7", false},
        {"6.99.99", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(runsAtLeast(c.version, "7.1.0"), c.passes);
    }
    // The minimum comes from the program and not from a device, so an unreadable one is an error
    // instead of a pass.
    EXPECT_THROW(runsAtLeast("7.1.0", "seven"), std::invalid_argument);
}

TEST(AppVersion, PreReleasesFollowTheirIdentifiersOrder)
{
    // Each comes before the next.
    const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11",
                             "1.0.0-rc.1",       "1.0.0",
                             "1.0.1-0",          "1.0.1-00000000000000000000000000001",
                             "1.0.1-2",          "1.0.1"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
        const auto a = parseAppVersion(ordered[i]);
        const auto b = parseAppVersion(ordered[i + 1]);
        // Checked before the dereferences below, since parsing may give no value.
        ASSERT_TRUE(a && b);
        EXPECT_LT(compareAppVersions(*a, *b), 0);
        EXPECT_GT(compareAppVersions(*b, *a), 0);
        EXPECT_EQ(compareAppVersions(*a, *a), 0);
    }
}

TEST(AppVersion, AnEmptyDeviceListRunsAnyVersion)
{
    // No device contradicts the minimum, so the answer is true. One device below it is enough for
    // false, as the last line shows.
    EXPECT_TRUE(allRunAtLeast({}, "7.1.0"));
    EXPECT_TRUE(allRunAtLeast({"7.1.0", "abc", "8.0.0"}, "7.1.0"));
    EXPECT_FALSE(allRunAtLeast({"7.1.0", "7.1.0-beta"}, "7.1.0"));
}

TEST(DeviceRevocation, TheErrorGivesTheFailuresDetailElseItsTranslatedMessage)
{
    const QString translated = QStringLiteral("translated");
    struct Case {
        const char* name;
        // Held through the base class, so that one table can mix API exceptions with unhandled
        // ones.
        std::shared_ptr<LockWrenCoreException> failure;
        QString expected;
    };
    const Case cases[] = {
        {"a text", std::make_shared<OtherAPIException>("device_not_found"),
         QStringLiteral("device_not_found")},
        {"nothing held", std::make_shared<OtherAPIException>(ExceptionError()), translated},
        // A call stack is no message for the user.
        {"a stack", std::make_shared<OtherAPIException>(ExceptionError::stack()), translated},
        // Nor is a library's text, which names the server.
        {"a request without answer",
         std::make_shared<UnhandledException>(ExceptionError(std::make_exception_ptr(
             HttpTransportError(HttpTransportError::Kind::socket, "Host api.lockwren.com not found")))),
         translated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(revocationDetail(*c.failure, translated), c.expected);
    }
}

} // namespace
} // namespace lockwren::app::device_version_test
