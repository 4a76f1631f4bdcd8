/*
 * Seals and opens dash-separated texts built on libsodium's secret box, under a given key or one
 * derived from a password, and answers password challenges. Opening a password text takes three
 * steps: the fields before the box become a header, the box is decoded over the text's own bytes,
 * and the key derived from the header deciphers it there. The derivation needs only the header and
 * the password, so a caller can run it beside the decoding. A derived key has two halves, and cost
 * limits are checked before the password is hashed.
 */
#include "core/cryptography/v2_formats.h"
#include "platform/text/utf8.h"

#include "core/cryptography/crypto_errors.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/base64.h"
#include "core/utils/base64_into.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <thread>

namespace lockwren::v2format {
namespace {

// Bytes 0 to 31 are the secret box key, bytes 32 to 63 the key of the challenge tags. Argon2 mixes
// the output length into its hash, so another size here would give a different key, not a longer
// or shorter one, and existing password texts would no longer open.
constexpr std::size_t kDerivedKeyBytes = crypto_secretbox_KEYBYTES + crypto_auth_KEYBYTES;
static_assert(kDerivedKeyBytes == 64);

// A view without a copy: the text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> decodeField(std::string_view field, const char* what)
{
    auto bytes = base64Decode(field);
    if (!bytes) throw CryptoInputError(std::string(what) + " is not valid base64");
    return std::move(*bytes);
}

void requireSize(std::span<const std::uint8_t> bytes, std::size_t expected, const char* what)
{
    if (bytes.size() != expected)
        throw CryptoInputError(std::string(what) + " has " + std::to_string(bytes.size()) +
                               " bytes, expected " + std::to_string(expected));
}

std::string utf8Text(std::span<const std::uint8_t> bytes)
{
    if (!isValidUtf8(bytes)) throw CryptoInputError("decrypted bytes are not valid UTF-8");
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Empty fields keep their dashes, so later fields keep their places: "a", "" and "b" give "a--b".
// A field must hold no dash of its own, or readers would split it in two.
std::string join(std::initializer_list<std::string_view> fields)
{
    std::string out;
    bool first = true;
    for (const auto field : fields) {
        if (!first) out += '-';
        out += field;
        first = false;
    }
    return out;
}

// The box is the 16-byte authenticator followed by the cipher text, so 5 bytes of text give 21.
// libsodium reads the key and the nonce at fixed lengths without being told their sizes, so
// callers check both first.
std::vector<std::uint8_t> secretboxSeal(std::string_view text, const SecretBytes& key,
                                        std::span<const std::uint8_t> nonce)
{
    std::vector<std::uint8_t> box(crypto_secretbox_MACBYTES + text.size());
    crypto_secretbox_easy(box.data(), bytesOf(text).data(), text.size(), nonce.data(), key.data());
    return box;
}

// Opens a secret box; nullopt when libsodium refuses it (wrong key, altered or too short box).
std::optional<std::vector<std::uint8_t>>
secretboxOpen(std::span<const std::uint8_t> box, const SecretBytes& key, std::span<const std::uint8_t> nonce)
{
    // Without this test the unsigned subtraction below would wrap around. A box of exactly 16
    // bytes passes and stands for an empty text.
    if (box.size() < crypto_secretbox_MACBYTES) return std::nullopt;
    std::vector<std::uint8_t> clear(box.size() - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(clear.data(), box.data(), box.size(), nonce.data(), key.data()) != 0)
        return std::nullopt;
    return clear;
}

// crypto_auth reads 32 bytes of key whatever the size of `key`, so callers must pass a slice of
// that length.
std::vector<std::uint8_t> authTag(std::span<const std::uint8_t> message, const SecretBytes& key)
{
    std::vector<std::uint8_t> tag(crypto_auth_BYTES);
    crypto_auth(tag.data(), message.data(), message.size(), key.data());
    return tag;
}

// A decimal field of the password formats: digits only. A number too large for unsigned long long
// reads as its largest value, so that the limit checks refuse it rather than it reading as
// something else or as a malformed field.
std::optional<unsigned long long> parseDecimal(std::string_view field)
{
    unsigned long long value = 0;
    const auto* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    // This comes before the range error: from_chars stops at the first byte that is no digit, but
    // reads a number too large to its end. So "12x" and "-5" are malformed, while thirty nines in
    // a row give the largest value.
    if (field.empty() || ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<unsigned long long>::max();
    if (ec != std::errc()) return std::nullopt;
    return value;
}

} // namespace

// Any name but kArgon2i13 reads as Argon2id, an unknown one included, so this never fails.
PasswordHashAlgorithm passwordHashAlgorithmFromName(std::string_view name)
{
    return name == kArgon2i13 ? PasswordHashAlgorithm::argon2i13 : PasswordHashAlgorithm::argon2id13;
}

namespace {
// Shared by the whole process, and atomic so that it can be set while other threads read it. It
// lowers only what interactiveLimits returns, not the checks below.
std::atomic<bool> gLeastLimitsForTests{false};
} // namespace

PasswordHashLimits interactiveLimits()
{
    if (gLeastLimitsForTests)
        return {crypto_pwhash_argon2id_opslimit_min(), crypto_pwhash_argon2id_memlimit_min()};
    return {crypto_pwhash_opslimit_interactive(), crypto_pwhash_memlimit_interactive()};
}

void writeAtLeastLimitsForTests(bool least)
{
    gLeastLimitsForTests = least;
}

// The bound itself is accepted. This runs before the hashing, so that a limit read from a text
// cannot claim more memory than that.
void checkMemoryLimit(unsigned long long memLimit)
{
    if (memLimit > crypto_pwhash_memlimit_sensitive())
        throw PasswordHashLimitError("password hashing memory limit of " + std::to_string(memLimit) +
                                     " bytes refused: the most accepted is " +
                                     std::to_string(crypto_pwhash_memlimit_sensitive()) + " bytes (1 GiB)");
}

void checkPassCount(unsigned long long opsLimit)
{
    if (opsLimit > kMaxPasswordHashPasses)
        throw PasswordHashLimitError("password hashing pass count of " + std::to_string(opsLimit) +
                                     " refused: the most accepted is " +
                                     std::to_string(kMaxPasswordHashPasses));
}

// With libsodium's interactive values, Argon2id needs at least 2 passes and 64 MiB, Argon2i 4
// passes and 32 MiB. The ceiling is the same one that checkPassCount and checkMemoryLimit apply.
ChallengeCostBounds ChallengeCostBounds::standard()
{
    return {{crypto_pwhash_argon2id_opslimit_interactive(), crypto_pwhash_argon2id_memlimit_interactive()},
            {crypto_pwhash_argon2i_opslimit_interactive(), crypto_pwhash_argon2i_memlimit_interactive()},
            {kMaxPasswordHashPasses, crypto_pwhash_memlimit_sensitive()}};
}

void checkChallengeCosts(std::string_view derivationAlgorithm, long long cpuCost, long long memoryCost,
                         const ChallengeCostBounds& bounds)
{
    const auto algorithm = passwordHashAlgorithmFromName(derivationAlgorithm);
    const auto& floor =
        algorithm == PasswordHashAlgorithm::argon2i13 ? bounds.argon2iFloor : bounds.argon2idFloor;
    const char* name = algorithm == PasswordHashAlgorithm::argon2i13 ? "Argon2i" : "Argon2id";
    // Must come before the casts: -1 would turn into 18446744073709551615, pass the floor and be
    // reported as too high.
    if (cpuCost < 0 || memoryCost < 0)
        throw PasswordHashLimitError("password hashing costs named by the server are negative");
    const auto passes = static_cast<unsigned long long>(cpuCost);
    const auto memory = static_cast<unsigned long long>(memoryCost);
    // Each cost must reach its floor, and a high one does not make up for a low one: under the
    // standard bounds, 1 pass over 1 GiB is refused for Argon2id. A cost equal to a bound is
    // accepted.
    if (passes < floor.opsLimit || memory < floor.memLimit)
        throw PasswordHashLimitError(
            std::string("password hashing costs named by the server (") + std::to_string(passes) +
            " passes, " + std::to_string(memory) + " bytes) are below the least accepted for " + name + " (" +
            std::to_string(floor.opsLimit) + " passes, " + std::to_string(floor.memLimit) + " bytes)");
    if (passes > bounds.ceiling.opsLimit || memory > bounds.ceiling.memLimit)
        throw PasswordHashLimitError("password hashing costs named by the server (" + std::to_string(passes) +
                                     " passes, " + std::to_string(memory) +
                                     " bytes) are above the most accepted (" +
                                     std::to_string(bounds.ceiling.opsLimit) + " passes, " +
                                     std::to_string(bounds.ceiling.memLimit) + " bytes)");
}

SecretBytes derivePasswordKey(std::string_view password, std::span<const std::uint8_t> salt,
                              PasswordHashLimits limits, PasswordHashAlgorithm algorithm)
{
    // The checks stand before the allocation and the hashing, so a refused limit costs no work.
    // Limits below libsodium's own minimum pass them and make crypto_pwhash fail instead.
    requireSize(salt, crypto_pwhash_SALTBYTES, "password salt");
    checkMemoryLimit(limits.memLimit);
    checkPassCount(limits.opsLimit);
    SecretBytes key(kDerivedKeyBytes);
    const int alg = algorithm == PasswordHashAlgorithm::argon2i13 ? crypto_pwhash_ALG_ARGON2I13
                                                                  : crypto_pwhash_ALG_ARGON2ID13;
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), limits.opsLimit,
                      limits.memLimit, alg) != 0)
        throw CryptoOperationError(
            "password hashing failed (limits outside libsodium's bounds or out of memory)");
    return key;
}

