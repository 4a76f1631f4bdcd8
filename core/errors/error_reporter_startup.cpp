/*
 * Prepares the two texts that label the reports, a release cut from the version and an environment
 * named at compile time, and passes them with the start routine to the reporter.
 */
#include "core/errors/error_reporter_startup.h"

#include <QtGlobal>

#include <cctype>

namespace lockwren {

std::string releaseFromVersion(std::string_view version)
{
    // For "6.1.2+42" the index stops at 5, so the first five characters are returned; "6.1" fails
    // at the missing second dot.
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= version.size() || version[at] != '.') return {};
            ++at;
        }
        const std::size_t start = at;
        // The cast keeps bytes above 127 from reaching isdigit as negative values, which is
        // undefined behaviour.
        while (at < version.size() && std::isdigit(static_cast<unsigned char>(version[at])))
            ++at;
        if (at == start) return {};
    }
    return std::string(version.substr(0, at));
}

std::string runningPlatformName()
{
#if defined(Q_OS_ANDROID)
    return "android";
#elif defined(Q_OS_IOS)
    return "iOS";
#elif defined(Q_OS_MACOS)
    return "macOS";
#elif defined(Q_OS_WIN)
    return "windows";
#else
    return "linux";
#endif
}

QCoro::Task<void> startErrorReporting(ErrorReporter& reporter, ErrorReporter::StartRoutine startRoutine,
                                      const std::function<std::string()>& versionWithBuildNumber)
{
    // The version is read first, so if that throws, the start routine does not run.
    const std::string release = releaseFromVersion(versionWithBuildNumber());
    co_await reporter.initialize(AppFlavor::prod, std::move(startRoutine), release, runningPlatformName());
}

} // namespace lockwren
