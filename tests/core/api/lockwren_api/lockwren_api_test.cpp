/*
 * Drives LockWrenApi against a fake server held by the fixture and checks both sides of each
 * exchange: the request text that arrives and what the caller gets back. A table pairs each
 * operation with a coroutine that calls it and flattens the answer into a string, so values and
 * failures can be compared in one way. The fixture rebuilds the server and client in a fixed
 * order, because the ids and answers in the table depend on that order. The first test walks the
 * whole table with good answers and error words. The other two reuse its calls with replaced
 * statuses, malformed bodies, a dropped connection and a slow reply.
 */
#include "tests/core/api/lockwren_api/api_test_fixture.h"

#include "core/api/lockwren_api/api_operation.h"

#include <nlohmann/json.hpp>

namespace lockwren::testing {
namespace {

using Call = QCoro::Task<std::string> (*)(LockWrenApi&);
using Word = std::pair<const char*, const char*>; // error word, expected failure

// Flattens a response to one line so that a mismatch shows in the test output. Events come first
// as index=data, then the indices other devices lack, each followed by a comma. Event 0 with data
// e0 and missing index 0 gives "0=e0 missing=0,". The word "missing=" is written even when there
// are no indices, so an empty list stays visible.
std::string render(const PersoVaultEventsResponse& response)
{
    std::string text;
    for (const auto& event : response.events)
        text += std::to_string(event.eventIndex) + "=" + event.encryptedData + " ";
    text += "missing=";
    for (const auto index : response.otherDevicesMissingEventIndices)
        text += std::to_string(index) + ",";
    return text;
}

// Writes the temporary id to server index pairs of an upload. std::map iterates in key order, so
// the text does not depend on the order in the reply: {1:2, 0:1} and {0:1, 1:2} both give "0>1 1>2
// ", trailing space included.
std::string render(const std::map<std::int64_t, std::int64_t>& inserted)
{
    std::string text;
    for (const auto& [tempId, index] : inserted)
        text += std::to_string(tempId) + ">" + std::to_string(index) + " ";
    return text;
}

// Wraps a bare event list in a response with no missing indices, so it shares the format above and
// always ends in "missing=".
std::string render(const std::vector<ServerEventResponse>& events)
{
    return render(PersoVaultEventsResponse{events, {}});
}

// One operation called against a seeded server: its exact request, its reading, its error words.
struct OpCase {
    // Serves twice: it is the path the request must arrive at, and the key under which faults are
    // injected for this operation.
    const char* path;
    // Compared as plain text, not as parsed JSON, so the order of the keys and the absence of
    // spaces are part of the expectation.
    const char* body;
    // A plain function pointer, so the lambdas in the table must stay free of captures. Everything
    // a call needs is either a literal in its body or the client passed in.
    Call call;
    // The rendered answer after a fresh seed. Operations that return nothing use "done", which
    // shows that the coroutine got past its co_await without throwing.
    const char* result;
    // When true, the test adds three more error words to this row: deprecated_app, device_revoked
    // and an unknown word. Rows that map these differently set it to false and list their own.
    bool standardWords;
    std::vector<Word> words;
};

// Shared by the rows in which the word leads to the same exception. Inviting a contact does not
// use kRevoked, because there the word is contact_relationship_revoked, though the exception is
// the same.
const Word kRevoked{"revoked", "RevokedContactException"};
const Word kPending{"pending_invitation", "PendingInvitationException"};
const Word kSharedAccess{"shared_vault_access_revoked", "SharedVaultAccessRevokedException"};

// The single list of operations used by all the tests here. The order of the rows matters: the
// status cases address them by position, for instance 0 for creating a vault and 30 for the pro
// check. A row inserted in the middle shifts those numbers, so they must be changed with it.
const std::vector<OpCase>& cases()
{
    static const std::vector<OpCase> table = {
        // Vault synchronisation and devices.
        {"/api2/create-perso-vault",
         R"({"appVersion":"6.0.0","syncAuthCode":"codeC"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> { co_return co_await a.getVaultSyncID("codeC"); },
         "vault8",
         true,
         {}},
        {"/api2/get-perso-vault-events",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","syncAuthCode":"codeA","deviceIndex":0,"lastEventIndex":-1})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The last known event index, -1, comes before the device index here, while the body
             // has them the other way round. With -1 the answer includes event 0. The "missing=0,"
             // in the result comes from device 1, which reports event 0 as missing during the
             // seed.
             co_return render(co_await a.getPersoVaultEvents("vault1", "codeA", -1, 0));
         },
         "0=e0 missing=0,",
         true,
         {}},
        {"/api2/update-perso-vault-events",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","syncAuthCode":"codeA","deviceIndex":0,)"
         R"("encryptedEventsQueue":[{"tempId":0,"encryptedData":"n0"},{"tempId":1,"encryptedData":"n1"}],)"
         R"("encryptedMissingEvents":[{"eventIndex":0,"encryptedData":"e0b"}]})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The seed has already stored event 0, so the two new events receive indices 1 and 2,
             // which renders as "0>1 1>2 ". The missing event is a resend of index 0 and does not
             // appear in the returned map.
             std::vector<EncryptedEventQueueItem> queue{{0, "n0"}, {1, "n1"}};
             std::vector<EncryptedEvent> missing{{0, "e0b"}};
             co_return render(co_await a.updatePersoVaultEvents("vault1", "codeA", 0, queue, missing));
         },
         "0>1 1>2 ",
         true,
         {}},
        {"/api2/update-device-sync-status",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","syncAuthCode":"codeA","deviceIndex":0,"lastEventIndex":0,)"
         R"("missingEventIds":[]})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // An empty list of missing events must still be sent as "missingEventIds":[], not
             // left out of the body.
             co_await a.updateDeviceSyncStatus("vault1", "codeA", 0, 0, {});
             co_return "done";
         },
         "done",
         true,
         {}},
        {"/api2/get-all-perso-vault-events",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","syncAuthCode":"codeA"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_return render(co_await a.getAllPersoVaultEvents("vault1", "codeA"));
         },
         "0=e0 missing=",
         true,
         {}},
        {"/api2/get-device-sync-statuses",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","syncAuthCode":"codeA","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Yields "1:6.0.0:0:1" for the seeded status: device 1, its application version, last
             // event 0 and one missing event. Only the number of missing events is rendered, not
             // their indices.
             std::string text;
             for (const auto& d : co_await a.listDeviceSyncStatuses("vault1", "codeA", 0)) {
                 text += std::to_string(d.deviceIndex) + ":" + d.appVersion + ":" +
                         std::to_string(d.lastEventIndex) + ":" +
                         std::to_string(d.missingEventIndices.size());
                 // The times change from run to run and cannot be compared with a fixed text. Only
                 // their order is checked, and a wrong order adds words that make the result
                 // comparison fail.
                 if (d.activeAt < d.createdAt) text += " (activity before creation)";
             }
             co_return text;
         },
         "1:6.0.0:0:1",
         true,
         {}},
        {"/api2/revoke-device",
         R"({"appVersion":"6.0.0","vaultId":"vault1","syncAuthCode":"codeA","deviceIndex":0,"deviceToRevokeIndex":1})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The acting device comes first and the device to revoke second, followed by the code
             // and then the vault id. Swapping the first two would ask device 1 to revoke device
             // 0, which the body comparison catches.
             co_await a.revokeDevice(0, 1, "codeA", "vault1");
             co_return "done";
         },
         "done",
         true,
         {}},
        // Shared vaults.
        {"/api2/create-shared-vault",
         R"({"appVersion":"6.0.0","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_return co_await a.createSharedVault("vault1", "codeA", 0);
         },
         "shared8",
         true,
         {}},
        {"/api2/get-shared-vault-events",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,"lastSharedEventIndex":-1,)"
         R"("sharedVaultId":"shared5"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Vault 2 can read this shared vault because the seed invited it through relation3.
             // The event s0 was uploaded by vault 1, so the row also shows that data crosses from
             // one vault to the other.
             co_return render(co_await a.getSharedVaultEvents("vault2", "codeB", -1, 0, "shared5"));
         },
         "0=s0 missing=",
         true,
         {kRevoked, kSharedAccess, {"shared_vault_missing_error", "SharedVaultMissingException"}}},
        {"/api2/update-shared-vault-events",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,"sharedVaultId":"shared5",)"
         R"("encryptedEventsQueue":[{"tempId":0,"encryptedData":"t0"}],"encryptedMissingEvents":[]})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The shared vault already holds s0 at index 0, so temporary id 0 becomes index 1.
             // The empty last argument must appear as an empty encryptedMissingEvents array.
             std::vector<EncryptedEventQueueItem> queue{{0, "t0"}};
             co_return render(co_await a.updateSharedVaultEvents("vault2", "codeB", 0, "shared5", queue, {}));
         },
         "0>1 ",
         true,
         {kSharedAccess}},
        {"/api2/update-shared-vault-device-sync-status",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,"sharedVaultId":"shared5",)"
         R"("lastEventIndex":0,"missingEventIds":[0]})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             std::vector<std::int64_t> missing{0};
             co_await a.updateSharedVaultDeviceSyncStatus("vault2", "codeB", "shared5", 0, 0, missing);
             co_return "done";
         },
         "done",
         true,
         {kSharedAccess}},
        {"/api2/invite-contact-to-shared-vault",
         R"({"appVersion":"6.0.0","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0,"sharedVaultId":"shared5",)"
         R"("contactRelationshipId":"relation3","allVaultEvents":[{"eventIndex":0,"encryptedData":"s0"}]})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             std::vector<EncryptedEvent> events{{0, "s0"}};
             co_await a.inviteContactToSharedVault("vault1", "codeA", 0, "shared5", "relation3", events);
             co_return "done";
         },
         "done",
         true,
         {{"contact_relationship_revoked", "RevokedContactException"}, kPending, kSharedAccess}},
        {"/api2/remove-recipient-from-shared-vault",
         R"({"appVersion":"6.0.0","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0,"sharedVaultId":"shared5",)"
         R"("recipientVaultId":"vault2"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.removeRecipientFromSharedVault("vault1", "codeA", 0, "shared5", "vault2");
             co_return "done";
         },
         "done",
         true,
         {}},
        {"/api2/acknowledge-shared-vault-revocation",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,"sharedVaultId":"shared5"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.acknowledgeSharedVaultRevocation("vault2", "codeB", 0, "shared5");
             co_return "done";
         },
         "done",
         true,
         {}},
        // Trusted contacts.
        {"/api2/create-trusted-contact-relationship",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_return co_await a.createTrustedContactRelationship("vault2", "codeB", 0);
         },
         "relation8",
         true,
         {}},
        {"/api2/revoke-contact-relationship",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.revokeContactRelationship("relation3", "vault1", "codeA", 0);
             co_return "done";
         },
         "done",
         true,
         {}},
        {"/api2/clean-up-contact-relationship",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.cleanupContactRelationship("relation3", "vault1", "codeA", 0);
             co_return "done";
         },
         "done",
         true,
         {}},
        {"/api2/generate-contact-invitation",
         R"({"appVersion":"6.0.0","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0,"encryptedContactData":"cdata",)"
         R"("invitationAuthCode":"icode","contactRelationshipId":"relation7"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Uses relation7, the relationship the seed leaves without an invitation. The new
             // invitation takes the next number, hence inv00008.
             const auto invitation =
                 co_await a.generateContactInvitation("vault1", "codeA", 0, "cdata", "icode", "relation7");
             // The expiry date itself varies, so only its time specification is checked: it must
             // have been read as UTC and not as local time.
             co_return invitation.invitationId + (invitation.expirationDate.isUtc() ? " utc" : " local");
         },
         "inv00008 utc",
         true,
         {}},
        {"/api2/get-contact-invitation-data",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,"invitationId":"inv00004",)"
         R"("invitationAuthCode":"invCode"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_return co_await a.getContactInvitationData("vault2", "codeB", 0, "inv00004", "invCode");
         },
         "contactData",
         true,
         {{"cannot_self_accept_invitation", "SelfInvitationException"}}},
        {"/api2/get-contact-vault-id",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Vault 2 asks and gets vault1, the other side of the relationship, not its own id.
             co_return co_await a.getContactVaultId("relation3", "vault2", "codeB", 0);
         },
         "vault1",
         true,
         {kRevoked, kPending}},
        {"/api2/send-message-to-trusted-contact",
         R"({"appVersion":"6.0.0","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,"contactRelationshipId":"relation3",)"
         R"("encryptedMessage":"hi back"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.sendMessageToTrustedContact("vault2", "codeB", 0, "relation3", "hi back");
             co_return "done";
         },
         "done",
         true,
         {kRevoked}},
        {"/api2/get-contact-messages",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Reads as vault 2 the message that vault 1 sent in the seed. The semicolon after
             // each message makes an empty list, or two messages in place of one, show up in the
             // text.
             std::string text;
             for (const auto& m : co_await a.getContactMessages("relation3", "vault2", "codeB", 0))
                 text += m + ";";
             co_return text;
         },
         "hello;",
         true,
         {kRevoked}},
        {"/api2/clean-up-contact-messages",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.cleanUpContactMessages("relation3", "vault2", "codeB", 0);
             co_return "done";
         },
         "done",
         true,
         {kRevoked}},
        {"/api2/entrust-contact-with-data-backups",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0,)"
         R"("encryptedDeviceBackups":"backupB"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.entrustContactWithDataBackups("relation3", "vault2", "codeB", 0, "backupB");
             co_return "done";
         },
         "done",
         true,
         {kRevoked, kPending}},
        {"/api2/get-contact-data-backups",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault2","vaultAuthCode":"codeB","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The backup is optional. The word "absent" stands for no value, which the status
             // case with a null "backups" field relies on; here the seed has stored backupA.
             co_return (co_await a.getContactDataBackups("relation3", "vault2", "codeB", 0))
                 .value_or("absent");
         },
         "backupA",
         true,
         {kRevoked, kPending}},
        {"/api2/stop-trusting-contact-with-data-backups",
         R"({"appVersion":"6.0.0","contactRelationshipId":"relation3","vaultId":"vault1","vaultAuthCode":"codeA","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.stopTrustingContactWithDataBackups("relation3", "vault1", "codeA", 0);
             co_return "done";
         },
         "done",
         true,
         {kRevoked, kPending}},
        // One-time transfers.
        {"/api2/sendEncryptedDataForOneTimeSync",
         R"({"appVersion":"6.0.0","encryptedData":"data","syncCode":"c0de","syncType":"DATA_RECOVERY","vaultSyncId":"vault1",)"
         R"("vaultAuthCode":"codeA","deviceIndex":0})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The transfer type appears in the body as DATA_RECOVERY. The unknown word x shows
             // that a refusal here is reported by its status line, "400: Bad Request", and not by
             // the word.
             const auto sent = co_await a.sendPhysicalTransferEncryptedData(
                 "data", "c0de", PhysicalDataTransferType::dataRecovery, 0, "codeA", "vault1");
             co_return sent.syncId;
         },
         "tr000008",
         false,
         {{"x", "OtherAPIException:400: Bad Request"}}},
        {"/api/getEncryptedDataForOneTimeSync",
         R"({"appVersion":"6.0.0","syncId":"tr000006","syncCode":"code8","syncType":"NEW_DEVICE"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The id, code and type match the transfer made in the seed. Two error words change
             // on the way to the caller: bad_sync_id becomes bad_physical_transfer_id and
             // bad_sync_code becomes bad_physical_transfer_code. The other three keep their text.
             co_return co_await a.getPhysicalTransferEncryptedData("tr000006", "code8",
                                                                   PhysicalDataTransferType::devicePairing);
         },
         "pairData",
         false,
         {{"bad_sync_id", "OtherAPIException:bad_physical_transfer_id"},
          {"expired", "OtherAPIException:expired"},
          {"already_consumed", "OtherAPIException:already_consumed"},
          {"bad_sync_code", "OtherAPIException:bad_physical_transfer_code"},
          {"deprecated_app", "OtherAPIException:deprecated_app"}}},
        {"/api/getOneTimeSyncStatus",
         R"({"appVersion":"6.0.0","syncId":"tr000006","syncCode":"code8","syncType":"NEW_DEVICE"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The call takes no transfer type, yet the body must carry NEW_DEVICE. The cancel
             // call below has the same rule.
             const auto status = co_await a.getPhysicalTransferStatus("tr000006", "code8");
             co_return status == PhysicalDataTransferStatus::pending ? "pending" : "other";
         },
         "pending",
         false,
         {{"deprecated_app", "OtherAPIException:deprecated_app"}}},
        {"/api/cancelOneTimeSync",
         R"({"appVersion":"6.0.0","syncId":"tr000006","syncCode":"code8","syncType":"NEW_DEVICE"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_await a.cancelPhysicalTransfer("tr000006", "code8");
             co_return "done";
         },
         "done",
         false,
         {{"device_revoked", "OtherAPIException:device_revoked"}}},
        // Address checks.
        {"/api/checkIsPro",
         R"({"appVersion":"6.0.0","proUrl":"https://pro.example"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Here deprecated_app is expected as an OtherAPIException carrying the word, not as
             // the DeprecatedAppException of the standard words, so this row cannot set
             // standardWords.
             co_await a.checkIsPro("https://pro.example");
             co_return "done";
         },
         "done",
         false,
         {{"unregistered_pro", "UnregisterProVaultException"},
          {"deprecated_app", "OtherAPIException:deprecated_app"}}},
        {"/api/checkPartner",
         R"({"appVersion":"6.0.0","dataReceiverUrl":"https://partner.example","baseVersion":"6.0.0"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // A refusal is an answer here, not a failure: the unknown word x must give "false"
             // without an exception.
             co_return (co_await a.checkIsPartner("https://partner.example")) ? "true" : "false";
         },
         "true",
         false,
         {{"x", "false"}}},
        // Application information.
        {"/api2/get-app-versions",
         R"({"appVersion":"6.0.0"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_return (co_await a.fetchAppVersionInformations()).toString();
         },
         "AppVersionInformationsDto(minimumAllowedAppVersion: 0.0.0, mostRecentVersionByPlatform: {windows: "
         "6.0.0}, "
         "appVersionCheckIntervalInMinutes: 60.0)",
         false,
         {{"x", "OtherAPIException:400: Bad Request"}}},
        {"/api2/get-emergency-message",
         R"({"appVersion":"6.0.0"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             co_return (co_await a.getEmergencyMessage()).toString();
         },
         "EmergencyMessageResponseDto(emergencyMessageDto: null, emergencyMessageCheckFrequencyInMinutes: "
         "60.0)",
         false,
         {{"x", "OtherAPIException:400: Bad Request"}}},
        // Registrations of the previous version.
        {"/api/migrate-trusted-contact-relationship",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","oldContactSyncId":"oldId","oldContactSyncCode":"oldContactCode"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // The arguments are the old code, the old id and the vault, while the body puts the
             // id before the code. The seed registered this old contact for vault2, which is why
             // that id comes back along with the new relation8.
             const auto result =
                 co_await a.v5MigrateTrustedContactRelationship("oldContactCode", "oldId", "vault1");
             // Separates two kinds of nothing: "absent" when there is no result at all, and "-"
             // when a relationship came back without a vault id. An error word gives the first.
             co_return result ? result->contactRelationShipId + " " + result->contactVaultId.value_or("-")
                              : "absent";
         },
         "relation8 vault2",
         false,
         {{"x", "absent"}}},
        {"/api/migrate-perso-vault",
         R"({"appVersion":"6.0.0","vaultSyncId":"vault1","oldSyncAuthCode":"oldCode"})",
         [](LockWrenApi& a) -> QCoro::Task<std::string> {
             // Unlike other rows, a refusal here is expected to carry the reason alone, "Bad
             // Request", without the number 400 in front.
             co_await a.v5MigratePersoVault("oldCode", "vault1");
             co_return "done";
         },
         "done",
         false,
         {{"x", "OtherAPIException:Bad Request"}}},
    };
    return table;
}

