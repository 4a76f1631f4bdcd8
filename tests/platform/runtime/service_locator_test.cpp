/*
 * Checks a registry of shared objects that are looked up by type, and by type and name for the app
 * version. An entry is found under the type it was registered with, and a second one for the same
 * type is refused until the first is removed. The tests that register anything use a local
 * locator, so they leave nothing behind in the global one.
 */
#include "platform/runtime/service_locator.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace lockwren {
namespace {

struct Proxies {
    std::string rule = "DIRECT";
};
struct Reporter {
    virtual ~Reporter() = default;
    virtual std::string name() const { return "base"; }
};
struct SilentReporter : Reporter {
    std::string name() const override { return "silent"; }
};

TEST(ServiceLocator, HoldsTypedSingletonsAndTheNamedAppVersion)
{
    ServiceLocator locator;
    auto proxies = std::make_shared<Proxies>();
    locator.registerSingleton(proxies);
    // The explicit type makes Reporter the key. Deduced from the argument it would be
    // SilentReporter, and the lookup by interface below would fail.
    locator.registerSingleton<Reporter>(std::make_shared<SilentReporter>());
    locator.registerAppVersion("6.0.0");

    EXPECT_EQ(&locator.get<Proxies>(), proxies.get());
    EXPECT_EQ(locator.get<Reporter>().name(), "silent"); // found under the interface type
    EXPECT_FALSE(locator.isRegistered<SilentReporter>());
    EXPECT_EQ(locator.appVersion(), "6.0.0");
    EXPECT_EQ(locator.get<std::string>("APP_VERSION"), "6.0.0");
    EXPECT_FALSE(locator.isRegistered<std::string>()); // the unnamed text is another entry
}

TEST(ServiceLocator, MissingAndDuplicateRegistrationsAreErrors)
{
    ServiceLocator locator;
    EXPECT_THROW(locator.get<Proxies>(), std::logic_error);
    EXPECT_EQ(locator.find<Proxies>(), nullptr);
    locator.registerSingleton(std::make_shared<Proxies>());
    EXPECT_THROW(locator.registerSingleton(std::make_shared<Proxies>()), std::logic_error);
    locator.unregister<Proxies>();
    EXPECT_FALSE(locator.isRegistered<Proxies>());
    locator.registerSingleton(std::make_shared<Proxies>());
    locator.reset();
    EXPECT_FALSE(locator.isRegistered<Proxies>());
    // The reset above freed the type, so this is no duplicate. invalid_argument derives from
    // logic_error; expecting the derived type tells the two errors apart.
    EXPECT_THROW(locator.registerSingleton(std::shared_ptr<Proxies>{}), std::invalid_argument);
}

TEST(ServiceLocator, GlobalIsOneInstance)
{
    EXPECT_EQ(&ServiceLocator::global(), &ServiceLocator::global());
}

} // namespace
} // namespace lockwren
