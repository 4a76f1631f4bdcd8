#include "platform/runtime/large_block.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lockwren {

namespace {

// The size of a huge page on the systems we run on; the block is mapped and sized in those.
constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

struct Block {
    std::mutex mutex;
    void* data = nullptr;
    std::size_t size = 0;
    bool lent = false;
};

Block& block()
{
    static Block shared;
    return shared;
}

#if defined(__linux__)
// `size` bytes (a multiple of kHugePage) starting on a huge page's boundary, which a huge page
// needs; null when the system gives none.
void* mapAligned(std::size_t size)
{
    void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (const std::size_t tail = start + kHugePage - aligned; tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Only advice: where huge pages are off, the block is made of ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmap(void* data, std::size_t size)
{
    munmap(data, size);
}
#else
void* mapAligned(std::size_t size)
{
    return ::operator new (size, std::align_val_t{kHugePage}, std::nothrow);
}

void unmap(void* data, std::size_t)
{
    ::operator delete (data, std::align_val_t{kHugePage});
}
#endif

} // namespace

std::optional<LargeBlockLease> LargeBlockLease::borrow(std::size_t bytes)
{
    if (bytes == 0 || bytes > kMaxBytes) return std::nullopt;
    Block& shared = block();
    const std::lock_guard lock(shared.mutex);
    if (shared.lent) return std::nullopt;
    if (shared.size < bytes) {
        if (shared.data) unmap(shared.data, shared.size);
        const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        shared.data = mapAligned(size);
        shared.size = shared.data ? size : 0;
        if (!shared.data) return std::nullopt;
    }
    shared.lent = true;
    return LargeBlockLease(shared.data, shared.size);
}

LargeBlockLease::LargeBlockLease(LargeBlockLease&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{}

LargeBlockLease& LargeBlockLease::operator=(LargeBlockLease&& other) noexcept
{
    if (this != &other) {
        giveBack();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

LargeBlockLease::~LargeBlockLease()
{
    giveBack();
}

void LargeBlockLease::giveBack() noexcept
{
    if (!data_) return;
    Block& shared = block();
    const std::lock_guard lock(shared.mutex);
    shared.lent = false;
    data_ = nullptr;
    size_ = 0;
}

} // namespace lockwren
