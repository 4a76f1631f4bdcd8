/*
 * Checks secret-key, password, key-pair, signature and random-byte operations by round trips, by
 * field sizes and by comparison with direct libsodium calls. Asynchronous password operations go
 * through runTask, which waits for their result. Password texts are made either by the class
 * itself or by smallLimitP003, whose cheap, fixed derivation lets many cases run quickly. The
 * tests also pin how failures are reported: for password texts, a wrong password or unreadable
 * fields give an error result, while a refused format or an excessive hash limit throws. The write
 * limits are a setting shared between tests, so the fixture sets them around each one.
 */
#include "core/cryptography/crypto_errors.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v2_formats.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/core/cryptography/crypto_test_support.h"
#include "tests/support/guarded_memory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTimer>

namespace lockwren {
namespace {

using namespace lockwren::testing;
using Crypto = LockWrenCryptographyV2;

// These tests are about the derivation: they write at the limits production writes, not at the
// least ones the other tests write at.
class CryptographyV2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initCryptography(); }
    // The setting outlives the fixture object. Setting it before and after each test keeps a test
    // that changes it, such as the least-limits one, from affecting the next.
    void SetUp() override { v2format::writeAtLeastLimitsForTests(false); }
    void TearDown() override { v2format::writeAtLeastLimitsForTests(true); }
};

// A small-limit password text written directly with libsodium.
std::string smallLimitP003(std::string_view text, std::string_view password, std::uint8_t saltStart = 1)
{
    // Salt and nonce are fixed, so the same arguments give the same text each time. A different
    // saltStart gives another derived key for the same password, which the stepwise test uses to
    // imitate a file written anew.
    const auto salt = byteRun(saltStart, 16);
    const auto nonce = byteRun(2, 24);
    // One pass over 8192 bytes is the least that libsodium accepts for Argon2id. The result has 64
    // bytes, of which the secretbox below reads only the first 32 as its key.
    const auto derived = sodiumPwhash64(password, salt, 1, 8192, crypto_pwhash_ALG_ARGON2ID13);
    // Nine fields: format, algorithm, passes, memory in bytes, salt, challenge, response, nonce
    // and box. Challenge and response stay empty but must keep their places, since readers find
    // fields by index.
    return joinDash({"formatP003", "argon2id13", "1", "8192", base64Encode(salt), "", "", base64Encode(nonce),
                     base64Encode(sodiumSecretbox(text, nonce, derived.data()))});
}

// The suite's setup has already run init once, so this call is a repeat in the same process.
TEST_F(CryptographyV2, InitTwiceLeavesTheLibraryLoaded)
{
    initCryptography();
    EXPECT_TRUE(Crypto::isInitialized());
}

TEST_F(CryptographyV2, SecretKeyRoundTripsWithFreshNonces)
{
    const auto key = Crypto::generateSecretKeyForEncryption();
    ASSERT_EQ(key.size(), 32u);
    // The dashes in the third text must not add fields: the sealed form still splits into exactly
    // three. The empty text must also come back as a success, not as a failure.
    for (const std::string& text : std::vector<std::string>{
             "", "hello", "multi-line\nwith-dashes-and-ünïcödé ✓", std::string(5000, 'x')}) {
        SCOPED_TRACE(text.substr(0, 20));
        const auto sealed = Crypto::encryptWithSecretKey(text, key);
        EXPECT_TRUE(sealed.starts_with("formatK002-"));
        EXPECT_EQ(v2format::splitFields(sealed).size(), 3u);
        EXPECT_EQ(Crypto::decryptWithSecretKey(sealed, key), DecryptionResult::success(text));
    }
    // Equal text and key must still give different output, because a nonce used twice under one
    // key would break the cipher's secrecy.
    EXPECT_NE(Crypto::encryptWithSecretKey("same", key), Crypto::encryptWithSecretKey("same", key));
    EXPECT_THROW(Crypto::encryptWithSecretKey("x", byteRun(0, 16)), CryptoInputError);
    // A text of another format throws before any question of the key arises, whereas a key that
    // does not fit is reported in the result.
    EXPECT_THROW(Crypto::decryptWithSecretKey("formatP003-x", key), BadCryptoFormatException);
}

