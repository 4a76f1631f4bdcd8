// The fake personal server's trusted contacts, one-time transfers, checks, application information
// and previous-version registrations.
#include "tests/support/fake_personal_server_request.h"
#include "tests/support/fake_personal_server_state.h"

namespace lockwren::testing {

using Json = FakePersonalServerState::Json;

// --- Trusted contacts -----------------------------------------------------------------------------

FakePersonalServerState::Relationship&
FakePersonalServerState::partyRelationship(const std::string& relationshipId, const std::string& vaultId)
{
    // An unknown id and a vault that is no party get the same 404, and the revoked check comes
    // after both, so an outsider does not learn that the relationship exists or was revoked. While
    // the invitation is pending, contactVaultId is empty and compares unequal to any string, so
    // just the initiator passes.
    const auto it = relationships_.find(relationshipId);
    if (it == relationships_.end()) refuse("unknown_contact_relationship", 404, "Not Found");
    auto& relationship = it->second;
    if (relationship.initiatorVaultId != vaultId && relationship.contactVaultId != vaultId)
        refuse("unknown_contact_relationship", 404, "Not Found");
    if (relationship.revoked) refuse("revoked", 403, "Forbidden");
    return relationship;
}

// The pending check must come first, because the next line dereferences the optional. The result
// refers to a string inside the relationship, so it is valid only while that entry lives and keeps
// its contact.
const std::string& FakePersonalServerState::otherParty(const Relationship& relationship,
                                                       const std::string& vaultId)
{
    if (!relationship.contactVaultId) refuse("pending_invitation", 409, "Conflict");
    if (relationship.initiatorVaultId == vaultId) return *relationship.contactVaultId;
    if (relationship.contactVaultId == vaultId) return relationship.initiatorVaultId;
    refuse("unknown_contact_relationship", 404, "Not Found");
}

// Leaves contactVaultId unset, which makes the relationship pending: otherParty refuses it with
// 409 until a second vault fetches an invitation through getContactInvitationData.
FakeReply FakePersonalServerState::createTrustedContactRelationship(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto id = newId("relation");
    relationships_[id].initiatorVaultId = vaultId;
    return jsonReply(Json{{"contactRelationshipId", id}});
}

// Looks the entry up itself instead of calling partyRelationship, which would refuse a
// relationship already revoked; here a second revocation succeeds. The entry stays in the map, so
// later calls by either party answer "revoked" rather than "unknown", and memberSharedVault shuts
// out members who came in through it.
FakeReply FakePersonalServerState::revokeContactRelationship(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto it = relationships_.find(request.text("contactRelationshipId"));
    if (it == relationships_.end() ||
        (it->second.initiatorVaultId != vaultId && it->second.contactVaultId != vaultId))
        refuse("unknown_contact_relationship", 404, "Not Found");
    it->second.revoked = true;
    return emptyReply();
}

// Gives the same empty 200 whether or not something was removed, so a repeated call, an unknown id
// and a relationship of other vaults look alike. A revoked relationship can be cleaned up too.
FakeReply FakePersonalServerState::cleanUpContactRelationship(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto it = relationships_.find(request.text("contactRelationshipId"));
    if (it != relationships_.end() &&
        (it->second.initiatorVaultId == vaultId || it->second.contactVaultId == vaultId)) {
        // The invitations go first: the lambda reads it->first, which is gone after the erase, and
        // getContactInvitationData looks their relationship up with at(), which would throw for an
        // invitation that outlived it.
        std::erase_if(invitations_,
                      [&](const auto& entry) { return entry.second.relationshipId == it->first; });
        relationships_.erase(it);
    }
    return emptyReply();
}

FakeReply FakePersonalServerState::generateContactInvitation(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto relationshipId = request.text("contactRelationshipId");
    auto& relationship = partyRelationship(relationshipId, vaultId);
    // The initiator alone may invite, and not once a contact has joined. Several invitations may
    // be open for one relationship; the first vault to use one of them takes the place.
    if (relationship.initiatorVaultId != vaultId || relationship.contactVaultId) refuse("not_invitable");
    const auto id = newCodeId("inv");
    const auto expiresAt = now() + invitationLifetime;
    invitations_[id] = {relationshipId, request.text("invitationAuthCode"),
                        request.text("encryptedContactData"), expiresAt};
    return jsonReply(Json{{"invitationId", id}, {"expirationDate", iso(expiresAt)}});
}

// Fetching the invitation is also accepting it: the caller becomes the relationship's contact
// here, and no separate call confirms it. Nothing is changed until each check has passed.
FakeReply FakePersonalServerState::getContactInvitationData(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto it = invitations_.find(request.text("invitationId"));
    if (it == invitations_.end() || it->second.authCode != request.text("invitationAuthCode"))
        refuse("bad_invitation", 404, "Not Found");
    // The comparison is strict, so an invitation still works at the exact moment of expiresAt.
    if (now() > it->second.expiresAt) refuse("expired", 410, "Gone");
    auto& relationship = relationships_.at(it->second.relationshipId);
    if (relationship.revoked) refuse("revoked", 403, "Forbidden");
    if (relationship.initiatorVaultId == vaultId) refuse("cannot_self_accept_invitation", 403, "Forbidden");
    // The vault that already accepted passes this check and gets the same data again until the
    // invitation expires, so a client may retry after a lost reply. A different vault gets 409.
    if (relationship.contactVaultId && relationship.contactVaultId != vaultId)
        refuse("already_accepted", 409, "Conflict");
    relationship.contactVaultId = vaultId;
    return jsonReply(Json{{"encryptedContactData", it->second.encryptedContactData}});
}

FakeReply FakePersonalServerState::getContactVaultId(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    const auto& relationship = partyRelationship(request.text("contactRelationshipId"), vaultId);
    return jsonReply(Json{{"contactVaultId", otherParty(relationship, vaultId)}});
}

FakeReply FakePersonalServerState::sendMessageToTrustedContact(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& relationship = partyRelationship(request.text("contactRelationshipId"), vaultId);
    // Messages are filed under the recipient's vault id, so each party has its own inbox within
    // the relationship, in the order of sending.
    const auto recipient = otherParty(relationship, vaultId);
    relationship.inbox[recipient].push_back(request.text("encryptedMessage"));
    return emptyReply();
}

// Reading does not empty the inbox; the messages are returned again until the caller runs
// cleanUpContactMessages. otherParty is not called, so a pending relationship is no obstacle here.
FakeReply FakePersonalServerState::getContactMessages(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& relationship = partyRelationship(request.text("contactRelationshipId"), vaultId);
    return jsonReply(Json{{"messages", relationship.inbox[vaultId]}});
}

FakeReply FakePersonalServerState::cleanUpContactMessages(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    // Removes the caller's own inbox and leaves messages waiting for the other party in place.
    partyRelationship(request.text("contactRelationshipId"), vaultId).inbox.erase(vaultId);
    return emptyReply();
}

FakeReply FakePersonalServerState::entrustContactWithDataBackups(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& relationship = partyRelationship(request.text("contactRelationshipId"), vaultId);
    const auto holder = otherParty(relationship, vaultId);
    // The key is the vault that keeps the backups, not the one they belong to. If A entrusts B,
    // the entry is filed under B, and a later upload by A replaces it.
    relationship.backupsHeldBy[holder] = request.text("encryptedDeviceBackups");
    return emptyReply();
}

FakeReply FakePersonalServerState::getContactDataBackups(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& relationship = partyRelationship(request.text("contactRelationshipId"), vaultId);
    otherParty(relationship, vaultId); // refuses while the invitation is pending
    // Looks under the caller's own id, so the caller gets what the other party entrusted to it,
    // not its own backups. Holding none is a normal answer with null.
    const auto it = relationship.backupsHeldBy.find(vaultId);
    return jsonReply(
        Json{{"backups", it == relationship.backupsHeldBy.end() ? Json(nullptr) : Json(it->second)}});
}

FakeReply FakePersonalServerState::stopTrustingContactWithDataBackups(Request& request)
{
    const auto vaultId = request.text("vaultId");
    authVault(request, "vaultId", "vaultAuthCode", true);
    auto& relationship = partyRelationship(request.text("contactRelationshipId"), vaultId);
    // Withdraws the caller's backups from the other party. What the caller holds for that party is
    // filed under the caller's id and stays.
    relationship.backupsHeldBy.erase(otherParty(relationship, vaultId));
    return emptyReply();
}

// --- One-time transfers ---------------------------------------------------------------------------

FakeReply FakePersonalServerState::sendEncryptedDataForOneTimeSync(Request& request)
{
    const auto vaultId = request.text("vaultSyncId");
    authVault(request, "vaultSyncId", "vaultAuthCode", true);
    const auto type = request.text("syncType");
    if (type != "NEW_DEVICE" && type != "DATA_RECOVERY" && type != "PASSWORD_RECOVERY")
        refuse("bad_sync_type");
    // Transfer ids are 8 letters or digits, as a one-time code's first group must be.
    const std::string id = newCodeId("tr");
    const auto expiresAt = now() + transferLifetime;
    transfers_[id] = {
        request.text("syncCode"), type, request.text("encryptedData"), vaultId, expiresAt, false};
    return jsonReply(Json{{"syncId", id}, {"expirationDate", iso(expiresAt)}}, 201, "Created");
}

// A transfer of another type is reported like an unknown id, with 404, while a wrong code gives
// 403. With checkType false the request's syncType is not read at all, so the status and cancel
// calls may omit it.
FakePersonalServerState::Transfer& FakePersonalServerState::checkedTransfer(Request& request, bool checkType)
{
    const auto it = transfers_.find(request.text("syncId"));
    if (it == transfers_.end() || (checkType && it->second.syncType != request.text("syncType")))
        refuse("bad_sync_id", 404, "Not Found");
    if (it->second.syncCode != request.text("syncCode")) refuse("bad_sync_code", 403, "Forbidden");
    return it->second;
}

FakeReply FakePersonalServerState::getEncryptedDataForOneTimeSync(Request& request)
{
    auto& transfer = checkedTransfer(request, true);
    // Consumption is tested before expiry, so a transfer that was fetched and has since run out
    // still answers "already_consumed". The data is handed out once; the entry stays so that
    // getOneTimeSyncStatus can report it.
    if (transfer.consumed) refuse("already_consumed", 410, "Gone");
    if (now() > transfer.expiresAt) refuse("expired", 410, "Gone");
    transfer.consumed = true;
    return jsonReply(Json{{"data", transfer.encryptedData}});
}

FakeReply FakePersonalServerState::getOneTimeSyncStatus(Request& request)
{
    const auto& transfer = checkedTransfer(request, false);
    // A fetched transfer stays "COMPLETE" after its expiry time, in line with the order of checks
    // in getEncryptedDataForOneTimeSync.
    const char* status = transfer.consumed ? "COMPLETE" : now() > transfer.expiresAt ? "EXPIRED" : "PENDING";
    return jsonReply(Json{{"syncStatus", status}});
}

FakeReply FakePersonalServerState::cancelOneTimeSync(Request& request)
{
    // Called for its refusals alone: the id must exist and the code must match before the entry is
    // erased. Afterwards the same id answers "bad_sync_id".
    checkedTransfer(request, false);
    transfers_.erase(request.text("syncId"));
    return emptyReply();
}

// --- Checks, information, previous version ----------------------------------------------------------

FakeReply FakePersonalServerState::checkIsPro(Request& request)
{
    // An unregistered address is still answered with status 200 and an error word in the body,
    // whereas checkPartner uses 404. A client has to tell the two outcomes apart by 204 against
    // 200.
    if (proServers_.contains(request.text("proUrl"))) return emptyReply(204, "No Content");
    return jsonReply(Json{{"error", "unregistered_pro"}});
}

FakeReply FakePersonalServerState::checkPartner(Request& request)
{
    // The value is dropped; the call is there to refuse a request whose baseVersion is absent or
    // not a string.
    request.text("baseVersion");
    if (partners_.contains(request.text("dataReceiverUrl"))) return emptyReply(204, "No Content");
    return emptyReply(404, "Not Found");
}

FakeReply FakePersonalServerState::getAppVersions(Request&)
{
    return jsonReply(appVersions_);
}

FakeReply FakePersonalServerState::getEmergencyMessage(Request&)
{
    return jsonReply(emergencyMessage_);
}

// Turns a contact planted by registerV5Contact into an ordinary relationship with the caller as
// initiator. If no contact vault is known, the relationship starts pending, contactVaultId is left
// out of the answer, and generateContactInvitation can be used on it.
FakeReply FakePersonalServerState::migrateTrustedContactRelationship(Request& request)
{
    const auto vaultId = request.text("vaultSyncId");
    if (!vaults_.contains(vaultId)) return emptyReply(404, "Not Found");
    const auto it = v5Contacts_.find(request.text("oldContactSyncId"));
    if (it == v5Contacts_.end() || it->second.oldSyncCode != request.text("oldContactSyncCode"))
        return emptyReply(404, "Not Found");
    const auto id = newId("relation");
    auto& relationship = relationships_[id];
    relationship.initiatorVaultId = vaultId;
    relationship.contactVaultId = it->second.contactVaultId;
    // This key has a capital S in the middle, unlike the contactRelationshipId used by the other
    // calls; readers of this answer depend on that spelling.
    Json answer{{"contactRelationShipId", id}};
    if (it->second.contactVaultId) answer["contactVaultId"] = *it->second.contactVaultId;
    // Erased last because the lines above read through the iterator. With the registration gone, a
    // second migration of the same contact gets 404.
    v5Contacts_.erase(it);
    return jsonReply(answer);
}

FakeReply FakePersonalServerState::migratePersoVault(Request& request)
{
    // The order matters: an unknown vault stops the test before the erase, so the old registration
    // is not used up. The erase doubles as the lookup, so a code that was never registered or was
    // already migrated gives 400.
    if (!vaults_.contains(request.text("vaultSyncId")) || !v5Vaults_.erase(request.text("oldSyncAuthCode")))
        return emptyReply(400, "Bad Request");
    return emptyReply();
}

} // namespace lockwren::testing
