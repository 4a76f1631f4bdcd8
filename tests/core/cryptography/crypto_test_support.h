/*
 * Supplies fixed inputs and independently computed results for the cryptography tests. Byte runs
 * and text conversions provide keys, salts, nonces and messages, while thin wrappers call
 * libsodium directly, so that a test can compare the library's own result with that of the class
 * under test. The library has to be initialised before the wrappers are used, which is why a
 * helper runs the asynchronous init to its end first.
 */
#pragma once

#include "core/cryptography/lockwren_cryptography.h"
#include "core/utils/base64.h"
#include "tests/support/event_loop.h"

#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing {

inline void initCryptography()
{
    runTask(LockWrenCryptographyV2::init());
}

// count bytes first, first + 1, ...
inline std::vector<std::uint8_t> byteRun(std::uint8_t first, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    // The cast wraps past 255: byteRun(250, 8) gives 250 to 255, then 0 and 1.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

inline std::string textOf(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> decoded(std::string_view base64)
{
    auto bytes = base64Decode(base64);
    if (!bytes) throw std::invalid_argument("test data is not base64");
    return *bytes;
}

// Straight libsodium calls, written apart from the code under test.
inline std::vector<std::uint8_t>
sodiumSecretbox(std::string_view text, const std::vector<std::uint8_t>& nonce, const std::uint8_t* key)
{
    // The 16-byte tag comes ahead of the ciphertext, so a 5-byte text makes a 21-byte box. The
    // call reads 24 nonce bytes and 32 key bytes without checking their lengths.
    std::vector<std::uint8_t> box(text.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          nonce.data(), key);
    return box;
}

inline std::vector<std::uint8_t> sodiumPwhash64(std::string_view password,
                                                const std::vector<std::uint8_t>& salt, unsigned long long ops,
                                                std::size_t mem, int alg)
{
    std::vector<std::uint8_t> key(64);
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), ops, mem, alg) !=
        0)
        throw std::runtime_error("crypto_pwhash failed in test");
    return key;
}

inline std::vector<std::uint8_t> sodiumAuth(const std::vector<std::uint8_t>& message, const std::uint8_t* key)
{
    std::vector<std::uint8_t> tag(crypto_auth_BYTES);
    crypto_auth(tag.data(), message.data(), message.size(), key);
    return tag;
}

inline std::string joinDash(const std::vector<std::string>& fields)
{
    std::string out;
    // An empty field still gets its dash, so {"a", "", "b"} becomes "a--b" and the field count
    // survives a later split.
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i == 0 ? "" : "-") + fields[i];
    return out;
}

} // namespace lockwren::testing
