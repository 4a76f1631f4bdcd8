/*
 * Reads server JSON into plain records and writes shared vaults back as JSON. Each reader first
 * makes sure it was given an object, then reads key by key and throws at the first bad one, so a
 * half-filled record is never returned. ProDataResponse reads its vaults through
 * ProSharedVaultRemoteData, whose two directions must keep the same key names. The
 * previous-version record is the lenient one: either of its parts may be absent.
 */
#include "core/api/lockwren_pro_api/records/pro_data_records.h"

namespace lockwren {

namespace {

// The result refers into `json` and is valid only as long as that is. An empty list is accepted; a
// missing one is not.
const Json& requireList(const Json& json, std::string_view key)
{
    const Json* value = jsonFind(json, key);
    if (!value || !value->is_array()) throw JsonReadError("\"" + std::string(key) + "\" must be a list");
    return *value;
}

const Json& requireObject(const Json& value, std::string_view what)
{
    if (!value.is_object()) throw JsonReadError(std::string(what) + " must be a JSON object");
    return value;
}

} // namespace

ProSharedVaultRemoteData ProSharedVaultRemoteData::fromJson(const Json& json)
{
    requireObject(json, "shared vault");
    // The values fill the members in the order of their declaration. Several are texts, so a
    // swapped pair would still compile and put data under the wrong name.
    return {readJsonInt64(json, "id"),          readJsonText(json, "name"),
            readJsonBool(json, "isManager"),    readJsonText(json, "encryptedData"),
            readJsonText(json, "encryptedKey"), readJsonText(json, "lastUpdatedAt")};
}

Json ProSharedVaultRemoteData::toJson() const
{
    return Json{{"id", id},
                {"name", name},
                {"isManager", isManager},
                {"encryptedData", encryptedData},
                {"encryptedKey", encryptedKey},
                {"lastUpdatedAt", lastUpdatedAt}};
}

ProDataResponse ProDataResponse::fromMap(const Json& json)
{
    requireObject(json, "vault data");
    ProDataResponse response;
    response.encryptedData = readJsonText(json, "encryptedData");
    response.lastUpdatedAt = readJsonText(json, "lastUpdatedAt");
    // One malformed vault fails the whole reply rather than being skipped.
    for (const auto& entry : requireList(json, "sharedVaults"))
        response.sharedVaults.push_back(ProSharedVaultRemoteData::fromJson(entry));
    response.allowedToExport = readJsonBool(json, "allowedToExport");
    response.allowedOffline = readJsonBool(json, "allowedOffline");
    response.needsPasswordBackup = readJsonBool(json, "needsPasswordBackup");
    return response;
}

ProAuthorizedDevice ProAuthorizedDevice::fromMap(const Json& json)
{
    requireObject(json, "device");
    return {readJsonText(json, "deviceName"),
            readJsonText(json, "deviceId"),
            DateTime::parse(readJsonText(json, "createdAt")),
            readJsonText(json, "deviceType"),
            readJsonText(json, "osVersion"),
            readJsonText(json, "appVersion")};
}

std::string ProAuthorizedDevice::toString() const
{
    return "ProAuthorizedDevice(deviceName: " + deviceName + ", deviceId: " + deviceId +
           ", createdAt: " + createdAt.toIsoString() + ", deviceType: " + deviceType +
           ", osVersion: " + osVersion + ", appVersion: " + appVersion + ")";
}

WebsiteConfig WebsiteConfig::fromJson(const Json& json)
{
    requireObject(json, "website");
    return {readJsonText(json, "name"), readJsonText(json, "url")};
}

ProDataV5ToRemigrateResponse ProDataV5ToRemigrateResponse::fromMap(const Json& json)
{
    requireObject(json, "previous version data");
    ProDataV5ToRemigrateResponse response;
    response.encryptedData = readJsonOptionalText(json, "encryptedData");
    // A missing list, or a value that is not a list, leaves `sharedItems` unset, while [] gives a
    // list that is present but empty. An entry that is not an object is still refused.
    if (const Json* items = jsonFind(json, "sharedItems"); items && items->is_array()) {
        std::vector<Json> list;
        for (const auto& item : *items)
            list.push_back(requireObject(item, "shared item"));
        response.sharedItems = std::move(list);
    }
    return response;
}

} // namespace lockwren
