#include "core/cryptography/crypto_errors.h"
#include "core/cryptography/v2_formats.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/core/cryptography/crypto_test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <random>

namespace lockwren {
namespace {

using namespace lockwren::testing;
using v2format::openK002;
using v2format::openPasswordText;
using v2format::sealK002;
using v2format::sealP003;

// Written by a separate program from direct libsodium calls: key 0xA0.., nonce 0x30.., salt 0x70..,
// challenge 0xC0.., password "correct horse ✓", text "Vault text é✓".
constexpr std::string_view kText = "Vault text \xc3\xa9\xe2\x9c\x93";
constexpr std::string_view kPassword = "correct horse \xe2\x9c\x93";
constexpr std::string_view kK002Vector =
    "formatK002-MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH-VX0ijecuOdRLqXYUkZLyNQjh2qYx66UOo/X3s5/mzYs=";
// Argon2id, 1 pass, 8 KiB, with challenge.
constexpr std::string_view kP003Vector =
    "formatP003-argon2id13-1-8192-cHFyc3R1dnd4eXp7fH1+fw==-wMHCw8TFxsfIycrLzM3Ozw==-"
    "Fr3zZkiVo8KJZ2PnKZzxtYRSVL0IC7qCmvqX7QsBd1s=-MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH-"
    "QkB0oFfLMI/rpQK73JmBxXgNqkQODI7/A8Mgb9FjwTY=";
// Argon2i, 3 passes, 8 KiB, without challenge.
constexpr std::string_view kP002Vector =
    "formatP002-argon2i13-3-8192-cHFyc3R1dnd4eXp7fH1+fw==---MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH-"
    "gj27sM/DDWshiaKKVmmPUoMqQcg3Y7xDoTEoagcpsyc=";

const v2format::PasswordHashLimits kSmallLimits{1, 8192};

// Challenge costs with no floor of their own, so that small vectors hash quickly and libsodium's own
// bounds show; the ceiling is the application's.
v2format::ChallengeCostBounds noFloor()
{
    auto bounds = v2format::ChallengeCostBounds::standard();
    bounds.argon2idFloor = {0, 0};
    bounds.argon2iFloor = {0, 0};
    return bounds;
}

class V2Formats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initCryptography(); }

    const std::vector<std::uint8_t> key = byteRun(0xA0, 32);
    const std::vector<std::uint8_t> nonce = byteRun(0x30, 24);
    const std::vector<std::uint8_t> salt = byteRun(0x70, 16);
    const std::vector<std::uint8_t> challenge = byteRun(0xC0, 16);
};

TEST_F(V2Formats, K002MatchesLibsodiumByteForByte)
{
    const std::string expected = joinDash(
        {"formatK002", base64Encode(nonce), base64Encode(sodiumSecretbox(kText, nonce, key.data()))});
    EXPECT_EQ(sealK002(kText, key, nonce), expected);
    EXPECT_EQ(sealK002(kText, key, nonce), kK002Vector);
    EXPECT_EQ(openK002(kK002Vector, key), DecryptionResult::success(std::string(kText)));
}

TEST_F(V2Formats, K002EmptyTextHoldsTheAuthenticatorAlone)
{
    const auto sealed = sealK002("", key, nonce);
    EXPECT_EQ(decoded(v2format::splitFields(sealed)[2]).size(), 16u);
    EXPECT_EQ(v2format::splitFields(sealed)[1].size(), 32u);
    EXPECT_EQ(openK002(sealed, key), DecryptionResult::success(""));
}

TEST_F(V2Formats, K002IgnoresFieldsAfterTheBox)
{
    EXPECT_EQ(openK002(std::string(kK002Vector) + "-extra", key),
              DecryptionResult::success(std::string(kText)));
}

