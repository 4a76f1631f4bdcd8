/*
 * Converts the two data backup payloads to and from JSON objects, with the same key names in both
 * directions so that what toJson writes, fromJson reads back.
 */
#include "core/features/trusted_contacts/data_backup_records.h"

#include <nlohmann/json.hpp>

namespace lockwren {

Json DataBackupToEncrypt::toJson() const
{
    Json json = Json::object();
    json["syncKey"] = syncKey;
    json["authCode"] = authCode;
    return json;
}

DataBackupToEncrypt DataBackupToEncrypt::fromJson(const Json& json)
{
    return {.syncKey = readJsonText(json, "syncKey"), .authCode = readJsonText(json, "authCode")};
}

Json DataBackupToRestore::toJson() const
{
    Json json = Json::object();
    json["contactSyncID"] = contactSyncID;
    json["encryptedDataBackup"] = encryptedDataBackup;
    return json;
}

DataBackupToRestore DataBackupToRestore::fromJson(const Json& json)
{
    // The backup stays an unparsed string here, so a malformed array inside it goes unnoticed at
    // this point.
    return {.contactSyncID = readJsonText(json, "contactSyncID"),
            .encryptedDataBackup = readJsonText(json, "encryptedDataBackup")};
}

} // namespace lockwren