class LockWrenApiTest : public PersonalServerTest {
protected:
    // A fresh server holding two vaults that trust each other, a shared vault, a pending
    // relationship, a transfer, events and a device status. Ids are deterministic: vault1, vault2,
    // relation3, inv00004, shared5, tr000006, relation7; the next one is 8.
    void seed()
    {
        // A new server drops stored data, recorded requests and injected faults, and starts the
        // ids again at 1. The client is rebuilt after it because it is given the server's origin
        // when constructed.
        server = std::make_unique<FakePersonalServer>();
        api = std::make_unique<LockWrenApi>(kVersion, server->origin());
        auto& state = server->state();
        // Placed straight into the server's state. The pro check, the partner check and both
        // migration rows need these entries to get their good answers.
        state.registerProServer("https://pro.example");
        state.registerPartner("https://partner.example");
        state.registerV5Vault("oldCode");
        state.registerV5Contact("oldId", "oldContactCode", "vault2");

        // Each creating call from here on takes the next number, so adding, removing or moving one
        // changes the ids expected throughout the table.
        run(api->getVaultSyncID("codeA"));
        run(api->getVaultSyncID("codeB"));
        run(api->createTrustedContactRelationship("vault1", "codeA", 0));
        // Vault 1 issues the invitation and vault 2 then fetches it with the same code. This pair
        // of steps is what connects both vaults to relation3, and the steps below that share or
        // send through it must come later.
        run(api->generateContactInvitation("vault1", "codeA", 0, "contactData", "invCode", "relation3"));
        run(api->getContactInvitationData("vault2", "codeB", 0, "inv00004", "invCode"));
        run(api->createSharedVault("vault1", "codeA", 0));
        // Invites with no events, since the shared vault is still empty; s0 is uploaded further
        // down.
        run(api->inviteContactToSharedVault("vault1", "codeA", 0, "shared5", "relation3", {}));
        run(api->sendPhysicalTransferEncryptedData(
            "pairData", "code8", PhysicalDataTransferType::devicePairing, 0, "codeA", "vault1"));
        run(api->createTrustedContactRelationship("vault1", "codeA", 0));
        std::vector<EncryptedEventQueueItem> queue{{0, "e0"}};
        run(api->updatePersoVaultEvents("vault1", "codeA", 0, queue, {}));
        // Device 1 reports event 0 as its last and also as missing. The rows that read personal
        // events and device statuses both depend on this.
        run(api->updateDeviceSyncStatus("vault1", "codeA", 1, 0, {0}));
        std::vector<EncryptedEventQueueItem> sharedQueue{{0, "s0"}};
        run(api->updateSharedVaultEvents("vault1", "codeA", 0, "shared5", sharedQueue, {}));
        // Sent by vault 1, like the backup on the next line, because the rows that read them do so
        // as vault 2.
        run(api->sendMessageToTrustedContact("vault1", "codeA", 0, "relation3", "hello"));
        run(api->entrustContactWithDataBackups("relation3", "vault1", "codeA", 0, "backupA"));
        // Forgets the requests made while seeding, so a test can expect exactly one request after
        // its own call.
        server->clearRequests();
    }

