#include "tests/support/peak_memory.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace lockwren::testing {

namespace {

// A "<name>: <n> kB" line of /proc/self/status, in bytes; -1 when absent.
std::int64_t statusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        return std::stoll(line.substr(name.size() + 1)) * 1024;
    }
    return -1;
}

} // namespace

bool resetPeakResidentSize()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5"; // resets the peak resident size only
    clear.flush();
    return clear.good() && statusBytes("VmHWM") >= 0;
}

std::int64_t peakResidentBytes()
{
    return statusBytes("VmHWM");
}

std::int64_t residentBytes()
{
    return statusBytes("VmRSS");
}

std::int64_t processPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

} // namespace lockwren::testing
