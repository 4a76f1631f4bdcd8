#pragma once

#include "core/exceptions/stack_trace.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace lockwren {

// The build flavor handed to the reporter's start-up.
enum class AppFlavor { dev, prod };

// "dev" or "prod".
const char* appFlavorName(AppFlavor flavor);

// The process-wide error-reporting interface: every layer hands it the failures it meets and the
// log lines that explain them. One instance lives in the service locator under this type. Nothing
// handed to it may carry a password, key, authentication code, vault content or settings value.
class ErrorReporter {
public:
    using StartRoutine = std::function<QCoro::Task<void>()>;

    virtual ~ErrorReporter() = default;

    // Runs the application's start routine and then switches reporting on (flavor prod).
    virtual QCoro::Task<void> initialize(AppFlavor flavor, StartRoutine startRoutine, std::string release,
                                         std::string environmentName) = 0;

    // Reports `failure` with its stack trace; answers the report's identifier, or "debug_log"
    // while reporting is off.
    virtual QCoro::Task<std::string> reportException(std::optional<StackTrace> stackTrace,
                                                     std::exception_ptr failure) = 0;

    // Adds a line that explains what the next reports are about.
    virtual QCoro::Task<void> addLog(std::string message) = 0;
};

// The reporter registered in the service locator, or null before the start-up registered one.
ErrorReporter* registeredErrorReporter();

// Reports `failure` through the registered reporter without waiting; a failure of the report
// itself is printed. Nothing happens when no reporter is registered yet but printing the failure.
void reportWithoutWaiting(std::exception_ptr failure, std::optional<StackTrace> stackTrace = std::nullopt);

} // namespace lockwren