// A key held in guarded memory seals and opens the same texts as the bytes of that key.
TEST_F(CryptographyV2, AGuardedKeyAndItsBytesReadEachOthersTexts)
{
    const auto bytes = Crypto::generateSecretKeyForEncryption();
    const SecretBytes guarded = SecretBytes::copyOf(std::span<const std::uint8_t>(bytes));
    const std::string text = "event ✓";
    EXPECT_EQ(Crypto::decryptWithSecretKey(Crypto::encryptWithSecretKey(text, guarded), bytes),
              DecryptionResult::success(text));
    EXPECT_EQ(Crypto::decryptWithSecretKey(Crypto::encryptWithSecretKey(text, bytes), guarded),
              DecryptionResult::success(text));
    EXPECT_NE(Crypto::encryptWithSecretKey(text, guarded), Crypto::encryptWithSecretKey(text, guarded));
    // A key of the right length but the wrong value gives a result without authentication success.
    // Only a key of the wrong length, as with the 16 bytes below, throws.
    const SecretBytes other = SecretBytes::copyOf(std::span<const std::uint8_t>(byteRun(7, 32)));
    EXPECT_FALSE(Crypto::decryptWithSecretKey(Crypto::encryptWithSecretKey(text, guarded), other)
                     .authenticationSuccess());
    const SecretBytes shortKey = SecretBytes::copyOf(std::span<const std::uint8_t>(byteRun(0, 16)));
    EXPECT_THROW(Crypto::encryptWithSecretKey(text, shortKey), CryptoInputError);
    EXPECT_THROW(Crypto::decryptWithSecretKey("formatP003-x", guarded), BadCryptoFormatException);
}

TEST_F(CryptographyV2, PasswordTextRoundTripsAtTheInteractiveLimits)
{
    const std::string text = "vault content ✓";
    const std::string password = "pässword";
    const auto sealed = runTask(Crypto::encryptWithPassword(text, password, false));
    const auto fields = v2format::splitFields(sealed);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[0], "formatP003");
    EXPECT_EQ(fields[1], "argon2id13");
    // These are libsodium's interactive limits: 2 passes over 64 MiB, which is 64 * 1024 * 1024 =
    // 67108864 bytes. Existing texts carry their own limits, so a change here affects new texts
    // only.
    EXPECT_EQ(fields[2], "2");
    EXPECT_EQ(fields[3], "67108864");
    // Base64 turns each 3 bytes into 4 characters and pads the rest: a 16-byte salt takes 24
    // characters, and the 24-byte nonce further down takes 32.
    EXPECT_EQ(fields[4].size(), 24u);
    // Passing false as the last argument leaves challenge and response empty. With true both are
    // filled, as the challenge test shows.
    EXPECT_EQ(fields[5], "");
    EXPECT_EQ(fields[6], "");
    EXPECT_EQ(fields[7].size(), 32u);
    // The size counts UTF-8 bytes, not characters: the check mark takes 3, so the text has 17
    // bytes and its box, with the 16-byte tag, has 33.
    EXPECT_EQ(decoded(fields[8]).size(), text.size() + 16);
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, password)), DecryptionResult::success(text));
}

// The other test programs write at libsodium's least limits; the texts name them and open as any.
TEST_F(CryptographyV2, TestsWriteAtTheLeastLimitsThatTheTextsName)
{
    // SetUp has just switched this off, so the test has to switch it on itself before writing.
    v2format::writeAtLeastLimitsForTests(true);
    const auto sealed = runTask(Crypto::encryptWithPassword("vault content", "pw", true));
    const auto fields = v2format::splitFields(sealed);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[2], "1");
    EXPECT_EQ(fields[3], "8192");
    // Decryption is given no limits: it takes them from the text, so texts written at different
    // limits open through the same call.
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, "pw")), DecryptionResult::success("vault content"));
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, "other")), DecryptionResult::error());
}

