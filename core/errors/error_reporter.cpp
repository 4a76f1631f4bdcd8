#include "core/errors/error_reporter.h"

#include "core/exceptions/lockwren_core_exception.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"

#include <cstdio>

namespace lockwren {

const char* appFlavorName(AppFlavor flavor)
{
    switch (flavor) {
    case AppFlavor::dev:
        return "dev";
    case AppFlavor::prod:
        return "prod";
    }
    return "prod";
}

ErrorReporter* registeredErrorReporter()
{
    return ServiceLocator::global().find<ErrorReporter>().get();
}

void reportWithoutWaiting(std::exception_ptr failure, std::optional<StackTrace> stackTrace)
{
    auto reporter = ServiceLocator::global().find<ErrorReporter>();
    if (!reporter) {
        std::fprintf(stderr, "ERROR REPORT: %s, %s\n", describeFailure(failure).c_str(),
                     stackTrace ? stackTrace->toString().c_str() : "null");
        return;
    }
    // The reporter is kept alive by the task until the report has been taken. A report that
    // fails is printed here: handing it on to the reporter again could loop.
    fireAndForget([reporter, failure, stackTrace = std::move(stackTrace)]() -> QCoro::Task<void> {
        try {
            co_await reporter->reportException(stackTrace, failure);
        } catch (...) {
            std::fprintf(stderr, "The error report itself failed: %s\n",
                         describeFailure(std::current_exception()).c_str());
        }
    });
}

} // namespace lockwren
