#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// Sets how the C library's allocator serves large blocks; called once at the start of a program,
// before any other thread. glibc maps each block above its threshold (128 KiB at first) on its own
// and unmaps it when freed, so every such block is memory written to for the first time, and it
// raises that threshold only once a block that large was freed. The answers to the browsers are
// megabytes (the first list of a vault of 5,000 accounts), and a page written to for the first time
// costs far more than the work done on it on virtual machines: blocks up to 32 MiB are served from
// the heaps, whose freed memory the next blocks reuse, and a heap keeps up to 64 MiB free at its
// end. Each thread's heap is made writable whole (64 MiB, the most glibc gives one) when it is
// created, so that with the setting below its memory comes in huge pages. The unlock gives the
// free pages back explicitly (malloc_trim), as before.
void tuneMemoryAllocator();

// The C library's setting that puts its heaps on huge pages where the system gives them on request
// (madvise), which glibc reads only from the environment (GLIBC_TUNABLES) as a program starts. A
// vault's unlock writes tens of megabytes to its heaps; a page touched for the first time costs 10
// to 15 µs on a virtual machine, a huge page well under a tenth of that for each 4 KiB it holds.
inline constexpr std::string_view kHugePageHeapSetting = "glibc.malloc.hugetlb=1";

enum class HeapSettingAtStart {
    startAgain, // not set: the program starts again with it
    setForUs,   // the second start: the setting leaves the environment, so that no program this one
                // starts inherits it
    theUsers,   // the environment holds settings of the user's: they stay, without ours
};

// What a program's start does, given the value of GLIBC_TUNABLES (null when unset).
HeapSettingAtStart heapSettingAtStart(const char* tunables);

// Starts this program again, once (same file, same arguments, same process id), with its heaps on
// huge pages; called first in `main`, before any other thread. `handOver` entries ("NAME=value")
// are added to the second start's environment alone (a process's environment is readable by its
// user only, its arguments by every local user). Returns when there is no second start to make, or
// when it could not be made (the program then goes on as it is).
void startWithHugePageHeaps(char** argv, const std::vector<std::string>& handOver = {});

} // namespace lockwren
