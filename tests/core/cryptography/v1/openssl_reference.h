/*
 * Supplies the byte strings and expected values for the format tests: helpers build, join and cut
 * buffers, and the cryptographic functions turn them into ciphertexts, MACs and derived keys.
 * Everything passes by value as plain byte vectors, with no shared state. Sizes are mostly left to
 * the caller.
 */
#pragma once

// Reference computations for the first-generation format tests, written directly against
// OpenSSL's one-shot calls so that they share no code with the implementation under test.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing::reference {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Counts upwards and wraps after 255: 32 bytes from 0xEE reach 0 at index 18.
inline Bytes sequence(std::size_t count, std::uint8_t first)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

inline std::string base64(const Bytes& data)
{
    // One character more than the base64 text, because EVP_EncodeBlock also writes a terminating
    // zero that its return value leaves out: 16 bytes need 25 here and give 24.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                        static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The key must have 32 bytes and the IV 16; OpenSSL gets bare pointers and cannot check.
inline Bytes aesCbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& input)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so 16 bytes of input become 32.
    Bytes out(input.size() + 16);
    int length = 0, last = 0;
    const bool ok =
        EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) == 1 &&
        EVP_CipherUpdate(context, out.data(), &length, input.data(), static_cast<int>(input.size())) == 1 &&
        EVP_CipherFinal_ex(context, out.data() + length, &last) == 1;
    // Freed before the check so that the throw does not leak it.
    EVP_CIPHER_CTX_free(context);
    if (!ok) throw std::runtime_error("reference AES failed");
    out.resize(static_cast<std::size_t>(length + last));
    return out;
}

inline Bytes hmacSha256(const Bytes& key, const Bytes& data)
{
    Bytes out(32);
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
         &length);
    return out;
}

inline Bytes pbkdf2Sha512(std::string_view password, const Bytes& salt, int iterations, int length)
{
    Bytes out(static_cast<std::size_t>(length));
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                      static_cast<int>(salt.size()), iterations, EVP_sha512(), length, out.data());
    return out;
}

// The range must lie inside the data; nothing checks it.
inline Bytes slice(const Bytes& data, std::size_t from, std::size_t count)
{
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                 data.begin() + static_cast<std::ptrdiff_t>(from + count));
}

} // namespace lockwren::testing::reference
