#include "core/cryptography/base64_key_pair.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

namespace lockwren {

Base64KeyPair::Base64KeyPair(std::string publicKey, std::string privateKey)
    : publicKey_(std::move(publicKey)), privateKey_(std::move(privateKey))
{}

nlohmann::ordered_json Base64KeyPair::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["public"] = publicKey_;
    json["private"] = privateKey_;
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
    return {publicKey->get<std::string>(), privateKey->get<std::string>()};
}

} // namespace lockwren