TEST_F(V2Formats, K002FailuresAreResultsOrErrorsAsSpecified)
{
    const std::string good(kK002Vector);
    const auto fields = v2format::splitFields(good);
    auto flipped = decoded(fields[2]);
    flipped[3] ^= 0x01; // inside the authenticator
    auto flippedText = decoded(fields[2]);
    flippedText.back() ^= 0x01;
    const std::string nonceField(fields[1]);
    auto wrongKey = key;
    wrongKey[0] ^= 0xFF;

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint8_t> key;
    };
    // A box libsodium refuses to open: not authenticated, no text.
    const Case notAuthenticated[] = {
        {"wrong key", good, wrongKey},
        {"tampered authenticator", joinDash({"formatK002", nonceField, base64Encode(flipped)}), key},
        {"tampered ciphertext", joinDash({"formatK002", nonceField, base64Encode(flippedText)}), key},
        {"box shorter than the authenticator", joinDash({"formatK002", nonceField, "AAAAAAAA"}), key},
        {"empty box", joinDash({"formatK002", nonceField, ""}), key},
    };
    for (const auto& c : notAuthenticated) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openK002(c.text, c.key), DecryptionResult::error());
    }
    // Malformed input reaches the caller.
    const Case malformed[] = {
        {"two fields", joinDash({"formatK002", nonceField}), key},
        {"invalid base64 box", joinDash({"formatK002", nonceField, "not*base64"}), key},
        {"truncated nonce", joinDash({"formatK002", base64Encode(byteRun(0x30, 18)), std::string(fields[2])}),
         key},
        {"key of 31 bytes", good, byteRun(0xA0, 31)},
        {"key of 33 bytes", good, byteRun(0xA0, 33)},
        {"content not UTF-8", sealK002("\xff\xfe", key, nonce), key},
        {"content an encoded surrogate", sealK002("\xed\xa0\x80", key, nonce), key},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(openK002(c.text, c.key), CryptoInputError);
    }
    EXPECT_THROW(openK002("formatK001-" + good.substr(11), key), BadCryptoFormatException);
    EXPECT_THROW(openK002(good.substr(1), key), BadCryptoFormatException);
}

TEST_F(V2Formats, P003MatchesLibsodiumByteForByte)
{
    const auto derived = sodiumPwhash64(kPassword, salt, 1, 8192, crypto_pwhash_ALG_ARGON2ID13);
    const auto box = sodiumSecretbox(kText, nonce, derived.data());
    const auto response = sodiumAuth(challenge, derived.data() + 32);

    const std::string withChallenge =
        joinDash({"formatP003", "argon2id13", "1", "8192", base64Encode(salt), base64Encode(challenge),
                  base64Encode(response), base64Encode(nonce), base64Encode(box)});
    EXPECT_EQ(sealP003(kText, kPassword, kSmallLimits, salt, nonce, challenge), withChallenge);
    EXPECT_EQ(withChallenge, kP003Vector);

    const std::string withoutChallenge =
        joinDash({"formatP003", "argon2id13", "1", "8192", base64Encode(salt), "", "", base64Encode(nonce),
                  base64Encode(box)});
    const auto sealed = sealP003(kText, kPassword, kSmallLimits, salt, nonce, std::nullopt);
    EXPECT_EQ(sealed, withoutChallenge);
    EXPECT_NE(sealed.find(base64Encode(salt) + "---" + base64Encode(nonce)), std::string::npos);
}

TEST_F(V2Formats, PasswordTextsOpenWithTheirStoredLimitsAndAlgorithm)
{
    const auto expected = DecryptionResult::success(std::string(kText));
    EXPECT_EQ(openPasswordText(kP003Vector, kPassword), expected);
    EXPECT_EQ(openPasswordText(kP002Vector, kPassword), expected);

    // Challenge fields are never read.
    auto fields = v2format::splitFields(kP003Vector);
    std::vector<std::string> starred(fields.begin(), fields.end());
    starred[5] = "****";
    starred[6] = "********";
    EXPECT_EQ(openPasswordText(joinDash(starred), kPassword), expected);

    // Exactly "argon2i13" selects Argon2i; any other name Argon2id.
    const auto argon2i = sodiumPwhash64(kPassword, salt, 3, 8192, crypto_pwhash_ALG_ARGON2I13);
    const auto argon2id = sodiumPwhash64(kPassword, salt, 3, 8192, crypto_pwhash_ALG_ARGON2ID13);
    const auto text = [&](std::string name, const std::vector<std::uint8_t>& derived) {
        return joinDash({"formatP003", std::move(name), "3", "8192", base64Encode(salt), "", "",
                         base64Encode(nonce), base64Encode(sodiumSecretbox(kText, nonce, derived.data()))});
    };
    EXPECT_EQ(openPasswordText(text("argon2i13", argon2i), kPassword), expected);
    EXPECT_EQ(openPasswordText(text("argon2id13", argon2id), kPassword), expected);
    EXPECT_EQ(openPasswordText(text("scrypt", argon2id), kPassword), expected);
    EXPECT_EQ(openPasswordText(text("ARGON2I13", argon2id), kPassword), expected);
    EXPECT_EQ(openPasswordText(text("argon2id13", argon2i), kPassword), DecryptionResult::error());
    EXPECT_EQ(openPasswordText(text("argon2i13", argon2id), kPassword), DecryptionResult::error());
}