std::string sealK002(std::string_view text, std::span<const std::uint8_t> key,
                     std::span<const std::uint8_t> nonce)
{
    requireSize(key, crypto_secretbox_KEYBYTES, "secret key");
    return sealK002(text, SecretBytes::copyOf(key), nonce);
}

std::string sealK002(std::string_view text, const SecretBytes& key, std::span<const std::uint8_t> nonce)
{
    requireSize(key.bytes(), crypto_secretbox_KEYBYTES, "secret key");
    requireSize(nonce, crypto_secretbox_NONCEBYTES, "nonce");
    const auto box = secretboxSeal(text, key, nonce);
    return join({kTagK002, base64Encode(nonce), base64Encode(box)});
}

DecryptionResult openK002(std::string_view text, std::span<const std::uint8_t> key)
{
    // Tested before the key's size, so a text of another format throws BadCryptoFormatException
    // whatever the key.
    if (!text.starts_with(kTagK002)) throw BadCryptoFormatException();
    requireSize(key, crypto_secretbox_KEYBYTES, "secret key");
    return openK002(text, SecretBytes::copyOf(key));
}

// Failures come out in two ways: a malformed text, a wrong size or clear text that is not UTF-8
// throws, while a box that fails authentication gives DecryptionResult::error(). Fields after the
// third are ignored.
DecryptionResult openK002(std::string_view text, const SecretBytes& key)
{
    if (!text.starts_with(kTagK002)) throw BadCryptoFormatException();
    const auto fields = splitFields(text);
    if (fields.size() < 3) throw CryptoInputError("formatK002 text has fewer than three fields");
    const auto nonce = decodeField(fields[1], "formatK002 nonce");
    const auto box = decodeField(fields[2], "formatK002 box");
    requireSize(key.bytes(), crypto_secretbox_KEYBYTES, "secret key");
    requireSize(nonce, crypto_secretbox_NONCEBYTES, "formatK002 nonce");
    const auto clear = secretboxOpen(box, key, nonce);
    if (!clear) return DecryptionResult::error();
    return DecryptionResult::success(utf8Text(*clear));
}

