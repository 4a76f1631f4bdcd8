/*
 * Runs the Windows handlers for encryption, key derivation and RSA against the in-process v1 code
 * and against reference values, so that text written by one side is shown to be readable by the
 * other. A test packs its arguments into a map and passes them through run(), which records the
 * handler's answer; the test then compares that answer or feeds it to the other side. Failures are
 * expected as entries of the answer map, not as exceptions. The RSA tests share one key pair,
 * which rsaKey() makes on first use.
 */
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/utils/base64.h"
#include "plugin/windows/windows_plugin_support.h"
#include "tests/core/cryptography/v1/openssl_reference.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"

namespace lockwren::testing {
namespace {

using channel::EncodableValue;
using namespace windows_plugin;
namespace ref = reference;

using Handler = void (*)(const EncodableValue&, Result);

// Turns a callback-style handler into a plain call: the answer lands in a local RecordedAnswer,
// whose value is returned. This fits only handlers that answer synchronously, because the recorder
// is gone once run() returns.
EncodableValue run(Handler handler, EncodableValue arguments)
{
    RecordedAnswer answer;
    handler(arguments, answer.result());
    EXPECT_EQ(answer.count(), 1); // answered before returning
    return answer.value();
}

// Gives a repeatable base64 key of the wanted decoded length. Lengths here count raw bytes, not
// base64 characters.
std::string keyOf(std::size_t bytes, std::uint8_t first = 1)
{
    return base64Encode(ref::sequence(bytes, first));
}

class NativeCryptography : public WindowsStandInTest {};

TEST_F(NativeCryptography, SecretKeyFormatAgreesWithTheInProcessCodeBothWays)
{
    const auto key = keyOf(64);
    for (const std::string& message :
         {std::string("hello"), std::string("pässwörd ✓ 🔑"), std::string(1000, 'x')}) {
        // The messages cover plain ASCII, multi-byte UTF-8 and a text of 1000 bytes that spans
        // many cipher blocks. The two sides' encrypted texts are not compared with each other;
        // each is decrypted by the opposite side instead.
        const auto native =
            textAt(run(EncryptToStringWithKey, map({{"message", message}, {"key512Base64", key}})),
                   "encryptedMessage");
        ASSERT_TRUE(native.starts_with("formatK001-"));
        const auto inProcess = v1::decryptStringWithKey(native, key);
        EXPECT_TRUE(inProcess.authenticationSuccess());
        EXPECT_EQ(inProcess.value(), message);

        const auto written = v1::encryptToStringWithKey(message, key);
        EXPECT_EQ(run(DecryptStringWithKey, map({{"encryptedMessage", written}, {"key512Base64", key}})),
                  map({{"value", message}, {"authenticationSuccess", true}}));
    }
    // A longer key: only its first 64 bytes are used.
    const auto longKey = keyOf(96);
    // keyOf(96) and keyOf(64) start from the same first value, so their first 64 bytes agree.
    // Decrypting with the short key works only if the handler ignored the other 32 bytes.
    const auto native = textAt(
        run(EncryptToStringWithKey, map({{"message", "m"}, {"key512Base64", longKey}})), "encryptedMessage");
    EXPECT_EQ(v1::decryptStringWithKey(native, key).value(), "m");
}

TEST_F(NativeCryptography, ChangedMacIsAnAuthenticationFailureNotAnError)
{
    const auto key = keyOf(64);
    auto text = v1::encryptToStringWithKey("message", key);
    // The prefix "formatK001-" takes 11 characters, so index 20 is the tenth character of the
    // base64 after it. Choosing between 'A' and 'B' guarantees a real change while the text stays
    // valid base64, so the failure comes from authentication and not from decoding.
    text[20] = text[20] == 'A' ? 'B' : 'A';
    // The whole map is compared, so the answer may hold neither a "value" nor an "error" entry.
    EXPECT_EQ(run(DecryptStringWithKey, map({{"encryptedMessage", text}, {"key512Base64", key}})),
              map({{"authenticationSuccess", false}}));
}

TEST_F(NativeCryptography, LegacySecretKeyForms)
{
    const auto key = ref::sequence(64, 7);
    const auto iv = ref::sequence(16, 100);
    // The legacy texts are assembled by hand from AES-CBC output. The cipher key is the first 32
    // bytes of the 64-byte sequence, with no format prefix and no MAC in the result.
    const auto cipher = ref::aesCbc(true, ref::slice(key, 0, 32), iv, ref::bytes("legacy text"));
    const auto json = R"({"iv":")" + ref::base64(iv) + R"(","cipher":")" + ref::base64(cipher) + R"("})";
    // The 16-byte IV encodes to 24 characters including its padding, so the joined text has
    // padding in the middle. A reader has to split it after character 24 rather than decode it in
    // one go.
    const auto concatenated = ref::base64(iv) + ref::base64(cipher);
    for (const auto& text : {json, concatenated}) {
        SCOPED_TRACE(text);
        // Only the first 32 bytes matter for the legacy forms.
        EXPECT_EQ(run(DecryptStringWithKey, map({{"encryptedMessage", text},
                                                 {"key512Base64", base64Encode(ref::slice(key, 0, 32))}})),
                  map({{"value", "legacy text"}, {"authenticationSuccess", true}}));
        // 31 bytes is one short of what the legacy forms need, which must give an error and not a
        // failed authentication.
        const auto shortKey =
            run(DecryptStringWithKey,
                map({{"encryptedMessage", text}, {"key512Base64", base64Encode(ref::slice(key, 0, 31))}}));
        EXPECT_NE(entry(shortKey, "error"), nullptr);
        // A size of one shows that "error" stands alone, without an "authenticationSuccess" entry
        // beside it.
        EXPECT_EQ(std::get<channel::EncodableMap>(shortKey.storage()).size(), 1u);
    }
}

// The offsets used below follow from the text layout: the prefix fills characters 0 to 10, a
// 32-byte salt encodes to 44 characters from 11, a 16-byte challenge to 24 from 55, and a 32-byte
// response to 44 from 79. A change to any field length moves the ones after it.
TEST_F(NativeCryptography, PasswordFormatAgreesWithTheInProcessCodeBothWays)
{
    const auto native =
        textAt(run(EncryptToStringWithPassword, map({{"message", "sécret"}, {"password", "pw"}})),
               "encryptedMessage");
    ASSERT_TRUE(native.starts_with("formatP001-"));
    EXPECT_EQ(v1::decryptStringWithPassword(native, "pw").value(), "sécret");
    // The challenge and response of the text agree with the challenge-response method.
    EXPECT_EQ(
        run(ComputePasswordChallengeResponse, map({{"password", "pw"},
                                                   {"passwordDerivationSaltBase64", native.substr(11, 44)},
                                                   {"passwordChallengeBase64", native.substr(55, 24)}})),
        map({{"challengeResponse", native.substr(79, 44)}}));

    const auto written = v1::encryptToStringWithPassword("from the core", "pw");
    EXPECT_EQ(run(DecryptStringWithPassword, map({{"encryptedMessage", written}, {"password", "pw"}})),
              map({{"value", "from the core"}, {"authenticationSuccess", true}}));
    // A wrong password is answered like a changed MAC: the flag is false and there is no error
    // entry.
    EXPECT_EQ(run(DecryptStringWithPassword, map({{"encryptedMessage", written}, {"password", "wrong"}})),
              map({{"authenticationSuccess", false}}));
    // The in-process function takes the challenge before the salt, while the handler finds both by
    // name. Swapping the two strings would still compile.
    EXPECT_EQ(run(ComputePasswordChallengeResponse, map({{"password", "pw"},
                                                         {"passwordDerivationSaltBase64", "c2FsdHNhbHQ="},
                                                         {"passwordChallengeBase64", "Y2hhbGxlbmdl"}})),
              map({{"challengeResponse",
                    v1::computePasswordChallengeResponse("pw", "Y2hhbGxlbmdl", "c2FsdHNhbHQ=")}}));
}

TEST_F(NativeCryptography, LegacyPasswordLayout)
{
    const auto salt = ref::sequence(16, 3);
    const auto iv = ref::sequence(16, 50);
    const auto key = ref::pbkdf2Sha512("pw", salt, 100000, 32);
    // Three base64 parts are joined without a prefix. Salt and IV are 16 bytes each and so take 24
    // characters each, which puts the cipher text at character 48.
    const auto text =
        ref::base64(salt) + ref::base64(iv) + ref::base64(ref::aesCbc(true, key, iv, ref::bytes("old data")));
    EXPECT_EQ(run(DecryptStringWithPassword, map({{"encryptedMessage", text}, {"password", "pw"}})),
              map({{"value", "old data"}, {"authenticationSuccess", true}}));
}

TEST_F(NativeCryptography, DerivedBits)
{
    EXPECT_EQ(run(DeriveBitsFromPassword, map({{"password", "pw"},
                                               {"saltBase64", "c2FsdA=="},
                                               {"iterationCount", 50000},
                                               {"outputByteLength", 64}})),
              map({{"derivedBits", v1::deriveBitsFromPassword("pw", "c2FsdA==", 50000, 64)}}));
    // An iteration count as low as 2 is accepted. Only the length is checked here: 64 bytes make
    // 22 groups of three, the last one padded, and 22 × 4 is 88 characters.
    EXPECT_EQ(textAt(run(DeriveBitsFromPassword, map({{"password", "pw"},
                                                      {"saltBase64", "c2FsdA=="},
                                                      {"iterationCount", 2},
                                                      {"outputByteLength", 64}})),
                     "derivedBits")
                  .size(),
              88u);
    // Counts the platform refuses are answered as an error entry.
    for (const std::int32_t count : {0, -1}) {
        // Only the presence of an error entry is checked, not its wording.
        EXPECT_NE(entry(run(DeriveBitsFromPassword,
                            map({{"password", "pw"}, {"saltBase64", "c2FsdA=="}, {"iterationCount", count}})),
                        "error"),
                  nullptr);
    }
}

TEST_F(NativeCryptography, ArgumentChecksInTheirOrder)
{
    // One call and the exact error text it must give.
    struct Case {
        Handler handler;
        EncodableValue arguments;
        const char* error;
    };
    // 63 bytes is one below the limit and 64 is exactly on it.
    const auto key63 = keyOf(63), key64 = keyOf(64);
    // Where several arguments are bad, the expected text shows which check comes first. For
    // example, "formatK001-abc" with the 63-byte key is wrong twice and reports the key; with the
    // 64-byte key the same text gets as far as the length check of the format. The wording is
    // compared literally, so a change to a handler's message must be made here too.
    const Case cases[] = {
        {EncryptToStringWithKey, map({}), "EncryptToStringWithKey received an empty message."},
        {EncryptToStringWithKey, map({{"message", "m"}}),
         "EncryptToStringWithKey received an empty key512Base64."},
        {EncryptToStringWithKey, map({{"message", "m"}, {"key512Base64", key63}}),
         "EncryptToStringWithKey received an key shorter than 64 bytes."},
        {DecryptStringWithKey, map({{"key512Base64", key64}}),
         "DecryptStringWithKey received an empty encryptedMessage."},
        {DecryptStringWithKey, map({{"encryptedMessage", "x"}}),
         "DecryptStringWithKey received an empty key512Base64."},
        {DecryptStringWithKey, map({{"encryptedMessage", "formatK001-abc"}, {"key512Base64", key63}}),
         "DecryptStringWithKey received an key shorter than 64 bytes."},
        {DecryptStringWithKey, map({{"encryptedMessage", "formatK001-abc"}, {"key512Base64", key64}}),
         "DecryptStringWithKey received an encryptedMessage too short for its format."},
        {EncryptToStringWithPassword, map({{"password", "p"}}),
         "EncryptToStringWithPassword received an empty message."},
        {EncryptToStringWithPassword, map({{"message", "m"}}),
         "EncryptToStringWithPassword received an empty password."},
        {DecryptStringWithPassword, map({{"password", "p"}}),
         "DecryptStringWithPassword received an empty encryptedMessage."},
        {DecryptStringWithPassword, map({{"encryptedMessage", "x"}}),
         "DecryptStringWithPassword received an empty password."},
        {DecryptStringWithPassword, map({{"encryptedMessage", "formatP001-short"}, {"password", "p"}}),
         "DecryptStringWithPassword received an encryptedMessage too short for its format."},
        {ComputePasswordChallengeResponse, map({}),
         "ComputePasswordChallengeResponse received an empty password."},
        {ComputePasswordChallengeResponse, map({{"password", "p"}}),
         "ComputePasswordChallengeResponse received an empty passwordDerivationSaltBase64."},
        {ComputePasswordChallengeResponse,
         map({{"password", "p"}, {"passwordDerivationSaltBase64", "c2FsdA=="}}),
         "ComputePasswordChallengeResponse received an empty passwordChallengeBase64."},
        {DeriveBitsFromPassword, map({{"saltBase64", "c2FsdA=="}}),
         "DeriveBitsFromPassword received an empty password."},
        {DeriveBitsFromPassword, map({{"password", "p"}}),
         "DeriveBitsFromPassword received an empty passwordDerivationSalt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(run(c.handler, c.arguments), map({{"error", c.error}}));
    }
    // Input that is not base64 is the platform's failure, answered alone under "error".
    const auto notBase64 = run(EncryptToStringWithKey, map({{"message", "m"}, {"key512Base64", "***"}}));
    // "***" is not empty, so it passes the check for an empty key and fails only when it is
    // decoded.
    EXPECT_EQ(textAt(notBase64, "error"), "The parameter is incorrect.");
}

// ---- Public-key operations ----

struct RsaKey {
    // DER of the SubjectPublicKeyInfo structure, in base64.
    std::string publicBase64;
    // DER of the unencrypted PKCS#8 structure, in base64.
    std::string privateBase64;
    // The same key pair as an OpenSSL object, for verifying signatures without going through the
    // encoded forms.
    std::shared_ptr<EVP_PKEY> pkey;
};

// Generating a 2048-bit key is slow, so a function-local static does it once and later calls
// return the same object. The reference stays valid until the program ends.
const RsaKey& rsaKey()
{
    static const RsaKey key = [] {
        RsaKey made;
        EVP_PKEY* pkey = EVP_RSA_gen(2048);
        // The deleter has to be given here, since an EVP_PKEY is released with EVP_PKEY_free and
        // not with delete.
        made.pkey.reset(pkey, EVP_PKEY_free);
        unsigned char* der = nullptr;
        // With a null der, the i2d function allocates the buffer itself and returns its length.
        // The buffer is then ours to release with OPENSSL_free.
        int length = i2d_PUBKEY(pkey, &der);
        made.publicBase64 = ref::base64(ref::Bytes(der, der + length));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey);
        // The pointer still holds the address of the freed buffer. Without this reset the next i2d
        // call would write there instead of allocating a new one.
        der = nullptr;
        length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
        made.privateBase64 = ref::base64(ref::Bytes(der, der + length));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(info);
        return made;
    }();
    return key;
}

TEST_F(NativeCryptography, RsaOaepAgreesWithTheInProcessCodeBothWays)
{
    const auto& key = rsaKey();
    const std::string message = "clé partagée 🔐";
    const auto first = textAt(
        run(EncryptToStringWithPublicKey, map({{"message", message}, {"publicKeyBase64", key.publicBase64}})),
        "ciphertext");
    const auto second = textAt(
        run(EncryptToStringWithPublicKey, map({{"message", message}, {"publicKeyBase64", key.publicBase64}})),
        "ciphertext");
    // OAEP mixes in random bytes, so encrypting the same message twice must give different texts.
    EXPECT_NE(first, second);
    EXPECT_EQ(v1::decryptStringWithPrivateKey(first, key.privateBase64), message);
    EXPECT_EQ(run(DecryptStringWithPrivateKey,
                  map({{"ciphertext", v1::encryptToStringWithPublicKey(message, key.publicBase64)},
                       {"privateKeyBase64", key.privateBase64}})),
              map({{"plaintext", message}}));

    // 2048 bits: 190 bytes fit, 191 do not.
    EXPECT_NE(entry(run(EncryptToStringWithPublicKey,
                        map({{"message", std::string(190, 'a')}, {"publicKeyBase64", key.publicBase64}})),
                    "ciphertext"),
              nullptr);
    // The modulus is 256 bytes, and OAEP with a 32-byte hash uses 2 × 32 + 2 = 66 of them, which
    // leaves 190 for the message.
    EXPECT_NE(entry(run(EncryptToStringWithPublicKey,
                        map({{"message", std::string(191, 'a')}, {"publicKeyBase64", key.publicBase64}})),
                    "error"),
              nullptr);
    // Keys of the wrong kind and altered data.
    EXPECT_NE(entry(run(DecryptStringWithPrivateKey,
                        map({{"ciphertext", first}, {"privateKeyBase64", key.publicBase64}})),
                    "error"),
              nullptr);
    EXPECT_NE(entry(run(EncryptToStringWithPublicKey,
                        map({{"message", "m"}, {"publicKeyBase64", key.privateBase64}})),
                    "error"),
              nullptr);
    auto altered = first;
    // The replacement is still a base64 character, so the altered text decodes and the error has
    // to come from the RSA decryption.
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    EXPECT_NE(entry(run(DecryptStringWithPrivateKey,
                        map({{"ciphertext", altered}, {"privateKeyBase64", key.privateBase64}})),
                    "error"),
              nullptr);
}

// PSS signatures are normally salted and differ from run to run, so the signature is verified with
// the public key instead of being compared with a fixed value.
TEST_F(NativeCryptography, SignaturesVerifyAsPssSha256WithOpenSsl)
{
    const auto& key = rsaKey();
    const auto challenge = ref::sequence(32, 9);
    const auto signature = textAt(run(SignChallenge, map({{"challengeBase64", ref::base64(challenge)},
                                                          {"privateKeyBase64", key.privateBase64}})),
                                  "signedChallenge");
    const auto signatureBytes = base64Decode(signature);
    // Stops the test here, because the decoded bytes are dereferenced below.
    ASSERT_TRUE(signatureBytes);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pkeyContext = nullptr;
    // The init call creates pkeyContext inside context. The padding options can therefore be set
    // only after it, and they must be set before the verification.
    ASSERT_EQ(EVP_DigestVerifyInit(context, &pkeyContext, EVP_sha256(), nullptr, key.pkey.get()), 1);
    EVP_PKEY_CTX_set_rsa_padding(pkeyContext, RSA_PKCS1_PSS_PADDING);
    // The salt length is recovered from the signature, so this test does not pin it to one value.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pkeyContext, RSA_PSS_SALTLEN_AUTO);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pkeyContext, EVP_sha256());
    // The raw challenge is passed as the message and hashed with SHA-256 here. The handler must
    // therefore sign the decoded bytes, not their base64 text, and must not treat the 32 bytes as
    // a finished digest.
    EXPECT_EQ(EVP_DigestVerify(context, signatureBytes->data(), signatureBytes->size(), challenge.data(),
                               challenge.size()),
              1);
    // This also releases pkeyContext, which must not be freed on its own.
    EVP_MD_CTX_free(context);

    EXPECT_NE(entry(run(SignChallenge,
                        map({{"challengeBase64", ref::base64(challenge)}, {"privateKeyBase64", ""}})),
                    "error"),
              nullptr);
}

} // namespace
} // namespace lockwren::testing
