// Trusted contacts: relationships, invitations, messages and data backups.
#include "core/api/lockwren_api/api_call.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/api/lockwren_api/record_reading.h"

namespace lockwren {

using api::Json;
namespace ops = api::ops;

// The parameters are taken by value, here and in the methods below, so the coroutine owns its
// texts and a caller's temporaries may end while the request is pending.
QCoro::Task<std::string> LockWrenApi::createTrustedContactRelationship(std::string vaultId,
                                                                       std::string vaultAuthCode,
                                                                       std::int64_t deviceIndex)
{
    const auto& op = ops::kCreateTrustedContactRelationship;
    // The values carry no names: only their position tells them apart. Both leading entries are
    // strings, so swapping them would still compile.
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    // The new relationship's id comes from the reply; it is the value the other operations take as
    // `contactRelationshipId`.
    co_return api::readText({op.name}, reply, "contactRelationshipId");
}

// Completes without a value. An exception from `api::call` passes through to whoever awaits the
// task, so finishing normally is the only sign of success.
QCoro::Task<void> LockWrenApi::revokeContactRelationship(std::string contactRelationshipId,
                                                         std::string vaultId, std::string vaultAuthCode,
                                                         std::int64_t deviceIndex)
{
    // The relationship id leads here, whereas the creation list starts with the vault id. Keep
    // each operation's own order when copying one of these lists.
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    co_await api::call(*this, ops::kRevokeContactRelationship, std::move(values));
}

QCoro::Task<void> LockWrenApi::cleanupContactRelationship(std::string contactRelationshipId,
                                                          std::string vaultId, std::string vaultAuthCode,
                                                          std::int64_t deviceIndex)
{
    // The same four values in the same order as for `revokeContactRelationship`; only the
    // operation constant makes the two requests differ.
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    co_await api::call(*this, ops::kCleanupContactRelationship, std::move(values));
}

// Sends contact data the caller has already encrypted, with the authentication code for the
// invitation, and answers the invitation's id and expiry date. The code is not part of the result,
// so the caller must keep its own copy to hand on.
QCoro::Task<TrustedContactInvitationResponse>
LockWrenApi::generateContactInvitation(std::string vaultId, std::string vaultAuthCode,
                                       std::int64_t deviceIndex, std::string encryptedContactData,
                                       std::string invitationAuthCode, std::string contactRelationshipId)
{
    const auto& op = ops::kGenerateContactInvitation;
    // Here the relationship id comes last of six, after the invitation code; five of the six
    // values are strings, so the compiler would not notice a wrong order.
    std::vector<Json> values{
        vaultId, vaultAuthCode, deviceIndex, encryptedContactData, invitationAuthCode, contactRelationshipId};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    // Throws when the id contains a "-", for example "ab-12". The server has answered by then, and
    // nothing here withdraws the invitation.
    co_return api::readInvitationResponse({op.name}, reply);
}

// Takes the invitation's id and code rather than a relationship id. The vault id, code and device
// index sent along are still those of the calling side's arguments, and the text is returned as
// received, without decryption.
QCoro::Task<std::string> LockWrenApi::getContactInvitationData(std::string vaultId, std::string vaultAuthCode,
                                                               std::int64_t deviceIndex,
                                                               std::string invitationId,
                                                               std::string invitationAuthCode)
{
    const auto& op = ops::kGetContactInvitationData;
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex, invitationId, invitationAuthCode};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readText({op.name}, reply, "encryptedContactData");
}

QCoro::Task<std::string> LockWrenApi::getContactVaultId(std::string contactRelationshipId,
                                                        std::string vaultId, std::string vaultAuthCode,
                                                        std::int64_t deviceIndex)
{
    const auto& op = ops::kGetContactVaultId;
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    // Read as required text, while `readV5ContactResult` treats the same key as optional; callers
    // here get a string or an exception.
    co_return api::readText({op.name}, reply, "contactVaultId");
}

// No encryption happens here: `encryptedMessage` goes out exactly as given, so it must be
// encrypted beforehand.
QCoro::Task<void> LockWrenApi::sendMessageToTrustedContact(std::string vaultId, std::string vaultAuthCode,
                                                           std::int64_t deviceIndex,
                                                           std::string contactRelationshipId,
                                                           std::string encryptedMessage)
{
    // The relationship id is fourth, just before the message, unlike in the two message operations
    // that follow, where it is first.
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex, contactRelationshipId, encryptedMessage};
    co_await api::call(*this, ops::kSendMessageToTrustedContact, std::move(values));
}

// Answers the texts of "messages" as received, still to be decrypted by the caller. Fetching does
// not trigger `cleanUpContactMessages`; that is a separate request the caller has to make.
QCoro::Task<std::vector<std::string>> LockWrenApi::getContactMessages(std::string contactRelationshipId,
                                                                      std::string vaultId,
                                                                      std::string vaultAuthCode,
                                                                      std::int64_t deviceIndex)
{
    const auto& op = ops::kGetContactMessages;
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readTextList({op.name}, reply, "messages");
}

QCoro::Task<void> LockWrenApi::cleanUpContactMessages(std::string contactRelationshipId, std::string vaultId,
                                                      std::string vaultAuthCode, std::int64_t deviceIndex)
{
    // Names the relationship but no message, so the request cannot be limited to the messages a
    // previous fetch returned.
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    co_await api::call(*this, ops::kCleanUpContactMessages, std::move(values));
}

QCoro::Task<void> LockWrenApi::entrustContactWithDataBackups(std::string contactRelationshipId,
                                                             std::string vaultId, std::string vaultAuthCode,
                                                             std::int64_t deviceIndex,
                                                             std::string encryptedDeviceBackups)
{
    // The backups travel as one text, already encrypted by the caller, appended after the four
    // values the other backup operations send.
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex,
                             encryptedDeviceBackups};
    co_await api::call(*this, ops::kEntrustContactWithDataBackups, std::move(values));
}

QCoro::Task<std::optional<std::string>> LockWrenApi::getContactDataBackups(std::string contactRelationshipId,
                                                                           std::string vaultId,
                                                                           std::string vaultAuthCode,
                                                                           std::int64_t deviceIndex)
{
    const auto& op = ops::kGetContactDataBackups;
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    // An optional read, unlike the required texts above: the result can be empty without an
    // exception, so callers must test it before use.
    co_return api::readOptionalText({op.name}, reply, "backups");
}

QCoro::Task<void> LockWrenApi::stopTrustingContactWithDataBackups(std::string contactRelationshipId,
                                                                  std::string vaultId,
                                                                  std::string vaultAuthCode,
                                                                  std::int64_t deviceIndex)
{
    // Identical to the list `getContactDataBackups` sends, so the constant below is all that
    // separates ending the arrangement from reading the backups.
    std::vector<Json> values{contactRelationshipId, vaultId, vaultAuthCode, deviceIndex};
    co_await api::call(*this, ops::kStopTrustingContactWithDataBackups, std::move(values));
}

} // namespace lockwren