TEST_F(V2Formats, EveryPasswordTextFailureIsTheErrorResult)
{
    const auto good = v2format::splitFields(kP003Vector);
    const auto with = [&](std::size_t index, std::string value) {
        std::vector<std::string> fields(good.begin(), good.end());
        fields[index] = std::move(value);
        return joinDash(fields);
    };
    auto tamperedBox = decoded(good[8]);
    tamperedBox[20] ^= 0x04;
    struct Case {
        const char* name;
        std::string text;
        std::string_view password;
    };
    const Case cases[] = {
        {"wrong password", std::string(kP003Vector), "correct horse"},
        {"tampered box", with(8, base64Encode(tamperedBox)), kPassword},
        {"eight fields", std::string(kP003Vector.substr(0, kP003Vector.rfind('-'))), kPassword},
        {"tag alone", "formatP003", kPassword},
        {"operations limit not a number", with(2, "two"), kPassword},
        {"operations limit negative", with(2, "-1"), kPassword},
        {"operations limit zero", with(2, "0"), kPassword},
        {"memory limit empty", with(3, ""), kPassword},
        {"memory limit below libsodium's least", with(3, "1024"), kPassword},
        {"salt invalid base64", with(4, "cHFyc3R1dnd4eXp7fH1+f"), kPassword},
        {"salt of 15 bytes", with(4, base64Encode(byteRun(0x70, 15))), kPassword},
        {"nonce of 23 bytes", with(7, base64Encode(byteRun(0x30, 23))), kPassword},
        {"box truncated", with(8, std::string(good[8].substr(0, 16))), kPassword},
        {"box empty", with(8, ""), kPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openPasswordText(c.text, c.password), DecryptionResult::error());
    }
    const auto notUtf8 = sealP003("\xc0\xaf", kPassword, kSmallLimits, salt, nonce, std::nullopt);
    EXPECT_EQ(openPasswordText(notUtf8, kPassword), DecryptionResult::error());
}

// A vault's text is opened in the memory of its own base64: a box of megabytes comes back whole
// (each piece decoded before it is written over), a text after the box is ignored as elsewhere, and
// a box altered anywhere, even in its last bytes, is refused.
TEST_F(V2Formats, LongPasswordTextsOpenInTheirOwnMemory)
{
    std::string clear(3 * 1024 * 1024 + 7, 'v');
    for (std::size_t i = 0; i < clear.size(); i += 4099)
        clear[i] = static_cast<char>('a' + i % 26);
    const std::string sealed = sealP003(clear, kPassword, kSmallLimits, salt, nonce, challenge);

    auto opened = v2format::openPasswordTextInPlace(sealed + "-later", kPassword);
    ASSERT_TRUE(opened.result.authenticationSuccess());
    EXPECT_EQ(opened.result.value(), clear);
    ASSERT_TRUE(opened.derivedKey);
    EXPECT_EQ(opened.derivedKey->bytes().size(), 64u);

    const auto fields = v2format::splitFields(sealed);
    for (const std::size_t at : {std::size_t{0}, fields[8].size() / 2, fields[8].size() - 8}) {
        SCOPED_TRACE(at);
        auto box = decoded(fields[8]);
        box[at * 3 / 4] ^= 0x01;
        std::vector<std::string> altered(fields.begin(), fields.end());
        altered[8] = base64Encode(box);
        EXPECT_EQ(v2format::openPasswordTextInPlace(joinDash(altered), kPassword).result,
                  DecryptionResult::error());
    }
}

