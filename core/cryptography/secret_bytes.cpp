#include "core/cryptography/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace lockwren {

SecretBytes::SecretBytes(std::size_t size) : size_(size)
{
    // Guarded allocations need the library's page size, which its start-up reads; a secret can be
    // made before anything else has started the library (a key pair read from a file).
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
    // sodium_malloc(0) is valid but gives a pointer we would still have to free; keep the rule simple.
    data_ = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (data_ == nullptr) throw std::bad_alloc();
}

SecretBytes SecretBytes::copyOf(std::span<const std::uint8_t> bytes)
{
    SecretBytes copy(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.data_, bytes.data(), bytes.size());
    return copy;
}

SecretBytes SecretBytes::copyOf(std::string_view text)
{
    return copyOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SecretBytes::~SecretBytes()
{
    release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretBytes SecretBytes::slice(std::size_t offset, std::size_t count) const
{
    if (offset > size_ || count > size_ - offset)
        throw std::out_of_range("SecretBytes::slice outside the buffer");
    return copyOf(bytes().subspan(offset, count));
}

bool SecretBytes::holds(std::string_view text) const
{
    if (text.size() != size_) return false;
    return size_ == 0 || sodium_memcmp(data_, text.data(), size_) == 0;
}

void SecretBytes::release() noexcept
{
    if (data_ != nullptr) sodium_free(data_); // wipes before unmapping
    data_ = nullptr;
    size_ = 0;
}

void wipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size > 0) sodium_memzero(data, size);
}

std::shared_ptr<const std::string> sharedWipedText(std::string text)
{
    return std::shared_ptr<const std::string>(new std::string(std::move(text)), [](const std::string* held) {
        auto* owned = const_cast<std::string*>(held);
        wipe(owned->data(), owned->size());
        delete owned;
    });
}

} // namespace lockwren
