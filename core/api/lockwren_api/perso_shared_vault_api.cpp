// Personal shared vaults.
#include "core/api/lockwren_api/api_call.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/api/lockwren_api/record_reading.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren {

using api::Json;
namespace ops = api::ops;

// The new vault's id is the text under "sharedVaultId" in the answer; `callForObject` has already
// thrown if there was no object to read.
QCoro::Task<std::string> LockWrenApi::createSharedVault(std::string vaultId, std::string vaultAuthCode,
                                                        std::int64_t deviceIndex)
{
    // Binding the operation once keeps the request and the name passed to the reader in step;
    // change it here and both follow.
    const auto& op = ops::kCreateSharedVault;
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readText({op.name}, reply, "sharedVaultId");
}

QCoro::Task<PersoVaultEventsResponse> LockWrenApi::getSharedVaultEvents(std::string vaultId,
                                                                        std::string vaultAuthCode,
                                                                        std::int64_t lastSharedEventIndex,
                                                                        std::int64_t deviceIndex,
                                                                        std::string sharedVaultId)
{
    const auto& op = ops::kGetSharedVaultEvents;
    // The values carry no keys, so their order alone tells them apart. It differs from the
    // signature: a call with last index 41 and device 2 sends 2 before 41.
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex, lastSharedEventIndex, sharedVaultId};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readEventsResponse({op.name}, reply);
}

// Sends new events and re-encrypted missing ones in one request, then reads which index each
// queued event received.
QCoro::Task<std::map<std::int64_t, std::int64_t>>
LockWrenApi::updateSharedVaultEvents(std::string vaultId, std::string vaultAuthCode, std::int64_t deviceIndex,
                                     std::string sharedVaultId, std::vector<EncryptedEventQueueItem> queue,
                                     std::vector<EncryptedEvent> missingEvents)
{
    const auto& op = ops::kUpdateSharedVaultEvents;
    // `toJsonArray` copies the items by reference access, so `queue` is still whole when the
    // answer is read against it. Moving it into the request would leave nothing to match.
    std::vector<Json> values{vaultId,       vaultAuthCode,           deviceIndex,
                             sharedVaultId, api::toJsonArray(queue), api::toJsonArray(missingEvents)};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    auto inserted = api::readInsertedEventIdsMap({op.name}, reply, queue);
    // An empty optional becomes an exception, so a caller cannot take an incomplete answer for a
    // finished upload and clear its queue.
    if (!inserted) throw IncompleteServerUpdateException(ExceptionError::stack());
    co_return std::move(*inserted);
}

// Awaits `call` and drops its result, since there is no answer object to read; errors still pass
// through as exceptions.
QCoro::Task<void> LockWrenApi::updateSharedVaultDeviceSyncStatus(
    std::string vaultId, std::string vaultAuthCode, std::string sharedVaultId, std::int64_t deviceIndex,
    std::int64_t lastEventIndex, std::vector<std::int64_t> missingEventIds)
{
    // The device index moves ahead of the shared vault id, opposite to the parameters. An empty
    // `missingEventIds` becomes an empty JSON array, not null.
    std::vector<Json> values{vaultId,       vaultAuthCode,  deviceIndex,
                             sharedVaultId, lastEventIndex, missingEventIds};
    co_await api::call(*this, ops::kUpdateSharedVaultDeviceSyncStatus, std::move(values));
}

// Converts the whole event list to JSON before the first wait, so a large vault is held in memory
// twice for a while.
QCoro::Task<void> LockWrenApi::inviteContactToSharedVault(std::string vaultId, std::string vaultAuthCode,
                                                          std::int64_t deviceIndex, std::string sharedVaultId,
                                                          std::string contactRelationshipId,
                                                          std::vector<EncryptedEvent> allVaultEvents)
{
    std::vector<Json> values{vaultId,       vaultAuthCode,         deviceIndex,
                             sharedVaultId, contactRelationshipId, api::toJsonArray(allVaultEvents)};
    co_await api::call(*this, ops::kInviteContactToSharedVault, std::move(values));
}

QCoro::Task<void> LockWrenApi::removeRecipientFromSharedVault(std::string vaultId, std::string vaultAuthCode,
                                                              std::int64_t deviceIndex,
                                                              std::string sharedVaultId,
                                                              std::string recipientVaultId)
{
    // The two vault ids at the end are the shared vault and then the recipient, after the caller's
    // own credentials.
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex, sharedVaultId, recipientVaultId};
    co_await api::call(*this, ops::kRemoveRecipientFromSharedVault, std::move(values));
}

QCoro::Task<void> LockWrenApi::acknowledgeSharedVaultRevocation(std::string vaultId,
                                                                std::string vaultAuthCode,
                                                                std::int64_t deviceIndex,
                                                                std::string sharedVaultId)
{
    // Uses the same first four values as `removeRecipientFromSharedVault`, without the recipient
    // at the end.
    std::vector<Json> values{vaultId, vaultAuthCode, deviceIndex, sharedVaultId};
    co_await api::call(*this, ops::kAcknowledgeSharedVaultRevocation, std::move(values));
}

} // namespace lockwren