    // Runs a call and returns one string for either outcome: the rendered answer if failureOf says
    // "ok", otherwise the failure text. An exception that failureOf lets through also leaves this
    // method, as the unknown transfer status does.
    std::string attempt(Call call)
    {
        std::string result;
        const auto failure = failureOf([&] { result = run(call(*api)); });
        return failure == "ok" ? result : failure;
    }
};

TEST_F(LockWrenApiTest, EveryOperationSendsItsExactRequestAndReadsItsAnswer)
{
    // Fails when an operation is added to the client's list without a row here, or the reverse. It
    // compares only the counts, not the paths.
    ASSERT_EQ(cases().size(), lockwren::api::ops::kAll.size());
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.path);
        // Seeds again for each row because many operations change the server, such as revoking a
        // device or a relationship, and because results like vault8 need the id counter at the
        // same point.
        seed();
        EXPECT_EQ(attempt(c.call), c.result);
        // An assertion rather than an expectation, since front() below needs at least one element.
        // It also catches an operation that sends a second request.
        ASSERT_EQ(server->requests().size(), 1u);
        const auto& request = server->requests().front();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("content-type"), "application/json");

        // A copy, because the table is constant and shared by the tests. Words added to it
        // directly would pile up.
        std::vector<Word> words = c.words;
        if (c.standardWords) {
            words.push_back({"deprecated_app", "DeprecatedAppException"});
            words.push_back({"device_revoked", "PersoDeviceRevokedException"});
            words.push_back({"some_new_word", "OtherAPIException:some_new_word"});
        }
        for (const auto& [word, expected] : words) {
            SCOPED_TRACE(word);
            // Each word replaces the server's answer for this path, so there is no need to seed
            // again between words.
            server->injectFault(c.path, FakeFault::errorWord(word));
            EXPECT_EQ(attempt(c.call), expected);
        }
    }
    // Neither good answers nor refusals with an error word may reach the error reporter. The last
    // test shows which failures do.
    EXPECT_TRUE(reporter->reports.empty());
}