TEST_F(CryptographyV2, PreparedPasswordEncryptionSealsOneTextThatOpensWithThePassword)
{
    const auto password =
        std::make_shared<const SecretBytes>(SecretBytes::copyOf(std::string_view("pässword")));
    // The slow hashing is awaited here, so seal can be an ordinary call that returns the text at
    // once. The object holds one nonce, and sealing a second text with it would reuse that nonce
    // under the same key; the second call must therefore throw.
    const auto prepared = runTask(Crypto::preparePasswordEncryption(password, true));
    const auto sealed = prepared->seal("vault content");
    const auto fields = v2format::splitFields(sealed);
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_EQ(fields[1], "argon2id13");
    EXPECT_FALSE(fields[5].empty());
    EXPECT_FALSE(fields[6].empty());
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, "pässword")),
              DecryptionResult::success("vault content"));
    // The same text must open whether the password comes as plain text or as shared guarded
    // memory.
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, password)),
              DecryptionResult::success("vault content"));
    // Its nonce serves once.
    EXPECT_THROW(prepared->seal("another text"), std::logic_error);
}

TEST_F(CryptographyV2, PasswordChallengeOfATextIsAnsweredFromItsOwnFields)
{
    const auto first = runTask(Crypto::encryptWithPassword("pro vault", "master", true));
    const auto fields = v2format::splitFields(first);
    ASSERT_EQ(fields.size(), 9u);
    // The challenge has the length of 16 bytes in base64, and the response below that of 32 bytes.
    EXPECT_EQ(fields[5].size(), 24u);
    EXPECT_EQ(fields[6].size(), 44u);
    // The response depends on the password, the challenge and the key derivation, so salt,
    // algorithm and limits must be those of the text. The literals 2 and 67108864 repeat what the
    // fixture's limits put in fields 2 and 3; if those limits change, these must follow.
    const auto response = runTask(Crypto::computePasswordChallengeResponse(
        "master", std::string(fields[5]), std::string(fields[4]), 2, PasswordEncryptedDataFormat::p003,
        std::string(fields[1]), 67108864));
    EXPECT_EQ(response, fields[6]);
}

TEST_F(CryptographyV2, PasswordDecryptionOutcomes)
{
    const auto sealed = smallLimitP003("small", "pw");
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, "pw")), DecryptionResult::success("small"));
    // The prefix has ten characters, so substr(10) keeps everything from the first dash on. Only
    // the format name changes, and the P002 text must open with the same fields.
    EXPECT_EQ(runTask(Crypto::decryptWithPassword("formatP002" + sealed.substr(10), "pw")),
              DecryptionResult::success("small"));
    EXPECT_EQ(runTask(Crypto::decryptWithPassword(sealed, "wrong")), DecryptionResult::error());
    // A known password prefix with unreadable fields is an error result, like a wrong password.
    // The next two texts, with another prefix or none, throw instead.
    EXPECT_EQ(runTask(Crypto::decryptWithPassword("formatP003-garbage", "pw")), DecryptionResult::error());
    EXPECT_THROW(runTask(Crypto::decryptWithPassword("formatK002" + sealed.substr(10), "pw")),
                 BadCryptoFormatException);
    EXPECT_THROW(runTask(Crypto::decryptWithPassword("", "pw")), BadCryptoFormatException);

    auto fields = v2format::splitFields(sealed);
    std::vector<std::string> greedy(fields.begin(), fields.end());
    // The memory field comes from the text itself, so it has to be bounded before hashing starts.
    // 16 * 1024 * 1024 * 1024 = 17179869184 bytes must be refused with an exception, not reported
    // as a wrong password.
    greedy[3] = "17179869184"; // 16 GiB
    EXPECT_THROW(runTask(Crypto::decryptWithPassword(joinDash(greedy), "pw")), PasswordHashLimitError);
    // The challenge computation takes its limits from the caller and has to apply the same bound.
    EXPECT_THROW(runTask(Crypto::computePasswordChallengeResponse(
                     "pw", base64Encode(byteRun(0, 16)), base64Encode(byteRun(0, 16)), 2,
                     PasswordEncryptedDataFormat::p003, "argon2id13", 17179869184LL)),
                 PasswordHashLimitError);
}

