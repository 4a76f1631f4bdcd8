/*
 * Answers version, module path and device queries from the scripted state in standIn().system. A
 * version check builds a mask with VerSetConditionMask, which VerifyVersionInfoW then decodes
 * before it compares. Code that reads the scripted state holds system.mutex while it does so. The
 * Win32-style calls report failure through SetLastError and their return value, whereas the
 * Windows Runtime ones throw or hand back a failed or cancelled operation.
 */
#include "platform/windows_api/system_info.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/windows_api/windows_stand_in.h"

namespace lockwren::winapi {

// Conditions are ORed in, so a caller adds fields by passing the returned mask back: condition 3
// on type bit 5 adds 3 << 15, or 0x18000. A second, different condition on the same field merges
// with the first instead of replacing it.
std::uint64_t VerSetConditionMask(std::uint64_t conditionMask, DWORD typeMask, unsigned char condition)
{
    // Three bits of condition per field, in the order of the type bits.
    for (int bit = 0; bit < 8; ++bit)
        if (typeMask & (1u << bit)) conditionMask |= static_cast<std::uint64_t>(condition & 7) << (bit * 3);
    return conditionMask;
}

BOOL VerifyVersionInfoW(const OSVERSIONINFOEXW* versionInfo, DWORD typeMask, std::uint64_t conditionMask)
{
    if (!versionInfo || typeMask == 0 || conditionMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    auto& system = standIn().system;
    std::lock_guard lock(system.mutex);
    constexpr DWORD kVersionFields = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
    const auto conditionOf = [&](DWORD field) {
        for (int bit = 0; bit < 8; ++bit)
            if (field == (1u << bit)) return static_cast<unsigned char>((conditionMask >> (bit * 3)) & 7);
        return static_cast<unsigned char>(0);
    };
    if ((typeMask & kVersionFields) != kVersionFields || conditionOf(VER_MAJORVERSION) != VER_GREATER_EQUAL ||
        conditionOf(VER_MINORVERSION) != VER_GREATER_EQUAL ||
        conditionOf(VER_SERVICEPACKMAJOR) != VER_GREATER_EQUAL) {
        // Only the combined greater-or-equal test is modelled.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    // Tuples compare from left to right, so the first differing field decides: 10.0 satisfies a
    // wanted 6.1 although its minor version is lower.
    const auto actual = std::make_tuple(system.majorVersion, system.minorVersion, system.servicePackMajor);
    const auto wanted = std::make_tuple(versionInfo->dwMajorVersion, versionInfo->dwMinorVersion,
                                        static_cast<DWORD>(versionInfo->wServicePackMajor));
    if (actual >= wanted) return TRUE_;
    SetLastError(1150); // ERROR_OLD_WIN_VERSION
    return FALSE_;
}

DWORD GetModuleFileNameA(void* module, char* buffer, DWORD size)
{
    auto& system = standIn().system;
    std::lock_guard lock(system.mutex);
    if (module || !buffer || size == 0 || system.moduleFileNameError) {
        SetLastError(system.moduleFileNameError ? system.moduleFileNameError : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto& path = system.executablePath;
    // The + 1 counts the terminating NUL. For a 10-character path and size 10, nine characters and
    // the NUL are written and 10 is returned; a complete copy returns less than size.
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

std::u16string AnalyticsVersionInfo::DeviceFamily() const
{
    auto& system = standIn().system;
    std::lock_guard lock(system.mutex);
    if (system.failDeviceFamily) throw *system.failDeviceFamily;
    return system.deviceFamily;
}

AsyncOperation<std::map<std::u16string, std::u16string>>
AnalyticsInfo::GetSystemPropertiesAsync(const std::vector<std::u16string>& names)
{
    AsyncOperation<std::map<std::u16string, std::u16string>> operation;
    auto& system = standIn().system;
    std::unique_lock lock(system.mutex);
    // Cancellation wins when a failure is scripted too. Each path unlocks before it finishes the
    // operation, so nothing that this triggers runs under system.mutex.
    if (system.cancelSystemProperties) {
        lock.unlock();
        operation.cancel();
        return operation;
    }
    if (system.failSystemProperties) {
        auto error = *system.failSystemProperties;
        lock.unlock();
        operation.fail(error);
        return operation;
    }
    std::map<std::u16string, std::u16string> properties;
    // Names without a scripted value are left out of the map, not reported as errors.
    for (const auto& name : names)
        if (name == u"OSVersionFull" && system.osVersionFull) properties[name] = *system.osVersionFull;
    lock.unlock();
    operation.complete(std::move(properties));
    return operation;
}

// The name is copied once here, so later changes to the scripted state do not reach an existing
// object.
EasClientDeviceInformation::EasClientDeviceInformation()
{
    auto& system = standIn().system;
    std::lock_guard lock(system.mutex);
    operatingSystem_ = system.operatingSystem;
}

} // namespace lockwren::winapi
