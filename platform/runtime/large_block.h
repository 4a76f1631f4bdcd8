#pragma once

#include <cstddef>
#include <optional>

namespace lockwren {

// One block of memory kept for the large buffers that live only while one answer is handed over
// (megabytes, from an event loop's thread or a worker), reused by the next answer. It is mapped
// apart from the heaps and offered to the system for huge pages: on a virtual machine a page
// written to for the first time costs tens of microseconds, a huge page a fraction of that per
// 4 KiB. Without huge pages it is memory like any other, written to once and reused.
class LargeBlockLease {
public:
    // The block, at least `bytes` long, for the caller alone until the lease ends; nullopt when it
    // is lent already, when `bytes` is 0 or above `kMaxBytes` (the block would keep that much
    // memory), or when the system gives no memory. Whatever it held before is left as it was.
    static std::optional<LargeBlockLease> borrow(std::size_t bytes);
    static constexpr std::size_t kMaxBytes = std::size_t{16} * 1024 * 1024;

    LargeBlockLease(LargeBlockLease&& other) noexcept;
    LargeBlockLease& operator=(LargeBlockLease&& other) noexcept;
    LargeBlockLease(const LargeBlockLease&) = delete;
    LargeBlockLease& operator=(const LargeBlockLease&) = delete;
    ~LargeBlockLease();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    LargeBlockLease(void* data, std::size_t size) : data_(data), size_(size) {}
    void giveBack() noexcept;

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace lockwren
