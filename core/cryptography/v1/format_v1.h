#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cryptography/decryption_result.h"
#include "core/cryptography/v1/openssl_primitives.h"

// The first-generation symmetric formats, computed in-process: formatK001 (secret key),
// formatP001 (password), the unprefixed legacy forms of the previous major version, the
// password challenge response and the raw PBKDF2 derivation. Arguments are taken as the platform
// side of the core plugin channel receives them (texts, keys and salts in base64); every failure
// throws CryptoV1Error whose message is the channel's "error" text. A MAC that does not match is
// a result (not authenticated, no value), never a failure.
namespace lockwren::v1 {

inline constexpr std::string_view kFormatK001Tag = "formatK001-";
inline constexpr std::string_view kFormatP001Tag = "formatP001-";
inline constexpr int kPasswordIterations = 100000;
// The spare room (capacity) of a formatK001 text past its characters: enough for a short envelope
// around it (a request id and two keys) to be written in place.
inline constexpr std::size_t kRoomAroundK001 = 64;

// formatK001 of `message` under the 64-byte key given in base64 (a longer key is accepted and
// only its first 64 bytes are used), with a new random IV.
std::string encryptToStringWithKey(std::string_view message, std::string_view key512Base64);
// The same with a given IV: for known-answer checks only.
std::string encryptToStringWithKeyAndIv(std::string_view message, std::string_view key512Base64,
                                        std::span<const std::uint8_t> iv);

// Reads formatK001 (MAC checked before anything is decrypted) or, without the tag, the legacy
// JSON form and then the legacy concatenated form; a legacy text that does not decrypt fails.
DecryptionResult decryptStringWithKey(std::string_view encryptedMessage, std::string_view key512Base64);

struct PasswordFormatRandomness {
    Bytes salt;      // 32 bytes
    Bytes iv;        // 16 bytes
    Bytes challenge; // 16 bytes
};

// formatP001 of `message` under `password`, with a new random salt, IV and challenge.
std::string encryptToStringWithPassword(std::string_view message, std::string_view password);
// The same with given salt, IV and challenge: for known-answer checks only.
std::string encryptToStringWithPasswordAndRandomness(std::string_view message, std::string_view password,
                                                     const PasswordFormatRandomness& randomness);

// Reads formatP001 (MAC checked before anything is decrypted) or, without the tag, the legacy
// password layout; a legacy text that does not decrypt fails.
DecryptionResult decryptStringWithPassword(std::string_view encryptedMessage, std::string_view password);

// base64 of HMAC-SHA256, under bytes 32-63 of the password's 64-byte key for the salt, of the
// challenge bytes.
std::string computePasswordChallengeResponse(std::string_view password,
                                             std::string_view passwordChallengeBase64,
                                             std::string_view passwordDerivationSaltBase64);

// base64 of PBKDF2-HMAC-SHA512 of the password. The iteration count and the output length must be
// at least 1: they are never read as unsigned values.
std::string deriveBitsFromPassword(std::string_view password, std::string_view saltBase64,
                                   std::int32_t iterationCount = 1, std::int32_t outputByteLength = 64);

// The fields of the fixed-width layouts, cut and base64-decoded (CryptoV1Error when the text is
// too short or a field is not base64). The readers above start with these.
struct FormatK001Fields {
    Bytes mac, iv, ciphertext;
};
struct FormatP001Fields {
    Bytes salt, mac, iv, ciphertext;
};
struct LegacyPasswordFields {
    Bytes salt, iv, ciphertext;
};
FormatK001Fields parseFormatK001(std::string_view taggedText);
FormatP001Fields parseFormatP001(std::string_view taggedText);
LegacyPasswordFields parseLegacyPassword(std::string_view text);

} // namespace lockwren::v1
