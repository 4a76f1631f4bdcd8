#pragma once

#include "core/cryptography/secret_bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lockwren {

// A key pair as the standard base64 of its raw halves. Encryption pairs (box keys) hold two
// 32-byte keys; signing pairs (Ed25519) a 32-byte public and a 64-byte private key.
// JSON form: {"public": ..., "private": ...}.
// The private text lives in guarded memory only: every pair, and every copy of one, keeps its own
// guarded copy, wiped when the pair goes.
class Base64KeyPair {
public:
    // Takes the private text into guarded memory and wipes the ordinary string that carried it.
    Base64KeyPair(std::string publicKey, std::string privateKey);
    // The private text already in guarded memory.
    Base64KeyPair(std::string publicKey, SecretBytes privateKey);
    // Encodes the raw halves; the private half goes from guarded memory to guarded memory.
    static Base64KeyPair fromRawKeys(std::span<const std::uint8_t> publicKey, const SecretBytes& privateKey);

    Base64KeyPair(const Base64KeyPair& other);
    Base64KeyPair& operator=(const Base64KeyPair& other);
    Base64KeyPair(Base64KeyPair&&) noexcept = default;
    Base64KeyPair& operator=(Base64KeyPair&&) noexcept = default;
    ~Base64KeyPair() = default;

    const std::string& publicKey() const { return publicKey_; }
    // The base64 text of the private key, a view of the guarded copy: valid while the pair lives.
    std::string_view privateKey() const;

    // The JSON form holds the private text as an ordinary string: make it only to write it, and
    // wipe it after (wipeJsonText).
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument unless `json` is an object whose "public" and "private" are texts.
    static Base64KeyPair fromJson(const nlohmann::ordered_json& json);

    bool operator==(const Base64KeyPair& other) const;

private:
    std::string publicKey_;
    SecretBytes privateKey_;
};

// Overwrites every text of a JSON value (a key-pair form that was written or read) before it is freed.
void wipeJsonText(nlohmann::ordered_json& json) noexcept;

} // namespace lockwren
