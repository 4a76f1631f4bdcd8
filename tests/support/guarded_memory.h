#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace lockwren::testing {

// Whether `size` bytes at `data` sit in libsodium's guarded memory: such a buffer ends exactly where
// an inaccessible guard page begins, so an overrun faults instead of reading a neighbour. Ordinary
// heap or stack memory (a std::string, a std::vector) is followed by readable memory.
inline bool inGuardedMemory(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0) return false;
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (end % pageSize != 0) return false;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0;
        unsigned long to = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) != 3) continue;
        if (end >= from && end < to) return std::string(permissions, 3) == "---";
    }
    return false;
}

} // namespace lockwren::testing
