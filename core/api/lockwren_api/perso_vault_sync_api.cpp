// Vault synchronisation and devices.
#include "core/api/lockwren_api/api_call.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/api/lockwren_api/record_reading.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren {

using api::Json;
namespace ops = api::ops;

// Needs only the code, because the vault id does not exist before this call: it is read from
// "vaultSyncId" in the answer.
QCoro::Task<std::string> LockWrenApi::getVaultSyncID(std::string syncAuthCode)
{
    const auto& op = ops::kCreatePersoVault;
    std::vector<Json> values{syncAuthCode};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readText({op.name}, reply, "vaultSyncId");
}

// Fetches the increment after a known index; the reader turns the answer into both the events and
// the indexes that other devices lack.
QCoro::Task<PersoVaultEventsResponse> LockWrenApi::getPersoVaultEvents(std::string vaultSyncId,
                                                                       std::string syncAuthCode,
                                                                       std::int64_t lastEventIndex,
                                                                       std::int64_t deviceIndex)
{
    const auto& op = ops::kGetPersoVaultEvents;
    // The device index goes before the last event index, the reverse of the parameters. For
    // example, last index -1 and device 3 are sent as 3, then -1. Both are integers, so a wrong
    // order would still compile.
    std::vector<Json> values{vaultSyncId, syncAuthCode, deviceIndex, lastEventIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readEventsResponse({op.name}, reply);
}

// `queue` is a by-value parameter and so lives in the coroutine frame across the wait, which the
// reading after it depends on.
QCoro::Task<std::map<std::int64_t, std::int64_t>>
LockWrenApi::updatePersoVaultEvents(std::string vaultSyncId, std::string syncAuthCode,
                                    std::int64_t deviceIndex, std::vector<EncryptedEventQueueItem> queue,
                                    std::vector<EncryptedEvent> missingEvents)
{
    const auto& op = ops::kUpdatePersoVaultEvents;
    std::vector<Json> values{vaultSyncId, syncAuthCode, deviceIndex, api::toJsonArray(queue),
                             api::toJsonArray(missingEvents)};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    // The queue is passed along with the answer because the temp ids in the result are those of
    // the uploaded items.
    auto inserted = api::readInsertedEventIdsMap({op.name}, reply, queue);
    // Without a complete map the caller could not tell which events were stored, so this throws
    // and returns no partial result.
    if (!inserted) throw IncompleteServerUpdateException(ExceptionError::stack());
    co_return std::move(*inserted);
}

// Sends the device's progress and ignores any answer body; returning normally means that `call`
// raised nothing.
QCoro::Task<void> LockWrenApi::updateDeviceSyncStatus(std::string vaultSyncId, std::string syncAuthCode,
                                                      std::int64_t deviceIndex, std::int64_t lastEventIndex,
                                                      std::vector<std::int64_t> missingEventIds)
{
    // The vector of indexes converts directly to a JSON array of numbers, and an empty one to [].
    std::vector<Json> values{vaultSyncId, syncAuthCode, deviceIndex, lastEventIndex, missingEventIds};
    co_await api::call(*this, ops::kUpdateDeviceSyncStatus, std::move(values));
}

// Reads the list under the key "allEvents" with `readServerEvents`, and returns bare events
// without the missing indexes of `getPersoVaultEvents`.
QCoro::Task<std::vector<ServerEventResponse>> LockWrenApi::getAllPersoVaultEvents(std::string vaultSyncId,
                                                                                  std::string syncAuthCode)
{
    const auto& op = ops::kGetAllPersoVaultEvents;
    std::vector<Json> values{vaultSyncId, syncAuthCode};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readServerEvents({op.name}, reply, "allEvents");
}

// The reader gets the whole answer object, not a single key, and builds one record for each device
// status.
QCoro::Task<std::vector<DeviceSyncStatusResponse>>
LockWrenApi::listDeviceSyncStatuses(std::string vaultSyncId, std::string syncAuthCode,
                                    std::int64_t deviceIndex)
{
    const auto& op = ops::kListDeviceSyncStatuses;
    std::vector<Json> values{vaultSyncId, syncAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readDeviceSyncStatuses({op.name}, reply);
}

QCoro::Task<void> LockWrenApi::revokeDevice(std::int64_t deviceIndex, std::int64_t deviceToRevokeIndex,
                                            std::string syncAuthCode, std::string vaultSyncId)
{
    // Puts the credentials first, although the signature ends with them. With device 2 revoking
    // device 5, the list ends in 2, 5.
    std::vector<Json> values{vaultSyncId, syncAuthCode, deviceIndex, deviceToRevokeIndex};
    co_await api::call(*this, ops::kRevokeDevice, std::move(values));
}

} // namespace lockwren
