/*
 * Checks the two prefixed text formats and their older unprefixed forms against texts assembled
 * from separate OpenSSL calls. With fixed keys, IVs and salts the output must match character for
 * character; the variants that pick their own random values are only checked for differences and
 * for decrypting again. Failures come in two kinds that the tests keep apart: a MAC that does not
 * match gives an error result, while malformed input, or a legacy text that cannot be decrypted,
 * throws with an exact message. Many tests cut or alter texts at fixed positions, so those numbers
 * depend on the field layout.
 */
#include <gtest/gtest.h>

#include "core/cryptography/v1/format_v1.h"
#include "tests/core/cryptography/v1/openssl_reference.h"

namespace lockwren::v1 {
namespace {

namespace ref = lockwren::testing::reference;

// Bytes 1 to 64: the first 32 are the AES key, the last 32 the MAC key. The constants below are
// computed from it at start-up in the order they are written, so it has to stay above them.
const ref::Bytes kKey = ref::sequence(64, 1);
const std::string kKeyBase64 = ref::base64(kKey);
const ref::Bytes kIv = ref::sequence(16, 0xA0);
// 25 bytes with two-byte and four-byte characters. Padding makes that 32 bytes of ciphertext, or
// 44 base64 characters.
const std::string kMessage = "Mot de passe: p\xC3\xA2t\xC3\xA9 \xF0\x9F\x94\x91";

// The MAC covers IV and ciphertext but is written ahead of them. Positions in the text: prefix 0
// to 10, MAC 11 to 54, IV 55 to 78, ciphertext from 79.
std::string expectedK001(const std::string& message, const ref::Bytes& key, const ref::Bytes& iv)
{
    const auto ciphertext = ref::aesCbc(true, ref::slice(key, 0, 32), iv, ref::bytes(message));
    const auto mac = ref::hmacSha256(ref::slice(key, 32, 32), ref::concat({iv, ciphertext}));
    return "formatK001-" + ref::base64(mac) + ref::base64(iv) + ref::base64(ciphertext);
}

// Replaces the character at `position` by another base64 character.
std::string altered(std::string text, std::size_t position)
{
    // The result differs from the input and is still base64, so a test sees the effect of changed
    // bytes and not of a decoding failure. This holds only if the position is not on an = sign,
    // where the decoded length would change.
    text[position] = text[position] == 'A' ? 'B' : 'A';
    return text;
}

// Both the type and the exact text count. Any other exception type is not caught here and fails
// the calling test.
void expectFailure(const std::function<void()>& operation, const std::string& message)
{
    try {
        operation();
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const CryptoV1Error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(FormatK001, MatchesTheLayoutComputedWithOpenSsl)
{
    const auto text = encryptToStringWithKeyAndIv(kMessage, kKeyBase64, kIv);
    EXPECT_EQ(text, expectedK001(kMessage, kKey, kIv));
    // Success carries the message itself, so this also checks that the multi-byte characters
    // survive the round trip.
    EXPECT_EQ(decryptStringWithKey(text, kKeyBase64), DecryptionResult::success(kMessage));
    // A plaintext of 1 to 15 bytes gives the shortest text.
    EXPECT_EQ(encryptToStringWithKeyAndIv("x", kKeyBase64, kIv).size(), 103u);
}

// The text is written in one buffer, encrypted and encoded slice by slice: every length where a
// cipher block, a base64 group or a slice (48 KiB) ends.
TEST(FormatK001, MatchesTheReferenceAtEveryBlockAndGroupBoundary)
{
    for (const std::size_t length : {1,  2,    3,     15,    16,    17,    31,    32,    33,    47,    48,
                                     49, 4095, 49151, 49152, 49153, 65536, 98303, 98304, 98320, 100003}) {
        SCOPED_TRACE(length);
        std::string message(length, 'a');
        // The pattern repeats every 90 bytes, and 49152 leaves a remainder of 12 when divided by
        // 90. Neighbouring slices therefore start with different characters, and a slice that is
        // repeated or misplaced changes the text.
        for (std::size_t i = 0; i < length; ++i)
            message[i] = static_cast<char>('!' + i % 90);
        const auto text = encryptToStringWithKeyAndIv(message, kKeyBase64, kIv);
        EXPECT_EQ(text, expectedK001(message, kKey, kIv));
        EXPECT_EQ(decryptStringWithKey(text, kKeyBase64), DecryptionResult::success(message));
    }
}

TEST(FormatK001, NewIvForEveryEncryptionAndOnlyTheFirst64KeyBytes)
{
    const auto first = encryptToStringWithKey(kMessage, kKeyBase64);
    const auto second = encryptToStringWithKey(kMessage, kKeyBase64);
    // Message and key are the same, so only a fresh IV can make the texts differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(decryptStringWithKey(second, kKeyBase64), DecryptionResult::success(kMessage));

    // 96 bytes whose last 32 must have no influence: the expected text is computed from the
    // 64-byte key alone.
    const auto longKey = ref::concat({kKey, ref::sequence(32, 0xEE)});
    EXPECT_EQ(encryptToStringWithKeyAndIv(kMessage, ref::base64(longKey), kIv),
              expectedK001(kMessage, kKey, kIv));
}

TEST(FormatK001, WrongKeyOrAlteredFieldsAreNotAuthenticated)
{
    const auto text = expectedK001(kMessage, kKey, kIv);
    const auto otherKey = ref::base64(ref::sequence(64, 2));
    // Position 20 lies in the MAC, 60 in the IV and 85 in the ciphertext, so each field is damaged
    // on its own while the others stay intact.
    const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
        {"wrong key", {text, otherKey}},
        {"altered MAC", {altered(text, 20), kKeyBase64}},
        {"altered IV", {altered(text, 60), kKeyBase64}},
        {"altered ciphertext", {altered(text, 85), kKeyBase64}},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        // An error result, not an exception: the text is well formed but its MAC does not match.
        EXPECT_EQ(decryptStringWithKey(input.first, input.second), DecryptionResult::error());
    }
}

TEST(FormatK001, ReadsBothLegacyForms)
{
    const auto aesKey = ref::slice(kKey, 0, 32);
    // Both legacy forms carry this same ciphertext without a MAC; they differ only in how IV and
    // ciphertext are packed.
    const auto ciphertext = ref::aesCbc(true, aesKey, kIv, ref::bytes(kMessage));
    const auto json =
        R"({"v":1,"iv":")" + ref::base64(kIv) + R"(","cipher":")" + ref::base64(ciphertext) + R"("})";
    // No prefix and no separator: the first 24 characters are the IV, the rest is the ciphertext.
    const auto concatenated = ref::base64(kIv) + ref::base64(ciphertext);
    // Legacy texts need only the 32 AES key bytes.
    const auto shortKey = ref::base64(aesKey);
    for (const auto& key : {kKeyBase64, shortKey}) {
        EXPECT_EQ(decryptStringWithKey(json, key), DecryptionResult::success(kMessage));
        EXPECT_EQ(decryptStringWithKey(concatenated, key), DecryptionResult::success(kMessage));
    }
    // Without "cipher" the JSON text is read as the concatenated form, whose IV is not base64.
    expectFailure([&] { decryptStringWithKey(R"({"iv":")" + ref::base64(kIv) + R"("})", kKeyBase64); },
                  "The initialisation vector is not valid base64.");
    // No MAC: a wrong key is a failure, not a result.
    EXPECT_THROW(decryptStringWithKey(concatenated, ref::base64(ref::sequence(64, 9))), CryptoV1Error);
    // 31 bytes is one short of the AES key, the smallest key a legacy text accepts.
    expectFailure([&] { decryptStringWithKey(concatenated, ref::base64(ref::sequence(31, 1))); },
                  "The key is shorter than 32 bytes.");
}

TEST(FormatK001, FailuresCarryTheirExactTexts)
{
    const auto text = expectedK001(kMessage, kKey, kIv);
    const auto shortKey = ref::base64(ref::sequence(63, 1));
    // Some cases break two rules at once and so fix the order of the checks. With message and key
    // both empty the message is named, and in the last case, where text and key decode to 3 bytes
    // each, the key is named. The cut at 78 characters is one short of the end of the IV.
    const std::tuple<const char*, std::function<void()>, std::string> cases[] = {
        {"empty message and key", [] { encryptToStringWithKey("", ""); },
         "EncryptToStringWithKey received an empty message."},
        {"empty key", [] { encryptToStringWithKey("m", ""); },
         "EncryptToStringWithKey received an empty key512Base64."},
        {"63-byte key", [&] { encryptToStringWithKey("m", shortKey); },
         "EncryptToStringWithKey received an key shorter than 64 bytes."},
        {"key not base64", [] { encryptToStringWithKey("m", "not base64!"); },
         "The key is not valid base64."},
        {"empty text", [] { decryptStringWithKey("", "k"); },
         "DecryptStringWithKey received an empty encryptedMessage."},
        {"empty decryption key", [&] { decryptStringWithKey(text, ""); },
         "DecryptStringWithKey received an empty key512Base64."},
        {"63-byte decryption key", [&] { decryptStringWithKey(text, shortKey); },
         "DecryptStringWithKey received an key shorter than 64 bytes."},
        {"truncated to the IV", [&] { decryptStringWithKey(text.substr(0, 78), kKeyBase64); },
         "The formatK001 text is too short."},
        {"truncated legacy text", [] { decryptStringWithKey("AAAA", "AAAA"); },
         "The key is shorter than 32 bytes."},
    };
    for (const auto& [name, operation, message] : cases) {
        SCOPED_TRACE(name);
        expectFailure(operation, message);
    }
    // Cut inside the ciphertext: the base64 no longer decodes.
    expectFailure([&] { decryptStringWithKey(text.substr(0, text.size() - 3), kKeyBase64); },
                  "The ciphertext is not valid base64.");
}

// Encrypts once for the whole suite, because each encryption derives a key with 100,000
// iterations. The tests share the text and must not change it; altered() works on a copy.
class FormatP001 : public ::testing::Test {
protected:
    static inline const std::string kPassword = "correct horse";
    // The order here is salt, IV, challenge, which differs from the order in the text. There the
    // salt takes positions 11 to 54, the challenge 55 to 78, the response 79 to 122, the MAC 123
    // to 166 and the IV 167 to 190, with the ciphertext from 191.
    static inline const PasswordFormatRandomness kRandomness{ref::sequence(32, 0x10), kIv,
                                                             ref::sequence(16, 0x50)};
    static inline std::string text;

    static void SetUpTestSuite()
    {
        text = encryptToStringWithPasswordAndRandomness(kMessage, kPassword, kRandomness);
    }
};

TEST_F(FormatP001, MatchesTheLayoutComputedWithOpenSsl)
{
    const auto key = ref::pbkdf2Sha512(kPassword, kRandomness.salt, 100000, 64);
    // One derivation yields both keys: the first half encrypts, the second half serves the MAC and
    // the challenge response.
    const auto aesKey = ref::slice(key, 0, 32), macKey = ref::slice(key, 32, 32);
    const auto ciphertext = ref::aesCbc(true, aesKey, kIv, ref::bytes(kMessage));
    // Salt, IV and ciphertext are covered, but not the challenge or its response, which is why
    // altering those two goes unnoticed in OnlyTheMacDecides.
    const auto mac = ref::hmacSha256(macKey, ref::concat({kRandomness.salt, kIv, ciphertext}));
    const auto response = ref::hmacSha256(macKey, kRandomness.challenge);
    EXPECT_EQ(text, "formatP001-" + ref::base64(kRandomness.salt) + ref::base64(kRandomness.challenge) +
                        ref::base64(response) + ref::base64(mac) + ref::base64(kIv) +
                        ref::base64(ciphertext));
    EXPECT_EQ(decryptStringWithPassword(text, kPassword), DecryptionResult::success(kMessage));
}

TEST_F(FormatP001, ChallengeResponseEqualsTheTextsResponseField)
{
    // The challenge is passed before the salt, although the salt comes first in the text. Both are
    // handed over as base64, just as they are cut out.
    const auto response =
        computePasswordChallengeResponse(kPassword, text.substr(55, 24), text.substr(11, 44));
    EXPECT_EQ(response, text.substr(79, 44));
    EXPECT_EQ(response.size(), 44u);
}

TEST_F(FormatP001, OnlyTheMacDecides)
{
    EXPECT_EQ(decryptStringWithPassword(text, "wrong horse"), DecryptionResult::error());
    // The challenge and its response are not read; the salt is.
    EXPECT_EQ(decryptStringWithPassword(altered(text, 60), kPassword), DecryptionResult::success(kMessage));
    EXPECT_EQ(decryptStringWithPassword(altered(text, 100), kPassword), DecryptionResult::success(kMessage));
    // A changed salt derives different keys, so the MAC no longer matches, exactly as with a wrong
    // password.
    EXPECT_EQ(decryptStringWithPassword(altered(text, 20), kPassword), DecryptionResult::error());
    expectFailure([&] { decryptStringWithPassword(text.substr(0, 190), kPassword); },
                  "The formatP001 text is too short.");
}

TEST_F(FormatP001, NewSaltIvAndChallengeForEveryEncryption)
{
    const auto first = encryptToStringWithPassword("m", kPassword);
    const auto second = encryptToStringWithPassword("m", kPassword);
    // The three offsets are those of salt, challenge and IV. Comparing the whole texts would not
    // be enough, since one fresh value already makes them differ.
    EXPECT_NE(first.substr(11, 44), second.substr(11, 44));
    EXPECT_NE(first.substr(55, 24), second.substr(55, 24));
    EXPECT_NE(first.substr(167, 24), second.substr(167, 24));
}

TEST(FormatP001Legacy, ReadsTheUnprefixedLayout)
{
    // Here the salt has 16 bytes, so salt and IV take 24 characters each and the ciphertext starts
    // at 48. The cut at 47 further down is one character short of that.
    const auto salt = ref::sequence(16, 0x30);
    // Only 32 bytes are derived, since this layout has no MAC and needs no second key.
    const auto key = ref::pbkdf2Sha512("legacy", salt, 100000, 32);
    const auto text =
        ref::base64(salt) + ref::base64(kIv) + ref::base64(ref::aesCbc(true, key, kIv, ref::bytes("old")));
    EXPECT_EQ(decryptStringWithPassword(text, "legacy"), DecryptionResult::success("old"));
    // No MAC: a wrong password fails the padding check, which is a failure.
    expectFailure([&] { decryptStringWithPassword(text, "not legacy"); }, "The decryption failed.");
    expectFailure([&] { decryptStringWithPassword(text.substr(0, 47), "legacy"); },
                  "The legacy encrypted text is too short.");
}

TEST(PasswordOperations, FailuresCarryTheirExactTexts)
{
    // Each case breaks one rule and fills the other arguments with short values. Some of these,
    // such as "c", are not valid base64, so the expected messages also require the checks for
    // empty input to come before decoding.
    const std::tuple<const char*, std::function<void()>, std::string> cases[] = {
        {"encrypt empty message", [] { encryptToStringWithPassword("", "p"); },
         "EncryptToStringWithPassword received an empty message."},
        {"encrypt empty password", [] { encryptToStringWithPassword("m", ""); },
         "EncryptToStringWithPassword received an empty password."},
        {"decrypt empty text", [] { decryptStringWithPassword("", "p"); },
         "DecryptStringWithPassword received an empty encryptedMessage."},
        {"decrypt empty password", [] { decryptStringWithPassword("t", ""); },
         "DecryptStringWithPassword received an empty password."},
        {"response empty password", [] { computePasswordChallengeResponse("", "c", "s"); },
         "ComputePasswordChallengeResponse received an empty password."},
        {"response empty salt", [] { computePasswordChallengeResponse("p", "c", ""); },
         "ComputePasswordChallengeResponse received an empty passwordDerivationSaltBase64."},
        {"response empty challenge", [] { computePasswordChallengeResponse("p", "", "s"); },
         "ComputePasswordChallengeResponse received an empty passwordChallengeBase64."},
        {"derive empty password", [] { deriveBitsFromPassword("", "AAAA"); },
         "DeriveBitsFromPassword received an empty password."},
        {"derive empty salt", [] { deriveBitsFromPassword("p", ""); },
         "DeriveBitsFromPassword received an empty passwordDerivationSalt."},
        {"derive zero iterations", [] { deriveBitsFromPassword("p", "AAAA", 0, 64); },
         "DeriveBitsFromPassword received an iterationCount below 1."},
        {"derive negative iterations", [] { deriveBitsFromPassword("p", "AAAA", -1, 64); },
         "DeriveBitsFromPassword received an iterationCount below 1."},
        {"derive negative length", [] { deriveBitsFromPassword("p", "AAAA", 1, -64); },
         "DeriveBitsFromPassword received an outputByteLength below 1."},
    };
    for (const auto& [name, operation, message] : cases) {
        SCOPED_TRACE(name);
        expectFailure(operation, message);
    }
}

TEST(PasswordOperations, DeriveBitsIsPbkdf2Sha512)
{
    const auto salt = ref::sequence(16, 7);
    // Without further arguments the derivation uses one iteration and returns 64 bytes. The
    // password enters as its UTF-8 bytes.
    EXPECT_EQ(deriveBitsFromPassword("p\xC3\xA2", ref::base64(salt)),
              ref::base64(ref::pbkdf2Sha512("p\xC3\xA2", salt, 1, 64)));
    const auto bits = deriveBitsFromPassword("vault", ref::base64(salt), 50000, 64);
    EXPECT_EQ(bits, ref::base64(ref::pbkdf2Sha512("vault", salt, 50000, 64)));
    // 64 bytes make 22 groups of three, the last one padded, and 22 times 4 is 88 characters.
    EXPECT_EQ(bits.size(), 88u);
    EXPECT_EQ(deriveBitsFromPassword("vault", ref::base64(salt), 50000, 64), bits);
}

TEST(SecureCompare, LengthAndEveryByteCount)
{
    const auto a = ref::sequence(32, 0);
    auto lastDiffers = a;
    // Flips one bit of the last byte, so a comparison that stops before the end would wrongly
    // report equality.
    lastDiffers.back() ^= 1;
    EXPECT_TRUE(secureCompare(a, a));
    // The 31 bytes are a prefix of the 32, so only the length tells them apart.
    EXPECT_FALSE(secureCompare(a, ref::sequence(31, 0)));
    EXPECT_FALSE(secureCompare(a, lastDiffers));
    EXPECT_TRUE(secureCompare({}, {}));
}

} // namespace
} // namespace lockwren::v1