TEST_F(V2Formats, MemoryLimitsAboveOneGibibyteAreRefusedBeforeHashing)
{
    const auto good = v2format::splitFields(kP003Vector);
    std::vector<std::string> fields(good.begin(), good.end());
    fields[3] = "1073741825";
    EXPECT_THROW(openPasswordText(joinDash(fields), kPassword), PasswordHashLimitError);
    fields[3] = "4398046510080"; // libsodium's own maximum
    EXPECT_THROW(openPasswordText(joinDash(fields), kPassword), PasswordHashLimitError);
    EXPECT_NO_THROW(v2format::checkMemoryLimit(1073741824));
    EXPECT_THROW(sealP003(kText, kPassword, {1, 1073741825}, salt, nonce, std::nullopt),
                 PasswordHashLimitError);
}

TEST_F(V2Formats, ChallengeResponseUsesTheKeyHalfOfItsFormat)
{
    const auto derived = sodiumPwhash64(kPassword, salt, 3, 8192, crypto_pwhash_ALG_ARGON2I13);
    const auto respond = [&](PasswordEncryptedDataFormat format) {
        return v2format::passwordChallengeResponse(kPassword, base64Encode(challenge), base64Encode(salt), 3,
                                                   format, "argon2i13", 8192, noFloor());
    };
    EXPECT_EQ(respond(PasswordEncryptedDataFormat::p003),
              base64Encode(sodiumAuth(challenge, derived.data() + 32)));
    EXPECT_EQ(respond(PasswordEncryptedDataFormat::deprecatedP002),
              base64Encode(sodiumAuth(challenge, derived.data())));
    EXPECT_EQ(respond(PasswordEncryptedDataFormat::deprecatedP002),
              "oItE1gpYnTpO183Hr/srygUDNDF6ee/WWi2x6D//oW4=");
    EXPECT_EQ(respond(PasswordEncryptedDataFormat::p003).size(), 44u);

    // A text written with a challenge answers its own field 6.
    const auto fields = v2format::splitFields(kP003Vector);
    EXPECT_EQ(v2format::passwordChallengeResponse(kPassword, fields[5], fields[4], 1,
                                                  PasswordEncryptedDataFormat::p003, fields[1], 8192,
                                                  noFloor()),
              fields[6]);
}

TEST_F(V2Formats, ChallengeResponseFailuresReachTheCaller)
{
    const auto respond = [&](std::string_view challengeText, std::string_view saltText, long long ops,
                             long long mem) {
        return v2format::passwordChallengeResponse(kPassword, challengeText, saltText, ops,
                                                   PasswordEncryptedDataFormat::p003, "argon2id13", mem,
                                                   noFloor());
    };
    const auto challengeText = base64Encode(challenge);
    const auto saltText = base64Encode(salt);
    EXPECT_THROW(respond("%%%", saltText, 1, 8192), CryptoInputError);
    EXPECT_THROW(respond(challengeText, base64Encode(byteRun(1, 15)), 1, 8192), CryptoInputError);
    EXPECT_THROW(respond(challengeText, saltText, -1, 8192), CryptoInputError);
    EXPECT_THROW(respond(challengeText, saltText, 1, 1024), CryptoOperationError);
    EXPECT_THROW(respond(challengeText, saltText, 0, 8192), CryptoOperationError);
    EXPECT_THROW(respond(challengeText, saltText, 1, 1073741824LL * 4), PasswordHashLimitError);
}

