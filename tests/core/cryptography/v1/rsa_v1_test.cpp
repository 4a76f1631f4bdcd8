#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "core/cryptography/v1/openssl_primitives.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/utils/base64.h"
#include "tests/core/cryptography/v1/openssl_reference.h"

namespace lockwren::v1 {
namespace {

namespace ref = lockwren::testing::reference;

// One 2048-bit key pair for the whole suite, exported the way the formats carry keys.
class RsaV1 : public ::testing::Test {
protected:
    static inline EVP_PKEY* key = nullptr;
    static inline std::string publicKey;
    static inline std::string privateKey;

    static void SetUpTestSuite()
    {
        key = EVP_RSA_gen(2048);
        ASSERT_NE(key, nullptr);
        unsigned char* der = nullptr;
        int length = i2d_PUBKEY(key, &der);
        publicKey = ref::base64(ref::Bytes(der, der + length));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
        der = nullptr;
        length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
        privateKey = ref::base64(ref::Bytes(der, der + length));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(info);
    }

    static void TearDownTestSuite() { EVP_PKEY_free(key); }

    static EVP_PKEY_CTX* oaepContext(bool encrypt)
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
        (encrypt ? EVP_PKEY_encrypt_init(context) : EVP_PKEY_decrypt_init(context));
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256());
        EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256());
        return context;
    }

    static std::string decode(const std::string& base64Text)
    {
        const auto bytes = *base64Decode(base64Text);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(RsaV1, OaepRoundTripsAndInteroperatesWithOpenSsl)
{
    const std::string message = "cl\xC3\xA9 partag\xC3\xA9"
                                "e";
    const auto ciphertext = encryptToStringWithPublicKey(message, publicKey);
    EXPECT_NE(encryptToStringWithPublicKey(message, publicKey), ciphertext);
    EXPECT_EQ(decryptStringWithPrivateKey(ciphertext, privateKey), message);

    // What we encrypt, OpenSSL's OAEP-SHA256 decrypts...
    const auto data = *base64Decode(ciphertext);
    EVP_PKEY_CTX* context = oaepContext(false);
    ref::Bytes plaintext(256);
    std::size_t length = plaintext.size();
    ASSERT_EQ(EVP_PKEY_decrypt(context, plaintext.data(), &length, data.data(), data.size()), 1);
    EVP_PKEY_CTX_free(context);
    EXPECT_EQ(std::string(plaintext.begin(), plaintext.begin() + static_cast<std::ptrdiff_t>(length)),
              message);

    // ...and what OpenSSL encrypts, we decrypt.
    context = oaepContext(true);
    ref::Bytes encrypted(256);
    length = encrypted.size();
    const auto input = ref::bytes(message);
    ASSERT_EQ(EVP_PKEY_encrypt(context, encrypted.data(), &length, input.data(), input.size()), 1);
    EVP_PKEY_CTX_free(context);
    EXPECT_EQ(decryptStringWithPrivateKey(ref::base64(encrypted), privateKey), message);
}

TEST_F(RsaV1, SignatureVerifiesAsPssSha256)
{
    const auto challenge = ref::sequence(32, 0x42);
    const auto signature = *base64Decode(signChallenge(ref::base64(challenge), privateKey));
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_PKEY_CTX* context = nullptr;
    ASSERT_EQ(EVP_DigestVerifyInit(digest, &context, EVP_sha256(), nullptr, key), 1);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST);
    EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256());
    EXPECT_EQ(
        EVP_DigestVerify(digest, signature.data(), signature.size(), challenge.data(), challenge.size()), 1);
    EVP_MD_CTX_free(digest);
}

TEST_F(RsaV1, MessageSizeLimitAndBadKeys)
{
    EXPECT_NO_THROW(encryptToStringWithPublicKey(std::string(190, 'a'), publicKey));
    const auto ciphertext = encryptToStringWithPublicKey("m", publicKey);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"191 bytes for a 2048-bit key",
         [] { encryptToStringWithPublicKey(std::string(191, 'a'), publicKey); }},
        {"public key given as private", [&] { decryptStringWithPrivateKey(ciphertext, publicKey); }},
        {"private key given as public", [] { encryptToStringWithPublicKey("m", privateKey); }},
        {"empty private key", [] { signChallenge("AAAA", ""); }},
        {"key not base64", [] { signChallenge("AAAA", "***"); }},
        {"altered ciphertext",
         [&] { decryptStringWithPrivateKey("AAAA" + ciphertext.substr(4), privateKey); }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(operation(), CryptoV1Error);
    }
}

} // namespace
} // namespace lockwren::v1
