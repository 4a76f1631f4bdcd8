#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace lockwren {

// A key pair as the standard base64 of its raw halves. Encryption pairs (box keys) hold two
// 32-byte keys; signing pairs (Ed25519) a 32-byte public and a 64-byte private key.
// JSON form: {"public": ..., "private": ...}.
class Base64KeyPair {
public:
    Base64KeyPair(std::string publicKey, std::string privateKey);

    const std::string& publicKey() const { return publicKey_; }
    const std::string& privateKey() const { return privateKey_; }

    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument unless `json` is an object whose "public" and "private" are texts.
    static Base64KeyPair fromJson(const nlohmann::ordered_json& json);

    bool operator==(const Base64KeyPair&) const = default;

private:
    std::string publicKey_;
    std::string privateKey_;
};

} // namespace lockwren
