#pragma once

// The second-generation formats as plain synchronous functions over explicit inputs (salt, nonce,
// limits, challenge): LockWrenCryptographyV2 draws the random inputs and moves the password
// hashing to a worker; tests call these directly with fixed inputs.

#include "core/cryptography/decryption_result.h"
#include "core/cryptography/password_encrypted_data_format.h"
#include "core/cryptography/secret_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::v2format {

inline constexpr std::string_view kTagK002 = "formatK002";
inline constexpr std::string_view kTagP002 = "formatP002";
inline constexpr std::string_view kTagP003 = "formatP003";
inline constexpr std::string_view kArgon2i13 = "argon2i13";
inline constexpr std::string_view kArgon2id13 = "argon2id13";

enum class PasswordHashAlgorithm { argon2i13, argon2id13 };

// Exactly "argon2i13" selects Argon2i; any other name Argon2id.
PasswordHashAlgorithm passwordHashAlgorithmFromName(std::string_view name);

struct PasswordHashLimits {
    unsigned long long opsLimit;
    std::size_t memLimit; // bytes
};

// libsodium's interactive limits: what the system writes (test programs: see below).
PasswordHashLimits interactiveLimits();

// For test programs only (their shared main sets it; nothing else does): while set, what the system
// writes derives at the least limits libsodium accepts for Argon2id (1 pass, 8 KiB) in place of
// `interactiveLimits`. A text carries its own limits, so reading it is unchanged.
void writeAtLeastLimitsForTests(bool least);

// The most passes any password hashing runs: twice the most of libsodium's presets (Argon2i's
// "sensitive" limit, 8), so that every server and text made with a preset is served, while a
// named count of 2^32 - 1 cannot keep a worker busy for days.
inline constexpr unsigned long long kMaxPasswordHashPasses = 16;

// Throws PasswordHashLimitError when `memLimit` exceeds libsodium's sensitive limit (1 GiB).
void checkMemoryLimit(unsigned long long memLimit);
// Throws PasswordHashLimitError when `opsLimit` exceeds kMaxPasswordHashPasses.
void checkPassCount(unsigned long long opsLimit);

// What a professional server may name for the hashing of its password challenge. Below the floor
// of the algorithm named, the response would be a verifier of the master password that is cheap
// to guess offline; above the ceiling, the hashing would take the machine's memory or time.
struct ChallengeCostBounds {
    PasswordHashLimits argon2idFloor; // libsodium's interactive limits for Argon2id: 2 passes, 64 MiB
    PasswordHashLimits argon2iFloor;  // libsodium's interactive limits for Argon2i: 4 passes, 32 MiB
    PasswordHashLimits ceiling;       // kMaxPasswordHashPasses passes, 1 GiB

    static ChallengeCostBounds standard();
};

// Throws PasswordHashLimitError when the costs lie outside `bounds` for the algorithm named
// (negative costs included).
void checkChallengeCosts(std::string_view derivationAlgorithm, long long cpuCost, long long memoryCost,
                         const ChallengeCostBounds& bounds);

// The 64-byte key of the password formats: bytes 0-31 the box key, 32-63 the challenge key.
// Throws CryptoInputError for a salt of the wrong length, PasswordHashLimitError above 1 GiB or
// kMaxPasswordHashPasses and
// CryptoOperationError when libsodium cannot hash (limits outside its bounds, no memory).
SecretBytes derivePasswordKey(std::string_view password, std::span<const std::uint8_t> salt,
                              PasswordHashLimits limits, PasswordHashAlgorithm algorithm);

// formatK002-(nonce)-(box). Throws CryptoInputError for a key or nonce of the wrong length.
std::string sealK002(std::string_view text, std::span<const std::uint8_t> key,
                     std::span<const std::uint8_t> nonce);

// The same with the key already in guarded memory (no copy of it is made).
std::string sealK002(std::string_view text, const SecretBytes& key, std::span<const std::uint8_t> nonce);

// Opens a formatK002 text. Missing tag: BadCryptoFormatException. A box that does not open (wrong
// key, altered text, too short to hold the authenticator): the error result. Fewer than three
// fields, invalid base64, a key or nonce of the wrong length, opened bytes that are not UTF-8:
// CryptoInputError.
DecryptionResult openK002(std::string_view text, std::span<const std::uint8_t> key);
DecryptionResult openK002(std::string_view text, const SecretBytes& key);

// A formatP003 text with Argon2id and the given limits; both challenge fields are empty without
// `challenge`. Throws like derivePasswordKey, and CryptoInputError for a nonce of the wrong length.
std::string sealP003(std::string_view text, std::string_view password, PasswordHashLimits limits,
                     std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                     std::optional<std::span<const std::uint8_t>> challenge);

