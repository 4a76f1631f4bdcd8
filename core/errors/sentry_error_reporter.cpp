/*
 * Sends failures and log lines to the crash-report client or prints them, depending on one flag,
 * enabled_. The flag is raised at the end of a successful prod initialize, so whatever is reported
 * while the start routine runs is still printed.
 */
#include "core/errors/sentry_error_reporter.h"

#include "core/build_settings.h"
#include "core/exceptions/lockwren_core_exception.h"
#include "core/utils/http/proxied_request.h"

#include <cstdio>

namespace lockwren {

SentryErrorReporter::SentryErrorReporter(std::shared_ptr<CrashReportClient> client, DeviceIdSource deviceId,
                                         Settings settings)
    : client_(std::move(client)), deviceId_(std::move(deviceId)), settings_(std::move(settings))
{
    // A caller may pass Settings with an empty print; calling an empty std::function would throw
    // from the disabled branches below.
    if (!settings_.print) settings_.print = printToStdout;
}

std::string SentryErrorReporter::defaultDsn()
{
    return build::kErrorReportingAddress;
}

void SentryErrorReporter::printToStdout(const std::string& line)
{
    // Written by length rather than through a format, so a percent sign or a null byte in a line
    // is printed as it is.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QCoro::Task<void> SentryErrorReporter::initialize(AppFlavor flavor, StartRoutine startRoutine,
                                                  std::string release, std::string environmentName)
{
    if (flavor == AppFlavor::dev) {
        // A development build never sends anything: the reporter stays disabled.
        if (startRoutine) co_await startRoutine();
        co_return;
    }
    CrashReportClient::Options options;
    options.dsn = settings_.dsn;
    options.tracesSampleRate = 1.0;
    options.release = std::move(release);
    // On Linux with flavor prod this gives "linux-prod".
    options.environment = environmentName + "-" + appFlavorName(flavor);
    options.httpClient =
        settings_.httpClient ? settings_.httpClient : &ProxiedRequest::errorReporterHttClient();
    co_await client_->init(std::move(options), std::move(startRoutine));
    // A failure here fails the start-up after the start routine has run; reporting stays off.
    std::string deviceId = co_await deviceId_();
    client_->setUser(std::move(deviceId));
    // Must stay last: once it is set, reports go to the client, which by then has its options and
    // its user.
    enabled_ = true;
}

QCoro::Task<std::string> SentryErrorReporter::reportException(std::optional<StackTrace> stackTrace,
                                                              std::exception_ptr failure)
{
    if (enabled_) co_return client_->captureException(failure, std::move(stackTrace));
    // A missing stack trace is printed as "null", as reportWithoutWaiting does without a reporter.
    settings_.print("ERROR REPORT: " + describeFailure(failure) + ", " +
                    (stackTrace ? stackTrace->toString() : "null"));
    co_return "debug_log";
}

QCoro::Task<void> SentryErrorReporter::addLog(std::string message)
{
    if (enabled_) {
        client_->addBreadcrumb(std::move(message));
    } else {
        settings_.print(message);
    }
    co_return;
}

} // namespace lockwren
