/*
 * Declares the key, MAC and key derivation calls together with a small JSON reader. A caller opens
 * a provider by algorithm name, has it make a key, and passes that key to CryptographicEngine; for
 * a MAC, the provider makes a CryptographicHash that takes data and then gives the value. The
 * providers' own constructors are private, so a caller gets its first provider through
 * OpenAlgorithm, which checks the name.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_api/win_types.h"

// The Windows Runtime cryptography (Windows.Security.Cryptography) and JsonObject. Every failure
// is an HResultError. The stand-in computes with OpenSSL.
namespace lockwren::winapi {

using IBuffer = std::vector<std::uint8_t>;

// The conversions take this argument but do not look at it.
enum class BinaryStringEncoding { Utf8 };

struct CryptographicBuffer {
    // Standard base64 with padding; anything else fails.
    static IBuffer DecodeFromBase64String(const std::u16string& text);
    static std::u16string EncodeToBase64String(const IBuffer& bytes);
    static IBuffer GenerateRandom(std::uint32_t count);
    // Buffers of different sizes are unequal; two empty ones are equal.
    static bool Compare(const IBuffer& a, const IBuffer& b);
    static IBuffer ConvertStringToBinary(const std::u16string& text, BinaryStringEncoding encoding);
    // Fails on bytes that are not UTF-8.
    static std::u16string ConvertBinaryToString(BinaryStringEncoding encoding, const IBuffer& bytes);
};

struct SymmetricAlgorithmNames {
    static std::u16string AesCbcPkcs7() { return u"AES_CBC_PKCS7"; }
};
struct MacAlgorithmNames {
    static std::u16string HmacSha256() { return u"HMAC_SHA256"; }
};
struct KeyDerivationAlgorithmNames {
    static std::u16string Pbkdf2Sha512() { return u"PBKDF2_SHA512"; }
};
struct AsymmetricAlgorithmNames {
    static std::u16string RsaOaepSha256() { return u"RSA_OAEP_SHA256"; }
    static std::u16string RsaSignPssSha256() { return u"RSASIGN_PSS_SHA256"; }
};

// A key of one of the providers below.
class CryptographicKey {
public:
    // Defined in cryptography.cpp, which keeps the OpenSSL types out of this header.
    struct Impl;
    // The pointer must not be null, because impl() dereferences it.
    explicit CryptographicKey(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    const Impl& impl() const { return *impl_; }

private:
    // Shared and const: copies of a key refer to one unchanging Impl, and the last copy to go
    // releases it.
    std::shared_ptr<const Impl> impl_;
};

class SymmetricKeyAlgorithmProvider {
public:
    static SymmetricKeyAlgorithmProvider OpenAlgorithm(const std::u16string& name);
    // 16, 24 or 32 key bytes.
    CryptographicKey CreateSymmetricKey(const IBuffer& keyMaterial) const;

private:
    SymmetricKeyAlgorithmProvider() = default;
};

// Append only buffers, so memory grows with the message until GetValueAndReset computes the MAC
// and empties the buffer for the next message under the same key.
class CryptographicHash {
public:
    explicit CryptographicHash(IBuffer key) : key_(std::move(key)) {}
    void Append(const IBuffer& data) { data_.insert(data_.end(), data.begin(), data.end()); }
    IBuffer GetValueAndReset();

private:
    IBuffer key_;
    IBuffer data_;
};

class MacAlgorithmProvider {
public:
    static MacAlgorithmProvider OpenAlgorithm(const std::u16string& name);
    CryptographicHash CreateHash(const IBuffer& keyMaterial) const;

private:
    MacAlgorithmProvider() = default;
};

class KeyDerivationParameters {
public:
    static KeyDerivationParameters BuildForPbkdf2(const IBuffer& salt, std::uint32_t iterationCount);
    const IBuffer& salt() const { return salt_; }
    std::uint32_t iterationCount() const { return iterations_; }

private:
    IBuffer salt_;
    // An object not made by BuildForPbkdf2 keeps 0, which DeriveKeyMaterial refuses.
    std::uint32_t iterations_ = 0;
};

class KeyDerivationAlgorithmProvider {
public:
    static KeyDerivationAlgorithmProvider OpenAlgorithm(const std::u16string& name);
    CryptographicKey CreateKey(const IBuffer& secret) const;

private:
    KeyDerivationAlgorithmProvider() = default;
};

class AsymmetricKeyAlgorithmProvider {
public:
    static AsymmetricKeyAlgorithmProvider OpenAlgorithm(const std::u16string& name);
    // A DER X.509 SubjectPublicKeyInfo.
    CryptographicKey ImportPublicKey(const IBuffer& blob) const;
    // A DER PKCS#8 PrivateKeyInfo.
    CryptographicKey ImportKeyPair(const IBuffer& blob) const;

private:
    explicit AsymmetricKeyAlgorithmProvider(bool signing) : signing_(signing) {}
    // True for PSS signing, false for OAEP; copied into each imported key.
    bool signing_;
};

struct CryptographicEngine {
    // AES keys require an iv of 16 bytes; RSA keys ignore it.
    static IBuffer Encrypt(const CryptographicKey& key, const IBuffer& data,
                           const std::optional<IBuffer>& iv);
    static IBuffer Decrypt(const CryptographicKey& key, const IBuffer& data,
                           const std::optional<IBuffer>& iv);
    static IBuffer Sign(const CryptographicKey& key, const IBuffer& data);
    // Accepts 1 to 2,147,483,647 iterations and 1 to 1,048,576 output bytes; the key must come
    // from KeyDerivationAlgorithmProvider.
    static IBuffer DeriveKeyMaterial(const CryptographicKey& key, const KeyDerivationParameters& parameters,
                                     std::uint32_t desiredKeySize);
};

// A JSON object of texts, as far as the plugin reads one.
class JsonObject {
public:
    static JsonObject Parse(const std::u16string& text);
    // Fails when the key is missing or its value is not a text.
    std::u16string GetNamedString(const std::u16string& name) const;

private:
    // An empty optional marks a value that is not a text: {"a":"x","b":1} is held as a with "x"
    // and b with nullopt.
    std::map<std::u16string, std::optional<std::u16string>> members_;
};

} // namespace lockwren::winapi