std::string sealP003(std::string_view text, std::string_view password, PasswordHashLimits limits,
                     std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                     std::optional<std::span<const std::uint8_t>> challenge)
{
    // sealP003WithKey checks this again; testing it here spares the costly derivation when the
    // nonce would be refused anyway.
    requireSize(nonce, crypto_secretbox_NONCEBYTES, "nonce");
    const auto derived = derivePasswordKey(password, salt, limits, PasswordHashAlgorithm::argon2id13);
    return sealP003WithKey(text, derived, limits, salt, nonce, challenge);
}

// `limits` and `salt` are only written into the text. They must be the ones `derived` was made
// with, and by Argon2id, since that is the name written; otherwise the password will not open the
// text again.
std::string sealP003WithKey(std::string_view text, const SecretBytes& derived, PasswordHashLimits limits,
                            std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                            std::optional<std::span<const std::uint8_t>> challenge)
{
    requireSize(nonce, crypto_secretbox_NONCEBYTES, "nonce");
    if (derived.size() < crypto_secretbox_KEYBYTES + crypto_auth_KEYBYTES)
        throw CryptoInputError("the derived password key is too short");
    const auto boxKey = derived.slice(0, crypto_secretbox_KEYBYTES);
    const auto box = secretboxSeal(text, boxKey, nonce);
    std::string challengeField;
    std::string responseField;
    // The response uses the second half of the key, as passwordChallengeResponse does for p003, so
    // both agree for the same password, salt and limits. Without a challenge the two fields are
    // empty but present, which keeps the nonce at index 7 and the box at 8.
    if (challenge) {
        const auto challengeKey = derived.slice(crypto_secretbox_KEYBYTES, crypto_auth_KEYBYTES);
        challengeField = base64Encode(*challenge);
        responseField = base64Encode(authTag(*challenge, challengeKey));
    }
    return join({kTagP003, kArgon2id13, std::to_string(limits.opsLimit), std::to_string(limits.memLimit),
                 base64Encode(salt), challengeField, responseField, base64Encode(nonce), base64Encode(box)});
}

