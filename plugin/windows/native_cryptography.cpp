/*
 * Encrypts and decrypts texts with a 64-byte key, a password or an RSA key pair, signs challenges,
 * and derives raw bits and challenge responses from a password. Each handler passes a lambda to
 * answerWith, which sends either the map it returns or a map with an error text. In the tagged
 * symmetric formats the first 32 key bytes encrypt with AES-CBC and the next 32 authenticate with
 * HMAC-SHA256, and decryption compares the MAC first. Untagged texts take the legacy paths, which
 * work with a 32-byte key. No state is kept between calls.
 */
#include <initializer_list>

#include "platform/windows_api/cryptography.h"
#include "plugin/windows/windows_plugin_support.h"

// The first-generation symmetric formats (formatK001, formatP001 and the unprefixed legacy forms),
// the password challenge response and the raw PBKDF2 derivation, computed with the platform's
// cryptography.
namespace lockwren::windows_plugin {

using namespace winapi;

namespace {

// The count is not written into the encrypted texts, so changing it would make the existing
// password texts unreadable.
constexpr std::uint32_t kPasswordIterations = 100000;
// Both tags are 11 characters long, and the fixed offsets in the decryptors count on that. The
// hyphen is not a standard Base64 character, so an untagged Base64 text cannot start with a tag.
constexpr std::u16string_view kK001Tag = u"formatK001-";
constexpr std::u16string_view kP001Tag = u"formatP001-";

// A check of the arguments that failed: its text is the answer.
struct CheckFailed {
    std::string text;
};

IBuffer bytesOf(const std::u16string& text)
{
    return CryptographicBuffer::ConvertStringToBinary(text, BinaryStringEncoding::Utf8);
}
std::string textOf(const IBuffer& bytes)
{
    return utf16ToUtf8(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, bytes));
}
IBuffer fromBase64(const std::u16string& text)
{
    return CryptographicBuffer::DecodeFromBase64String(text);
}
std::string toBase64(const IBuffer& bytes)
{
    return utf16ToUtf8(CryptographicBuffer::EncodeToBase64String(bytes));
}

// Bytes [from, from + count) as a data reader gives them: reading past the end fails.
IBuffer slice(const IBuffer& bytes, std::size_t from, std::size_t count)
{
    // slice(key, 32, 32) needs at least 64 bytes; a shorter buffer ends as an HResultError that
    // answerWith turns into an error answer.
    if (from + count > bytes.size())
        throw HResultError(static_cast<HRESULT>(0x8000000Bu),
                           "The operation attempted to access data outside the valid range");
    return IBuffer(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// No separators or lengths go in between, so the parts must come in the same order when a MAC is
// made and when it is checked.
IBuffer concat(std::initializer_list<const IBuffer*> parts)
{
    IBuffer joined;
    for (const auto* part : parts)
        joined.insert(joined.end(), part->begin(), part->end());
    return joined;
}

// Characters [from, to] of a text (inclusive), or to its end.
std::u16string field(const std::u16string& text, std::size_t from, std::size_t to)
{
    // Both ends count, hence the + 1: field(text, 11, 54) gives 44 characters, the Base64 length
    // of 32 bytes.
    return text.substr(from, to - from + 1);
}
std::u16string rest(const std::u16string& text, std::size_t from)
{
    // A start equal to the size gives an empty text and one beyond it throws, so callers run
    // checkLength first.
    return text.substr(from);
}

IBuffer hmacSha256(const IBuffer& key, const IBuffer& data)
{
    auto hash = MacAlgorithmProvider::OpenAlgorithm(MacAlgorithmNames::HmacSha256()).CreateHash(key);
    hash.Append(data);
    return hash.GetValueAndReset();
}

// A 32-byte key selects AES-256. PKCS#7 always adds padding, so 5 bytes of plaintext become 16 of
// ciphertext, and 16 become 32.
CryptographicKey aesKey(const IBuffer& key)
{
    return SymmetricKeyAlgorithmProvider::OpenAlgorithm(SymmetricAlgorithmNames::AesCbcPkcs7())
        .CreateSymmetricKey(key);
}

// The password enters as its UTF-8 bytes. A count of 64 is exactly one SHA-512 output block,
// enough for an encryption key and a MAC key.
IBuffer DerivePbkdf2Sha512(const std::u16string& password, const IBuffer& salt, std::uint32_t iterations,
                           std::uint32_t count)
{
    const auto provider =
        KeyDerivationAlgorithmProvider::OpenAlgorithm(KeyDerivationAlgorithmNames::Pbkdf2Sha512());
    const auto secret = bytesOf(password);
    const auto parameters = KeyDerivationParameters::BuildForPbkdf2(salt, iterations);
    const auto key = provider.CreateKey(secret);
    return CryptographicEngine::DeriveKeyMaterial(key, parameters, count);
}

// Failures travel as a successful reply with an error entry, so the application has to look for
// that entry.
EncodableValue errorAnswer(std::string text)
{
    return EncodableMap{{"error", std::move(text)}};
}

// Used once decryption has succeeded; a MAC mismatch answers authenticationSuccess false and no
// value instead.
EncodableValue decrypted(const std::string& value)
{
    return EncodableMap{{"value", value}, {"authenticationSuccess", true}};
}

// The frame every handler follows: checks, then the work under one guard; one answer.
template <typename Work> void answerWith(MethodResult& result, Work work)
{
    try {
        // The work runs to its end before success is called, so when it throws nothing has been
        // sent and a catch block can still answer.
        result.success(work());
    } catch (const CheckFailed& failed) {
        // CheckFailed does not derive from std::exception and needs a catch of its own.
        result.success(errorAnswer(failed.text));
    } catch (const HResultError& e) {
        result.success(errorAnswer(failureMessage(e)));
    } catch (const std::exception& e) {
        result.success(errorAnswer(failureMessage(e)));
    }
}

void check(bool failed, const char* text)
{
    if (failed) throw CheckFailed{text};
}

// The minimum is the offset where the ciphertext starts, so a text of exactly that length passes
// and yields an empty ciphertext.
void checkLength(const std::u16string& text, std::size_t minimum, const char* handler)
{
    if (text.size() < minimum)
        throw CheckFailed{std::string(handler) + " received an encryptedMessage too short for its format."};
}

} // namespace

void EncryptToStringWithKey(const EncodableValue& arguments, Result result)
{
    const auto message = utf8ToUtf16(GetStringArgument("message", arguments));
    const auto keyBase64 = utf8ToUtf16(GetStringArgument("key512Base64", arguments));
    answerWith(*result, [&]() -> EncodableValue {
        check(message.empty(), "EncryptToStringWithKey received an empty message.");
        check(keyBase64.empty(), "EncryptToStringWithKey received an empty key512Base64.");
        const auto key = fromBase64(keyBase64);
        // Bytes beyond the first 64 are accepted and ignored.
        check(key.size() < 64, "EncryptToStringWithKey received an key shorter than 64 bytes.");
        const auto plaintext = bytesOf(message);
        const auto encryptionKey = slice(key, 0, 32), macKey = slice(key, 32, 32);
        // A new IV for each message makes equal messages encrypt differently under one key. Its 16
        // bytes are the AES block size.
        const auto iv = CryptographicBuffer::GenerateRandom(16);
        const auto ciphertext = CryptographicEngine::Encrypt(aesKey(encryptionKey), plaintext, iv);
        // The IV is covered as well, because a changed IV would alter the first decrypted block.
        const auto mac = hmacSha256(macKey, concat({&iv, &ciphertext}));
        // Each part is encoded on its own, which keeps the offsets fixed. A 5-byte message gives
        // 11 characters of tag, 44 of MAC, 24 of IV and 24 of ciphertext, 103 in all.
        return EncodableMap{
            {"encryptedMessage", "formatK001-" + toBase64(mac) + toBase64(iv) + toBase64(ciphertext)}};
    });
}

void DecryptStringWithKey(const EncodableValue& arguments, Result result)
{
    const auto encrypted = utf8ToUtf16(GetStringArgument("encryptedMessage", arguments));
    const auto keyBase64 = utf8ToUtf16(GetStringArgument("key512Base64", arguments));
    answerWith(*result, [&]() -> EncodableValue {
        check(encrypted.empty(), "DecryptStringWithKey received an empty encryptedMessage.");
        check(keyBase64.empty(), "DecryptStringWithKey received an empty key512Base64.");
        if (encrypted.starts_with(kK001Tag)) {
            const auto key = fromBase64(keyBase64);
            check(key.size() < 64, "DecryptStringWithKey received an key shorter than 64 bytes.");
            // The tag takes characters 0 to 10, the MAC 11 to 54, the IV 55 to 78, and the
            // ciphertext starts at 79.
            checkLength(encrypted, 79, "DecryptStringWithKey");
            const auto mac = fromBase64(field(encrypted, 11, 54));
            const auto iv = fromBase64(field(encrypted, 55, 78));
            const auto ciphertext = fromBase64(rest(encrypted, 79));
            const auto encryptionKey = slice(key, 0, 32), macKey = slice(key, 32, 32);
            const auto computed = hmacSha256(macKey, concat({&iv, &ciphertext}));
            // Compared before decrypting, so that a wrong key or a changed text is answered as
            // failed authentication and not as a decryption error.
            if (!CryptographicBuffer::Compare(mac, computed))
                return EncodableMap{{"authenticationSuccess", false}};
            return decrypted(textOf(CryptographicEngine::Decrypt(aesKey(encryptionKey), ciphertext, iv)));
        }
        // Legacy forms: first the JSON form, then the concatenated one.
        try {
            // Any failure in this block, a wrong key included, moves on to the concatenated form,
            // so an error the caller sees comes from that second attempt.
            const auto json = JsonObject::Parse(encrypted);
            const auto iv = fromBase64(json.GetNamedString(u"iv"));
            const auto cipher = fromBase64(json.GetNamedString(u"cipher"));
            // The legacy forms need only an encryption key: 32 bytes are enough, and of a longer
            // key the first 32 are used.
            const auto key = slice(fromBase64(keyBase64), 0, 32);
            return decrypted(textOf(CryptographicEngine::Decrypt(aesKey(key), cipher, iv)));
        } catch (...) {
        }
        checkLength(encrypted, 24, "DecryptStringWithKey");
        // The 16 bytes of the IV take 24 Base64 characters, 0 to 23.
        const auto iv = fromBase64(field(encrypted, 0, 23));
        const auto ciphertext = fromBase64(rest(encrypted, 24));
        const auto key = slice(fromBase64(keyBase64), 0, 32);
        return decrypted(textOf(CryptographicEngine::Decrypt(aesKey(key), ciphertext, iv)));
    });
}

void EncryptToStringWithPassword(const EncodableValue& arguments, Result result)
{
    const auto message = utf8ToUtf16(GetStringArgument("message", arguments));
    const auto password = utf8ToUtf16(GetStringArgument("password", arguments));
    answerWith(*result, [&]() -> EncodableValue {
        check(message.empty(), "EncryptToStringWithPassword received an empty message.");
        check(password.empty(), "EncryptToStringWithPassword received an empty password.");
        const auto plaintext = bytesOf(message);
        const auto salt = CryptographicBuffer::GenerateRandom(32);
        // A new salt gives each message its own pair of keys. It travels in the text, because
        // decryption has to derive the same pair.
        const auto derived = DerivePbkdf2Sha512(password, salt, kPasswordIterations, 64);
        const auto encryptionKey = slice(derived, 0, 32), macKey = slice(derived, 32, 32);
        const auto iv = CryptographicBuffer::GenerateRandom(16);
        const auto ciphertext = CryptographicEngine::Encrypt(aesKey(encryptionKey), plaintext, iv);
        const auto mac = hmacSha256(macKey, concat({&salt, &iv, &ciphertext}));
        const auto challenge = CryptographicBuffer::GenerateRandom(16);
        // ComputePasswordChallengeResponse reaches this same value from the password, salt and
        // challenge alone, so a password can be checked without the ciphertext.
        const auto response = hmacSha256(macKey, challenge);
        // The parts start at these offsets: salt 11, challenge 55, response 79, MAC 123, IV 167,
        // ciphertext 191. A 5-byte message gives 191 + 24 = 215 characters.
        return EncodableMap{{"encryptedMessage", "formatP001-" + toBase64(salt) + toBase64(challenge) +
                                                     toBase64(response) + toBase64(mac) + toBase64(iv) +
                                                     toBase64(ciphertext)}};
    });
}

void DecryptStringWithPassword(const EncodableValue& arguments, Result result)
{
    const auto encrypted = utf8ToUtf16(GetStringArgument("encryptedMessage", arguments));
    const auto password = utf8ToUtf16(GetStringArgument("password", arguments));
    answerWith(*result, [&]() -> EncodableValue {
        check(encrypted.empty(), "DecryptStringWithPassword received an empty encryptedMessage.");
        check(password.empty(), "DecryptStringWithPassword received an empty password.");
        if (encrypted.starts_with(kP001Tag)) {
            checkLength(encrypted, 191, "DecryptStringWithPassword");
            const auto salt = fromBase64(field(encrypted, 11, 54));
            // Characters 55 to 122 hold the challenge and its response, which decryption does not
            // need.
            const auto mac = fromBase64(field(encrypted, 123, 166));
            const auto iv = fromBase64(field(encrypted, 167, 190));
            const auto ciphertext = fromBase64(rest(encrypted, 191));
            const auto derived = DerivePbkdf2Sha512(password, salt, kPasswordIterations, 64);
            const auto encryptionKey = slice(derived, 0, 32), macKey = slice(derived, 32, 32);
            // The order must match EncryptToStringWithPassword. A wrong password derives another
            // MAC key and so ends in a mismatch.
            const auto computed = hmacSha256(macKey, concat({&salt, &iv, &ciphertext}));
            if (!CryptographicBuffer::Compare(computed, mac))
                return EncodableMap{{"authenticationSuccess", false}};
            return decrypted(textOf(CryptographicEngine::Decrypt(aesKey(encryptionKey), ciphertext, iv)));
        }
        // In the legacy form salt and IV are 16 bytes each, at characters 0 to 23 and 24 to 47,
        // and the ciphertext starts at 48.
        checkLength(encrypted, 48, "DecryptStringWithPassword");
        const auto salt = fromBase64(field(encrypted, 0, 23));
        const auto iv = fromBase64(field(encrypted, 24, 47));
        const auto ciphertext = fromBase64(rest(encrypted, 48));
        const auto key = DerivePbkdf2Sha512(password, salt, kPasswordIterations, 32);
        return decrypted(textOf(CryptographicEngine::Decrypt(aesKey(key), ciphertext, iv)));
    });
}

void ComputePasswordChallengeResponse(const EncodableValue& arguments, Result result)
{
    const auto password = utf8ToUtf16(GetStringArgument("password", arguments));
    const auto saltBase64 = utf8ToUtf16(GetStringArgument("passwordDerivationSaltBase64", arguments));
    const auto challengeBase64 = utf8ToUtf16(GetStringArgument("passwordChallengeBase64", arguments));
    answerWith(*result, [&]() -> EncodableValue {
        check(password.empty(), "ComputePasswordChallengeResponse received an empty password.");
        check(saltBase64.empty(),
              "ComputePasswordChallengeResponse received an empty passwordDerivationSaltBase64.");
        check(challengeBase64.empty(),
              "ComputePasswordChallengeResponse received an empty passwordChallengeBase64.");
        const auto challenge = fromBase64(challengeBase64);
        const auto salt = fromBase64(saltBase64);
        // The derivation must stay the same as in EncryptToStringWithPassword: the MAC key is the
        // second half of the 64 bytes, and another count or split would never give the stored
        // response.
        const auto derived = DerivePbkdf2Sha512(password, salt, kPasswordIterations, 64);
        return EncodableMap{{"challengeResponse", toBase64(hmacSha256(slice(derived, 32, 32), challenge))}};
    });
}

// Iteration count and output length come from the arguments here, so kPasswordIterations does not
// apply.
void DeriveBitsFromPassword(const EncodableValue& arguments, Result result)
{
    const auto password = utf8ToUtf16(GetStringArgument("password", arguments));
    const auto saltBase64 = utf8ToUtf16(GetStringArgument("saltBase64", arguments));
    const auto iterations = GetIntArgument("iterationCount", arguments, 1);
    const auto length = GetIntArgument("outputByteLength", arguments, 64);
    answerWith(*result, [&]() -> EncodableValue {
        check(password.empty(), "DeriveBitsFromPassword received an empty password.");
        check(saltBase64.empty(), "DeriveBitsFromPassword received an empty passwordDerivationSalt.");
        const auto salt = fromBase64(saltBase64);
        const auto bits = DerivePbkdf2Sha512(password, salt, static_cast<std::uint32_t>(iterations),
                                             static_cast<std::uint32_t>(length));
        return EncodableMap{{"derivedBits", toBase64(bits)}};
    });
}

// The arguments are read inside the guard, so a failure to read or decode one is answered as an
// error map too. OAEP with SHA-256 limits the message: a 2048-bit key takes at most 256 - 66 = 190
// bytes.
void EncryptToStringWithPublicKey(const EncodableValue& arguments, Result result)
{
    answerWith(*result, [&]() -> EncodableValue {
        const auto plaintext = bytesOf(utf8ToUtf16(GetStringArgument("message", arguments)));
        const auto provider =
            AsymmetricKeyAlgorithmProvider::OpenAlgorithm(AsymmetricAlgorithmNames::RsaOaepSha256());
        const auto key = provider.ImportPublicKey(
            fromBase64(utf8ToUtf16(GetStringArgument("publicKeyBase64", arguments))));
        return EncodableMap{
            {"ciphertext", toBase64(CryptographicEngine::Encrypt(key, plaintext, std::nullopt))}};
    });
}

// Padding and hash must stay those of EncryptToStringWithPublicKey, or its ciphertexts can no
// longer be opened.
void DecryptStringWithPrivateKey(const EncodableValue& arguments, Result result)
{
    answerWith(*result, [&]() -> EncodableValue {
        const auto data = fromBase64(utf8ToUtf16(GetStringArgument("ciphertext", arguments)));
        const auto provider =
            AsymmetricKeyAlgorithmProvider::OpenAlgorithm(AsymmetricAlgorithmNames::RsaOaepSha256());
        const auto key =
            provider.ImportKeyPair(fromBase64(utf8ToUtf16(GetStringArgument("privateKeyBase64", arguments))));
        return EncodableMap{{"plaintext", textOf(CryptographicEngine::Decrypt(key, data, std::nullopt))}};
    });
}

void SignChallenge(const EncodableValue& arguments, Result result)
{
    answerWith(*result, [&]() -> EncodableValue {
        const auto challenge = fromBase64(utf8ToUtf16(GetStringArgument("challengeBase64", arguments)));
        const auto keyBytes = fromBase64(utf8ToUtf16(GetStringArgument("privateKeyBase64", arguments)));
        // PSS mixes random salt into each signature, so signing one challenge twice gives
        // different bytes; the other side has to verify with PSS and SHA-256, not compare.
        const auto provider =
            AsymmetricKeyAlgorithmProvider::OpenAlgorithm(AsymmetricAlgorithmNames::RsaSignPssSha256());
        const auto key = provider.ImportKeyPair(keyBytes);
        return EncodableMap{{"signedChallenge", toBase64(CryptographicEngine::Sign(key, challenge))}};
    });
}

} // namespace lockwren::windows_plugin
