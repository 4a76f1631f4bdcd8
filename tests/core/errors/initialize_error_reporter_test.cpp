#include "core/errors/initialize_error_reporter.h"

#include "core/exceptions/lockwren_core_exception.h"

#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using testing::runTask;

class InitializeErrorReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::global().reset();
        previousSink_ = setUnhandledFailureSink(nullptr);
    }
    void TearDown() override
    {
        setUnhandledFailureSink(std::move(previousSink_));
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    ErrorReporterSources sources(std::optional<ProxySettings> system, std::map<std::string, std::string> env)
    {
        ErrorReporterSources s;
        s.proxySettings = [system]() -> QCoro::Task<std::optional<ProxySettings>> { co_return system; };
        s.environment = [env](const char* name) -> std::optional<std::string> {
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        s.deviceId = []() -> QCoro::Task<std::string> { co_return "device"; };
        s.reporterSettings.dsn = "";
        s.reporterSettings.print = [this](const std::string& line) { printed_.push_back(line); };
        return s;
    }

    UnhandledFailureSink previousSink_;
    std::vector<std::string> printed_;
};

TEST_F(InitializeErrorReporterTest, RegistersTheRulesThenTheDisabledReporterAndLogsTheRuleWithoutCredentials)
{
    runTask(initializeErrorReporter(
        sources(std::nullopt, {{"https_proxy", "http://alice:s3cret@proxy.corp:3128"}})));
    auto& locator = ServiceLocator::global();
    ASSERT_TRUE(locator.isRegistered<SystemProxy>());
    ASSERT_TRUE(locator.isRegistered<ErrorReporter>());
    EXPECT_EQ(locator.get<SystemProxy>().rules().https, "PROXY proxy.corp:3128");
    EXPECT_EQ(locator.get<SystemProxy>().rules().credentials,
              (std::vector<ProxyCredentials>{{"proxy.corp:3128", "alice", "s3cret"}}));
    EXPECT_EQ(locator.get<SystemProxy>().value(), "PROXY proxy.corp:3128");
    EXPECT_EQ(printed_, (std::vector<std::string>{"SystemProxy = PROXY proxy.corp:3128"}));

    // Failures of started-and-forgotten tasks now reach the (still disabled) reporter.
    reportUnhandledFailure(std::make_exception_ptr(std::runtime_error("lost task")));
    ASSERT_TRUE(testing::processEventsUntil([&] { return printed_.size() == 2; }));
    EXPECT_EQ(printed_[1], "ERROR REPORT: lost task, null");
    // And a failure printed from now on is described as the reports describe it.
    const FailureDescriber installed = setFailureDescriber(nullptr);
    EXPECT_EQ(installed, &describeFailure);
    setFailureDescriber(installed);
}

TEST_F(InitializeErrorReporterTest, AFailingProxyQueryFailsTheStepBeforeTheReporterIsRegistered)
{
    auto s = sources(std::nullopt, {});
    s.proxySettings = []() -> QCoro::Task<std::optional<ProxySettings>> {
        throw std::runtime_error("plugin not registered");
        co_return std::nullopt;
    };
    EXPECT_THROW(runTask(initializeErrorReporter(std::move(s))), std::runtime_error);
    EXPECT_FALSE(ServiceLocator::global().isRegistered<ErrorReporter>());
    EXPECT_TRUE(printed_.empty());
}

} // namespace
} // namespace lockwren
