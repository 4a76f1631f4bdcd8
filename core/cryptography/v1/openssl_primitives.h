#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

namespace lockwren::v1 {

using Bytes = std::vector<std::uint8_t>;

// A failure of a first-generation operation. Its message is the text the platform side answers
// on the channel under "error"; it never holds a key, a password or a plaintext.
class CryptoV1Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::span<const std::uint8_t> bytesOf(std::string_view text);

// AES-256-CBC with PKCS#7 padding. `key` must be 32 bytes and `iv` 16; a bad padding on
// decryption (a wrong key, damaged data) throws CryptoV1Error.
Bytes aes256CbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> plaintext);
Bytes aes256CbcDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> ciphertext);

// HMAC-SHA256 over the concatenation of `parts`.
Bytes hmacSha256(std::span<const std::uint8_t> key,
                 std::initializer_list<std::span<const std::uint8_t>> parts);

// The length of the AES-256-CBC ciphertext of `plaintextLength` bytes (padding included).
std::size_t aes256CbcCiphertextLength(std::size_t plaintextLength);

// AES-256-CBC encryption with PKCS#7 padding, fed part by part: a text of megabytes is encrypted
// piece by piece where its encoding is written, without a whole ciphertext of its size.
class Aes256CbcEncryption {
public:
    // `key` must be 32 bytes and `iv` 16.
    Aes256CbcEncryption(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);
    ~Aes256CbcEncryption();
    Aes256CbcEncryption(const Aes256CbcEncryption&) = delete;
    Aes256CbcEncryption& operator=(const Aes256CbcEncryption&) = delete;

    // Writes at `out` (room for part.size() + 16 bytes) the ciphertext of the blocks completed so
    // far; returns its length. Every part but the last a multiple of 16 bytes long gives exactly its
    // own length.
    std::size_t update(std::span<const std::uint8_t> part, std::uint8_t* out);
    // The last block, padded, at `out` (room for 16 bytes); returns its length.
    std::size_t finish(std::uint8_t* out);

private:
    evp_cipher_ctx_st* context_;
};

// HMAC-SHA256 fed part by part.
class HmacSha256 {
public:
    explicit HmacSha256(std::span<const std::uint8_t> key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void update(std::span<const std::uint8_t> part);
    // The 32 bytes of the MAC.
    Bytes finish();

private:
    evp_mac_ctx_st* context_;
};

// PBKDF2 with HMAC-SHA512. Both counts must be at least 1 (std::invalid_argument otherwise).
Bytes pbkdf2HmacSha512(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t iterations,
                       std::int64_t outputLength);

// `count` bytes from the cryptographically secure random source.
Bytes secureRandomBytes(std::size_t count);

// Equal lengths and equal bytes; the time taken depends only on the length.
bool secureCompare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates).
bool isStrictUtf8(std::span<const std::uint8_t> bytes);

} // namespace lockwren::v1
