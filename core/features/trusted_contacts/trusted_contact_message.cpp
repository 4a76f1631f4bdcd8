/*
 * Translates invitation data and contact messages between their C++ types and JSON. A message is a
 * variant: writing visits the case it holds and tags the object with the kind under "T", and
 * reading compares that tag to pick the case to build. The tag texts in kind() and in
 * TrustedContactMessage::fromJson must therefore match exactly.
 */
#include "core/features/trusted_contacts/trusted_contact_message.h"

#include "core/model/events/lockwren_event.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

// Merges several lambdas into one callable, so that visit picks the overload by the type of the
// case held.
template <class... Ts> struct ContactMessageOverloads : Ts... {
    using Ts::operator()...;
};
template <class... Ts> ContactMessageOverloads(Ts...) -> ContactMessageOverloads<Ts...>;

} // namespace

Json TrustedContactData::toJson() const
{
    Json json = Json::object();
    json["secretKey"] = secretKey;
    json["name"] = name;
    json["contactRelationshipID"] = contactRelationshipID;
    // The key is written even without an id, as an explicit null.
    json["serverVaultId"] = serverVaultId ? Json(*serverVaultId) : Json(nullptr);
    return json;
}

TrustedContactData TrustedContactData::fromJson(const Json& json)
{
    return {.secretKey = readJsonText(json, "secretKey"),
            .name = readJsonText(json, "name"),
            .contactRelationshipID = readJsonText(json, "contactRelationshipID"),
            .serverVaultId = readJsonOptionalText(json, "serverVaultId")};
}

std::string_view TrustedContactMessage::kind() const
{
    // There is no catch-all lambda, so a case added to the variant stops compiling here until it
    // gets a tag.
    return visit(ContactMessageOverloads{
        [](const SharedVaultMessage&) { return std::string_view("sharedVault"); },
        [](const DataBackupMessage&) { return std::string_view("dataBackup"); },
        [](const DropDataBackupMessage&) { return std::string_view("dropDataBackup"); },
        [](const MasterPasswordBackupMessage&) { return std::string_view("masterPasswordBackup"); },
        [](const DropMasterPasswordBackupMessage&) { return std::string_view("dropMasterPasswordBackup"); },
    });
}

Json TrustedContactMessage::toJson() const
{
    Json json = Json::object();
    // The exact overloads win over the generic one, which takes the cases without fields. A new
    // case with fields needs its own overload, or only its tag would be written.
    visit(ContactMessageOverloads{
        [&](const SharedVaultMessage& m) {
            json["serverSharedVaultID"] = m.serverSharedVaultID;
            json["sharedVaultSecret"] = m.sharedVaultSecret;
        },
        [&](const MasterPasswordBackupMessage& m) { json["passwordBackupKey"] = m.passwordBackupKey; },
        [](const auto&) {},
    });
    json["T"] = std::string(kind());
    return json;
}

TrustedContactMessage TrustedContactMessage::fromJson(const Json& json)
{
    const Json* kindValue = jsonFind(json, "T");
    // A missing or non-string tag becomes the text "null", which matches no kind and so ends in
    // the throw below.
    const std::string kind = kindValue && kindValue->is_string() ? kindValue->get<std::string>() : "null";
    if (kind == "sharedVault")
        return SharedVaultMessage{.serverSharedVaultID = readJsonText(json, "serverSharedVaultID"),
                                  .sharedVaultSecret = readJsonText(json, "sharedVaultSecret")};
    if (kind == "dataBackup") return DataBackupMessage{};
    if (kind == "dropDataBackup") return DropDataBackupMessage{};
    if (kind == "masterPasswordBackup")
        return MasterPasswordBackupMessage{.passwordBackupKey = readJsonText(json, "passwordBackupKey")};
    if (kind == "dropMasterPasswordBackup") return DropMasterPasswordBackupMessage{};
    throw EventDecodingError("T", "TrustedContactMessage", "Invalid union type \"" + kind + "\"!");
}

} // namespace lockwren
