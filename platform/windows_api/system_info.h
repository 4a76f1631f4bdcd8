#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/windows_api/async_operation.h"
#include "platform/windows_api/win_types.h"

// Version checks, device information and the process's module.
namespace lockwren::winapi {

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    unsigned short wServicePackMajor = 0;
    unsigned short wServicePackMinor = 0;
};

inline constexpr DWORD VER_MINORVERSION = 0x0000001;
inline constexpr DWORD VER_MAJORVERSION = 0x0000002;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x0000020;
inline constexpr unsigned char VER_GREATER_EQUAL = 3;

std::uint64_t VerSetConditionMask(std::uint64_t conditionMask, DWORD typeMask, unsigned char condition);
// True when the system's version meets the conditions on the fields of `typeMask`. When major,
// minor and service-pack major are all asked with greater-or-equal, they compare as one version.
BOOL VerifyVersionInfoW(const OSVERSIONINFOEXW* versionInfo, DWORD typeMask, std::uint64_t conditionMask);

// The path of the process's main module (`module` null) into `buffer`, cut to `size` - 1
// characters and NUL-terminated; the number of characters written, 0 on failure.
DWORD GetModuleFileNameA(void* module, char* buffer, DWORD size);

struct AnalyticsVersionInfo {
    std::u16string DeviceFamily() const; // throws HResultError
};

struct AnalyticsInfo {
    static AnalyticsVersionInfo VersionInfo() { return {}; }
    static AsyncOperation<std::map<std::u16string, std::u16string>>
    GetSystemPropertiesAsync(const std::vector<std::u16string>& names);
};

class EasClientDeviceInformation {
public:
    EasClientDeviceInformation();
    const std::u16string& OperatingSystem() const { return operatingSystem_; }

private:
    std::u16string operatingSystem_;
};

} // namespace lockwren::winapi
