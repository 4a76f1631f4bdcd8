/*
 * Runs RSA operations through OpenSSL: the calls decode their base64 inputs, import the key afresh
 * and, apart from the size query, perform one padded operation. Both importers accept only a plain
 * RSA key that fills its whole DER input. Encryption and decryption share one OAEP setup, so their
 * digests cannot drift apart, while signing sets its PSS parameters itself. Nothing is kept
 * between calls, and owning pointers free the OpenSSL objects when a step throws.
 */
#include "core/cryptography/v1/rsa_v1.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "core/cryptography/v1/openssl_primitives.h"
#include "core/utils/base64.h"

namespace lockwren::v1 {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;

// `what` names the field in the error; the text itself stays out of the message, as it may be a
// private key.
Bytes decode(std::string_view text, const char* what)
{
    auto bytes = base64Decode(text);
    if (!bytes) throw CryptoV1Error(std::string("The ") + what + " is not valid base64.");
    return std::move(*bytes);
}

void requireRsa(const Key& key, const char* failure)
{
    // A failed import arrives here as an empty key, so the null test comes first. Keys restricted
    // to PSS have a base id of their own in OpenSSL and are refused, as elliptic-curve keys are.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) throw CryptoV1Error(failure);
}

Key importPublicKey(std::string_view publicKeyBase64)
{
    const auto der = decode(publicKeyBase64, "public key");
    const unsigned char* cursor = der.data();
    Key key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    requireRsa(key, "The public key could not be imported.");
    // d2i_PUBKEY moves `cursor` past the bytes it parsed, so a key followed by even one extra byte
    // is refused.
    if (cursor != der.data() + der.size()) throw CryptoV1Error("The public key could not be imported.");
    return key;
}

Key importPrivateKey(std::string_view privateKeyBase64)
{
    const auto der = decode(privateKeyBase64, "private key");
    const unsigned char* cursor = der.data();
    struct InfoDeleter {
        void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
    };
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, InfoDeleter> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size())));
    // Tested before the conversion below, which needs a parsed structure; leftover bytes are
    // refused as for public keys.
    if (!info || cursor != der.data() + der.size())
        throw CryptoV1Error("The private key could not be imported.");
    Key key(EVP_PKCS82PKEY(info.get()));
    requireRsa(key, "The private key could not be imported.");
    return key;
}

// The context must already be initialised for encryption or decryption, as the settings belong to
// that operation. The padding goes first because the digests apply to it; without an explicit OAEP
// digest OpenSSL would use SHA-1.
void setOaepSha256(EVP_PKEY_CTX* context)
{
    if (EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) != 1)
        throw CryptoV1Error("RSA-OAEP-SHA256 could not be set up.");
}

} // namespace

std::string encryptToStringWithPublicKey(std::string_view message, std::string_view publicKeyBase64)
{
    const auto key = importPublicKey(publicKeyBase64);
    KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1)
        throw CryptoV1Error("RSA-OAEP-SHA256 could not be set up.");
    setOaepSha256(context.get());
    const auto plaintext = bytesOf(message);
    std::size_t length = 0;
    // Without an output buffer this only reports the room needed. OAEP takes 66 bytes of the
    // modulus size (two SHA-256 digests and 2 bytes), so a 2048-bit key encrypts at most 190
    // bytes; a longer message ends in an error.
    if (EVP_PKEY_encrypt(context.get(), nullptr, &length, plaintext.data(), plaintext.size()) != 1)
        throw CryptoV1Error("The message could not be encrypted with the public key.");
    Bytes ciphertext(length);
    if (EVP_PKEY_encrypt(context.get(), ciphertext.data(), &length, plaintext.data(), plaintext.size()) != 1)
        throw CryptoV1Error("The message could not be encrypted with the public key.");
    ciphertext.resize(length);
    return base64Encode(ciphertext);
}

int rsaPublicKeyBits(std::string_view publicKeyBase64)
{
    return EVP_PKEY_get_bits(importPublicKey(publicKeyBase64).get());
}

std::string decryptStringWithPrivateKey(std::string_view ciphertextBase64, std::string_view privateKeyBase64)
{
    const auto ciphertext = decode(ciphertextBase64, "ciphertext");
    const auto key = importPrivateKey(privateKeyBase64);
    KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1)
        throw CryptoV1Error("RSA-OAEP-SHA256 could not be set up.");
    setOaepSha256(context.get());
    std::size_t length = 0;
    if (EVP_PKEY_decrypt(context.get(), nullptr, &length, ciphertext.data(), ciphertext.size()) != 1)
        throw CryptoV1Error("The ciphertext could not be decrypted with the private key.");
    Bytes plaintext(length);
    if (EVP_PKEY_decrypt(context.get(), plaintext.data(), &length, ciphertext.data(), ciphertext.size()) != 1)
        throw CryptoV1Error("The ciphertext could not be decrypted with the private key.");
    // The first call gave an upper bound and the second set `length` to the true size; the surplus
    // is cut off before the UTF-8 test.
    plaintext.resize(length);
    if (!isStrictUtf8(plaintext)) throw CryptoV1Error("The decrypted data is not valid UTF-8 text.");
    return std::string(plaintext.begin(), plaintext.end());
}

std::string signChallenge(std::string_view challengeBase64, std::string_view privateKeyBase64)
{
    const auto challenge = decode(challengeBase64, "challenge");
    const auto key = importPrivateKey(privateKeyBase64);
    struct DigestDeleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    EVP_PKEY_CTX* context = nullptr; // owned by `digest`
    if (!digest || EVP_DigestSignInit(digest.get(), &context, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) != 1)
        throw CryptoV1Error("RSA-PSS-SHA256 could not be set up.");
    std::size_t length = 0;
    if (EVP_DigestSign(digest.get(), nullptr, &length, challenge.data(), challenge.size()) != 1)
        throw CryptoV1Error("The challenge could not be signed.");
    Bytes signature(length);
    // EVP_DigestSign hashes the challenge itself, so the decoded bytes go in unhashed. PSS draws a
    // fresh salt, so signing the same challenge twice gives different signatures.
    if (EVP_DigestSign(digest.get(), signature.data(), &length, challenge.data(), challenge.size()) != 1)
        throw CryptoV1Error("The challenge could not be signed.");
    signature.resize(length);
    return base64Encode(signature);
}

} // namespace lockwren::v1
