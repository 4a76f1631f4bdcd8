/*
 * Builds and reads text-encoded AES-256-CBC messages under a base64 key or a password. A reader
 * picks the layout from the tag at the start of the text, cuts base64 fields at the offsets below,
 * checks the HMAC of a tagged text, then decrypts and requires UTF-8. In the tagged layouts one
 * 64-byte key does two jobs: bytes 0-31 encrypt and bytes 32-63 authenticate. The functions share
 * no mutable state; what ties writers to readers is the offsets, the key split and the order of
 * the MAC's input, so a change to one side needs the same change on the other.
 */
#include "core/cryptography/v1/format_v1.h"

#include "core/utils/json_parse.h"

#include "core/utils/base64.h"
#include "core/utils/base64_into.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lockwren::v1 {

namespace {

// Fixed widths of the base64 fields: 16 bytes are 24 characters, 32 bytes are 44.
constexpr std::size_t kTagLength = 11;
constexpr std::size_t k16 = 24;
constexpr std::size_t k32 = 44;

// formatK001: tag, MAC, IV, ciphertext.
constexpr std::size_t kK001Mac = kTagLength;
// With the 11-character tag the MAC takes characters 11-54, the IV 55-78, and the ciphertext runs
// from 79 to the end.
constexpr std::size_t kK001Iv = kK001Mac + k32;
constexpr std::size_t kK001Cipher = kK001Iv + k16;

// formatP001: tag, salt, challenge, response, MAC, IV, ciphertext.
constexpr std::size_t kP001Salt = kTagLength;
// The salt takes characters 11-54, so the MAC starts at 11 + 44 + 24 + 44 = 123, the IV at 167 and
// the ciphertext at 191.
constexpr std::size_t kP001Mac = kP001Salt + k32 + k16 + k32; // after the challenge and its response
constexpr std::size_t kP001Iv = kP001Mac + k32;
constexpr std::size_t kP001Cipher = kP001Iv + k16;

// Legacy password layout: salt, IV, ciphertext.
constexpr std::size_t kLegacyPasswordIv = k16;
// No tag here: the salt starts at 0, the IV at 24 and the ciphertext at 48.
constexpr std::size_t kLegacyPasswordCipher = kLegacyPasswordIv + k16;

// `what` names the field inside the error message, so a bad MAC field reads "The MAC is not valid
// base64."
Bytes decodeField(std::string_view text, std::string_view what)
{
    auto decoded = base64Decode(text);
    if (!decoded) throw CryptoV1Error("The " + std::string(what) + " is not valid base64.");
    return std::move(*decoded);
}

// Characters [from, from + length) of `text`, or from `from` to the end when length is npos;
// the caller has checked that the text is long enough.
std::string_view field(std::string_view text, std::size_t from, std::size_t length = std::string_view::npos)
{
    return text.substr(from, length);
}

// Refuses decrypted bytes that are not UTF-8. For the legacy forms, which carry no MAC, this also
// catches a wrong key whose output happens to end in valid padding.
std::string textOf(const Bytes& plaintext)
{
    if (!isStrictUtf8(plaintext)) throw CryptoV1Error("The decrypted data is not valid UTF-8 text.");
    return std::string(plaintext.begin(), plaintext.end());
}

// A view into `bytes`, not a copy: the vector must outlive it and hold at least `count` bytes,
// which the callers check first.
std::span<const std::uint8_t> first(const Bytes& bytes, std::size_t count)
{
    return {bytes.data(), count};
}
// The authentication half of a 64-byte key. The length is not checked here, so callers must have a
// key of 64 bytes or more.
std::span<const std::uint8_t> second32(const Bytes& bytes)
{
    return {bytes.data() + 32, 32};
}

// The message is encrypted and encoded in slices of this many bytes, a multiple of both the cipher's
// block and base64's group: the ciphertext of a text of megabytes never exists whole.
constexpr std::size_t kSliceBytes = 48 * 1024;
// A full slice is 49152 bytes: 3072 whole cipher blocks, and 16384 base64 groups giving 65536
// characters. No "=" can therefore appear between slices, and the joined pieces equal the base64
// of the whole ciphertext.
static_assert(kSliceBytes % 16 == 0 && kSliceBytes % 3 == 0);

// Encrypts, authenticates and encodes in one pass, writing each slice straight to its final place
// in the text. A message of 100000 bytes takes three passes of 49152, 49152 and 1696 bytes; the
// last gains 16 bytes of padding, for 100016 bytes of ciphertext in all. The key must hold at
// least 64 bytes.
std::string formatK001(std::string_view message, const Bytes& key, std::span<const std::uint8_t> iv)
{
    // One text sized once: the answers to the browsers are megabytes, and every other buffer of
    // that size is memory written to for the first time. Its spare room lets the browser channel
    // put its answer's envelope around it without a copy.
    const std::size_t length = kK001Cipher + base64Length(aes256CbcCiphertextLength(message.size()));
    std::string text;
    // Reserving before resizing gives one allocation that already includes the spare room; the
    // other order could allocate and copy twice.
    text.reserve(length + kRoomAroundK001);
    text.resize(length);
    Aes256CbcEncryption cipher(first(key, 32), iv);
    HmacSha256 mac(second32(key));
    // The MAC covers the raw IV and then the raw ciphertext, not their base64.
    // decryptStringWithKey recomputes it in the same order.
    mac.update(iv);
    // The extra 16 bytes take the padding block that finish() adds when the last slice is full.
    Bytes slice(kSliceBytes + 16);
    const auto bytes = bytesOf(message);
    // Output starts past the header, whose MAC is not known until the last slice is done.
    char* out = text.data() + kK001Cipher;
    std::size_t at = 0;
    // The body runs at least once, so finish() is reached even for an empty message; the callers
    // refuse one beforehand.
    do {
        const auto part = bytes.subspan(at, std::min(kSliceBytes, bytes.size() - at));
        at += part.size();
        std::size_t encrypted = cipher.update(part, slice.data());
        // Padding belongs to the end of the message alone. Finishing on an earlier slice would
        // close the cipher too soon.
        if (at == bytes.size()) encrypted += cipher.finish(slice.data() + encrypted);
        const std::span<const std::uint8_t> ciphertext(slice.data(), encrypted);
        mac.update(ciphertext);
        base64EncodeInto(ciphertext, out);
        out += base64Length(encrypted);
    } while (at < bytes.size());
    // The header is filled in last, in the 79 characters left free at the front.
    kFormatK001Tag.copy(text.data(), kTagLength);
    base64EncodeInto(mac.finish(), text.data() + kK001Mac);
    base64EncodeInto(iv, text.data() + kK001Iv);
    return text;
}

// Shared checks of the two key-based writers. A longer key is returned whole; first() and
// second32() then pick out the bytes in use.
Bytes keyForEncryption(std::string_view message, std::string_view key512Base64)
{
    if (message.empty()) throw CryptoV1Error("EncryptToStringWithKey received an empty message.");
    if (key512Base64.empty()) throw CryptoV1Error("EncryptToStringWithKey received an empty key512Base64.");
    auto key = decodeField(key512Base64, "key");
    // 32 bytes for AES and 32 for HMAC. This check is what makes the unchecked views in formatK001
    // valid.
    if (key.size() < 64) throw CryptoV1Error("EncryptToStringWithKey received an key shorter than 64 bytes.");
    return key;
}

// The legacy JSON form: {"iv": base64, "cipher": base64, ...}; nullopt when the text is not that
// form or does not decrypt under it.
std::optional<std::string> tryLegacyJsonForm(std::string_view text, const Bytes& key)
{
    // Text that is not JSON is an expected case here, so the parse error becomes nullopt and the
    // caller moves on to the concatenated form.
    Json json;
    try {
        json = parseJson(text);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    const auto iv = json.find("iv");
    const auto cipher = json.find("cipher");
    if (iv == json.end() || cipher == json.end() || !iv->is_string() || !cipher->is_string())
        return std::nullopt;
    const auto ivBytes = base64Decode(iv->get_ref<const std::string&>());
    const auto cipherBytes = base64Decode(cipher->get_ref<const std::string&>());
    // A short key gives nullopt rather than an error; decryptStringWithKey reports it right after
    // this attempt.
    if (!ivBytes || !cipherBytes || key.size() < 32) return std::nullopt;
    // A wrong IV length, bad padding and text that is not UTF-8 all arrive as CryptoV1Error and
    // count as "not this form".
    try {
        return textOf(aes256CbcDecrypt(first(key, 32), *ivBytes, *cipherBytes));
    } catch (const CryptoV1Error&) {
        return std::nullopt;
    }
}

// The iteration count is fixed, so texts already written depend on it. The callers ask for 64
// bytes when they need an authentication half and 32 for the legacy layout. Both fit in one
// SHA-512 output block, so the 32-byte key equals the first half of the 64-byte one.
Bytes passwordKey(std::string_view password, std::span<const std::uint8_t> salt, std::size_t length)
{
    return pbkdf2HmacSha512(password, salt, kPasswordIterations, static_cast<std::int64_t>(length));
}

} // namespace

FormatK001Fields parseFormatK001(std::string_view text)
{
    // Guards the cuts below: from 79 characters on, each fixed field is complete and the
    // ciphertext is whatever follows, possibly nothing.
    if (text.size() < kK001Cipher) throw CryptoV1Error("The formatK001 text is too short.");
    return {decodeField(field(text, kK001Mac, k32), "MAC"),
            decodeField(field(text, kK001Iv, k16), "initialisation vector"),
            decodeField(field(text, kK001Cipher), "ciphertext")};
}

FormatP001Fields parseFormatP001(std::string_view text)
{
    if (text.size() < kP001Cipher) throw CryptoV1Error("The formatP001 text is too short.");
    // The challenge and its response (characters 55-122) are not read.
    return {decodeField(field(text, kP001Salt, k32), "salt"), decodeField(field(text, kP001Mac, k32), "MAC"),
            decodeField(field(text, kP001Iv, k16), "initialisation vector"),
            decodeField(field(text, kP001Cipher), "ciphertext")};
}

LegacyPasswordFields parseLegacyPassword(std::string_view text)
{
    if (text.size() < kLegacyPasswordCipher) throw CryptoV1Error("The legacy encrypted text is too short.");
    return {decodeField(field(text, 0, k16), "salt"),
            decodeField(field(text, kLegacyPasswordIv, k16), "initialisation vector"),
            decodeField(field(text, kLegacyPasswordCipher), "ciphertext")};
}

std::string encryptToStringWithKey(std::string_view message, std::string_view key512Base64)
{
    const auto key = keyForEncryption(message, key512Base64);
    return formatK001(message, key, secureRandomBytes(16));
}

std::string encryptToStringWithKeyAndIv(std::string_view message, std::string_view key512Base64,
                                        std::span<const std::uint8_t> iv)
{
    const auto key = keyForEncryption(message, key512Base64);
    return formatK001(message, key, iv);
}

DecryptionResult decryptStringWithKey(std::string_view text, std::string_view key512Base64)
{
    if (text.empty()) throw CryptoV1Error("DecryptStringWithKey received an empty encryptedMessage.");
    if (key512Base64.empty()) throw CryptoV1Error("DecryptStringWithKey received an empty key512Base64.");
    // Decoded before the layout is known, because the minimum length differs: 64 bytes for the
    // tagged form, 32 for the legacy ones.
    const auto key = decodeField(key512Base64, "key");
    if (text.starts_with(kFormatK001Tag)) {
        if (key.size() < 64)
            throw CryptoV1Error("DecryptStringWithKey received an key shorter than 64 bytes.");
        const auto [mac, iv, ciphertext] = parseFormatK001(text);
        // The MAC is compared over the decoded fields. A mismatch returns "not authenticated",
        // whereas a malformed text throws.
        if (!secureCompare(mac, hmacSha256(second32(key), {iv, ciphertext})))
            return DecryptionResult(false, std::nullopt);
        return DecryptionResult(true, textOf(aes256CbcDecrypt(first(key, 32), iv, ciphertext)));
    }
    // Legacy forms carry no MAC; only the first 32 key bytes are used.
    if (auto value = tryLegacyJsonForm(text, key)) return DecryptionResult(true, std::move(*value));
    if (key.size() < 32) throw CryptoV1Error("The key is shorter than 32 bytes.");
    // The IV takes the first 24 characters and the ciphertext the rest. Unlike the password layout
    // there is no salt, as the key is given directly.
    if (text.size() < k16) throw CryptoV1Error("The legacy encrypted text is too short.");
    const auto iv = decodeField(field(text, 0, k16), "initialisation vector");
    const auto ciphertext = decodeField(field(text, k16), "ciphertext");
    return DecryptionResult(true, textOf(aes256CbcDecrypt(first(key, 32), iv, ciphertext)));
}

std::string encryptToStringWithPassword(std::string_view message, std::string_view password)
{
    // The order follows PasswordFormatRandomness: salt, IV, challenge. The last two are both 16
    // bytes, so the length check would not notice them swapped.
    return encryptToStringWithPasswordAndRandomness(
        message, password, {secureRandomBytes(32), secureRandomBytes(16), secureRandomBytes(16)});
}

std::string encryptToStringWithPasswordAndRandomness(std::string_view message, std::string_view password,
                                                     const PasswordFormatRandomness& randomness)
{
    if (message.empty()) throw CryptoV1Error("EncryptToStringWithPassword received an empty message.");
    if (password.empty()) throw CryptoV1Error("EncryptToStringWithPassword received an empty password.");
    // Exact sizes matter because the layout has no length fields: a salt of another size could
    // shift the fields after it away from their offsets.
    if (randomness.salt.size() != 32 || randomness.iv.size() != 16 || randomness.challenge.size() != 16)
        throw CryptoV1Error("The salt, IV or challenge has the wrong length.");
    const auto key = passwordKey(password, randomness.salt, 64);
    const auto ciphertext = aes256CbcEncrypt(first(key, 32), randomness.iv, bytesOf(message));
    const auto mac = hmacSha256(second32(key), {randomness.salt, randomness.iv, ciphertext});
    // Stored beside the challenge. computePasswordChallengeResponse gives the same value for the
    // same password, salt and challenge.
    const auto response = hmacSha256(second32(key), {randomness.challenge});
    // The order written here must match the kP001 offsets: tag, salt, challenge, response, MAC,
    // IV, ciphertext.
    return std::string(kFormatP001Tag) + base64Encode(randomness.salt) + base64Encode(randomness.challenge) +
           base64Encode(response) + base64Encode(mac) + base64Encode(randomness.iv) +
           base64Encode(ciphertext);
}

DecryptionResult decryptStringWithPassword(std::string_view text, std::string_view password)
{
    if (text.empty()) throw CryptoV1Error("DecryptStringWithPassword received an empty encryptedMessage.");
    if (password.empty()) throw CryptoV1Error("DecryptStringWithPassword received an empty password.");
    if (text.starts_with(kFormatP001Tag)) {
        const auto [salt, mac, iv, ciphertext] = parseFormatP001(text);
        // The salt must be read from the text before the key can be derived, so the derivation
        // runs before the MAC check.
        const auto key = passwordKey(password, salt, 64);
        if (!secureCompare(hmacSha256(second32(key), {salt, iv, ciphertext}), mac))
            return DecryptionResult(false, std::nullopt);
        return DecryptionResult(true, textOf(aes256CbcDecrypt(first(key, 32), iv, ciphertext)));
    }
    const auto [salt, iv, ciphertext] = parseLegacyPassword(text);
    // With no MAC in this layout, 32 bytes are enough and the whole derived key goes to AES.
    const auto key = passwordKey(password, salt, 32);
    return DecryptionResult(true, textOf(aes256CbcDecrypt(key, iv, ciphertext)));
}

std::string computePasswordChallengeResponse(std::string_view password,
                                             std::string_view passwordChallengeBase64,
                                             std::string_view passwordDerivationSaltBase64)
{
    if (password.empty()) throw CryptoV1Error("ComputePasswordChallengeResponse received an empty password.");
    if (passwordDerivationSaltBase64.empty())
        throw CryptoV1Error(
            "ComputePasswordChallengeResponse received an empty passwordDerivationSaltBase64.");
    if (passwordChallengeBase64.empty())
        throw CryptoV1Error("ComputePasswordChallengeResponse received an empty passwordChallengeBase64.");
    const auto challenge = decodeField(passwordChallengeBase64, "password challenge");
    const auto salt = decodeField(passwordDerivationSaltBase64, "password derivation salt");
    // The same 64-byte derivation as formatP001, so the response is keyed by the half that also
    // keys the MAC.
    const auto key = passwordKey(password, salt, 64);
    return base64Encode(hmacSha256(second32(key), {challenge}));
}

std::string deriveBitsFromPassword(std::string_view password, std::string_view saltBase64,
                                   std::int32_t iterationCount, std::int32_t outputByteLength)
{
    if (password.empty()) throw CryptoV1Error("DeriveBitsFromPassword received an empty password.");
    if (saltBase64.empty())
        throw CryptoV1Error("DeriveBitsFromPassword received an empty passwordDerivationSalt.");
    // Both numbers are signed and checked here, before the derivation converts its output length
    // to an unsigned size: -1 is refused instead of becoming a huge length.
    if (iterationCount < 1) throw CryptoV1Error("DeriveBitsFromPassword received an iterationCount below 1.");
    if (outputByteLength < 1)
        throw CryptoV1Error("DeriveBitsFromPassword received an outputByteLength below 1.");
    const auto salt = decodeField(saltBase64, "salt");
    return base64Encode(pbkdf2HmacSha512(password, salt, iterationCount, outputByteLength));
}

} // namespace lockwren::v1
