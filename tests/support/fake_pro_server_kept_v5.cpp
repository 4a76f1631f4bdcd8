// The fake professional server's previous-version routes that stay after a user's migration: the
// kept data and shared items a remigration reads again, on the current sessions.

#include "tests/support/fake_pro_server.h"

#include <array>

namespace lockwren::testing {

bool FakeProServer::isKeptV5Operation(std::string_view operation)
{
    // Names are compared whole, so one with an extra prefix or suffix is not a kept route.
    // keptV5() handles four of these by name and takes whatever is left as the marking request: a
    // name added here needs its own branch there.
    static constexpr std::array<std::string_view, 5> kOperations{
        "get-contacts-public-keys", "get-contacts-for-shared-folder", "get-shared-vault-keys-to-migrate",
        "migrate-shared-vault-keys", "mark-all-migrated-shared-items"};
    for (std::string_view known : kOperations)
        if (operation == known) return true;
    return false;
}

void FakeProServer::setKeptV5Data(const std::string& email, std::optional<std::string> encryptedData,
                                  std::optional<Json> sharedItems)
{
    User& user = users_.at(email);
    user.keptV5Data = std::move(encryptedData);
    user.keptSharedItems = std::move(sharedItems);
}

std::set<std::int64_t> FakeProServer::markedSharedItems(const std::string& email) const
{
    std::set<std::int64_t> marked;
    const User& user = users_.at(email);
    // A user without a kept list has nothing marked; the loop below would otherwise read an empty
    // optional.
    if (!user.keptSharedItems) return marked;
    for (const Json& item : *user.keptSharedItems)
        if (item.value("isMigrated", false)) marked.insert(item.at("id").get<std::int64_t>());
    return marked;
}

ScriptedResponse FakeProServer::keptV5(const std::string& operation, User& user, const Json& body)
{
    if (operation == "get-contacts-public-keys") {
        // A request without "itemId" looks up -1, so it gets an empty list unless contacts were
        // set under that id.
        const auto found = keptItemContacts_.find(body.value("itemId", std::int64_t{-1}));
        return ok({{"contactsPublicKeys", found == keptItemContacts_.end() ? Json::array() : found->second}});
    }
    if (operation == "get-contacts-for-shared-folder") {
        const auto found = keptFolderContacts_.find(body.value("folderId", std::int64_t{-1}));
        return ok({{"contacts", found == keptFolderContacts_.end() ? Json::array() : found->second}});
    }
    // No shared vault key is left to migrate here, and the upload on the next route is accepted
    // without being stored.
    if (operation == "get-shared-vault-keys-to-migrate") return ok({{"sharedVaultKeys", Json::array()}});
    if (operation == "migrate-shared-vault-keys") return ok(Json::object());
    const auto ids = body.find("itemIds");
    if (ids == body.end() || !ids->is_array()) return refusal(400, Json::object());
    // Ids that match no item are ignored, and marking an item twice changes nothing. Without a
    // kept list the request still succeeds.
    if (user.keptSharedItems)
        for (Json& item : *user.keptSharedItems)
            for (const Json& id : *ids)
                if (item.at("id") == id) item["isMigrated"] = true;
    return ok(Json::object());
}

} // namespace lockwren::testing
