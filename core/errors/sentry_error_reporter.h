#pragma once

#include "core/errors/crash_report_client.h"
#include "core/errors/error_reporter.h"

#include <functional>
#include <memory>
#include <string>

namespace lockwren {

// The error reporter of the application: disabled (only printing) from its registration until
// its start-up has run the application's start routine under the crash-report client and set the
// device identifier as the reports' user; enabled from then on, for the life of the process.
class SentryErrorReporter : public ErrorReporter {
public:
    // Reads the device identifier (created and stored at its first use).
    using DeviceIdSource = std::function<QCoro::Task<std::string>()>;
    // Where a disabled reporter prints its lines.
    using Printer = std::function<void(const std::string&)>;

    struct Settings {
        // The crash-report service address; the build's setting by default.
        std::string dsn = defaultDsn();
        // The client the reports go through; the process-wide report client when null.
        HttpClient* httpClient = nullptr;
        std::function<void(const std::string&)> print = printToStdout;
    };

    SentryErrorReporter(std::shared_ptr<CrashReportClient> client, DeviceIdSource deviceId,
                        Settings settings);
    SentryErrorReporter(std::shared_ptr<CrashReportClient> client, DeviceIdSource deviceId)
        : SentryErrorReporter(std::move(client), std::move(deviceId), Settings{})
    {}

    QCoro::Task<void> initialize(AppFlavor flavor, StartRoutine startRoutine, std::string release,
                                 std::string environmentName) override;
    QCoro::Task<std::string> reportException(std::optional<StackTrace> stackTrace,
                                             std::exception_ptr failure) override;
    QCoro::Task<void> addLog(std::string message) override;

    bool isEnabled() const { return enabled_; }

    static std::string defaultDsn();
    static void printToStdout(const std::string& line);

private:
    std::shared_ptr<CrashReportClient> client_;
    DeviceIdSource deviceId_;
    Settings settings_;
    bool enabled_ = false;
};

} // namespace lockwren
