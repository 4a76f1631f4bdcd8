#pragma once

#include "core/errors/crash_report_client.h"
#include "core/errors/sentry_error_reporter.h"
#include "core/utils/http/system_proxy.h"

#include <memory>

namespace lockwren {

// What the first start-up step needs from outside: the operating system's proxy settings (through
// the core plugin) and the device identifier (through its persistor).
struct ErrorReporterSources {
    SystemProxy::SettingsSource proxySettings;
    SentryErrorReporter::DeviceIdSource deviceId;
    EnvironmentLookup environment = processEnvironment;
    SentryErrorReporter::Settings reporterSettings;
    std::shared_ptr<CrashReportClient> crashReportClient; // a fresh one when null
};

// The core's first start-up step: creates the system proxy rules, registers them in the service
// locator, awaits their set-up (a failure is not caught and fails this step), then registers the
// error reporter, disabled, as the ErrorReporter, routes failures of started-and-forgotten tasks
// to it, and logs "SystemProxy = <HTTPS rule>" (without proxy credentials).
QCoro::Task<void> initializeErrorReporter(ErrorReporterSources sources);

} // namespace lockwren