// A vault file is opened in steps that overlap: the key derived from the file's first bytes, the box
// decoded, then deciphered. Whatever head the key came from, the steps give what the opening in one
// go gives; a key derived from the text's own fields is the one used.
TEST_F(CryptographyV2, APasswordTextOpenedInStepsOpensAsInOneGo)
{
    const auto sealed = smallLimitP003("vault \u2713", "pw");
    const auto fields = v2format::splitFields(sealed);
    // Rebuilds the sealed text with one field replaced. The other fields stay equal, so a failing
    // case points to that field alone.
    const auto with = [&fields](std::size_t at, std::string value) {
        std::vector<std::string> changed(fields.begin(), fields.end());
        changed[at] = std::move(value);
        return joinDash(changed);
    };
    // The clear text has 9 bytes, so the box has 25 and the changed byte is number 12. That lies
    // within the 16-byte tag at the front, so authentication must fail.
    auto box = decoded(fields[8]);
    box[box.size() / 2] ^= 0x01;
    // Everything up to and including the dash before the box: 89 of the text's 125 characters. The
    // 100-character head used below therefore reaches 11 characters into the box.
    const std::string boxStart = sealed.substr(0, sealed.size() - fields[8].size());
    // The key is derived from head and headPassword, then offered when text is opened with
    // password. The two passwords differ in just one case, which shows which of them decides.
    struct Case {
        const char* name;
        std::string head; // what the key is derived from
        const char* headPassword;
        std::string text;
        const char* password;
        bool opens;
    };
    // A head that yields no key, or one from another salt, must not stop the opening: the key is
    // then derived from the text's own fields. A key whose fields match is used as it is, so one
    // made from "other" fails even though the right password is given at the opening. The bytes c0
    // af decrypt correctly but are not valid UTF-8, and must still not count as a success.
    const Case cases[] = {
        {"its own head", sealed.substr(0, 100), "pw", sealed, "pw", true},
        {"its head with the file's line 2", sealed + "\nformatK002-a-b", "pw", sealed, "pw", true},
        {"a head cut before the box", boxStart.substr(0, boxStart.size() - 1), "pw", sealed, "pw", true},
        {"the head of a file written since", smallLimitP003("x", "pw", 9), "pw", sealed, "pw", true},
        {"a head that is no password text", "formatK002-a-b", "pw", sealed, "pw", true},
        {"a head that does not read", with(7, "AAAA"), "pw", sealed, "pw", true},
        {"a key ahead from another password is the one used", sealed, "other", sealed, "pw", false},
        {"a wrong password", sealed, "wrong", sealed, "wrong", false},
        {"an altered box", sealed, "pw", with(8, base64Encode(box)), "pw", false},
        {"a box that is not base64", sealed, "pw", with(8, "@@@@"), "pw", false},
        {"a box too short", sealed, "pw", with(8, "AAAA"), "pw", false},
        {"a salt too short", with(4, "AAAA"), "pw", with(4, "AAAA"), "pw", false},
        {"a clear text that is not UTF-8", smallLimitP003("\xc0\xaf", "pw"), "pw",
         smallLimitP003("\xc0\xaf", "pw"), "pw", false},
        {"fields missing", "formatP003-argon2id13-1-8192", "pw", "formatP003-argon2id13-1-8192", "pw", false},
    };
    const auto guarded = [](const char* text) {
        return std::make_shared<const SecretBytes>(SecretBytes::copyOf(std::string_view(text)));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = runTask(Crypto::derivePasswordTextKey(c.head, guarded(c.headPassword)));
        auto decodedText = runTask(Crypto::decodePasswordText(c.text));
        // Both earlier results are moved in, so neither may be used afterwards. The password goes
        // along because the key may have to be derived here after all.
        const auto opened = runTask(
            Crypto::openDecodedKeepingKey(std::move(decodedText), std::move(key), guarded(c.password)));
        EXPECT_EQ(opened.result.authenticationSuccess(), c.opens);
        // The comparison is skipped when the key ahead came from another password: opening in one
        // go would use the right password and succeed, while the steps must fail.
        if (std::string_view(c.headPassword) == c.password) {
            EXPECT_EQ(opened.result, runTask(Crypto::decryptWithPassword(c.text, c.password)));
        }
    }
    // Whether a key came out depends on how far the head reaches. The first 100 characters hold
    // all the fields before the box; the first 40 end inside the salt, which starts at character
    // 29, so no key can be made.
    EXPECT_TRUE(runTask(Crypto::derivePasswordTextKey(sealed.substr(0, 100), guarded("pw"))));
    EXPECT_FALSE(runTask(Crypto::derivePasswordTextKey(boxStart.substr(0, 40), guarded("pw"))));

    // Refused formats and limits are raised by the decoding, as by the opening in one go.
    EXPECT_THROW(runTask(Crypto::decodePasswordText("formatK002" + sealed.substr(10))),
                 BadCryptoFormatException);
    const auto greedy = with(3, "17179869184"); // 16 GiB
    // The early derivation only prepares, so an excessive limit gives no key there instead of an
    // exception. The error is raised by the decoding, which keeps it in one place for callers that
    // run both steps.
    EXPECT_FALSE(runTask(Crypto::derivePasswordTextKey(greedy, guarded("pw"))));
    EXPECT_THROW(runTask(Crypto::decodePasswordText(greedy)), PasswordHashLimitError);
}