// A server's challenge names the hashing costs; outside the bounds they are refused before any
// hashing: below libsodium's interactive limits of the algorithm named the response would be cheap
// to guess the password from, above the ceiling the hashing would take the machine.
TEST_F(V2Formats, ChallengeCostsOutsideTheBoundsAreRefusedBeforeHashing)
{
    constexpr long long kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        const char* algorithm;
        long long passes, memory;
        bool accepted;
    };
    const Case cases[] = {
        {"argon2id interactive", "argon2id13", 2, 64 * kMiB, true},
        {"argon2id moderate", "argon2id13", 3, 256 * kMiB, true},
        {"argon2id sensitive", "argon2id13", 4, 1024 * kMiB, true},
        {"argon2i interactive", "argon2i13", 4, 32 * kMiB, true},
        {"argon2i moderate", "argon2i13", 6, 128 * kMiB, true},
        {"argon2i sensitive", "argon2i13", 8, 512 * kMiB, true},
        {"at the ceiling", "argon2id13", 16, 1024 * kMiB, true},
        {"any other name is argon2id", "scrypt", 2, 64 * kMiB, true},
        {"argon2id one pass", "argon2id13", 1, 64 * kMiB, false},
        {"argon2id 8 KiB", "argon2id13", 1, 8192, false},
        {"argon2id 32 MiB", "argon2id13", 2, 32 * kMiB, false},
        {"argon2i three passes", "argon2i13", 3, 32 * kMiB, false},
        {"argon2i 16 MiB", "argon2i13", 4, 16 * kMiB, false},
        {"17 passes", "argon2id13", 17, 64 * kMiB, false},
        {"2^32 - 1 passes", "argon2id13", 4294967295LL, 64 * kMiB, false},
        {"1 GiB and a byte", "argon2id13", 2, 1024 * kMiB + 1, false},
        {"negative passes", "argon2id13", -2, 64 * kMiB, false},
        {"negative memory", "argon2id13", 2, -1, false},
    };
    const auto bounds = v2format::ChallengeCostBounds::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(v2format::checkChallengeCosts(c.algorithm, c.passes, c.memory, bounds));
        } else {
            EXPECT_THROW(v2format::checkChallengeCosts(c.algorithm, c.passes, c.memory, bounds),
                         PasswordHashLimitError);
            EXPECT_THROW(v2format::passwordChallengeResponse(
                             kPassword, base64Encode(challenge), base64Encode(salt), c.passes,
                             PasswordEncryptedDataFormat::p003, c.algorithm, c.memory),
                         PasswordHashLimitError);
        }
    }
    // The ceiling holds for whoever lowers the floor.
    EXPECT_THROW(v2format::passwordChallengeResponse(kPassword, base64Encode(challenge), base64Encode(salt),
                                                     17, PasswordEncryptedDataFormat::p003, "argon2id13",
                                                     8192, noFloor()),
                 PasswordHashLimitError);
}

// Stored texts keep opening with whatever limits they were written with (no floor), but a pass
// count above the ceiling, or a number too large to read, is refused like a greedy memory limit.
TEST_F(V2Formats, StoredLimitsAboveTheCeilingAreRefused)
{
    const auto good = v2format::splitFields(kP003Vector);
    std::vector<std::string> fields(good.begin(), good.end());
    const auto with = [&](std::size_t index, std::string value) {
        auto changed = fields;
        changed[index] = std::move(value);
        return joinDash(changed);
    };
    EXPECT_EQ(openPasswordText(kP003Vector, kPassword), DecryptionResult::success(std::string(kText)));
    EXPECT_THROW(openPasswordText(with(2, "17"), kPassword), PasswordHashLimitError);
    EXPECT_THROW(openPasswordText(with(2, "4294967295"), kPassword), PasswordHashLimitError);
    EXPECT_THROW(openPasswordText(with(2, "18446744073709551616"), kPassword), PasswordHashLimitError);
    EXPECT_THROW(openPasswordText(with(3, "18446744073709551616"), kPassword), PasswordHashLimitError);
    EXPECT_THROW(openPasswordText(with(3, "99999999999999999999999"), kPassword), PasswordHashLimitError);
    // Not a number at all stays an unreadable text.
    EXPECT_EQ(openPasswordText(with(3, "8192x"), kPassword), DecryptionResult::error());
    EXPECT_EQ(openPasswordText(with(2, "-1"), kPassword), DecryptionResult::error());
}

TEST(PasswordEncryptedDataFormatTest, ReadsTheTagAtTheStartOfTheText)
{
    EXPECT_EQ(passwordEncryptedDataFormatFromString("formatP002"),
              PasswordEncryptedDataFormat::deprecatedP002);
    EXPECT_EQ(passwordEncryptedDataFormatFromString("formatP003-argon2id13"),
              PasswordEncryptedDataFormat::p003);
    for (const std::string_view text : {"formatK002", "P003", "", " formatP003"}) {
        SCOPED_TRACE(text);
        try {
            passwordEncryptedDataFormatFromString(text);
            ADD_FAILURE() << "no failure";
        } catch (const UnimplementedFormatError& error) {
            EXPECT_STREQ(error.what(), "Unknown format in XPasswordEncryptionDataFormat.fromString");
        }
    }
}

