// The fake professional server's authenticated routes: vault data, devices, shared vaults,
// search and backups.

#include "tests/support/fake_pro_server.h"

#include <algorithm>

namespace lockwren::testing {

namespace {

// A missing key or a non-integer value (the string "3", the number 3.0) comes back as -1, so the
// callers below look up -1 like any other id and reach their ordinary refusals instead of an
// exception.
std::int64_t integerOf(const FakeProServer::Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}

} // namespace

// Checks the calling device first, then compares the operation name with one branch after another;
// a name that matches none is handed to sharedVaultOperation. Refusals use 403 for what the caller
// may not do or name, and 409 for a write based on an outdated state.
ScriptedResponse FakeProServer::authenticated(const std::string& operation, User& user, const Json& body)
{
    const std::string deviceId = textOf(body, "deviceId");
    // at throws for an id the user does not have, so the device must already be registered with
    // this user when the call gets here.
    Device& self = user.devices.at(deviceId);
    // Both checks come before the dispatch, so a revoked device is refused whatever it asks for.
    // The two states give different error strings, so a client can tell them apart.
    if (self.status == DeviceStatus::revoked) return refusal(403, {{"error", "revoked"}});
    if (self.status == DeviceStatus::revokedByAdmin) return refusal(403, {{"error", "revoked_by_admin"}});

    if (operation == "get-vault-data") {
        if (!user.encryptedData) return refusal(403, {{"error", "empty_data"}});
        Json shared = Json::array();
        for (const auto& [id, vault] : sharedVaults_) {
            // Members are keyed by recipient id, so at most one entry of a vault matches. The
            // encrypted data is the same for all members, while the encrypted key and the manager
            // flag come from this user's own entry.
            for (const auto& [recipientId, member] : vault.members) {
                if (recipientId != user.recipientId) continue;
                shared.push_back({{"id", id},
                                  {"name", vault.name},
                                  {"isManager", member.isManager},
                                  {"encryptedData", vault.encryptedData},
                                  {"encryptedKey", member.encryptedKey},
                                  {"lastUpdatedAt", vault.lastUpdatedAt}});
            }
        }
        // needsPasswordBackup stays true for this device until a backup-password request stores an
        // entry under its id; backups of the user's other devices do not count.
        return ok({{"encryptedData", *user.encryptedData},
                   {"lastUpdatedAt", user.lastUpdatedAt},
                   {"sharedVaults", shared},
                   {"allowedToExport", allowedToExport_},
                   {"allowedOffline", allowedOffline_},
                   {"needsPasswordBackup", !user.backups.contains(deviceId)}});
    }
    if (operation == "update-vault-data") {
        // The client must send back the stamp of the version it edited. If two devices read the
        // same version and one saves, the stamp is replaced, and the other, still sending the old
        // one, gets 409 instead of overwriting the newer data.
        if (textOf(body, "lastUpdatedAt") != user.lastUpdatedAt) return refusal(409, {{"error", "outdated"}});
        user.encryptedData = textOf(body, "newEncryptedData");
        user.lastUpdatedAt = newToken("v");
        return ok({{"lastUpdatedAt", user.lastUpdatedAt}});
    }
    // Both keys are present in the answer even when nothing was kept; the absent part is null.
    if (operation == "get-v5-vault-data")
        return ok({{"encryptedData", user.keptV5Data ? Json(*user.keptV5Data) : Json(nullptr)},
                   {"sharedItems", user.keptSharedItems ? *user.keptSharedItems : Json(nullptr)}});
    if (isKeptV5Operation(operation)) return keptV5(operation, user, body);
    if (operation == "get-authorized-devices") {
        Json devices = Json::array();
        for (const auto& [id, device] : user.devices) {
            if (device.status != DeviceStatus::authorized) continue;
            devices.push_back({{"deviceName", device.name},
                               {"deviceId", id},
                               {"createdAt", device.createdAt},
                               {"deviceType", device.type},
                               {"osVersion", device.osVersion},
                               {"appVersion", device.appVersion}});
        }
        return ok({{"devices", devices}});
    }
    if (operation == "rename-device") {
        // The search covers this user's devices alone, so the id of someone else's device is
        // answered as unknown. The caller may name itself.
        const auto found = user.devices.find(textOf(body, "deviceToRename"));
        if (found == user.devices.end()) return refusal(403, {{"error", "unknown_device"}});
        found->second.name = textOf(body, "newName");
        return ok(Json::object());
    }
    if (operation == "revoke-device") {
        const auto found = user.devices.find(textOf(body, "deviceToDelete"));
        if (found == user.devices.end()) return refusal(403, {{"error", "unknown_device"}});
        // The entry is kept and marked, not erased: the device lookup at the top still finds it
        // and can answer "revoked". Sessions opened for that device id are dropped as well,
        // including the caller's own when it revokes itself.
        found->second.status = DeviceStatus::revoked;
        std::erase_if(sessions_, [&](const auto& session) { return session.second.second == found->first; });
        return ok(Json::object());
    }
    if (operation == "url-list") return ok({{"urlList", urlList_}});
    if (operation == "backup-password") {
        // One request can carry backups for several devices. Each replaces the earlier backup of
        // the same device, and devices not listed keep theirs.
        for (const auto& backup : body.at("backups"))
            user.backups[backup.at("deviceId").get<std::string>()] =
                backup.at("encryptedPassword").get<std::string>();
        return ok(Json::object());
    }
    if (operation == "get-matching-email-addresses-for-sharing") {
        const std::string search = textOf(body, "emailAddressSearch");
        Json emails = Json::array();
        // Matches the text anywhere in the address, with case counting. Users without a public
        // sharing key are left out, because nothing could be encrypted for them.
        for (const auto& [email, other] : users_)
            if (email.find(search) != std::string::npos && other.sharingPublicKey) emails.push_back(email);
        // A search session continues the previous one; the first search opens one.
        const auto session = body.at("searchSession");
        // The searchSession key has to be in the body, since at throws without it; null counts as
        // a first search.
        return ok({{"emails", emails},
                   {"searchSession", session.is_string() ? session : Json(newToken("search-"))}});
    }
    if (operation == "get-recipient-public-key") {
        const auto found = users_.find(textOf(body, "emailAddress"));
        if (found == users_.end() || !found->second.sharingPublicKey)
            return refusal(403, {{"error", "unknown_user"}});
        return ok({{"id", found->second.recipientId}, {"publicKey", *found->second.sharingPublicKey}});
    }
    return sharedVaultOperation(operation, user, body);
}

// The order of the branches is the access check: creating needs no vault, then the vault and the
// caller's membership are established, then come the operations open to members, then those for
// managers, and last those that act on an existing member.
ScriptedResponse FakeProServer::sharedVaultOperation(const std::string& operation, User& user,
                                                     const Json& body)
{
    if (operation == "create-shared-vault") {
        const std::int64_t id = ++lastSharedVaultId_;
        SharedVault& vault = sharedVaults_[id];
        vault.name = textOf(body, "sharedVaultName");
        vault.encryptedData = textOf(body, "encryptedData");
        vault.lastUpdatedAt = newToken("s");
        const auto email = textOf(body, "userEmail");
        // The creator starts as a manager, so a vault begins with one; the last_manager_error
        // checks below rely on that.
        vault.members[user.recipientId] = {email, true, textOf(body, "encryptedSharedVaultKey")};
        return ok({{"sharedVaultId", id}, {"lastUpdatedAt", vault.lastUpdatedAt}});
    }
    const auto found = sharedVaults_.find(integerOf(body, "sharedVaultId"));
    if (found == sharedVaults_.end()) return refusal(403, {{"error", "unknown_shared_vault"}});
    SharedVault& vault = found->second;
    const auto membership = vault.members.find(user.recipientId);
    if (membership == vault.members.end()) return refusal(403, {{"error", "not_member"}});
    // This is the caller's own right. The rights of the recipient named in the body are looked up
    // separately further down.
    const bool manager = membership->second.isManager;

    if (operation == "get-shared-vault-data") {
        return ok({{"sharedVault",
                    {{"id", found->first},
                     {"name", vault.name},
                     {"isManager", manager},
                     {"encryptedData", vault.encryptedData},
                     {"encryptedKey", membership->second.encryptedKey},
                     {"lastUpdatedAt", vault.lastUpdatedAt}}}});
    }
    if (operation == "update-shared-vault-data") {
        if (textOf(body, "lastUpdatedAt") != vault.lastUpdatedAt)
            return refusal(409, {{"error", "outdated"}});
        vault.encryptedData = textOf(body, "newEncryptedData");
        vault.contentDetails = body.at("contentDetails");
        vault.lastUpdatedAt = newToken("s");
        return ok({{"lastUpdatedAt", vault.lastUpdatedAt}});
    }
    if (operation == "get-recipients-for-shared-vault") {
        Json recipients = Json::array();
        for (const auto& [id, member] : vault.members)
            recipients.push_back({{"id", id}, {"email", member.email}, {"isManager", member.isManager}});
        return ok({{"recipients", recipients}});
    }
    const std::int64_t recipientId = integerOf(body, "recipientId");
    // Leaving a shared vault is every member's right; the rest is the managers'.
    if (operation == "remove-recipient-from-shared-vault" && recipientId == user.recipientId && !manager) {
        // No manager count is needed here, as the one leaving is not a manager. A manager who
        // leaves takes the later branch, which guards the last one.
        vault.members.erase(recipientId);
        return ok(Json::object());
    }
    if (!manager) return refusal(403, {{"error", "not_manager"}});
    if (operation == "rename-shared-vault") {
        vault.name = textOf(body, "newName");
        return ok(Json::object());
    }
    if (operation == "delete-shared-vault") {
        // Erasing ends the life of the vault that found, vault and membership refer to, so nothing
        // may use them after this line.
        sharedVaults_.erase(found);
        return ok(Json::object());
    }
    if (operation == "add-recipient-to-shared-vault") {
        // users_ is keyed by email address, so finding an account by recipient id means walking
        // through it.
        const auto recipient = std::find_if(users_.begin(), users_.end(), [&](const auto& other) {
            return other.second.recipientId == recipientId;
        });
        if (recipient == users_.end()) return refusal(403, {{"error", "unknown_user"}});
        vault.members[recipientId] = {recipient->first, body.at("isManager").get<bool>(),
                                      textOf(body, "encryptedSharedVaultKey")};
        return ok(Json::object());
    }
    const auto member = vault.members.find(recipientId);
    if (member == vault.members.end()) return refusal(403, {{"error", "not_member"}});
    // Counted before anything changes: if the count is 1 and the target is a manager, the target
    // is the last one.
    const auto managers = std::count_if(vault.members.begin(), vault.members.end(),
                                        [](const auto& other) { return other.second.isManager; });
    if (operation == "remove-recipient-from-shared-vault") {
        // With managers A and B, removing A counts 2 and succeeds; removing B then counts 1 and
        // gets 409. A plain member can be removed at any count.
        if (member->second.isManager && managers == 1) return refusal(409, {{"error", "last_manager_error"}});
        vault.members.erase(member);
        return ok(Json::object());
    }
    if (operation == "update-recipient-rights-on-shared-vault") {
        const bool willBeManager = body.at("willBeManager").get<bool>();
        // Only a real demotion is guarded: confirming the last manager as manager, or leaving a
        // plain member as one, goes through.
        if (!willBeManager && member->second.isManager && managers == 1)
            return refusal(409, {{"error", "last_manager_error"}});
        member->second.isManager = willBeManager;
        return ok(Json::object());
    }
    return ScriptedResponse::json("{}", 404, "Not Found");
}

} // namespace lockwren::testing