// The hashing runs on a worker: the event loop keeps serving timers while it is awaited.
TEST_F(CryptographyV2, PasswordHashingLeavesTheEventLoopTicking)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // The timer belongs to this thread, so the lambda runs here, from the event loop, while
    // runTask waits. That is why a plain int is enough for the count.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const auto first = runTask(Crypto::encryptWithPassword("text", "password", false));
    // Counting the two hashings apart shows that the loop stays free each time, not only while the
    // first one runs.
    const int ticksDuringFirst = ticks;
    const auto second = runTask(Crypto::encryptWithPassword("text", "password", false));
    timer.stop();
    // Argon2id over 64 MiB takes tens of milliseconds at least; a blocked loop would not tick.
    EXPECT_GE(ticksDuringFirst, 3);
    EXPECT_GE(ticks - ticksDuringFirst, 3);
    EXPECT_NE(first, second); // fresh salt and nonce
    EXPECT_NE(v2format::splitFields(first)[4], v2format::splitFields(second)[4]);
}

TEST_F(CryptographyV2, SealedBoxesOpenOnlyWithTheirKeyPair)
{
    const auto pair = Crypto::generateEncryptionKeyPair();
    EXPECT_EQ(decoded(pair.publicKey()).size(), 32u);
    EXPECT_EQ(decoded(pair.privateKey()).size(), 32u);
    const std::string text = "shared vault key ✓";
    const auto sealed = Crypto::encryptWithPublicKey(text, pair.publicKey());
    const auto sealedBytes = decoded(sealed);
    // A sealed box carries a 32-byte one-time public key and a 16-byte tag, 48 bytes in all. The
    // text has 20 bytes, so the sealed form has 68.
    EXPECT_EQ(sealedBytes.size(), text.size() + 48);
    EXPECT_EQ(Crypto::decryptWithPrivateKey(sealed, pair), text);

    // libsodium itself opens it with the same pair.
    std::vector<std::uint8_t> opened(text.size());
    ASSERT_EQ(crypto_box_seal_open(opened.data(), sealedBytes.data(), sealedBytes.size(),
                                   decoded(pair.publicKey()).data(), decoded(pair.privateKey()).data()),
              0);
    EXPECT_EQ(textOf(opened), text);

    // One flipped bit in the last ciphertext byte keeps the length and the base64 valid, so only
    // authentication can notice it.
    auto tampered = sealedBytes;
    tampered.back() ^= 1;
    // Well-formed input that fails to open, through a foreign pair or a changed byte, is a
    // CryptoOperationError. Input that cannot be tried at all, such as 47 bytes where 48 are the
    // least, bad base64 or a 31-byte key, is a CryptoInputError.
    EXPECT_THROW(Crypto::decryptWithPrivateKey(sealed, Crypto::generateEncryptionKeyPair()),
                 CryptoOperationError);
    EXPECT_THROW(Crypto::decryptWithPrivateKey(base64Encode(tampered), pair), CryptoOperationError);
    EXPECT_THROW(Crypto::decryptWithPrivateKey(base64Encode(byteRun(0, 47)), pair), CryptoInputError);
    EXPECT_THROW(Crypto::decryptWithPrivateKey("@@@@", pair), CryptoInputError);
    EXPECT_THROW(
        Crypto::decryptWithPrivateKey(sealed, Base64KeyPair(pair.publicKey(), base64Encode(byteRun(0, 31)))),
        CryptoInputError);
    EXPECT_THROW(Crypto::encryptWithPublicKey(text, base64Encode(byteRun(0, 31))), CryptoInputError);
    // An empty text makes a box of exactly the 48 extra bytes, the shortest that must be accepted.
    EXPECT_EQ(Crypto::decryptWithPrivateKey(Crypto::encryptWithPublicKey("", pair.publicKey()), pair), "");
}

