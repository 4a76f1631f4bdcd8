/*
 * Wraps OpenSSL's AES-256-CBC, HMAC-SHA256, PBKDF2-HMAC-SHA512 and random source, turning failed
 * calls into exceptions. Encryption and HMAC come in two shapes: one call over complete data, or
 * an object fed piece by piece with update() and closed by a single finish(). An object owns its
 * OpenSSL context from constructor to destructor, and its state advances with each call, so pieces
 * must arrive in message order. Lengths passed to OpenSSL as int are bounded before the cast in
 * the cipher and PBKDF2 functions.
 */
#include "core/cryptography/v1/openssl_primitives.h"
#include "platform/text/utf8.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace lockwren::v1 {

namespace {

// Lets unique_ptr free the context on each exit, including the throws between setup and return.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// One routine for both directions; `encrypt` becomes OpenSSL's 1 or 0. OpenSSL's default PKCS#7
// padding stays on, so encryption adds 1 to 16 bytes and decryption removes them.
Bytes aes256Cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                std::span<const std::uint8_t> input)
{
    if (key.size() != 32) throw CryptoV1Error("The AES key must be 32 bytes long.");
    if (iv.size() != 16) throw CryptoV1Error("The initialisation vector must be 16 bytes long.");
    // The margin of 32 keeps the padded length within int as well.
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - 32))
        throw CryptoV1Error("The data is too long.");
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1)
        throw CryptoV1Error("The cipher could not be set up.");
    // Room for a whole padding block: 16 bytes of input encrypt to 32. The surplus is cut off once
    // the true length is known.
    Bytes output(input.size() + 16);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1)
        throw CryptoV1Error(encrypt ? "The encryption failed." : "The decryption failed.");
    int last = 0;
    // When decrypting, this is where bad padding or a length that is not a multiple of 16 is
    // detected, which is how a wrong key usually shows.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1)
        throw CryptoV1Error(encrypt ? "The encryption failed." : "The decryption failed.");
    output.resize(static_cast<std::size_t>(written + last));
    return output;
}

} // namespace

// A view of the same memory, valid as long as the text behind it.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes aes256CbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> plaintext)
{
    return aes256Cbc(true, key, iv, plaintext);
}

Bytes aes256CbcDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> ciphertext)
{
    return aes256Cbc(false, key, iv, ciphertext);
}

// The parts are hashed as one continuous run with no separators, so their order changes the result
// but the places where they are split do not.
Bytes hmacSha256(std::span<const std::uint8_t> key,
                 std::initializer_list<std::span<const std::uint8_t>> parts)
{
    HmacSha256 mac(key);
    for (const auto& part : parts)
        mac.update(part);
    return mac.finish();
}

// Padding is added even to whole blocks: 0 and 15 bytes give 16, while 16 bytes give 32.
std::size_t aes256CbcCiphertextLength(std::size_t plaintextLength)
{
    return (plaintextLength / 16 + 1) * 16;
}

Aes256CbcEncryption::Aes256CbcEncryption(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv)
    : context_(nullptr)
{
    if (key.size() != 32) throw CryptoV1Error("The AES key must be 32 bytes long.");
    if (iv.size() != 16) throw CryptoV1Error("The initialisation vector must be 16 bytes long.");
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1)
        throw CryptoV1Error("The cipher could not be set up.");
    // Ownership passes to the member only after setup succeeds. The destructor does not run when a
    // constructor throws, so until then the local pointer must do the freeing.
    context_ = context.release();
}

Aes256CbcEncryption::~Aes256CbcEncryption()
{
    EVP_CIPHER_CTX_free(context_);
}

// Writes whole blocks and keeps the remainder in the context: a first part of 20 bytes writes 16
// and holds back 4. `out` needs room for the part plus up to 15 bytes held from before.
std::size_t Aes256CbcEncryption::update(std::span<const std::uint8_t> part, std::uint8_t* out)
{
    if (part.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - 32))
        throw CryptoV1Error("The data is too long.");
    int written = 0;
    if (EVP_EncryptUpdate(context_, out, &written, part.data(), static_cast<int>(part.size())) != 1)
        throw CryptoV1Error("The encryption failed.");
    return static_cast<std::size_t>(written);
}