TEST(Utf8Check, AcceptsWellFormedAndRefusesEveryMalformedShape)
{
    const auto valid = [](std::string_view text) { return v2format::isValidUtf8(bytesOf(text)); };
    EXPECT_TRUE(valid(""));
    EXPECT_TRUE(valid("plain ascii"));
    EXPECT_TRUE(valid("\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91")); // é € and a four-byte key emoji
    EXPECT_TRUE(valid("\xf4\x8f\xbf\xbf"));                     // U+10FFFF
    for (const std::string_view bad : {"\x80", "\xc3", "\xc0\x80", "\xe0\x80\xaf", "\xed\xbf\xbf",
                                       "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xe2\x82"}) {
        SCOPED_TRACE(::testing::PrintToString(bytesOf(bad)));
        EXPECT_FALSE(valid(bad));
    }
}

TEST(Utf8Check, FindsAFaultWhereverItStandsInALongText)
{
    const auto valid = [](const std::string& text) { return v2format::isValidUtf8(bytesOf(text)); };
    // Runs of ASCII of every length around a word, so that a fault falls at every offset.
    for (std::size_t run = 0; run <= 17; ++run) {
        SCOPED_TRACE(run);
        const std::string ascii(run, 'a');
        EXPECT_TRUE(valid(ascii + "\xc3\xa9" + ascii + "\xf0\x9f\x94\x91" + ascii + "\xe2\x82\xac"));
        for (const std::string bad : {"\x80", "\xc3", "\xed\xbf\xbf", "\xe2\x82", "\xff"}) {
            SCOPED_TRACE(::testing::PrintToString(bytesOf(bad)));
            EXPECT_FALSE(valid(ascii + bad + ascii));
            EXPECT_FALSE(valid(ascii + "\xc3\xa9" + ascii + bad));
        }
    }
}

// A secret box opened in pieces gives what libsodium's opening gives: the same clear text, the same
// refusals, and a UTF-8 check that no piece boundary changes.
TEST(TextBoxInPieces, OpensAsLibsodiumOpensWhereverThePiecesFall)
{
    std::mt19937 random(7);
    const auto key = SecretBytes::copyOf(std::string(crypto_secretbox_KEYBYTES, '\x5a'));
    std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES, 0x31);
    // Characters of one to four bytes and the faults UTF-8 may hold, drawn at random, so that piece
    // boundaries fall inside characters and between the bytes of faults.
    const std::vector<std::string> parts{
        "a",    "{\"k\":1}", "\xc3\xa9",     "\xe2\x82\xac", "\xf0\x9f\x94\x91",
        "\x80", "\xc3",      "\xed\xbf\xbf", "\xf8",         "\x80\x80\x80\x80"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t length = round < 100 ? round : random() % 3000;
        const bool faults = round % 2 == 1;
        while (text.size() < length)
            text += parts[random() % (faults ? parts.size() : 5)];
        const std::size_t pieceBytes = std::vector<std::size_t>{1, 64, 100, 128, 1000}[round % 5];
        SCOPED_TRACE(::testing::Message() << "length " << text.size() << ", pieces of " << pieceBytes);

        // One byte more than the text, so that an empty one has a buffer too.
        std::vector<std::uint8_t> sealed(text.size() + 1);
        std::array<std::uint8_t, crypto_secretbox_MACBYTES> mac{};
        crypto_secretbox_detached(sealed.data(), mac.data(),
                                  reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                  nonce.data(), key.data());
        auto cipher = sealed;
        const auto opening =
            v2format::openTextBoxInPieces({cipher.data(), text.size()}, mac, nonce, key, pieceBytes);
        const bool wellFormed = v2format::isValidUtf8(bytesOf(text));
        EXPECT_EQ(opening, wellFormed ? v2format::TextBoxOpening::opened : v2format::TextBoxOpening::notUtf8);
        EXPECT_EQ(std::string(cipher.begin(), cipher.begin() + text.size()), text);

        // An altered byte anywhere, in the cipher text or the authenticator, is refused, and leaves
        // the box as it was.
        auto altered = sealed;
        auto alteredMac = mac;
        if (!text.empty() && round % 3 != 0)
            altered[random() % text.size()] ^= 0x04;
        else
            alteredMac[random() % alteredMac.size()] ^= 0x04;
        const auto before = altered;
        EXPECT_EQ(
            v2format::openTextBoxInPieces({altered.data(), text.size()}, alteredMac, nonce, key, pieceBytes),
            v2format::TextBoxOpening::refused);
        EXPECT_EQ(altered, before);
    }
}

} // namespace
} // namespace lockwren
