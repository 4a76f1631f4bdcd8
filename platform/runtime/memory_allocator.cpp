#include "platform/runtime/memory_allocator.h"

// Any header of the C library defines __GLIBC__; tested without one, it is never defined.
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lockwren {

namespace {

constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";

} // namespace

void tuneMemoryAllocator()
{
#if defined(__GLIBC__)
    constexpr int kMiB = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
    mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
    mallopt(M_TOP_PAD, 64 * kMiB);
#endif
}

HeapSettingAtStart heapSettingAtStart(const char* tunables)
{
    if (!tunables) return HeapSettingAtStart::startAgain;
    return std::string_view(tunables) == kHugePageHeapSetting ? HeapSettingAtStart::setForUs
                                                              : HeapSettingAtStart::theUsers;
}

void startWithHugePageHeaps(char** argv, const std::vector<std::string>& handOver)
{
#if defined(__GLIBC__)
    switch (heapSettingAtStart(std::getenv(kTunablesVariable))) {
    case HeapSettingAtStart::setForUs:
        ::unsetenv(kTunablesVariable);
        return;
    case HeapSettingAtStart::theUsers:
        return;
    case HeapSettingAtStart::startAgain:
        break;
    }
    std::string setting = std::string(kTunablesVariable) + '=' + std::string(kHugePageHeapSetting);
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(setting.data());
    for (const std::string& entry : handOver)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    // The program's own file, whatever its arguments say (and still the same file if it was
    // replaced meanwhile).
    ::execve("/proc/self/exe", argv, environment.data());
#else
    (void)argv;
    (void)handOver;
#endif
}

} // namespace lockwren
