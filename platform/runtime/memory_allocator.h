#pragma once

#include <cstddef>
#include <memory>
#include <vector>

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

// Heaps written to ahead of the threads that will allocate from them. A page written to for the
// first time costs 10-15 µs on virtual machines when a thread faults it in, against about one when a
// whole range is prepared at once, and the threads of a large reading fault in tens of megabytes:
// their heaps are prepared while the reading cannot start yet (the key's derivation).
//
// Each entry of `threadBytes` is one thread of our own holding a heap of its own, with that many
// bytes written to. handOver() ends them so that the next threads the program starts take these
// heaps, free, in the entries' order (glibc gives a new thread the heap that a thread ended last, as
// long as one waits). `callerBytes` are taken from the calling thread's heap and written to by the
// first of those threads; handOver() frees them for the calling thread's next allocations. Without
// handOver() the pages are given back and the threads end, when the object is destroyed (a thread
// still writing stops within a megabyte; handOver() lets it finish). Elsewhere than glibc, it does
// nothing.
class PreparedHeaps {
public:
    enum class Warming {
        // The kernel writes the pages at about 1 µs a page; where the host shadows the guest's page
        // tables, the program's first write to each still costs about half a fault.
        populated,
        // Populated, then each page written by its thread: the whole cost is paid ahead. Beside work
        // that faults too (a key's derivation) it takes that work's time: for heaps prepared while
        // the program waits for the user.
        written,
    };

    explicit PreparedHeaps(const std::vector<std::size_t>& threadBytes, std::size_t callerBytes = 0,
                           Warming warming = Warming::populated);
    ~PreparedHeaps();
    PreparedHeaps(const PreparedHeaps&) = delete;
    PreparedHeaps& operator=(const PreparedHeaps&) = delete;

    // Blocks until every thread ended: call it off the event loop, right before starting the threads.
    void handOver();
    // Whether handOver() was called: the heaps are then the program's, to be prepared again.
    bool handedOver() const;
    // Blocks until every thread has written its pages (and the caller's).
    void waitUntilWritten();

    std::size_t count() const { return bytes_.size(); }
    std::size_t largest() const;

private:
    struct Shared;
    std::vector<std::size_t> bytes_;
    std::unique_ptr<Shared> shared_;
};

// Gives back the free pages at the end of the heaps of the `threads` threads that ended last, up to
// `bytes` each: glibc's malloc_trim leaves the free end of a thread's heap as it is, and a heap
// prepared above keeps there what its threads did not use. Blocks until done.
void giveBackHeapEnds(std::size_t threads, std::size_t bytes);

// Gives back the whole pages of room that a block still held does not use (a vector's capacity past
// its elements). Room reserved and never written costs no memory, but a block taken from a heap
// written to ahead (PreparedHeaps) is resident whole; the pages read as zeros if used later.
void giveBackUnusedRoom(void* room, std::size_t bytes);

} // namespace lockwren
