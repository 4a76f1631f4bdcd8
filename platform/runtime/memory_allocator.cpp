#include "platform/runtime/memory_allocator.h"

// Any header of the C library defines __GLIBC__; tested without one, it is never defined.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>
#include <utility>
#include <vector>
#endif

namespace lockwren {

void tuneMemoryAllocator()
{
#if defined(__GLIBC__)
    constexpr int kMiB = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
    mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
#endif
}

std::size_t PreparedHeaps::largest() const
{
    return bytes_.empty() ? 0 : *std::max_element(bytes_.begin(), bytes_.end());
}

#if defined(__GLIBC__)

namespace {

// The whole pages of a block.
struct PageRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

PageRange pagesOf(const void* block, std::size_t bytes)
{
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t end = (start + bytes) & ~(pageSize - 1);
    return end > begin ? PageRange{begin, end} : PageRange{};
}

void writeEachPage(PageRange pages)
{
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (auto page = pages.begin; page < pages.end; page += pageSize)
        *reinterpret_cast<volatile char*>(page) = 0;
}

// A megabyte at a time, until `stop`.
void writeTo(PageRange pages, PreparedHeaps::Warming warming, const std::atomic<bool>& stop)
{
    constexpr std::uintptr_t kChunk = std::uintptr_t{1} << 20;
    for (auto begin = pages.begin; begin < pages.end && !stop.load(std::memory_order_relaxed);
         begin += kChunk) {
        const PageRange chunk{begin, std::min(pages.end, begin + kChunk)};
        // Kernels before 5.14 have no populating: page by page.
        const bool populated =
            madvise(reinterpret_cast<void*>(chunk.begin), chunk.end - chunk.begin, MADV_POPULATE_WRITE) == 0;
        if (!populated || warming == PreparedHeaps::Warming::written) writeEachPage(chunk);
    }
}

void giveBack(PageRange pages)
{
    if (pages.end > pages.begin)
        madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_DONTNEED);
}

// Starts `count` threads of our own, each run(index), into `threads`, which waits for all of them at
// `attached`; a thread that cannot be started counts down for itself and the ones after it.
template <typename Thread, typename Run>
void startAttached(std::vector<Thread>& threads, std::size_t count, std::latch& attached, const Run& run)
{
    threads.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        try {
            threads.emplace_back(run, index);
        } catch (...) {
            for (std::size_t missing = index; missing < count; ++missing)
                attached.count_down();
            return;
        }
    }
}

void release(std::atomic<bool>& end)
{
    end.store(true);
    end.notify_one();
}

} // namespace

struct PreparedHeaps::Shared {
    explicit Shared(std::size_t count)
        : attached(static_cast<std::ptrdiff_t>(count)), written(static_cast<std::ptrdiff_t>(count)),
          ends(count)
    {}

    std::latch attached;
    std::latch written;
    std::atomic<bool> stopWriting = false;
    // One per thread: its turn to end.
    std::vector<std::atomic<bool>> ends;
    std::atomic<bool> handedOver = false;
    std::vector<std::thread> threads;
    // Taken from the calling thread's heap, written to by the first thread.
    void* callerBlock = nullptr;
    PageRange callerPages;
};

PreparedHeaps::PreparedHeaps(const std::vector<std::size_t>& threadBytes, std::size_t callerBytes,
                             Warming warming)
    : bytes_(threadBytes), shared_(std::make_unique<Shared>(threadBytes.size()))
{
    Shared& shared = *shared_;
    if (!threadBytes.empty() && callerBytes > 0) {
        shared.callerBlock = std::malloc(callerBytes);
        if (shared.callerBlock) shared.callerPages = pagesOf(shared.callerBlock, callerBytes);
    }
    // The threads read their sizes from the object, which outlives them (never the argument).
    const auto hold = [&shared, sizes = &bytes_, warming](std::size_t index) {
        const std::size_t size = (*sizes)[index];
        void* block = std::malloc(size);
        // Every thread holds a heap of its own before any ends: one that ended would hand its heap
        // to a thread started after it.
        shared.attached.arrive_and_wait();
        const PageRange pages = block ? pagesOf(block, size) : PageRange{};
        writeTo(pages, warming, shared.stopWriting);
        if (index == 0) writeTo(shared.callerPages, warming, shared.stopWriting);
        shared.written.count_down();
        shared.ends[index].wait(false);
        if (!shared.handedOver) giveBack(pages);
        std::free(block);
    };
    startAttached(shared.threads, threadBytes.size(), shared.attached, hold);
    // A thread that could not be started writes nothing.
    for (std::size_t missing = shared.threads.size(); missing < threadBytes.size(); ++missing)
        shared.written.count_down();
}

bool PreparedHeaps::handedOver() const
{
    return shared_->handedOver.load();
}

void PreparedHeaps::waitUntilWritten()
{
    shared_->written.wait();
}

void PreparedHeaps::handOver()
{
    Shared& shared = *shared_;
    // Threads still writing finish first: a page they write costs less than the reading's fault.
    if (shared.handedOver.exchange(true) || shared.threads.empty()) return;
    // The last to end is the first whose heap the next thread takes.
    for (std::size_t index = shared.threads.size(); index-- > 0;) {
        release(shared.ends[index]);
        shared.threads[index].join();
    }
    shared.threads.clear();
    std::free(std::exchange(shared.callerBlock, nullptr));
}

PreparedHeaps::~PreparedHeaps()
{
    Shared& shared = *shared_;
    shared.stopWriting.store(true);
    for (std::size_t index = 0; index < shared.threads.size(); ++index)
        release(shared.ends[index]);
    for (auto& thread : shared.threads)
        thread.join();
    if (!shared.callerBlock) return;
    giveBack(shared.callerPages);
    std::free(shared.callerBlock);
}

void giveBackHeapEnds(std::size_t threads, std::size_t bytes)
{
    std::latch attached(static_cast<std::ptrdiff_t>(threads));
    const auto giveBackOwn = [&attached, bytes](std::size_t) {
        // Blocks carved from the free end of the heap (or from free memory in it), well below the
        // size that the allocator maps on its own.
        constexpr std::size_t kBlock = std::size_t{4} << 20;
        std::vector<void*> blocks;
        try {
            blocks.reserve(bytes / kBlock + 1);
            for (std::size_t taken = 0; taken < bytes; taken += kBlock)
                blocks.push_back(std::malloc(kBlock));
        } catch (...) {
            // Fewer blocks: less given back.
        }
        attached.arrive_and_wait();
        for (void* block : blocks) {
            if (block) giveBack(pagesOf(block, kBlock));
            std::free(block);
        }
    };
    std::vector<std::jthread> started;
    startAttached(started, threads, attached, giveBackOwn);
}

void giveBackUnusedRoom(void* room, std::size_t bytes)
{
    giveBack(pagesOf(room, bytes));
}

#else

struct PreparedHeaps::Shared {
    bool handedOver = false;
};

PreparedHeaps::PreparedHeaps(const std::vector<std::size_t>& threadBytes, std::size_t, Warming)
    : bytes_(threadBytes), shared_(std::make_unique<Shared>())
{}
PreparedHeaps::~PreparedHeaps() = default;
void PreparedHeaps::handOver()
{
    shared_->handedOver = true;
}
bool PreparedHeaps::handedOver() const
{
    return shared_->handedOver;
}
void PreparedHeaps::waitUntilWritten() {}
void giveBackHeapEnds(std::size_t, std::size_t) {}
void giveBackUnusedRoom(void*, std::size_t) {}

#endif

} // namespace lockwren