// The same with the 64-byte key already derived from the password with `salt` and `limits`.
std::string sealP003WithKey(std::string_view text, const SecretBytes& derivedKey, PasswordHashLimits limits,
                            std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                            std::optional<std::span<const std::uint8_t>> challenge);

// Reads a formatP002 or formatP003 text (the caller has checked the tag), with whatever limits it
// stores, so that old texts keep opening. Every failure gives the error result, except a memory
// limit above 1 GiB or a pass count above kMaxPasswordHashPasses (a number too large to parse
// included), which throws PasswordHashLimitError.
DecryptionResult openPasswordText(std::string_view text, std::string_view password);

// openPasswordText, also keeping what it derived: the key, with the salt, limits and algorithm it
// was derived with (present only when the text opened).
struct OpenedPasswordText {
    DecryptionResult result;
    std::optional<SecretBytes> derivedKey;
    std::vector<std::uint8_t> salt;
    PasswordHashLimits limits{};
    PasswordHashAlgorithm algorithm = PasswordHashAlgorithm::argon2id13;
};
OpenedPasswordText openPasswordTextKeepingKey(std::string_view text, std::string_view password);

// The same, deciphered in the text's own memory: the opened text is `text`'s buffer, cut to the
// clear text's length (its unused capacity holds the rest of the box's base64). A text that does
// not open gives the error result, its buffer freed with what it then holds (nothing clear: the
// box is authenticated before it is deciphered, and a clear text that is not UTF-8 is wiped).
OpenedPasswordText openPasswordTextInPlace(std::string text, std::string_view password);

// The opening of a password text in three steps that may run apart: the key derived from the fields
// before the box (a file's first bytes hold them), the box decoded where it lies, then deciphered
// with the key. openPasswordTextInPlace is the three in a row.
//
// The fields before the box: what the key is derived from, and the box's nonce.
struct PasswordTextHeader {
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> nonce;
    PasswordHashLimits limits{};
    PasswordHashAlgorithm algorithm = PasswordHashAlgorithm::argon2id13;

    // Whether a key derived for `other` is this text's key too (same salt, limits and algorithm).
    bool derivesAs(const PasswordTextHeader& other) const;
};

// The header at the start of `text` (the whole text or its first bytes: what follows the fields is
// not read); nothing when its fields are not all there or do not read. Throws
// PasswordHashLimitError like openPasswordText.
std::optional<PasswordTextHeader> readPasswordTextHeader(std::string_view text);

// A password text with its box decoded over its own base64: the box's cipher text from the
// buffer's first byte, its authenticator apart.
struct DecodedPasswordText {
    std::string buffer;
    std::size_t cipherSize = 0;
    std::array<std::uint8_t, 16> authenticator{};
    std::optional<PasswordTextHeader> header; // nothing: the text does not open
};
// Throws PasswordHashLimitError like openPasswordText; a text that does not read has no header.
DecodedPasswordText decodePasswordTextInPlace(std::string text);

// The key of `header`: derivePasswordKey with its salt, limits and algorithm.
SecretBytes derivePasswordTextKey(const PasswordTextHeader& header, std::string_view password);

// Deciphers a decoded text with the key derived for its header, in its own memory; the same
// result, key and refusals as openPasswordTextInPlace.
OpenedPasswordText openDecodedPasswordText(DecodedPasswordText decoded, SecretBytes derivedKey);

// The professional server's password challenge: base64 of crypto_auth(challenge, challenge key).
// Costs outside `bounds` throw PasswordHashLimitError before any hashing; every other failure
// throws too (CryptoInputError, CryptoOperationError).
std::string passwordChallengeResponse(std::string_view password, std::string_view challengeBase64,
                                      std::string_view saltBase64, long long cpuCost,
                                      PasswordEncryptedDataFormat format,
                                      std::string_view derivationAlgorithm, long long memoryCost,
                                      const ChallengeCostBounds& bounds = ChallengeCostBounds::standard());

// Splits on "-", keeping empty fields.
std::vector<std::string_view> splitFields(std::string_view text);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// What opening a secret box whose clear text must be UTF-8 gave.
enum class TextBoxOpening { opened, refused, notUtf8 };
// Opens the secret box of `cipher` and `authenticator` (libsodium's detached secret box) where it
// lies, as crypto_secretbox_open_detached does: authenticated first, then deciphered, in pieces of
// about `pieceBytes` shared out between threads, and its clear text checked for UTF-8. A refused
// box is left as it was; a clear text that is not UTF-8 is left clear for the caller to wipe.
inline constexpr std::size_t kTextBoxPieceBytes = 2 * 1024 * 1024;
TextBoxOpening openTextBoxInPieces(std::span<std::uint8_t> cipher,
                                   std::span<const std::uint8_t, 16> authenticator,
                                   std::span<const std::uint8_t> nonce, const SecretBytes& key,
                                   std::size_t pieceBytes = kTextBoxPieceBytes);

} // namespace lockwren::v2format
