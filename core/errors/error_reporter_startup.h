#pragma once

#include "core/errors/error_reporter.h"

#include <functional>
#include <string>
#include <string_view>

namespace lockwren {

// The release text of the reports: the leading "<major>.<minor>.<patch>" (three runs of digits
// separated by dots, at the very start) of the version with build number, or "" when it does not
// start that way. "6.1.2+42" gives "6.1.2".
std::string releaseFromVersion(std::string_view versionWithBuildNumber);

// The running platform's name as the reports' environment: "android", "iOS", "macOS", "linux" or
// "windows".
std::string runningPlatformName();

// The last step of the program's start: runs `startRoutine` under the registered error reporter
// and switches reporting on (flavor prod, release from the application version, environment from
// the platform). `versionWithBuildNumber` reads the version text (getAppVersionWithBuildNumber).
QCoro::Task<void> startErrorReporting(ErrorReporter& reporter, ErrorReporter::StartRoutine startRoutine,
                                      const std::function<std::string()>& versionWithBuildNumber);

} // namespace lockwren