TEST_F(CryptographyV2, SignaturesAreCombinedEd25519)
{
    const auto pair = Crypto::generateSigningKeyPair();
    const auto publicKey = decoded(pair.publicKey());
    const auto privateKey = decoded(pair.privateKey());
    ASSERT_EQ(publicKey.size(), 32u);
    ASSERT_EQ(privateKey.size(), 64u);

    const auto message = bytesOf("device challenge \x01\x02");
    // The combined form is the 64-byte signature followed by the message itself: 19 message bytes
    // give 83.
    const auto signedMessage = decoded(Crypto::signWithPrivateKey(base64Encode(message), pair.privateKey()));
    ASSERT_EQ(signedMessage.size(), message.size() + 64);
    EXPECT_TRUE(std::equal(message.begin(), message.end(), signedMessage.begin() + 64));

    std::vector<std::uint8_t> detached(64);
    // Ed25519 signatures are deterministic, so a detached signature by libsodium over the same
    // message and key must equal the first 64 bytes exactly.
    crypto_sign_detached(detached.data(), nullptr, message.data(), message.size(), privateKey.data());
    EXPECT_TRUE(std::equal(detached.begin(), detached.end(), signedMessage.begin()));
    std::vector<std::uint8_t> verified(message.size());
    unsigned long long verifiedLength = 0;
    EXPECT_EQ(crypto_sign_open(verified.data(), &verifiedLength, signedMessage.data(), signedMessage.size(),
                               publicKey.data()),
              0);
    EXPECT_EQ(verified, message);

    EXPECT_THROW(Crypto::signWithPrivateKey("AAAA", pair.publicKey()), CryptoInputError); // 32 bytes, not 64
    EXPECT_THROW(Crypto::signWithPrivateKey("not base64!", pair.privateKey()), CryptoInputError);
    // An empty message can be signed too; the output is then the signature alone.
    EXPECT_EQ(decoded(Crypto::signWithPrivateKey("", pair.privateKey())).size(), 64u);
}