DecryptionResult openPasswordText(std::string_view text, std::string_view password)
{
    // The copy is needed because opening writes over the text it is given.
    return openPasswordTextInPlace(std::string(text), password).result;
}

OpenedPasswordText openPasswordTextKeepingKey(std::string_view text, std::string_view password)
{
    return openPasswordTextInPlace(std::string(text), password);
}

// The nonce is left out because it does not enter the derivation: headers that agree here give the
// same key for the same password, so a key already derived can serve both.
bool PasswordTextHeader::derivesAs(const PasswordTextHeader& other) const
{
    return salt == other.salt && limits.opsLimit == other.limits.opsLimit &&
           limits.memLimit == other.limits.memLimit && algorithm == other.algorithm;
}

namespace {

// Tag, algorithm, passes, memory, salt, challenge, response and nonce, in the order
// sealP003WithKey writes them.
constexpr std::size_t kFieldsBeforeBox = 8;

// The fields before the box and where the box starts; nothing when `text` has fewer.
std::optional<std::pair<std::vector<std::string_view>, std::size_t>> fieldsBeforeBox(std::string_view text)
{
    // The fields are views into `text` and hold only until its bytes are overwritten or moved.
    std::vector<std::string_view> fields;
    fields.reserve(kFieldsBeforeBox);
    std::size_t start = 0;
    while (fields.size() < kFieldsBeforeBox) {
        const auto dash = text.find('-', start);
        if (dash == std::string_view::npos) return std::nullopt;
        fields.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
    return std::pair{std::move(fields), start};
}

// The box's base64: up to the next dash (a text after the box is ignored).
std::string_view boxField(std::string_view text, std::size_t start)
{
    const auto end = text.find('-', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Malformed fields give nullopt, but a limit above the bounds throws PasswordHashLimitError, so
// callers can tell the two apart. The salt's length is left to derivePasswordKey.
std::optional<PasswordTextHeader> headerOf(const std::vector<std::string_view>& fields)
{
    const auto opsLimit = parseDecimal(fields[2]);
    const auto memLimit = parseDecimal(fields[3]);
    if (!opsLimit || !memLimit) return std::nullopt;
    // No floor here: texts written with lower limits than today's must still open.
    checkMemoryLimit(*memLimit);
    checkPassCount(*opsLimit);
    auto salt = base64Decode(fields[4]);
    auto nonce = base64Decode(fields[7]);
    if (!salt || !nonce || nonce->size() != crypto_secretbox_NONCEBYTES) return std::nullopt;
    return PasswordTextHeader{.salt = std::move(*salt),
                              .nonce = std::move(*nonce),
                              .limits = {*opsLimit, static_cast<std::size_t>(*memLimit)},
                              .algorithm = passwordHashAlgorithmFromName(fields[1])};
}

OpenedPasswordText notOpened()
{
    return OpenedPasswordText{.result = DecryptionResult::error()};
}

} // namespace

// Leaves the box undecoded, so the key's derivation can start early. A limit above the bounds
// throws, as in headerOf.
std::optional<PasswordTextHeader> readPasswordTextHeader(std::string_view text)
{
    const auto fields = fieldsBeforeBox(text);
    if (!fields) return std::nullopt;
    return headerOf(fields->first);
}

// An empty `header` in the result means failure, which is why it is filled in only at the end.
// Once the box is being decoded, the views in `fields` no longer hold; `header` keeps its own
// copies of the salt and nonce.
DecodedPasswordText decodePasswordTextInPlace(std::string text)
{
    DecodedPasswordText decoded;
    const auto fields = fieldsBeforeBox(text);
    if (!fields) return decoded;
    // Every field before the box is read before the box's bytes are written over them.
    auto header = headerOf(fields->first);
    if (!header) return decoded;
    // The box is decoded where its text lies, from the text's first byte: a vault's box is
    // megabytes, and every copy of it touches as many pages for the first time.
    auto* bytes = reinterpret_cast<std::uint8_t*>(text.data());
    // The box's text starts behind eight dashes and base64 turns 4 characters into 3 bytes, so the
    // write position stays behind the read position.
    const auto boxSize = base64DecodeInto(boxField(text, fields->second), bytes);
    if (!boxSize || *boxSize < crypto_secretbox_MACBYTES) return decoded;
    // The authenticator is set apart and the cipher text moved to the buffer's start, where its
    // clear text is wanted: done here, beside the key's derivation, rather than in the deciphering.
    std::memcpy(decoded.authenticator.data(), bytes, crypto_secretbox_MACBYTES);
    decoded.cipherSize = *boxSize - crypto_secretbox_MACBYTES;
    // Source and target overlap, hence memmove. For a box of 116 bytes, bytes 16 to 115 move to 0
    // to 99; the buffer keeps its old length, with stale bytes at its end, until
    // openDecodedPasswordText cuts it.
    std::memmove(bytes, bytes + crypto_secretbox_MACBYTES, decoded.cipherSize);
    decoded.buffer = std::move(text);
    decoded.header = std::move(header);
    return decoded;
}

SecretBytes derivePasswordTextKey(const PasswordTextHeader& header, std::string_view password)
{
    return derivePasswordKey(password, header.salt, header.limits, header.algorithm);
}

// Deciphers inside `decoded.buffer` and hands that same buffer on as the result. The whole derived
// key is returned with its salt, limits and algorithm, so a caller can seal again without a new
// derivation.
OpenedPasswordText openDecodedPasswordText(DecodedPasswordText decoded, SecretBytes derivedKey)
{
    if (!decoded.header || derivedKey.size() < crypto_secretbox_KEYBYTES) return notOpened();
    auto* bytes = reinterpret_cast<std::uint8_t*>(decoded.buffer.data());
    const std::size_t clearSize = decoded.cipherSize;
    const auto opening = openTextBoxInPieces({bytes, clearSize}, decoded.authenticator, decoded.header->nonce,
                                             derivedKey.slice(0, crypto_secretbox_KEYBYTES));
    // In this outcome the buffer holds clear text that is not handed on; a refused box is still
    // cipher text and needs no wiping.
    if (opening == TextBoxOpening::notUtf8) wipe(bytes, clearSize);
    if (opening != TextBoxOpening::opened) return notOpened();
    decoded.buffer.resize(clearSize);
    return {.result = DecryptionResult::success(std::move(decoded.buffer)),
            .derivedKey = std::move(derivedKey),
            .salt = std::move(decoded.header->salt),
            .limits = decoded.header->limits,
            .algorithm = decoded.header->algorithm};
}

OpenedPasswordText openPasswordTextInPlace(std::string text, std::string_view password)
{
    try {
        auto decoded = decodePasswordTextInPlace(std::move(text));
        if (!decoded.header) return notOpened();
        auto derived = derivePasswordTextKey(*decoded.header, password);
        return openDecodedPasswordText(std::move(decoded), std::move(derived));
    } catch (const PasswordHashLimitError&) {
        // Passed on so that the caller learns of a limit above the bounds; the general handler
        // below would report it as a text that does not open.
        throw;
    } catch (const std::exception&) {
        // A wrong password and a malformed text are told apart by nobody: both are "does not open".
        return notOpened();
    }
}

std::string passwordChallengeResponse(std::string_view password, std::string_view challengeBase64,
                                      std::string_view saltBase64, long long cpuCost,
                                      PasswordEncryptedDataFormat format,
                                      std::string_view derivationAlgorithm, long long memoryCost,
                                      const ChallengeCostBounds& bounds)
{
    // Comes first because the casts below rely on neither cost being negative, and nothing is
    // decoded or hashed for refused costs.
    checkChallengeCosts(derivationAlgorithm, cpuCost, memoryCost, bounds);
    const auto challenge = decodeField(challengeBase64, "password challenge");
    const auto salt = decodeField(saltBase64, "password derivation salt");
    const auto derived = derivePasswordKey(
        password, salt, {static_cast<unsigned long long>(cpuCost), static_cast<std::size_t>(memoryCost)},
        passwordHashAlgorithmFromName(derivationAlgorithm));
    // For p003 the first half of the key opens the box, so the tag is made with bytes 32 to 63;
    // for any other format it is made with bytes 0 to 31.
    const std::size_t offset = format == PasswordEncryptedDataFormat::p003 ? crypto_secretbox_KEYBYTES : 0;
    return base64Encode(authTag(challenge, derived.slice(offset, crypto_auth_KEYBYTES)));
}

// Gives at least one field: an empty text gives one empty field, "a--b" gives three, and a
// trailing dash adds an empty last one. The fields are views into `text`.
std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

bool isValidUtf8(std::span<const std::uint8_t> bytes)
{
    return isWellFormedUtf8(bytes);
}

namespace {

// XSalsa20 makes its stream in numbered blocks of this size, and any block can be computed alone,
// which lets the pieces be deciphered independently.
constexpr std::size_t kStreamBlockBytes = 64;
// The first 32 bytes of a secret box's stream key its authenticator; its message is enciphered
// with the stream from there on.
constexpr std::size_t kAuthenticatorKeyBytes = crypto_secretbox_ZEROBYTES;
static_assert(kAuthenticatorKeyBytes == crypto_onetimeauth_poly1305_KEYBYTES);
static_assert(crypto_secretbox_MACBYTES == crypto_onetimeauth_poly1305_BYTES);

} // namespace

// Does the work of crypto_secretbox_open_easy in place, with the deciphering spread over threads.
// A refused box stays untouched, while `opened` and `notUtf8` both leave clear text in `cipher`,
// so the caller must wipe it in the second case.
TextBoxOpening openTextBoxInPieces(std::span<std::uint8_t> cipher,
                                   std::span<const std::uint8_t, 16> authenticator,
                                   std::span<const std::uint8_t> nonce, const SecretBytes& key,
                                   std::size_t pieceBytes)
{
    requireSize(key.bytes(), crypto_secretbox_KEYBYTES, "secret key");
    requireSize(nonce, crypto_secretbox_NONCEBYTES, "nonce");
    // The stream's first block: its first half keys the authenticator, its second deciphers the
    // message's first bytes; the rest is deciphered from the second block on, in pieces of whole
    // blocks.
    const std::size_t head = std::min(cipher.size(), kStreamBlockBytes - kAuthenticatorKeyBytes);
    const std::size_t rest = cipher.size() - head;
    // For 1000 bytes and pieces of 256, `head` is 32, `rest` 968, and that makes 16 blocks at 4
    // per piece: 4 pieces, if the machine has as many threads.
    const std::size_t blocks = (rest + kStreamBlockBytes - 1) / kStreamBlockBytes;
    const std::size_t blocksPerPiece = std::max<std::size_t>(1, pieceBytes / kStreamBlockBytes);
    // At least one piece keeps the division below from dividing by zero, and the inner max covers
    // hardware_concurrency returning 0.
    const std::size_t pieces = std::clamp<std::size_t>((blocks + blocksPerPiece - 1) / blocksPerPiece, 1,
                                                       std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t pieceBlocks = (blocks + pieces - 1) / pieces;
    const auto decipherPiece = [&](std::size_t piece) {
        // Rounding up can leave the last pieces empty: 9 blocks in 4 pieces make 3 each, so piece
        // 3 begins and ends at `rest`.
        const std::size_t begin = std::min(rest, piece * pieceBlocks * kStreamBlockBytes);
        const std::size_t end = std::min(rest, (piece + 1) * pieceBlocks * kStreamBlockBytes);
        if (begin == end) return;
        std::uint8_t* at = cipher.data() + head + begin;
        // Block 0 served the authenticator and the head, so counting starts at 1. `begin` is a
        // multiple of 64 here: piece 3 of the 1000-byte example begins at 768, which is block 13.
        crypto_stream_xsalsa20_xor_ic(at, at, end - begin, nonce.data(), 1 + begin / kStreamBlockBytes,
                                      key.data());
    };

    // The pieces' threads start while the box is authenticated, and decipher only once it is: the
    // deciphering writes over the cipher text the authentication reads. Where a thread cannot be
    // started (whatever the failure: the threads started wait for the verdict below), this one
    // deciphers the rest.
    enum : int { authenticating, authentic, refused };
    // Declared outside the helpers' scope, because they refer to it until they are joined.
    std::atomic<int> verdict{authenticating};
    const auto decipherOnceAuthentic = [&](std::size_t piece) {
        verdict.wait(authenticating, std::memory_order_acquire);
        if (verdict.load(std::memory_order_acquire) == authentic) decipherPiece(piece);
    };
    // Piece 0 belongs to this thread. If starting a thread throws, `started` is left at the first
    // piece without one, and the loop after the verdict goes on from there.
    std::size_t started = 1;
    {
        std::vector<std::jthread> helpers;
        // Outside the try on purpose: if this throws, no thread is waiting yet.
        helpers.reserve(pieces);
        try {
            for (; started < pieces; ++started)
                helpers.emplace_back(decipherOnceAuthentic, started);
        } catch (...) {
        }
        // Nothing from here to the verdict may throw: the helpers wait for it, and joining them
        // would never end.
        std::array<std::uint8_t, kStreamBlockBytes> first{};
        crypto_stream_xsalsa20(first.data(), first.size(), nonce.data(), key.data());
        const bool verified = crypto_onetimeauth_poly1305_verify(authenticator.data(), cipher.data(),
                                                                 cipher.size(), first.data()) == 0;
        // Stored for a refused box too, or the helpers would wait forever. The release pairs with
        // their acquire, so their writes come after the authentication's reads.
        verdict.store(verified ? authentic : refused, std::memory_order_release);
        verdict.notify_all();
        if (verified) {
            // `head` is at most 32, so the index stays within the 64 bytes, and the helpers write
            // only beyond `head`.
            for (std::size_t i = 0; i < head; ++i)
                cipher[i] ^= first[kAuthenticatorKeyBytes + i];
            decipherPiece(0);
            for (std::size_t piece = started; piece < pieces; ++piece)
                decipherPiece(piece);
        }
        sodium_memzero(first.data(), first.size());
    } // the helpers are joined here
    if (verdict.load() != authentic) return TextBoxOpening::refused;
    // Tested over the whole text once the helpers are joined, since a character's bytes can lie
    // across two pieces.
    return isWellFormedUtf8(cipher) ? TextBoxOpening::opened : TextBoxOpening::notUtf8;
}

} // namespace lockwren::v2format
