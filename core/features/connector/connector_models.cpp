/*
 * Turns JSON from a partner connector into typed records and back, and gives each record a
 * log-style text. Text input is first parsed into a JSON object under a depth limit, then handed
 * to the matching fromMap, which reads members through the small helpers below and builds nested
 * records entry by entry. The first bad member throws, so a caller gets a whole record or none.
 * Shape errors raise std::invalid_argument, while an unknown field type raises std::runtime_error
 * from fieldFromString.
 */
#include "core/features/connector/connector_models.h"

#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

namespace {

// The result refers into `json`, so it is valid only while that value lives and is unchanged;
// callers copy what they keep. A member that is present but null is returned, not refused.
const Json& connectorMember(const Json& json, const char* key)
{
    if (!json.is_object()) throw std::invalid_argument("expected a JSON object");
    const auto found = json.find(key);
    if (found == json.end()) throw std::invalid_argument(std::string("missing key ") + key);
    return *found;
}

std::string connectorText(const Json& json, const char* key)
{
    const Json& value = connectorMember(json, key);
    if (!value.is_string()) throw std::invalid_argument(std::string("not a text: ") + key);
    return value.get<std::string>();
}

// Keeps three states apart: absent or null gives nullopt, false gives false, and a text such as
// "true" throws instead of being converted.
std::optional<bool> connectorFlag(const Json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_boolean()) throw std::invalid_argument(std::string("not a boolean: ") + key);
    return found->get<bool>();
}

std::string connectorFlagText(const std::optional<bool>& flag)
{
    if (!flag) return "null";
    return *flag ? "true" : "false";
}

std::string requestableFieldText(RequestableField type)
{
    return "RequestableField." + std::string(requestableFieldName(type));
}

Json connectorJsonObject(std::string_view text)
{
    Json json = parseJson(text, kMaxReceivedJsonDepth);
    if (!json.is_object()) throw std::invalid_argument("expected a JSON object");
    return json;
}

} // namespace

ButtonFieldDeclaration ButtonFieldDeclaration::fromJson(const Json& json)
{
    // Braced initializers run left to right, so with several faults the one in "type" is reported
    // first.
    return {fieldFromString(connectorText(json, "type")), connectorText(json, "key"),
            connectorFlag(json, "mandatory")};
}

Json ButtonFieldDeclaration::toJson() const
{
    Json json = Json::object();
    json["type"] = std::string(requestableFieldName(type));
    json["key"] = key;
    // Null is written for an unset flag, and connectorFlag reads null back as unset, so a round
    // trip keeps the record equal.
    json["mandatory"] = mandatory ? Json(*mandatory) : Json(nullptr);
    return json;
}

std::string ButtonFieldDeclaration::toString() const
{
    return "ButtonFieldDeclaration(type: " + requestableFieldText(type) + ", key: " + key +
           ", mandatory: " + connectorFlagText(mandatory) + ")";
}

ButtonConfig ButtonConfig::fromJson(std::string_view text)
{
    return fromMap(connectorJsonObject(text));
}

ButtonConfig ButtonConfig::fromMap(const Json& json)
{
    const Json& list = connectorMember(json, "fields");
    if (!list.is_array()) throw std::invalid_argument("fields is not a list");
    ButtonConfig config;
    for (const auto& field : list) {
        // An entry that is not an object fails the whole configuration; it is not skipped. An
        // empty list is accepted.
        if (!field.is_object()) throw std::invalid_argument("a field is not an object");
        config.fields.push_back(ButtonFieldDeclaration::fromJson(field));
    }
    config.generalConfigVersion = connectorText(json, "generalConfigVersion");
    config.forceFormDisplay = connectorFlag(json, "forceFormDisplay");
    config.disableAccountCreation = connectorFlag(json, "disableAccountCreation");
    return config;
}

std::string ButtonConfig::toString() const
{
    std::string out = "ButtonConfig(fields: [";
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? ", " : "") + fields[i].toString();
    return out + "], generalConfigVersion: " + generalConfigVersion +
           ", forceFormDisplay: " + connectorFlagText(forceFormDisplay) +
           ", disableAccountCreation: " + connectorFlagText(disableAccountCreation) + ")";
}

SharedFieldStructure SharedFieldStructure::fromMap(const Json& json)
{
    // "value" must be present, but may be null or of any JSON kind. It is copied here, so the
    // record does not depend on `json` afterwards.
    return {fieldFromString(connectorText(json, "type")), connectorText(json, "key"),
            connectorMember(json, "value")};
}

Json SharedFieldStructure::toMap() const
{
    Json json = Json::object();
    json["type"] = std::string(requestableFieldName(type));
    json["key"] = key;
    json["value"] = value;
    return json;
}

std::string SharedFieldStructure::toString() const
{
    // The value is personal data: only its kind is written.
    return "SharedFieldStructure(type: " + requestableFieldText(type) + ", key: " + key + ", value: <" +
           std::string(value.type_name()) + ">)";
}

ImportedAccountData ImportedAccountData::fromJson(std::string_view text)
{
    return fromMap(connectorJsonObject(text));
}

ImportedAccountData ImportedAccountData::fromMap(const Json& json)
{
    // Reading "userId" first also establishes that `json` is an object before the optional member
    // is looked up.
    ImportedAccountData data{.userId = connectorText(json, "userId")};
    const auto found = json.find("userData");
    if (found == json.end() || found->is_null()) return data;
    if (!found->is_array()) throw std::invalid_argument("userData is not a list");
    for (const auto& entry : *found) {
        if (!entry.is_object()) throw std::invalid_argument("a userData entry is not an object");
        // Entries keep their order and duplicates: two entries with the same key give two records.
        data.userData.push_back(SharedFieldStructure::fromMap(entry));
    }
    return data;
}

std::string ImportedAccountData::toString() const
{
    std::string out = "ImportedAccountData(userId: " + userId + ", userData: [";
    for (std::size_t i = 0; i < userData.size(); ++i)
        out += (i ? ", " : "") + userData[i].toString();
    return out + "])";
}

} // namespace lockwren
