/*
 * Holds constant records that let generic code send a request and judge its answer without a
 * branch for each operation. A record points through spans at its key list and, where it has one,
 * its word list, and kAll gathers the records' addresses. Values reach api::call without key
 * names, so the order of a key list is a contract with its callers. A recognised word leads to an
 * ApiFailure, which throwRefusal turns into an exception. A new record needs an entry in kAll and
 * a larger array size; raising the size alone would leave a null pointer at the end.
 */
#pragma once

#include <array>
#include <span>
#include <string_view>

// What each personal server operation is, as data: where it goes, what its body holds after
// "appVersion", how its answer is read and which error words it knows. The client has one request
// path and one reading path; each operation only names its table entry and reads its result keys.
namespace lockwren::api {

// The path generation of an operation: "<origin>/api/<op>" or "<origin>/api2/<op>".
enum class ApiVersion { first, second };

// How the request is sent: through the reporting JSON client, or silently (no report, and an
// unreachable server gives an empty 200 answer).
enum class ApiRoute { reported, background };

// The choice decides whether status or body has the last word. A 200 holding an "error" of
// "revoked" fails under valueReply but succeeds under successStatus, which never looks at it.
// Under optionalBody an empty body is a success by itself.
enum class ReplyReading {
    valueReply,    // decode the body whatever the status; "error" fails; else result keys
    successStatus, // 2xx succeeds unread; otherwise "error" fails
    optionalBody,  // an empty body succeeds; otherwise "error" fails
    plainObject,   // decode the body as an object, no "error" test (application information)
    createdOnly,   // 201 decodes the body; any other status fails with "<status>: <reason>"
    // A 200 also counts as false here, although it is a 2xx status.
    noContentFlag, // 204 is true, any other status false
    okOrReason,    // 200 succeeds; any other status fails with the reason phrase
    okOrNothing,   // 200 decodes the body; any other status gives no result
    // The two statuses are tested before the body, so an "error" inside a 404 or 204 answer has no
    // effect.
    proCheck,      // 404 not found, 204 succeeds, otherwise "error" fails, none succeeds
};

// The failures an answer can turn into; each names one class of the core exception family.
enum class ApiFailure {
    deprecatedApp,
    persoDeviceRevoked,
    sharedVaultAccessRevoked,
    revokedContact,
    pendingInvitation,
    sharedVaultMissing,
    selfInvitation,
    unregisterProVault,
    timeOut,
    proServerNotFound,
    // The one failure whose error text survives: throwRefusal passes it to OtherAPIException,
    // while the other classes are thrown without it.
    other,
};

// One error word an operation recognises. `error` replaces the word as the failure's error text
// where the server's word is not what the screens expect (the one-time transfer words).
struct ErrorWord {
    // The text compared with the answer's "error" value.
    std::string_view word;
    ApiFailure failure;
    // Left empty by words that map to a class of their own, since throwRefusal uses the text for
    // ApiFailure::other alone.
    std::string_view error = {};
};

// The entries below fill this aggregate by position, so adding or moving a field shifts the
// meaning of each of them. The two adjacent flags are easy to confuse: "true, false" means
// standard errors on and no special 408 handling. Only kCreateSharedVault and kCheckIsPro set the
// second flag.
struct ApiOperation {
    // The last part of the path, so "create-perso-vault" with ApiVersion::second goes to
    // "<origin>/api2/create-perso-vault". Spelling and letter case belong to the server's
    // interface.
    std::string_view name;
    ApiVersion version;
    ApiRoute route;
    ReplyReading reading;
    // "deprecated_app" and "device_revoked" are tried before the operation's own words.
    bool standardErrors;
    // 408 fails with a time-out before the body is read.
    bool timeOutOn408;
    // A view, not a copy: it must refer to an array of static storage, as the constants below are.
    // Empty means that the body holds "appVersion" alone.
    std::span<const std::string_view> bodyKeys;
    // May be left out; the operation then has no words of its own and depends on standardErrors
    // and its reading.
    std::span<const ErrorWord> words = {};
};

namespace ops {

using K = std::string_view;
using R = ReplyReading;
using F = ApiFailure;

// Body keys, in order, after "appVersion".
inline constexpr K kVaultCreds[] = {"vaultId", "vaultAuthCode", "deviceIndex"};
// The relationship comes first here, but fourth in kSendMessageKeys and last in
// kGenerateContactInvitationKeys, so a value list made for one operation does not fit another.
inline constexpr K kRelationCreds[] = {"contactRelationshipId", "vaultId", "vaultAuthCode", "deviceIndex"};
// The same first three keys as kVaultCreds, with the shared vault added at the end.
inline constexpr K kSharedVaultCreds[] = {"vaultId", "vaultAuthCode", "deviceIndex", "sharedVaultId"};
// Shared by the fetch, status and cancel operations of one-time transfers; a change here alters
// all three request bodies.
inline constexpr K kTransferCheck[] = {"syncId", "syncCode", "syncType"};

// Used by the three contact message operations, so a word added here is recognised by all of them.
inline constexpr ErrorWord kRevokedWords[] = {{"revoked", F::revokedContact}};
inline constexpr ErrorWord kSharedAccessWords[] = {
    {"shared_vault_access_revoked", F::sharedVaultAccessRevoked}};
// Keeps an invitation still pending apart from a revoked contact, as the two end in different
// exception classes.
inline constexpr ErrorWord kRevokedPendingWords[] = {{"revoked", F::revokedContact},
                                                     {"pending_invitation", F::pendingInvitation}};

// Vault synchronisation and devices.
inline constexpr K kCreatePersoVaultKeys[] = {"syncAuthCode"};
// Read by position: standard errors on, no special 408 handling, and one body value after
// "appVersion".
inline constexpr ApiOperation kCreatePersoVault{
    "create-perso-vault", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kCreatePersoVaultKeys};
inline constexpr K kGetPersoVaultEventsKeys[] = {"vaultSyncId", "syncAuthCode", "deviceIndex",
                                                 "lastEventIndex"};
// A valueReply, so an "error" in the body is a failure even when the status is 200.
inline constexpr ApiOperation kGetPersoVaultEvents{
    "get-perso-vault-events", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kGetPersoVaultEventsKeys};
// The queue comes before the missing events. Both are plain Json values to the request code, so
// exchanging them would still compile.
inline constexpr K kUpdatePersoVaultEventsKeys[] = {"vaultSyncId", "syncAuthCode", "deviceIndex",
                                                    "encryptedEventsQueue", "encryptedMissingEvents"};
inline constexpr ApiOperation kUpdatePersoVaultEvents{
    "update-perso-vault-events", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kUpdatePersoVaultEventsKeys};
inline constexpr K kUpdateDeviceSyncStatusKeys[] = {"vaultSyncId", "syncAuthCode", "deviceIndex",
                                                    "lastEventIndex", "missingEventIds"};
// An empty answer is a success, and a non-empty one is searched for "error". The shared vault
// counterpart, kUpdateSharedVaultDeviceSyncStatus, goes by the status instead.
inline constexpr ApiOperation kUpdateDeviceSyncStatus{
    "update-device-sync-status", ApiVersion::second, ApiRoute::reported, R::optionalBody, true, false,
    kUpdateDeviceSyncStatusKeys};
// Takes two values and no "deviceIndex", unlike the neighbouring event operations.
inline constexpr K kGetAllPersoVaultEventsKeys[] = {"vaultSyncId", "syncAuthCode"};
inline constexpr ApiOperation kGetAllPersoVaultEvents{
    "get-all-perso-vault-events", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kGetAllPersoVaultEventsKeys};
inline constexpr K kListDeviceSyncStatusesKeys[] = {"vaultSyncId", "syncAuthCode", "deviceIndex"};
// The path says "get" where the constant says "List"; the path name is the one that identifies the
// operation to the server.
inline constexpr ApiOperation kListDeviceSyncStatuses{
    "get-device-sync-statuses", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kListDeviceSyncStatusesKeys};
// The first key is "vaultId", not the "vaultSyncId" of the entries above, yet it goes with
// "syncAuthCode". The two device indexes stand side by side: the sender's credentials come first
// and the device to revoke last.
inline constexpr K kRevokeDeviceKeys[] = {"vaultId", "syncAuthCode", "deviceIndex", "deviceToRevokeIndex"};
inline constexpr ApiOperation kRevokeDevice{
    "revoke-device", ApiVersion::second, ApiRoute::reported, R::successStatus, true,
    false,           kRevokeDeviceKeys};

// Shared vaults.
inline constexpr ApiOperation kCreateSharedVault{
    "create-shared-vault", ApiVersion::second, ApiRoute::reported, R::valueReply, true, true, kVaultCreds};
// The event index is named "lastSharedEventIndex" and precedes "sharedVaultId"; the device status
// keys further down use "lastEventIndex" after it.
inline constexpr K kGetSharedVaultEventsKeys[] = {"vaultId", "vaultAuthCode", "deviceIndex",
                                                  "lastSharedEventIndex", "sharedVaultId"};
// Tells three endings apart: the contact is revoked, access to this shared vault is revoked, or
// the shared vault is missing. No other entry maps a word to sharedVaultMissing.
inline constexpr ErrorWord kGetSharedVaultEventsWords[] = {
    {"revoked", F::revokedContact},
    {"shared_vault_access_revoked", F::sharedVaultAccessRevoked},
    {"shared_vault_missing_error", F::sharedVaultMissing}};
// For an "error" of "shared_vault_missing_error", the two standard words are tried first and do
// not match, then the third word of this entry gives sharedVaultMissing, and throwRefusal raises
// SharedVaultMissingException.
inline constexpr ApiOperation kGetSharedVaultEvents{
    "get-shared-vault-events", ApiVersion::second,        ApiRoute::reported, R::valueReply, true, false,
    kGetSharedVaultEventsKeys, kGetSharedVaultEventsWords};
inline constexpr K kUpdateSharedVaultEventsKeys[] = {
    "vaultId",       "vaultAuthCode",        "deviceIndex",
    "sharedVaultId", "encryptedEventsQueue", "encryptedMissingEvents"};
// Knows the access word but not "revoked", so that word does not become a RevokedContactException
// here as it does when events are fetched.
inline constexpr ApiOperation kUpdateSharedVaultEvents{
    "update-shared-vault-events", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kUpdateSharedVaultEventsKeys, kSharedAccessWords};
inline constexpr K kUpdateSharedVaultDeviceSyncStatusKeys[] = {
    "vaultId", "vaultAuthCode", "deviceIndex", "sharedVaultId", "lastEventIndex", "missingEventIds"};
// The word list matters only outside 2xx: a 403 with "shared_vault_access_revoked" raises its
// exception, while a 200 with the same body succeeds unread.
inline constexpr ApiOperation kUpdateSharedVaultDeviceSyncStatus{"update-shared-vault-device-sync-status",
                                                                 ApiVersion::second,
                                                                 ApiRoute::reported,
                                                                 R::successStatus,
                                                                 true,
                                                                 false,
                                                                 kUpdateSharedVaultDeviceSyncStatusKeys,
                                                                 kSharedAccessWords};
// Six values, with the contact after the shared vault and the events last.
inline constexpr K kInviteContactToSharedVaultKeys[] = {
    "vaultId", "vaultAuthCode", "deviceIndex", "sharedVaultId", "contactRelationshipId", "allVaultEvents"};
// The revoked contact arrives as "contact_relationship_revoked" here, not "revoked", so
// kRevokedPendingWords cannot stand in for this list although two of the failures are the same.
inline constexpr ErrorWord kInviteContactToSharedVaultWords[] = {
    {"contact_relationship_revoked", F::revokedContact},
    {"pending_invitation", F::pendingInvitation},
    {"shared_vault_access_revoked", F::sharedVaultAccessRevoked}};
inline constexpr ApiOperation kInviteContactToSharedVault{"invite-contact-to-shared-vault",
                                                          ApiVersion::second,
                                                          ApiRoute::reported,
                                                          R::successStatus,
                                                          true,
                                                          false,
                                                          kInviteContactToSharedVaultKeys,
                                                          kInviteContactToSharedVaultWords};
// Holds two vault identifiers: the caller's own in first place and the recipient's in last.
inline constexpr K kRemoveRecipientKeys[] = {"vaultId", "vaultAuthCode", "deviceIndex", "sharedVaultId",
                                             "recipientVaultId"};
// Has no words of its own, so beyond the standard ones no error word gets a dedicated exception.
inline constexpr ApiOperation kRemoveRecipientFromSharedVault{"remove-recipient-from-shared-vault",
                                                              ApiVersion::second,
                                                              ApiRoute::reported,
                                                              R::successStatus,
                                                              true,
                                                              false,
                                                              kRemoveRecipientKeys};
// Success carries no data: any 2xx ends the call without decoding the body.
inline constexpr ApiOperation kAcknowledgeSharedVaultRevocation{"acknowledge-shared-vault-revocation",
                                                                ApiVersion::second,
                                                                ApiRoute::reported,
                                                                R::successStatus,
                                                                true,
                                                                false,
                                                                kSharedVaultCreds};

// Trusted contacts.
inline constexpr ApiOperation kCreateTrustedContactRelationship{"create-trusted-contact-relationship",
                                                                ApiVersion::second,
                                                                ApiRoute::reported,
                                                                R::valueReply,
                                                                true,
                                                                false,
                                                                kVaultCreds};
// "revoked" is not among its words, unlike in the message operations, so that answer does not
// become a RevokedContactException here.
inline constexpr ApiOperation kRevokeContactRelationship{"revoke-contact-relationship",
                                                         ApiVersion::second,
                                                         ApiRoute::reported,
                                                         R::successStatus,
                                                         true,
                                                         false,
                                                         kRelationCreds};
// Same keys and reading as the revocation above; the path name alone makes it a different request.
inline constexpr ApiOperation kCleanupContactRelationship{"clean-up-contact-relationship",
                                                          ApiVersion::second,
                                                          ApiRoute::reported,
                                                          R::successStatus,
                                                          true,
                                                          false,
                                                          kRelationCreds};
// Carries two authentication codes, the vault's in second place and the invitation's in fifth.
inline constexpr K kGenerateContactInvitationKeys[] = {"vaultId",
                                                       "vaultAuthCode",
                                                       "deviceIndex",
                                                       "encryptedContactData",
                                                       "invitationAuthCode",
                                                       "contactRelationshipId"};
inline constexpr ApiOperation kGenerateContactInvitation{
    "generate-contact-invitation", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kGenerateContactInvitationKeys};
// The same two codes as when an invitation is generated, but the invitation's identifier now
// stands directly before its code.
inline constexpr K kGetContactInvitationDataKeys[] = {"vaultId", "vaultAuthCode", "deviceIndex",
                                                      "invitationId", "invitationAuthCode"};
// The only list that can lead to selfInvitation, and so to SelfInvitationException.
inline constexpr ErrorWord kSelfInvitationWords[] = {{"cannot_self_accept_invitation", F::selfInvitation}};
inline constexpr ApiOperation kGetContactInvitationData{
    "get-contact-invitation-data", ApiVersion::second,  ApiRoute::reported, R::valueReply, true, false,
    kGetContactInvitationDataKeys, kSelfInvitationWords};
// A caller can meet PendingInvitationException as well as RevokedContactException, and should
// treat them as different states of the relationship.
inline constexpr ApiOperation kGetContactVaultId{
    "get-contact-vault-id", ApiVersion::second,  ApiRoute::reported, R::valueReply, true, false,
    kRelationCreds,         kRevokedPendingWords};
inline constexpr K kSendMessageKeys[] = {"vaultId", "vaultAuthCode", "deviceIndex", "contactRelationshipId",
                                         "encryptedMessage"};
// Any 2xx means success and the body is not decoded, so the call gives its caller no result keys.
inline constexpr ApiOperation kSendMessageToTrustedContact{"send-message-to-trusted-contact",
                                                           ApiVersion::second,
                                                           ApiRoute::reported,
                                                           R::successStatus,
                                                           true,
                                                           false,
                                                           kSendMessageKeys,
                                                           kRevokedWords};
// Unlike sending and cleaning up, this decodes the body, so "revoked" is noticed even in a 200
// answer.
inline constexpr ApiOperation kGetContactMessages{
    "get-contact-messages", ApiVersion::second, ApiRoute::reported, R::valueReply, true, false,
    kRelationCreds,         kRevokedWords};
inline constexpr ApiOperation kCleanUpContactMessages{"clean-up-contact-messages",
                                                      ApiVersion::second,
                                                      ApiRoute::reported,
                                                      R::successStatus,
                                                      true,
                                                      false,
                                                      kRelationCreds,
                                                      kRevokedWords};
// kRelationCreds in the same order, with the backups appended as the fifth value.
inline constexpr K kEntrustKeys[] = {"contactRelationshipId", "vaultId", "vaultAuthCode", "deviceIndex",
                                     "encryptedDeviceBackups"};
inline constexpr ApiOperation kEntrustContactWithDataBackups{"entrust-contact-with-data-backups",
                                                             ApiVersion::second,
                                                             ApiRoute::reported,
                                                             R::successStatus,
                                                             true,
                                                             false,
                                                             kEntrustKeys,
                                                             kRevokedPendingWords};
// Needs the decoded body for its result; the entries before and after it settle for the status.
inline constexpr ApiOperation kGetContactDataBackups{"get-contact-data-backups",
                                                     ApiVersion::second,
                                                     ApiRoute::reported,
                                                     R::valueReply,
                                                     true,
                                                     false,
                                                     kRelationCreds,
                                                     kRevokedPendingWords};
// Shares its words with the entrusting operation, so both fail with the same exception classes.
inline constexpr ApiOperation kStopTrustingContactWithDataBackups{"stop-trusting-contact-with-data-backups",
                                                                  ApiVersion::second,
                                                                  ApiRoute::reported,
                                                                  R::successStatus,
                                                                  true,
                                                                  false,
                                                                  kRelationCreds,
                                                                  kRevokedPendingWords};

// One-time transfers.
inline constexpr K kSendTransferKeys[] = {"encryptedData", "syncCode",      "syncType",
                                          "vaultSyncId",   "vaultAuthCode", "deviceIndex"};
// Even a 200 fails, with a text such as "200: OK", because only 201 counts as success. Failures
// are built from status and reason, so neither error words nor standard errors are configured.
// Unlike the other transfer operations, it uses the second path generation.
inline constexpr ApiOperation kSendEncryptedDataForOneTimeSync{"sendEncryptedDataForOneTimeSync",
                                                               ApiVersion::second,
                                                               ApiRoute::reported,
                                                               R::createdOnly,
                                                               false,
                                                               false,
                                                               kSendTransferKeys};
// All four stay ApiFailure::other and differ by text alone: an "error" of "bad_sync_id" ends as
// OtherAPIException with "bad_physical_transfer_id". "expired" and "already_consumed" keep their
// wording.
inline constexpr ErrorWord kTransferWords[] = {{"bad_sync_id", F::other, "bad_physical_transfer_id"},
                                               {"expired", F::other, "expired"},
                                               {"already_consumed", F::other, "already_consumed"},
                                               {"bad_sync_code", F::other, "bad_physical_transfer_code"}};
// Standard errors are off, so "deprecated_app" does not turn into DeprecatedAppException here.
inline constexpr ApiOperation kGetEncryptedDataForOneTimeSync{"getEncryptedDataForOneTimeSync",
                                                              ApiVersion::first,
                                                              ApiRoute::reported,
                                                              R::valueReply,
                                                              false,
                                                              false,
                                                              kTransferCheck,
                                                              kTransferWords};
// Sends the same three values as the fetch but has no word list, so the transfer words are not
// replaced in its failures.
inline constexpr ApiOperation kGetOneTimeSyncStatus{
    "getOneTimeSyncStatus", ApiVersion::first, ApiRoute::reported, R::valueReply, false, false,
    kTransferCheck};
// An empty answer confirms the cancellation; only a body holding an "error" fails.
inline constexpr ApiOperation kCancelOneTimeSync{
    "cancelOneTimeSync", ApiVersion::first, ApiRoute::reported, R::optionalBody, false, false,
    kTransferCheck};

// Address checks.
inline constexpr K kCheckIsProKeys[] = {"proUrl"};
inline constexpr ErrorWord kCheckIsProWords[] = {{"unregistered_pro", F::unregisterProVault}};
// The statuses are tried in order: 408 is a time-out, 404 is not found and 204 succeeds. Only then
// does "unregistered_pro" in the body lead to UnregisterProVaultException.
inline constexpr ApiOperation kCheckIsPro{
    "checkIsPro", ApiVersion::first, ApiRoute::reported, R::proCheck, false,
    true,         kCheckIsProKeys,   kCheckIsProWords};
inline constexpr K kCheckPartnerKeys[] = {"dataReceiverUrl", "baseVersion"};
// The outcome is a yes or no taken from the status, so a refusal by the partner is an answer of
// false and not an exception.
inline constexpr ApiOperation kCheckPartner{
    "checkPartner", ApiVersion::first, ApiRoute::reported, R::noContentFlag, false, false, kCheckPartnerKeys};

// Application information.
inline constexpr ApiOperation kGetAppVersions{
    "get-app-versions", ApiVersion::second, ApiRoute::background, R::plainObject, false, false, {}};
// The empty braces are the key list, so the caller passes no values. Being a background request,
// it gives no report when it fails.
inline constexpr ApiOperation kGetEmergencyMessage{
    "get-emergency-message", ApiVersion::second, ApiRoute::background, R::plainObject, false, false, {}};

// Registrations of the previous major version.
inline constexpr K kMigrateContactKeys[] = {"vaultSyncId", "oldContactSyncId", "oldContactSyncCode"};
// A status other than 200 raises nothing and leaves the result empty, so the caller must test the
// optional that api::call returns.
inline constexpr ApiOperation kMigrateTrustedContactRelationship{"migrate-trusted-contact-relationship",
                                                                 ApiVersion::first,
                                                                 ApiRoute::reported,
                                                                 R::okOrNothing,
                                                                 false,
                                                                 false,
                                                                 kMigrateContactKeys};
inline constexpr K kMigratePersoVaultKeys[] = {"vaultSyncId", "oldSyncAuthCode"};
// A failure carries the bare reason phrase: a 404 gives "Not Found", where createdOnly would give
// "404: Not Found".
inline constexpr ApiOperation kMigratePersoVault{
    "migrate-perso-vault", ApiVersion::first, ApiRoute::reported, R::okOrReason, false, false,
    kMigratePersoVaultKeys};

// Every operation, for tests and for the fake server's route list.
inline constexpr std::array<const ApiOperation*, 36> kAll = {
    &kCreatePersoVault,
    &kGetPersoVaultEvents,
    &kUpdatePersoVaultEvents,
    &kUpdateDeviceSyncStatus,
    &kGetAllPersoVaultEvents,
    &kListDeviceSyncStatuses,
    &kRevokeDevice,
    &kCreateSharedVault,
    &kGetSharedVaultEvents,
    &kUpdateSharedVaultEvents,
    &kUpdateSharedVaultDeviceSyncStatus,
    &kInviteContactToSharedVault,
    &kRemoveRecipientFromSharedVault,
    &kAcknowledgeSharedVaultRevocation,
    &kCreateTrustedContactRelationship,
    &kRevokeContactRelationship,
    &kCleanupContactRelationship,
    &kGenerateContactInvitation,
    &kGetContactInvitationData,
    &kGetContactVaultId,
    &kSendMessageToTrustedContact,
    &kGetContactMessages,
    &kCleanUpContactMessages,
    &kEntrustContactWithDataBackups,
    &kGetContactDataBackups,
    &kStopTrustingContactWithDataBackups,
    &kSendEncryptedDataForOneTimeSync,
    &kGetEncryptedDataForOneTimeSync,
    &kGetOneTimeSyncStatus,
    &kCancelOneTimeSync,
    &kCheckIsPro,
    &kCheckPartner,
    &kGetAppVersions,
    &kGetEmergencyMessage,
    &kMigrateTrustedContactRelationship,
    &kMigratePersoVault,
};

} // namespace ops
} // namespace lockwren::api
