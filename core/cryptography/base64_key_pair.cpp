/*
 * Turns a key pair between raw bytes, base64 text and JSON while the pair's own copy of the
 * private half stays in SecretBytes. Raw halves are encoded into a pair, and copying a pair
 * duplicates the guarded buffer instead of sharing it. `toJson` is the step that brings the
 * private text back into an ordinary string, which is why `wipeJsonText` sits beside it: a caller
 * writes the JSON, then overwrites it.
 */
#include "core/cryptography/base64_key_pair.h"

#include <nlohmann/json.hpp>

#include <sodium.h>

#include <stdexcept>
#include <utility>

namespace lockwren {

Base64KeyPair::Base64KeyPair(std::string publicKey, std::string privateKey)
    : publicKey_(std::move(publicKey)), privateKey_(SecretBytes::copyOf(std::string_view(privateKey)))
{
    // Runs after the initialiser list has made the guarded copy. Only this parameter's buffer is
    // wiped, so a caller that passes its string without std::move still holds the private text.
    wipe(privateKey.data(), privateKey.size());
}

Base64KeyPair::Base64KeyPair(std::string publicKey, SecretBytes privateKey)
    : publicKey_(std::move(publicKey)), privateKey_(std::move(privateKey))
{}

Base64KeyPair Base64KeyPair::fromRawKeys(std::span<const std::uint8_t> publicKey,
                                         const SecretBytes& privateKey)
{
    const auto encode = [](char* out, std::size_t outSize, std::span<const std::uint8_t> bytes) {
        sodium_bin2base64(out, outSize, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    };
    // sodium_base64_ENCODED_LEN counts the terminating zero, which the texts leave out.
    std::string publicText(sodium_base64_ENCODED_LEN(publicKey.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    encode(publicText.data(), publicText.size(), publicKey);
    // A 32-byte key needs 45 characters with the terminating zero; dropping it leaves the 44 of
    // the base64 text.
    publicText.pop_back();
    SecretBytes privateText(sodium_base64_ENCODED_LEN(privateKey.size(), sodium_base64_VARIANT_ORIGINAL));
    encode(reinterpret_cast<char*>(privateText.data()), privateText.size(), privateKey.bytes());
    // The zero is cut here too, because `privateKey()` reports the buffer's size as the length of
    // the text.
    return {std::move(publicText), privateText.slice(0, privateText.size() - 1)};
}

Base64KeyPair::Base64KeyPair(const Base64KeyPair& other)
    : publicKey_(other.publicKey_), privateKey_(SecretBytes::copyOf(other.privateKey_.bytes()))
{}

Base64KeyPair& Base64KeyPair::operator=(const Base64KeyPair& other)
{
    if (this != &other) {
        publicKey_ = other.publicKey_;
        // A fresh guarded buffer, so that wiping either pair leaves the other usable.
        privateKey_ = SecretBytes::copyOf(other.privateKey_.bytes());
    }
    return *this;
}

std::string_view Base64KeyPair::privateKey() const
{
    return {reinterpret_cast<const char*>(privateKey_.data()), privateKey_.size()};
}

nlohmann::ordered_json Base64KeyPair::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["public"] = publicKey_;
    json["private"] = std::string(privateKey());
    return json;
}

Base64KeyPair Base64KeyPair::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object()) throw std::invalid_argument("Base64KeyPair: JSON is not an object");
    const auto publicKey = json.find("public");
    const auto privateKey = json.find("private");
    if (publicKey == json.end() || !publicKey->is_string() || privateKey == json.end() ||
        !privateKey->is_string())
        throw std::invalid_argument("Base64KeyPair: \"public\" and \"private\" must be texts");
    // `get_ref` reads the text where it lies, so no further ordinary copy of the private key is
    // made; the one inside `json` remains for the caller to wipe.
    return {publicKey->get<std::string>(), SecretBytes::copyOf(privateKey->get_ref<const std::string&>())};
}

bool Base64KeyPair::operator==(const Base64KeyPair& other) const
{
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both
    // sides. It takes the same time wherever the private texts differ, which a plain comparison
    // would not.
    return publicKey_ == other.publicKey_ && privateKey_.size() == other.privateKey_.size() &&
           (privateKey_.size() == 0 ||
            sodium_memcmp(privateKey_.data(), other.privateKey_.data(), privateKey_.size()) == 0);
}

// Walks arrays and objects recursively down to their texts. Object keys and numbers are left as
// they are, and each text keeps its length.
void wipeJsonText(nlohmann::ordered_json& json) noexcept
{
    if (json.is_string()) {
        auto& text = json.get_ref<std::string&>();
        wipe(text.data(), text.size());
    } else if (json.is_structured()) {
        for (auto& element : json)
            wipeJsonText(element);
    }
}

} // namespace lockwren
