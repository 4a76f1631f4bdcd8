/*
 * Answers the device type, name and system version, with the platform chosen at compile time. On
 * Linux the name and version come from the os-release text, which is read and parsed again on each
 * call; elsewhere they come from QSysInfo. The parser works on plain text apart from the file
 * access, so it can be used without the files. Branches with no answer raise UnimplementedError
 * through one helper.
 */
#include "plugin/core_platform_interface/platform_device_info.h"

#include <QFile>
#include <QSysInfo>

#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren {

namespace {

// Marked maybe_unused because on some platforms the preprocessor removes each call to it.
[[maybe_unused, noreturn]] void notForThisPlatform(const char* function)
{
    throw UnimplementedError(std::string(function) + " not implemented for this platform");
}

// The value of one os-release line: an optionally quoted shell word.
std::string unquote(std::string_view value)
{
    // The minimum of two characters keeps a lone quote from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept, so "a\"b" becomes a"b. A
            // backslash at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

LinuxDistribution readLinuxDistribution()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        // The first file that opens decides, even if it lacks the wanted keys; the second is not
        // consulted to fill gaps.
        if (file.open(QIODevice::ReadOnly)) return parseOsRelease(file.readAll().toStdString());
    }
    return parseOsRelease({});
}

} // namespace

LinuxDistribution parseOsRelease(std::string_view text)
{
    LinuxDistribution distribution{"Linux", ""};
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The rest is advanced before the line is examined, so the continue below cannot loop on
        // the same line. A last line without a newline leaves the rest empty and ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Must happen before unquoting: with a trailing carriage return the last character would
        // not be the closing quote, and VERSION_ID="22.04" would keep its quotes.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = line.substr(0, equals);
        const auto value = unquote(line.substr(equals + 1));
        // An empty PRETTY_NAME does not replace the name held so far. With repeated keys the last
        // usable one wins.
        if (key == "PRETTY_NAME" && !value.empty()) distribution.name = value;
        if (key == "VERSION_ID") distribution.version = value;
    }
    return distribution;
}

// The platforms are tried in the order Android, iOS, Linux, macOS, Windows.
QCoro::Task<std::string> getPlatformDeviceType()
{
#if defined(Q_OS_ANDROID)
    co_return "Android";
#elif defined(Q_OS_IOS)
    co_return "iOS";
#elif defined(Q_OS_LINUX)
    co_return "Linux";
#elif defined(Q_OS_MACOS)
    co_return "Mac";
#elif defined(Q_OS_WIN)
    co_return "Windows";
#else
    notForThisPlatform("getPlatformDeviceType");
    // Never reached, but it keeps this branch a coroutine, so the exception is delivered through
    // the task and not thrown straight at the caller.
    co_return std::string();
#endif
}

QCoro::Task<std::string> getPlatformDeviceName()
{
#if defined(Q_OS_ANDROID)
    notForThisPlatform("getPlatformDeviceName");
    co_return std::string();
#elif defined(Q_OS_LINUX)
    co_return readLinuxDistribution().name;
#elif defined(Q_OS_IOS) || defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    co_return QSysInfo::machineHostName().toStdString();
#else
    notForThisPlatform("getPlatformDeviceName");
    co_return std::string();
#endif
}

QCoro::Task<std::string> getPlatformDeviceOSVersion()
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    // Qt defines Q_OS_LINUX on Android too, hence the explicit exclusion in the condition; Android
    // takes its version from QSysInfo.
    co_return readLinuxDistribution().version;
#elif defined(Q_OS_ANDROID) || defined(Q_OS_IOS) || defined(Q_OS_MACOS)
    co_return QSysInfo::productVersion().toStdString();
#else
    // Windows ends up here along with the platforms not named above.
    notForThisPlatform("getPlatformDeviceOSVersion");
    co_return std::string();
#endif
}

} // namespace lockwren
