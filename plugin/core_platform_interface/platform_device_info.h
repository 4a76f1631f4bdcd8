#pragma once

#include <QCoro/QCoroTask>

#include <string>
#include <string_view>

namespace lockwren {

// The core's own device information, read from the operating system. Where a platform has no
// answer the functions fail with UnimplementedError
// ("getPlatformDeviceName not implemented for this platform", and so on).
QCoro::Task<std::string> getPlatformDeviceType();
QCoro::Task<std::string> getPlatformDeviceName();
QCoro::Task<std::string> getPlatformDeviceOSVersion();

// A Linux distribution's descriptive name and version, from the text of its os-release file:
// PRETTY_NAME ("Linux" when absent) and VERSION_ID (empty when absent).
struct LinuxDistribution {
    std::string name;
    std::string version;
    friend bool operator==(const LinuxDistribution&, const LinuxDistribution&) = default;
};
LinuxDistribution parseOsRelease(std::string_view text);

} // namespace lockwren
