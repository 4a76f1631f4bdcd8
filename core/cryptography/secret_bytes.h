#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lockwren {

// Bytes of a key or password in libsodium's guarded memory: guard pages around it, locked out of
// swap where the system allows, wiped when freed. Move-only.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size);
    // A guarded copy of `bytes`.
    static SecretBytes copyOf(std::span<const std::uint8_t> bytes);
    static SecretBytes copyOf(std::string_view text);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Bytes [offset, offset + count) as a new guarded copy.
    SecretBytes slice(std::size_t offset, std::size_t count) const;
    // Whether `text` holds exactly these bytes; the time taken does not depend on where they differ.
    bool holds(std::string_view text) const;

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Overwrites a buffer that held a secret outside guarded memory.
void wipe(void* data, std::size_t size) noexcept;

// `text` held by several owners at once (an answer kept for the next ones, and read meanwhile by
// its encryption), never copied; wiped when the last owner lets go of it.
std::shared_ptr<const std::string> sharedWipedText(std::string text);

// Wipes a string or a byte vector that holds a secret when the scope ends, however it ends. The
// container must keep its buffer until then (no growth).
template <typename Container> class WipedAtScopeEnd {
public:
    explicit WipedAtScopeEnd(Container& container) : container_(container) {}
    ~WipedAtScopeEnd() { wipe(container_.data(), container_.size() * sizeof(*container_.data())); }
    WipedAtScopeEnd(const WipedAtScopeEnd&) = delete;
    WipedAtScopeEnd& operator=(const WipedAtScopeEnd&) = delete;

private:
    Container& container_;
};

} // namespace lockwren
