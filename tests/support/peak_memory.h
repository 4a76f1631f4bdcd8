#pragma once

// The process's resident memory, as the kernel counts it, for tests that bound what a hostile peer
// can make the process hold.

#include <cstdint>

namespace lockwren::testing {

// Brings the peak resident size back to the current resident size; false where the kernel does not
// allow it (the caller then cannot measure a peak and skips).
bool resetPeakResidentSize();

// The peak resident size since the start or the last reset, in bytes (VmHWM).
std::int64_t peakResidentBytes();

// The current resident size, in bytes (VmRSS).
std::int64_t residentBytes();

// The page faults of the whole process so far (minor and major): a page touched for the first time
// costs one, whatever the machine's load, which the milliseconds do not show.
std::int64_t processPageFaults();

} // namespace lockwren::testing
