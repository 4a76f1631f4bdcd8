/*
 * Sends each request to its handler and keeps the event logs of personal and shared vaults in
 * memory. A request enters at handle, which parses it, checks the application version and calls
 * the member function found in routes; a refusal thrown below it becomes an error reply. Both
 * kinds of vault share one log logic: reportStatus records what a device lacks, appendEvents marks
 * events that another device sends again, and eventsAfter delivers them. Handlers for an existing
 * vault pass authVault before they change anything, and most of those for shared vaults then pass
 * memberSharedVault.
 */
#include "tests/support/fake_personal_server_state.h"

#include "tests/support/fake_personal_server_request.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace lockwren::testing {

// Compares part by part as numbers, not as text: "6.10" is above "6.9" because 10 > 9. The shorter
// version is padded with zeros, so "6" equals "6.0.0". The result is -1, 0 or 1.
int compareVersions(std::string_view a, std::string_view b)
{
    // Takes one part and its dot off the front of the view, which is passed by reference so that
    // the loop below moves on. Characters other than digits are skipped, so "2b3" counts as 23,
    // and an empty view yields 0.
    const auto part = [](std::string_view& text) {
        std::int64_t value = 0;
        while (!text.empty() && text.front() != '.') {
            if (text.front() >= '0' && text.front() <= '9') value = value * 10 + (text.front() - '0');
            text.remove_prefix(1);
        }
        if (!text.empty()) text.remove_prefix(1);
        return value;
    };
    while (!a.empty() || !b.empty()) {
        const auto left = part(a);
        const auto right = part(b);
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

// Sets the documents that getAppVersions and getEmergencyMessage return unchanged. The minimum
// version in this document is just what clients are told; handle enforces minimumAppVersion_.
FakePersonalServerState::FakePersonalServerState()
    : appVersions_{{"minimumAllowedAppVersion", "0.0.0"},
                   {"mostRecentVersionByPlatform", {{"windows", "6.0.0"}}},
                   {"appVersionCheckIntervalInMinutes", 60}},
      emergencyMessage_{{"emergencyMessage", nullptr}, {"emergencyMessageCheckFrequencyMinutes", 60}}
{}

// Registering the same old id again replaces the earlier entry. Without a contactVaultId, the
// relationship made by migrateTrustedContactRelationship is pending.
void FakePersonalServerState::registerV5Contact(std::string oldSyncId, std::string oldSyncCode,
                                                std::optional<std::string> contactVaultId)
{
    v5Contacts_[std::move(oldSyncId)] = {std::move(oldSyncCode), std::move(contactVaultId)};
}

const std::map<std::string, FakePersonalServerState::Handler, std::less<>>& FakePersonalServerState::routes()
{
    using S = FakePersonalServerState;
    // Built on the first call and shared by all instances. A path must match in full, including
    // its /api or /api2 prefix. The std::less<> comparator lets handle search with a string_view
    // without making a string.
    static const std::map<std::string, Handler, std::less<>> table = {
        {"/api2/create-perso-vault", &S::createPersoVault},
        {"/api2/get-perso-vault-events", &S::getPersoVaultEvents},
        {"/api2/update-perso-vault-events", &S::updatePersoVaultEvents},
        {"/api2/update-device-sync-status", &S::updateDeviceSyncStatus},
        {"/api2/get-all-perso-vault-events", &S::getAllPersoVaultEvents},
        {"/api2/get-device-sync-statuses", &S::getDeviceSyncStatuses},
        {"/api2/revoke-device", &S::revokeDevice},
        {"/api2/create-shared-vault", &S::createSharedVault},
        {"/api2/get-shared-vault-events", &S::getSharedVaultEvents},
        {"/api2/update-shared-vault-events", &S::updateSharedVaultEvents},
        {"/api2/update-shared-vault-device-sync-status", &S::updateSharedVaultDeviceSyncStatus},
        {"/api2/invite-contact-to-shared-vault", &S::inviteContactToSharedVault},
        {"/api2/remove-recipient-from-shared-vault", &S::removeRecipientFromSharedVault},
        {"/api2/acknowledge-shared-vault-revocation", &S::acknowledgeSharedVaultRevocation},
        {"/api2/create-trusted-contact-relationship", &S::createTrustedContactRelationship},
        {"/api2/revoke-contact-relationship", &S::revokeContactRelationship},
        {"/api2/clean-up-contact-relationship", &S::cleanUpContactRelationship},
        {"/api2/generate-contact-invitation", &S::generateContactInvitation},
        {"/api2/get-contact-invitation-data", &S::getContactInvitationData},
        {"/api2/get-contact-vault-id", &S::getContactVaultId},
        {"/api2/send-message-to-trusted-contact", &S::sendMessageToTrustedContact},
        {"/api2/get-contact-messages", &S::getContactMessages},
        {"/api2/clean-up-contact-messages", &S::cleanUpContactMessages},
        {"/api2/entrust-contact-with-data-backups", &S::entrustContactWithDataBackups},
        {"/api2/get-contact-data-backups", &S::getContactDataBackups},
        {"/api2/stop-trusting-contact-with-data-backups", &S::stopTrustingContactWithDataBackups},
        {"/api2/sendEncryptedDataForOneTimeSync", &S::sendEncryptedDataForOneTimeSync},
        {"/api/getEncryptedDataForOneTimeSync", &S::getEncryptedDataForOneTimeSync},
        {"/api/getOneTimeSyncStatus", &S::getOneTimeSyncStatus},
        {"/api/cancelOneTimeSync", &S::cancelOneTimeSync},
        {"/api/checkIsPro", &S::checkIsPro},
        {"/api/checkPartner", &S::checkPartner},
        {"/api2/get-app-versions", &S::getAppVersions},
        {"/api2/get-emergency-message", &S::getEmergencyMessage},
        {"/api/migrate-trusted-contact-relationship", &S::migrateTrustedContactRelationship},
        {"/api/migrate-perso-vault", &S::migratePersoVault},
    };
    return table;
}

// An unknown path is answered with a bare 404 before the body is looked at. From there on a
// handler has to report failure through refuse, since no other kind of exception is turned into a
// reply here.
FakeReply FakePersonalServerState::handle(std::string_view path, std::string_view body)
{
    const auto route = routes().find(path);
    if (route == routes().end()) return emptyReply(404, "Not Found");
    // The operation is what follows the last slash: "/api2/get-app-versions" gives
    // "get-app-versions". The body stays empty until the parse below.
    Request request{path.substr(path.rfind('/') + 1), {}};
    try {
        // The inner try is needed because its catch block throws through refuse. An exception
        // thrown in a catch block is not seen by other handlers of the same try, so the
        // FakeRefusal has to be caught by the outer one.
        try {
            request.body = Json::parse(body);
        } catch (const Json::parse_error&) {
            refuse("bad_request");
        }
        // Every body is an object that starts with the application version.
        if (!request.body.is_object() || request.body.empty() || request.body.begin().key() != "appVersion")
            refuse("bad_request");
        // These two calls skip the version check, so an application below the minimum still gets
        // their answers. Their body must nevertheless start with appVersion.
        const bool information =
            request.operation == "get-app-versions" || request.operation == "get-emergency-message";
        // A version equal to the minimum is accepted.
        if (!information && compareVersions(request.appVersion(), minimumAppVersion_) < 0)
            refuse("deprecated_app");
        return (this->*(route->second))(request);
    } catch (const FakeRefusal& refusal) {
        return jsonReply(Json{{"error", refusal.word}}, refusal.status, refusal.reason);
    }
}

// One counter serves all prefixes, so a number is not used twice even across kinds: if a vault
// becomes "vault7", the relationship created next is "relation8".
std::string FakePersonalServerState::newId(std::string_view prefix)
{
    return std::string(prefix) + std::to_string(nextId_++);
}

std::string FakePersonalServerState::newCodeId(std::string_view prefix)
{
    std::string id = newId(prefix);
    // Puts zeros between prefix and number up to eight characters: "tr12" has four, so four zeros
    // make "tr000012". The size test keeps the unsigned subtraction from wrapping; an id of eight
    // or more characters stays as it is.
    id.insert(prefix.size(), id.size() < 8 ? 8 - id.size() : 0, '0');
    return id;
}

std::string FakePersonalServerState::iso(Clock::time_point time) const
{
    // Anything finer than a millisecond is cut off, so two times within the same millisecond give
    // the same text.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// Adds an event straight to a vault's log, without a request or a sending device; devices then
// find it as a new event. The vault must exist, because at() throws std::out_of_range otherwise,
// and that is not a FakeRefusal.
std::int64_t FakePersonalServerState::plantEvent(const std::string& vaultId, std::string encryptedData)
{
    auto& log = vaults_.at(vaultId).log;
    const auto index = log.nextIndex++;
    log.events[index] = {std::move(encryptedData), now()};
    return index;
}

// An unknown vault and a wrong code give the same 401, and revocation is checked only after the
// code has matched. The key names are parameters because the operations call these fields
// differently. withDevice also makes deviceIndex a required field; a device that has not reported
// before is accepted.
FakePersonalServerState::Vault& FakePersonalServerState::authVault(Request& request, std::string_view idKey,
                                                                   std::string_view codeKey, bool withDevice)
{
    const auto it = vaults_.find(request.text(idKey));
    if (it == vaults_.end() || it->second.syncAuthCode != request.text(codeKey))
        refuse("unauthorized", 401, "Unauthorized");
    if (withDevice && it->second.revokedDevices.contains(request.device()))
        refuse("device_revoked", 403, "Forbidden");
    return it->second;
}

FakePersonalServerState::Json FakePersonalServerState::eventJson(std::int64_t index,
                                                                 const StoredEvent& event) const
{
    return Json{
        {"eventIndex", index}, {"encryptedData", event.encryptedData}, {"createdAt", iso(event.createdAt)}};
}

// Collects the events above lastEventIndex plus those sent again for this device. With events 0 to
// 6, lastEventIndex 4 and redeliver {2}, the answer holds 2, 5 and 6. The set sorts the indexes
// and drops an index found both ways. A lastEventIndex of -1 fetches the whole log.
FakePersonalServerState::Json FakePersonalServerState::eventsAfter(EventLog& log, const std::string& key,
                                                                   std::int64_t lastEventIndex)
{
    std::set<std::int64_t> indexes;
    for (auto it = log.events.upper_bound(lastEventIndex); it != log.events.end(); ++it)
        indexes.insert(it->first);
    // A device gets its record from its first reportStatus; before that it has nothing to be
    // delivered again and simply gets the newer events.
    if (const auto device = log.devices.find(key); device != log.devices.end()) {
        // Events re-sent by another device since this one reported them missing.
        indexes.insert(device->second.redeliver.begin(), device->second.redeliver.end());
        // Clearing makes a delivery happen once. The index stays in the device's missing list
        // until its next reportStatus, so until then other devices may be asked for it again.
        device->second.redeliver.clear();
    }
    Json events = Json::array();
    // at() cannot fail for a re-sent index, since appendEvents stores the event before it marks
    // the index.
    for (const auto index : indexes)
        events.push_back(eventJson(index, log.events.at(index)));

    std::set<std::int64_t> othersMissing;
    // Tells the caller which events it could send again for others. If another device misses {2,
    // 5} and 5 already waits in its redeliver set, 2 alone is listed. An index the log does not
    // hold is left out too.
    for (const auto& [otherKey, status] : log.devices) {
        if (otherKey == key) continue;
        for (const auto index : status.missing)
            if (!status.redeliver.contains(index) && log.events.contains(index)) othersMissing.insert(index);
    }
    return Json{{"events", events}, {"otherDevicesMissingEventIds", Json(othersMissing)}};
}

FakePersonalServerState::Json FakePersonalServerState::appendEvents(EventLog& log, const std::string& key,
                                                                    const Json& queue, const Json& missing)
{
    // Validate the whole upload before changing anything.
    std::set<std::int64_t> tempIds;
    // A tempId used twice in one upload is refused, because the ids become the keys of the
    // returned map and one would overwrite the other.
    for (const auto& item : queue) {
        if (!item.is_object() || !item.contains("tempId") || !item["tempId"].is_number_integer() ||
            !item.contains("encryptedData") || !item["encryptedData"].is_string() ||
            !tempIds.insert(item["tempId"].get<std::int64_t>()).second)
            refuse("bad_request");
    }
    for (const auto& event : missing) {
        if (!event.is_object() || !event.contains("eventIndex") || !event["eventIndex"].is_number_integer() ||
            !event.contains("encryptedData") || !event["encryptedData"].is_string())
            refuse("bad_request");
        const auto index = event["eventIndex"].get<std::int64_t>();
        // Compared with nextIndex before the queue below raises it, so a re-sent event must
        // already have had an index when the upload arrived. With nextIndex 7, index 6 is accepted
        // and 7 is refused.
        if (index < 0 || index >= log.nextIndex) refuse("bad_request");
    }
    const auto time = now();
    Json inserted = Json::object();
    // Assigns indexes in queue order and tells the sender which one each temporary id received.
    // With nextIndex 7, the tempIds 10 and 11 give {"10": 7, "11": 8}; the ids are written as text
    // because JSON keys are strings.
    for (const auto& item : queue) {
        const auto index = log.nextIndex++;
        log.events[index] = {item["encryptedData"].get<std::string>(), time};
        inserted[std::to_string(item["tempId"].get<std::int64_t>())] = index;
    }
    for (const auto& event : missing) {
        const auto index = event["eventIndex"].get<std::int64_t>();
        // Replaces the stored data and creation time under the old index. Devices that reported
        // the event missing are then marked, because an index at or below their lastEventIndex
        // would not reach them through the normal range. The sender is left out, as it has the
        // event.
        log.events[index] = {event["encryptedData"].get<std::string>(), time};
        for (auto& [otherKey, status] : log.devices)
            if (otherKey != key && std::ranges::find(status.missing, index) != status.missing.end())
                status.redeliver.insert(index);
    }
    return Json{{"insertedEventIdsMap", inserted}};
}

void FakePersonalServerState::reportStatus(EventLog& log, const std::string& key,
                                           const std::string& appVersion, std::int64_t lastEventIndex,
                                           const Json& missing)
{
    // Gathers the indexes in a local list first, so a bad entry refuses the request before the
    // device's record is created or changed.
    std::vector<std::int64_t> indexes;
    for (const auto& index : missing) {
        if (!index.is_number_integer()) refuse("bad_request");
        indexes.push_back(index.get<std::int64_t>());
    }
    const auto time = now();
    // try_emplace creates the record on the first report and finds it on later ones, so createdAt
    // keeps the time of the first while activeAt below moves with each report.
    auto [it, added] = log.devices.try_emplace(key);
    auto& status = it->second;
    if (added) status.createdAt = time;
    status.appVersion = appVersion;
    status.lastEventIndex = lastEventIndex;
    status.missing = std::move(indexes);
    // Forgets deliveries the device no longer needs: with redeliver {2, 5} and a new missing list
    // {5}, just 5 remains. It has to follow the assignment above, since it compares with the new
    // list.
    std::erase_if(status.redeliver, [&](std::int64_t index) {
        return std::ranges::find(status.missing, index) == status.missing.end();
    });
    status.activeAt = time;
}

// --- Vault synchronisation and devices --------------------------------------------------------

FakeReply FakePersonalServerState::createPersoVault(Request& request)
{
    // There is nothing to authenticate yet: the code sent here is the one authVault will demand
    // from now on. The creating device is not recorded until it reports its status.
    const auto id = newId("vault");
    vaults_[id].syncAuthCode = request.text("syncAuthCode");
    return jsonReply(Json{{"vaultSyncId", id}});
}

FakeReply FakePersonalServerState::getPersoVaultEvents(Request& request)
{
    auto& vault = authVault(request, "vaultSyncId", "syncAuthCode", true);
    // The starting point comes from the request, not from the lastEventIndex stored by
    // reportStatus, so a device can read older events again.
    return jsonReply(eventsAfter(vault.log, deviceKey(request.text("vaultSyncId"), request.device()),
                                 request.integer("lastEventIndex")));
}

FakeReply FakePersonalServerState::updatePersoVaultEvents(Request& request)
{
    auto& vault = authVault(request, "vaultSyncId", "syncAuthCode", true);
    return jsonReply(appendEvents(vault.log, deviceKey(request.text("vaultSyncId"), request.device()),
                                  request.array("encryptedEventsQueue"),
                                  request.array("encryptedMissingEvents")));
}

FakeReply FakePersonalServerState::updateDeviceSyncStatus(Request& request)
{
    auto& vault = authVault(request, "vaultSyncId", "syncAuthCode", true);
    reportStatus(vault.log, deviceKey(request.text("vaultSyncId"), request.device()), request.appVersion(),
                 request.integer("lastEventIndex"), request.array("missingEventIds"));
    return emptyReply();
}

FakeReply FakePersonalServerState::getAllPersoVaultEvents(Request& request)
{
    // Called without the device check, so the request needs no deviceIndex and the code alone is
    // enough. The whole log is returned, and events marked for delivery to a device stay marked.
    auto& vault = authVault(request, "vaultSyncId", "syncAuthCode", false);
    Json events = Json::array();
    for (const auto& [index, event] : vault.log.events)
        events.push_back(eventJson(index, event));
    return jsonReply(Json{{"allEvents", events}});
}

FakeReply FakePersonalServerState::getDeviceSyncStatuses(Request& request)
{
    const auto vaultId = request.text("vaultSyncId");
    auto& vault = authVault(request, "vaultSyncId", "syncAuthCode", true);
    Json devices = Json::array();
    for (const auto& [key, status] : vault.log.devices) {
        // Undoes deviceKey: for "vault7#3" the text behind the last '#' is "3", which gives 3.
        const std::int64_t index = std::stoll(key.substr(key.rfind('#') + 1));
        devices.push_back(Json{{"deviceIndex", index},
                               {"appVersion", status.appVersion},
                               {"lastEventIndex", status.lastEventIndex},
                               {"missingEventIndices", status.missing},
                               {"createdAt", iso(status.createdAt)},
                               {"activeAt", iso(status.activeAt)}});
    }
    return jsonReply(Json{{"devices", devices}});
}

FakeReply FakePersonalServerState::revokeDevice(Request& request)
{
    const auto vaultId = request.text("vaultId");
    auto& vault = authVault(request, "vaultId", "syncAuthCode", true);
    const std::int64_t revoked = request.device("deviceToRevokeIndex");
    // The index need not belong to a device that ever reported. Once it is in this set, authVault
    // turns the device away before reportStatus could create its record again.
    vault.revokedDevices.insert(revoked);
    // A revoked device no longer counts for the missing-event bookkeeping.
    vault.log.devices.erase(deviceKey(vaultId, revoked));
    return jsonReply(Json::object());
}

// --- Shared vaults ------------------------------------------------------------------------------

FakePersonalServerState::SharedVault&
FakePersonalServerState::memberSharedVault(Request& request, const std::string& vaultId, bool missingIsOther)
{
    // Unknown vaults are reported with one of two words: getSharedVaultEvents passes false and
    // gets "shared_vault_missing_error", the other callers get "unknown_shared_vault". A vault
    // that never was a member and one whose access was revoked get the same 403.
    const auto it = sharedVaults_.find(request.text("sharedVaultId"));
    if (it == sharedVaults_.end())
        refuse(missingIsOther ? "unknown_shared_vault" : "shared_vault_missing_error", 404, "Not Found");
    const auto member = it->second.members.find(vaultId);
    if (member == it->second.members.end() || member->second.accessRevoked)
        refuse("shared_vault_access_revoked", 403, "Forbidden");
    // The creator has no relationship on record and skips this. A member who was invited depends
    // on it: when the relationship is revoked or cleaned up, access ends although the member entry
    // itself is unchanged.
    if (member->second.relationshipId) {
        const auto relationship = relationships_.find(*member->second.relationshipId);
        if (relationship == relationships_.end() || relationship->second.revoked)
            refuse("revoked", 403, "Forbidden");
    }
    return it->second;
}

FakeReply FakePersonalServerState::createSharedVault(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto id = newId("shared");
    auto& shared = sharedVaults_[id];
    shared.ownerVaultId = vaultId;
    // The empty value means no relationship and access not revoked, so the creator's access hangs
    // on no contact.
    shared.members[vaultId] = {};
    return jsonReply(Json{{"sharedVaultId", id}});
}

FakeReply FakePersonalServerState::getSharedVaultEvents(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& shared = memberSharedVault(request, vaultId, false);
    // The key holds the vault id as well as the device index, because devices of several vaults
    // use this one log and device 1 of each would otherwise share a record.
    return jsonReply(eventsAfter(shared.log, deviceKey(vaultId, request.device()),
                                 request.integer("lastSharedEventIndex")));
}

FakeReply FakePersonalServerState::updateSharedVaultEvents(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& shared = memberSharedVault(request, vaultId, true);
    return jsonReply(appendEvents(shared.log, deviceKey(vaultId, request.device()),
                                  request.array("encryptedEventsQueue"),
                                  request.array("encryptedMissingEvents")));
}

FakeReply FakePersonalServerState::updateSharedVaultDeviceSyncStatus(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& shared = memberSharedVault(request, vaultId, true);
    reportStatus(shared.log, deviceKey(vaultId, request.device()), request.appVersion(),
                 request.integer("lastEventIndex"), request.array("missingEventIds"));
    return emptyReply();
}

FakeReply FakePersonalServerState::inviteContactToSharedVault(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& shared = memberSharedVault(request, vaultId, true);
    const auto relationshipId = request.text("contactRelationshipId");
    // Searched here rather than through partyRelationship, so a missing or revoked relationship
    // gives "contact_relationship_revoked". That the caller is a party to it is checked by
    // otherParty below.
    const auto relationship = relationships_.find(relationshipId);
    if (relationship == relationships_.end() || relationship->second.revoked)
        refuse("contact_relationship_revoked", 403, "Forbidden");
    if (!relationship->second.contactVaultId) refuse("pending_invitation", 409, "Conflict");
    const auto& contact = otherParty(relationship->second, vaultId);
    // The inviter sends the whole log again under the shared key; the server keeps what it lacks.
    for (const auto& event : request.array("allVaultEvents")) {
        if (!event.is_object() || !event.contains("eventIndex") || !event["eventIndex"].is_number_integer() ||
            !event.contains("encryptedData") || !event["encryptedData"].is_string())
            refuse("bad_request");
        const auto index = event["eventIndex"].get<std::int64_t>();
        // An index outside the log is passed over without a refusal, and an event already held is
        // not replaced. With nextIndex 4, an event sent as index 4 is ignored, so an invitation
        // cannot add new events.
        if (index >= 0 && index < shared.log.nextIndex && !shared.log.events.contains(index))
            shared.log.events[index] = {event["encryptedData"].get<std::string>(), now()};
    }
    // Writes the member entry anew, so inviting a contact who was removed restores access, now
    // tied to the relationship named in this request.
    shared.members[contact] = {relationshipId, false};
    return emptyReply();
}

FakeReply FakePersonalServerState::removeRecipientFromSharedVault(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& shared = memberSharedVault(request, vaultId, true);
    // Who owns a shared vault lives in its encrypted log, out of the server's sight: any member may
    // remove a member, itself included (leaving, or the last step of a deletion for all).
    const auto recipient = shared.members.find(request.text("recipientVaultId"));
    if (recipient == shared.members.end()) refuse("unknown_recipient");
    // The entry is marked, not erased, and stays until the removed vault acknowledges it. Removing
    // the same vault again succeeds until then and gives "unknown_recipient" afterwards.
    recipient->second.accessRevoked = true;
    return emptyReply();
}

FakeReply FakePersonalServerState::acknowledgeSharedVaultRevocation(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    // Does not use memberSharedVault, which would refuse exactly the revoked member this call is
    // meant for. An unknown shared vault gets the same empty 200, so an acknowledgement can be
    // repeated.
    const auto shared = sharedVaults_.find(request.text("sharedVaultId"));
    if (shared == sharedVaults_.end()) return emptyReply();
    const auto member = shared->second.members.find(vaultId);
    // A member whose access still stands is left in place, so this call cannot be used to leave a
    // shared vault; that goes through removeRecipientFromSharedVault first.
    if (member != shared->second.members.end() && member->second.accessRevoked)
        shared->second.members.erase(member);
    return emptyReply();
}

} // namespace lockwren::testing
