#pragma once

namespace lockwren {

// Sets how the C library's allocator serves large blocks; called once at the start of a program,
// before any other thread. glibc maps each block above its threshold (128 KiB at first) on its own
// and unmaps it when freed, so every such block is memory written to for the first time, and it
// raises that threshold only once a block that large was freed. The answers to the browsers are
// megabytes (the first list of a vault of 5,000 accounts), and a page written to for the first time
// costs far more than the work done on it on virtual machines: blocks up to 32 MiB are served from
// the heaps, whose freed memory the next blocks reuse, and a heap keeps up to 64 MiB free at its
// end. The unlock gives the free pages back explicitly (malloc_trim), as before.
void tuneMemoryAllocator();

} // namespace lockwren