// Writes the last padded block, 16 bytes, to `out`. No update() may follow.
std::size_t Aes256CbcEncryption::finish(std::uint8_t* out)
{
    int written = 0;
    if (EVP_EncryptFinal_ex(context_, out, &written) != 1) throw CryptoV1Error("The encryption failed.");
    return static_cast<std::size_t>(written);
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : context_(nullptr)
{
    struct MacDeleter {
        void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    };
    struct MacContextDeleter {
        void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
    };
    // The fetched algorithm is released when the constructor ends; the context keeps its own
    // reference to it.
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) throw CryptoV1Error("HMAC-SHA256 is not available.");
    std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac.get()));
    // A writable array because the OSSL_PARAM constructor takes a non-const char pointer; the 0
    // passed with it makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                 OSSL_PARAM_construct_end()};
    // A zero-length key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static const std::uint8_t kEmpty = 0;
    if (!context || EVP_MAC_init(context.get(), key.empty() ? &kEmpty : key.data(), key.size(), params) != 1)
        throw CryptoV1Error("HMAC-SHA256 could not be set up.");
    context_ = context.release();
}

HmacSha256::~HmacSha256()
{
    EVP_MAC_CTX_free(context_);
}

// An empty part adds nothing to the MAC, so it is skipped and its possibly null pointer is not
// handed to OpenSSL.
void HmacSha256::update(std::span<const std::uint8_t> part)
{
    if (!part.empty() && EVP_MAC_update(context_, part.data(), part.size()) != 1)
        throw CryptoV1Error("HMAC-SHA256 failed.");
}

Bytes HmacSha256::finish()
{
    Bytes out(32);
    std::size_t length = 0;
    // Callers compare and encode exactly 32 bytes, so any other length counts as a failure.
    if (EVP_MAC_final(context_, out.data(), &length, out.size()) != 1 || length != 32)
        throw CryptoV1Error("HMAC-SHA256 failed.");
    return out;
}

Bytes pbkdf2HmacSha512(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t iterations,
                       std::int64_t outputLength)
{
    // The parameters are 64-bit so that a value too large for OpenSSL's int is refused here rather
    // than cut down by the casts below.
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    if (iterations < 1 || iterations > kIntMax)
        throw std::invalid_argument("The PBKDF2 iteration count must be between 1 and 2147483647.");
    if (outputLength < 1 || outputLength > kIntMax)
        throw std::invalid_argument("The PBKDF2 output length must be between 1 and 2147483647 bytes.");
    if (password.size() > static_cast<std::size_t>(kIntMax) ||
        salt.size() > static_cast<std::size_t>(kIntMax))
        throw std::invalid_argument("The PBKDF2 input is too long.");
    Bytes out(static_cast<std::size_t>(outputLength));
    // Stands in for the pointer of an empty salt, whose data() may be null; the length passed is
    // still 0.
    static const std::uint8_t kEmpty = 0;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          salt.empty() ? &kEmpty : salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha512(), static_cast<int>(outputLength),
                          out.data()) != 1)
        throw CryptoV1Error("The key derivation failed.");
    return out;
}

Bytes secureRandomBytes(std::size_t count)
{
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw CryptoV1Error("The secure random source failed.");
    return out;
}

// The loop visits every byte and ORs the differences together, with no early exit, so its time
// does not reveal where the first mismatch is. Once a bit is set it stays set: 0x12 against 0x13
// leaves 0x01 whatever follows. Unequal lengths return at once.
bool secureCompare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

bool isStrictUtf8(std::span<const std::uint8_t> s)
{
    return isWellFormedUtf8(s);
}

} // namespace lockwren::v1
