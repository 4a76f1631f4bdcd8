/*
 * Wires up failure handling in a fixed order: the failure describer, then the proxy rules, then
 * the reporter, then the sink that leads to it. A proxy set-up that fails ends the step before a
 * reporter is registered.
 */
#include "core/errors/initialize_error_reporter.h"

#include "core/exceptions/lockwren_core_exception.h"

#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"

namespace lockwren {

QCoro::Task<void> initializeErrorReporter(ErrorReporterSources sources)
{
    // From now on a printed failure is described as the reports describe it.
    setFailureDescriber(&describeFailure);
    auto& locator = ServiceLocator::global();
    auto proxies =
        std::make_shared<SystemProxy>(std::move(sources.proxySettings), std::move(sources.environment));
    locator.registerSingleton(proxies);
    const std::string httpsRule = co_await proxies->setup();

    auto client = sources.crashReportClient ? std::move(sources.crashReportClient)
                                            : std::make_shared<CrashReportClient>();
    auto reporter = std::make_shared<SentryErrorReporter>(std::move(client), std::move(sources.deviceId),
                                                          std::move(sources.reporterSettings));
    // The explicit type matters: reportWithoutWaiting looks the reporter up as ErrorReporter, not
    // under its concrete class.
    locator.registerSingleton<ErrorReporter>(reporter);
    // Set after the registration, so a failure arriving here finds a reporter.
    setUnhandledFailureSink([](std::exception_ptr failure) { reportWithoutWaiting(failure); });
    co_await reporter->addLog("SystemProxy = " + httpsRule);
}

} // namespace lockwren
