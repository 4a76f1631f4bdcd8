/*
 * Gives the vault descriptions their JSON form, hash and text. Reading works from the outside in:
 * a class wraps the JSON in a reader given its class name and pulls each field by key, and the
 * professional description hands its two nested objects to the classes that own them. Writing,
 * hashing and printing descend the same way. Fields are listed by hand here while equality is
 * defaulted in the header, so a new field has to be added to four functions as well as to the
 * constructor.
 */
#include "core/model/vault_description.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

// --- ProVaultConfig ---

ProVaultConfig::ProVaultConfig(std::string bankName) : bankName_(std::move(bankName)) {}

ProVaultConfig ProVaultConfig::fromJson(const Json& json)
{
    const rs::Reader read(json, "ProVaultConfig");
    return ProVaultConfig(read.text("bankName"));
}

Json ProVaultConfig::toJson() const
{
    Json json = Json::object();
    json["bankName"] = bankName_;
    return json;
}

// The class name seeds the hash, so two classes holding the same text start from different input.
// The fields mixed in are those the defaulted equality compares, which keeps equal values on equal
// hashes.
std::size_t ProVaultConfig::hash() const
{
    std::size_t seed = rs::hashText("ProVaultConfig");
    rs::combine(seed, rs::hashText(bankName_));
    return seed;
}

std::string ProVaultConfig::toString() const
{
    return "ProVaultConfig(bankName: " + bankName_ + ")";
}

// --- ProVaultDeviceMetadata ---

ProVaultDeviceMetadata::ProVaultDeviceMetadata(std::string deviceName, std::string osVersion,
                                               std::string appVersion)
    : deviceName_(std::move(deviceName)), osVersion_(std::move(osVersion)), appVersion_(std::move(appVersion))
{}

ProVaultDeviceMetadata ProVaultDeviceMetadata::fromJson(const Json& json)
{
    const rs::Reader read(json, "ProVaultDeviceMetadata");
    // Braces evaluate their arguments left to right, so with several keys missing the failure
    // concerns deviceName first, then osVersion, then appVersion; parentheses would leave that
    // order open.
    return ProVaultDeviceMetadata{read.text("deviceName"), read.text("osVersion"), read.text("appVersion")};
}

Json ProVaultDeviceMetadata::toJson() const
{
    Json json = Json::object();
    json["deviceName"] = deviceName_;
    json["osVersion"] = osVersion_;
    json["appVersion"] = appVersion_;
    return json;
}

std::size_t ProVaultDeviceMetadata::hash() const
{
    std::size_t seed = rs::hashText("ProVaultDeviceMetadata");
    rs::combine(seed, rs::hashText(deviceName_));
    rs::combine(seed, rs::hashText(osVersion_));
    rs::combine(seed, rs::hashText(appVersion_));
    return seed;
}

std::string ProVaultDeviceMetadata::toString() const
{
    return "ProVaultDeviceMetadata(deviceName: " + deviceName_ + ", osVersion: " + osVersion_ +
           ", appVersion: " + appVersion_ + ")";
}

// --- PersoVaultPublicDescription ---

PersoVaultPublicDescription::PersoVaultPublicDescription(std::int64_t index, std::string name)
    : index_(index), name_(std::move(name))
{}

PersoVaultPublicDescription PersoVaultPublicDescription::fromJson(const Json& json)
{
    const rs::Reader read(json, "PersoVaultPublicDescription");
    return PersoVaultPublicDescription{read.integer("index"), read.text("name")};
}

Json PersoVaultPublicDescription::toJson() const
{
    Json json = Json::object();
    json["index"] = index_;
    json["name"] = name_;
    return json;
}

std::size_t PersoVaultPublicDescription::hash() const
{
    std::size_t seed = rs::hashText("PersoVaultPublicDescription");
    rs::combineValue(seed, index_);
    rs::combine(seed, rs::hashText(name_));
    return seed;
}

// Text goes in unquoted and unescaped: index 3 and name Home give
// "PersoVaultPublicDescription(index: 3, name: Home)", and a name containing a comma can read like
// another field.
std::string PersoVaultPublicDescription::toString() const
{
    return "PersoVaultPublicDescription(index: " + std::to_string(index_) + ", name: " + name_ + ")";
}

// --- ProVaultPublicDescription ---

ProVaultPublicDescription::ProVaultPublicDescription(std::int64_t index, std::string deviceId,
                                                     std::string email, ProVaultConfig config,
                                                     std::string serverUrl,
                                                     ProVaultDeviceMetadata deviceMetadata)
    : index_(index), deviceId_(std::move(deviceId)), email_(std::move(email)), config_(std::move(config)),
      serverUrl_(std::move(serverUrl)), deviceMetadata_(std::move(deviceMetadata))
{}

ProVaultPublicDescription ProVaultPublicDescription::fromJson(const Json& json)
{
    const rs::Reader read(json, "ProVaultPublicDescription");
    // The nested objects are read at their place in the list, so an unreadable config fails before
    // serverUrl is looked at.
    return ProVaultPublicDescription{
        read.integer("index"),  read.text("deviceId"),
        read.text("email"),     ProVaultConfig::fromJson(read.object("config")),
        read.text("serverUrl"), ProVaultDeviceMetadata::fromJson(read.object("deviceMetadata"))};
}

Json ProVaultPublicDescription::toJson() const
{
    Json json = Json::object();
    json["index"] = index_;
    json["deviceId"] = deviceId_;
    json["email"] = email_;
    json["config"] = config_.toJson();
    json["serverUrl"] = serverUrl_;
    json["deviceMetadata"] = deviceMetadata_.toJson();
    return json;
}

std::size_t ProVaultPublicDescription::hash() const
{
    std::size_t seed = rs::hashText("ProVaultPublicDescription");
    rs::combineValue(seed, index_);
    rs::combine(seed, rs::hashText(deviceId_));
    rs::combine(seed, rs::hashText(email_));
    // The nested hash already covers its own class name and every field of the nested object.
    rs::combine(seed, config_.hash());
    rs::combine(seed, rs::hashText(serverUrl_));
    rs::combine(seed, deviceMetadata_.hash());
    return seed;
}

// Email, device identifier and server URL are written out in full, so whatever streams a
// description shows them too. A negative index keeps its sign, as in "index: -4".
std::string ProVaultPublicDescription::toString() const
{
    return "ProVaultPublicDescription(index: " + std::to_string(index_) + ", deviceId: " + deviceId_ +
           ", email: " + email_ + ", config: " + config_.toString() + ", serverUrl: " + serverUrl_ +
           ", deviceMetadata: " + deviceMetadata_.toString() + ")";
}

// Writes the finished text as one string, so a field width set on the stream pads the whole
// description and not just its first part.
std::ostream& operator<<(std::ostream& out, const ProVaultConfig& value)
{
    return out << value.toString();
}

std::ostream& operator<<(std::ostream& out, const ProVaultDeviceMetadata& value)
{
    return out << value.toString();
}

std::ostream& operator<<(std::ostream& out, const PersoVaultPublicDescription& value)
{
    return out << value.toString();
}

std::ostream& operator<<(std::ostream& out, const ProVaultPublicDescription& value)
{
    return out << value.toString();
}

} // namespace lockwren