// Statuses that decide before (or instead of) the body, and answers that break the protocol.
TEST_F(LockWrenApiTest, SpecialStatusesAndBadAnswers)
{
    struct StatusCase {
        const char* name;
        std::size_t operation; // index in cases()
        FakeFault fault;
        const char* expected;
    };
    // Builds a reply from a code, a reason and a body. The body is empty by default, which is
    // itself a case: a bare 400 must give "400: Bad Request", and a bare 200 still counts as
    // success for an update that returns nothing.
    const auto status = [](int code, const char* reason, const char* body = "") {
        return FakeFault::withStatus(code, reason, body);
    };
    // Several cases hold a body that would otherwise be acceptable, so that the status alone
    // decides: a 408 with a sharedVaultId is still a timeout, and sending a transfer with 200 is
    // refused, whereas 201 gets as far as the check of the id. In the upload cases two events are
    // sent, so {"0":5,"1":5} fails for a repeated index and {"0":5} for the absent id 1. The
    // interval 7.5 is accepted for versions but is a type error for the emergency message.
    const StatusCase statusCases[] = {
        {"create shared vault: 408", 7, status(408, "Request Timeout", R"({"sharedVaultId":"x"})"),
         "TimeOutAPIException"},
        {"pro check: 408", 30, status(408, "Request Timeout"), "TimeOutAPIException"},
        {"pro check: 404", 30, status(404, "Not Found"), "ProServerNotFoundException"},
        {"pro check: 200 {}", 30, status(200, "OK", "{}"), "done"},
        {"pro check: refusal without word", 30, status(403, "Forbidden", "{}"),
         "OtherAPIException:403: Forbidden"},
        {"partner: 200", 31, status(200, "OK", "{}"), "false"},
        {"send: 200", 26, status(200, "OK", R"({"syncId":"s","expirationDate":"2030-01-01T00:00:00.000Z"})"),
         "OtherAPIException:200: OK"},
        {"send: id with the code separator", 26,
         status(201, "Created", R"({"syncId":"a-b","expirationDate":"2030-01-01T00:00:00.000Z"})"),
         "OtherAPIException:Bad response"},
        {"invitation id with the code separator", 17,
         status(200, "OK", R"({"invitationId":"a-b","expirationDate":"2030-01-01T00:00:00.000Z"})"),
         "OtherAPIException:Bad response"},
        {"migrate contact: 404", 34, status(404, "Not Found"), "absent"},
        {"migrate vault: 409", 35, status(409, "Conflict"), "OtherAPIException:Conflict"},
        {"revoke device: 403 without word", 6, status(403, "Forbidden", "{}"),
         "OtherAPIException:403: Forbidden"},
        {"revoke device: 403 with word", 6, status(403, "Forbidden", R"({"error":"device_revoked"})"),
         "PersoDeviceRevokedException"},
        {"device status: empty refusal", 3, status(400, "Bad Request"), "OtherAPIException:400: Bad Request"},
        {"device status: empty 200", 3, status(200, "OK"), "done"},
        {"backups: null", 24, status(200, "OK", R"({"backups":null})"), "absent"},
        {"upload: index given twice", 2, status(200, "OK", R"({"insertedEventIdsMap":{"0":5,"1":5}})"),
         "IncompleteServerUpdateException"},
        {"upload: temp id missing", 2, status(200, "OK", R"({"insertedEventIdsMap":{"0":5}})"),
         "IncompleteServerUpdateException"},
        {"upload: no map", 2, status(200, "OK", R"({})"), "type"},
        {"events without createdAt", 1,
         status(200, "OK",
                R"({"events":[{"eventIndex":0,"encryptedData":"x"}],"otherDevicesMissingEventIds":[]})"),
         "type"},
        {"transfer status: unknown", 28, status(200, "OK", R"({"syncStatus":"LOST"})"), "unimplemented"},
        {"value reply: not JSON", 0, status(200, "OK", "vault"), "parse"},
        {"emergency: fractional frequency", 33,
         status(200, "OK", R"({"emergencyMessage":null,"emergencyMessageCheckFrequencyMinutes":7.5})"),
         "type"},
        {"versions: fractional interval", 32,
         status(
             200, "OK",
             R"({"minimumAllowedAppVersion":"6","mostRecentVersionByPlatform":{},"appVersionCheckIntervalInMinutes":7.5})"),
         "AppVersionInformationsDto(minimumAllowedAppVersion: 6, mostRecentVersionByPlatform: {}, "
         "appVersionCheckIntervalInMinutes: 7.5)"},
    };
    // One seed serves all the cases, because each injects its own answer for the operation it
    // calls.
    seed();
    for (const auto& c : statusCases) {
        SCOPED_TRACE(c.name);
        // Uses at(), so a position beyond the table throws instead of reading past its end.
        const auto& operation = cases().at(c.operation);
        server->injectFault(operation.path, c.fault);
        std::string outcome;
        try {
            // The unknown status LOST raises an UnimplementedFeatureError that passes through
            // attempt, so it is caught here and turned into a word the table can name. Its message
            // must include the value received.
            outcome = attempt(operation.call);
        } catch (const UnimplementedFeatureError& e) {
            outcome = "unimplemented";
            EXPECT_STREQ(e.what(), "Unknown TransferStatus LOST");
        }
        EXPECT_EQ(outcome, c.expected);
    }
    // Even malformed answers and timeouts given as a 408 status stay out of the reporter.
    EXPECT_TRUE(reporter->reports.empty());
}

TEST_F(LockWrenApiTest, ServerTroubleComesFromTheTransportReported)
{
    seed();
    server->injectFault("/api2/create-perso-vault", FakeFault::withStatus(503, "Service Unavailable", "{}"));
    // A 503 becomes its own exception whatever the operation, and its "{}" body plays no part in
    // the expected result.
    EXPECT_EQ(attempt(cases()[0].call), "ServerBigProblemException");
    // Dropped once: the POST is not sent again by the transport.
    server->injectFault("/api2/create-perso-vault", FakeFault::drop());
    EXPECT_EQ(attempt(cases()[0].call), "transport");
    // One report for the 503 and one for the dropped connection, so neither is lost or reported
    // twice.
    EXPECT_EQ(reporter->reports.size(), 2u);
    server->clearFaults();
    // A slow answer is waited for.
    server->injectFault("/api2/create-perso-vault", FakeFault::delayed(std::chrono::milliseconds(200)));
    // After the faults are cleared, a 200 ms delay must end in the ordinary answer, vault8, and
    // not in a timeout.
    EXPECT_EQ(attempt(cases()[0].call), "vault8");
}

} // namespace
} // namespace lockwren::testing