TEST_F(CryptographyV2, KeyPairsKeepTheirBase64JsonForm)
{
    const auto pair = Crypto::generateEncryptionKeyPair();
    const auto json = pair.toJson();
    // Compares the written text and not just the values, so the order matters as well: public
    // first, then private.
    EXPECT_EQ(json.dump(), R"({"public":")" + pair.publicKey() + R"(","private":")" +
                               std::string(pair.privateKey()) + R"("})");
    EXPECT_EQ(Base64KeyPair::fromJson(json), pair);
    // Reading goes by name, so the opposite order is accepted.
    EXPECT_EQ(Base64KeyPair::fromJson(nlohmann::ordered_json::parse(R"({"private":"b","public":"a"})")),
              Base64KeyPair("a", "b"));
    // One missing key, one number, one null and one array: each must throw, and none may turn into
    // an empty key.
    for (const auto* bad : {R"({"public":"a"})", R"({"public":"a","private":1})",
                            R"({"public":null,"private":"b"})", R"(["a","b"])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Base64KeyPair::fromJson(nlohmann::ordered_json::parse(bad)), std::invalid_argument);
    }
}

TEST_F(CryptographyV2, PrivateKeysLiveInGuardedMemoryOnly)
{
    // The lambda hides the helper of the same name, so the call inside needs its full namespace.
    const auto inGuardedMemory = [](std::string_view text) {
        return lockwren::testing::inGuardedMemory(text.data(), text.size());
    };
    const auto encryption = Crypto::generateEncryptionKeyPair();
    const auto signing = Crypto::generateSigningKeyPair();
    EXPECT_TRUE(inGuardedMemory(encryption.privateKey()));
    EXPECT_TRUE(inGuardedMemory(signing.privateKey()));
    EXPECT_EQ(decoded(signing.privateKey()).size(), 64u);

    const Base64KeyPair fromTexts("cHVibGlj", "cHJpdmF0ZSBrZXkgb2YgdGhpcyBkZXZpY2U=");
    const auto fromJson = Base64KeyPair::fromJson(fromTexts.toJson());
    // Copy construction and assignment are covered apart, since either could leave the private key
    // in ordinary memory. The assigned pair starts with other values, so the check also shows that
    // they were replaced.
    Base64KeyPair copied = fromJson;
    Base64KeyPair assigned("a", "b");
    assigned = copied;
    const std::initializer_list<const Base64KeyPair*> pairs = {&fromTexts, &fromJson, &copied, &assigned};
    for (const auto* pair : pairs) {
        EXPECT_TRUE(inGuardedMemory(pair->privateKey()));
        EXPECT_EQ(*pair, fromTexts);
        EXPECT_EQ(pair->toJson().dump(),
                  R"({"public":"cHVibGlj","private":"cHJpdmF0ZSBrZXkgb2YgdGhpcyBkZXZpY2U="})");
    }
    // Each copy is a guarded buffer of its own.
    EXPECT_NE(copied.privateKey().data(), fromJson.privateKey().data());
    // The public halves are equal here, so the comparison has to look at the private half as well.
    EXPECT_NE(Base64KeyPair("cHVibGlj", "b"), fromTexts);
}

TEST_F(CryptographyV2, RandomBytesHaveTheAskedLength)
{
    // Zero is a valid request and gives an empty result.
    for (const std::size_t count : {0u, 1u, 16u, 1000u}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Crypto::generateSecureRandomBytes(count).size(), count);
    }
    // Two runs of 32 random bytes agree with a chance of 1 in 2^256, so equality would mean a
    // generator that repeats itself.
    EXPECT_NE(Crypto::generateSecureRandomBytes(32), Crypto::generateSecureRandomBytes(32));
}

} // namespace
} // namespace lockwren
