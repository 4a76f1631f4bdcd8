/*
 * Writes the clear summaries and password backups that are sent as JSON, and reads the recipients
 * that come back. A vault summary is built from the maps of its accounts and codes.
 */
#include "core/api/lockwren_pro_api/records/pro_sharing_records.h"

#include <nlohmann/json.hpp>

namespace lockwren {

Json SharedAccountPublicDetails::toMap() const
{
    // The "login" key is written either way: null when there is no login, "" when it is an empty
    // text.
    return Json{{"id", id}, {"urls", urls}, {"name", name}, {"login", login ? Json(*login) : Json(nullptr)}};
}

Json SharedCodePublicDetails::toMap() const
{
    return Json{{"id", id}, {"name", name}};
}

Json SharedVaultContentDetails::toMap() const
{
    // Starting from an explicit array makes a vault without accounts give [], where a default Json
    // would give null.
    Json accountList = Json::array();
    for (const auto& account : accounts)
        accountList.push_back(account.toMap());
    Json codeList = Json::array();
    for (const auto& code : codes)
        codeList.push_back(code.toMap());
    return Json{{"accounts", std::move(accountList)}, {"codes", std::move(codeList)}};
}

ProSharedVaultRecipientWithEmail ProSharedVaultRecipientWithEmail::fromMap(const Json& json)
{
    return {readJsonInt64(json, "id"), readJsonText(json, "email"), readJsonBool(json, "isManager")};
}

ProSharedVaultRecipientWithPublicKey ProSharedVaultRecipientWithPublicKey::fromMap(const Json& json)
{
    return {readJsonInt64(json, "id"), readJsonText(json, "publicKey")};
}

Json ProPasswordBackup::toJson() const
{
    return Json{{"encryptedPassword", encryptedPassword}, {"deviceId", deviceId}};
}

} // namespace lockwren
