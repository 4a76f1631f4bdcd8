/*
 * Turns the JSON answers of the previous professional server into plain records. Each reader first
 * checks that it was given an object, then reads its fields by key, and ProDataResponseV5 hands
 * every shared item on to EncryptedProSharedItemV5. Optional fields and flags tolerate absence,
 * whereas a wrong shape throws and no partial record is returned.
 */
#include "core/migrations/from_v5_to_v6/pro_records_v5.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

// `what` names the record in the error text, as in "shared item must be a JSON object". Called
// before any key lookup, so that a list or a text fails with that message.
const Json& requireV5Object(const Json& value, std::string_view what)
{
    if (!value.is_object()) throw JsonReadError(std::string(what) + " must be a JSON object");
    return value;
}

// Absent or null gives false; any other non-boolean fails.
bool readFlagOrFalse(const Json& json, std::string_view key)
{
    const Json* value = jsonFind(json, key);
    // Null is handled here so that it never reaches the strict boolean read.
    if (!value || value->is_null()) return false;
    return readJsonBool(json, key);
}

// Absent and null both give nullopt, which keeps "no value" distinct from a real 0. Any other
// value goes to jsonToInt64.
std::optional<std::int64_t> readOptionalInt64(const Json& json, std::string_view key)
{
    const Json* value = jsonFind(json, key);
    if (!value || value->is_null()) return std::nullopt;
    return jsonToInt64(*value);
}

} // namespace

EncryptedProSharedItemV5 EncryptedProSharedItemV5::fromMap(const Json& json)
{
    requireV5Object(json, "shared item");
    EncryptedProSharedItemV5 item;
    item.id = readJsonInt64(json, "id");
    const Json* type = jsonFind(json, "type");
    // The is_string test must come before get, which throws on a value of another type. A type of
    // 3 therefore leaves the default, account, instead of failing the item.
    if (type && type->is_string() && type->get<std::string>() == "SINGLE_CODE")
        item.type = ProSharedItemTypeV5::singleCode;
    item.url = readJsonOptionalText(json, "url");
    item.name = readJsonOptionalText(json, "name");
    item.login = readJsonOptionalText(json, "login");
    item.isManager = readFlagOrFalse(json, "isManager");
    item.aesEncryptedData = readJsonOptionalText(json, "aesEncryptedData");
    item.encryptedAesKey = readJsonOptionalText(json, "encryptedAesKey");
    item.sharedFolderId = readOptionalInt64(json, "sharedFolderId");
    item.sharedFolderName = readJsonOptionalText(json, "sharedFolderName");
    item.isMigrated = readFlagOrFalse(json, "isMigrated");
    return item;
}

ProDataResponseV5 ProDataResponseV5::fromMap(const Json& json)
{
    requireV5Object(json, "previous version data");
    // Both texts are read before the list is looked at; the empty braces are the list returned
    // when "sharedItems" is absent or null.
    ProDataResponseV5 response{readJsonText(json, "encryptedData"), readJsonText(json, "lastUpdateDate"), {}};
    const Json* items = jsonFind(json, "sharedItems");
    if (!items || items->is_null()) return response;
    if (!items->is_array()) throw JsonReadError("\"sharedItems\" must be a list");
    response.sharedItems.reserve(items->size());
    // One item that fails to read fails the whole response, since nothing is caught here.
    for (const auto& item : *items)
        response.sharedItems.push_back(EncryptedProSharedItemV5::fromMap(item));
    return response;
}

SharedVaultKeysToMigrate SharedVaultKeysToMigrate::fromMap(const Json& json)
{
    requireV5Object(json, "shared vault key");
    // Values are matched to the fields by position, so this order must follow the declaration in
    // the struct.
    return {readJsonInt64(json, "id"), readJsonText(json, "encryptedAesKey")};
}

Json SharedVaultKeysToMigrate::toMap() const
{
    // Uses the same two keys as fromMap, so a record written here reads back equal.
    return Json{{"id", id}, {"encryptedAesKey", encryptedAesKey}};
}

SharedItemRecipient SharedItemRecipient::fromMap(const Json& json)
{
    requireV5Object(json, "shared folder contact");
    // The last two values are both texts: swapping them would still compile but would put the
    // email in the key field.
    return {readJsonInt64(json, "id"), readFlagOrFalse(json, "is_folder_manager"),
            readJsonText(json, "sharing_public_key"), readJsonText(json, "email")};
}

RecipientForSharedItemSimple RecipientForSharedItemSimple::fromJson(const Json& json)
{
    requireV5Object(json, "shared item contact");
    // Same layout as SharedItemRecipient, but the manager flag is read from "is_manager" instead
    // of "is_folder_manager".
    return {readJsonInt64(json, "id"), readFlagOrFalse(json, "is_manager"),
            readJsonText(json, "sharing_public_key"), readJsonText(json, "email")};
}

} // namespace lockwren
