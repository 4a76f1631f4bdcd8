// One-time transfers: device pairing and recovery.
#include "core/api/lockwren_api/api_call.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/api/lockwren_api/record_reading.h"

namespace lockwren {

using api::Json;
namespace ops = api::ops;

namespace {
// Status and cancellation only exist for device pairing.
constexpr std::string_view kPairingSyncType = "NEW_DEVICE";
} // namespace

// Uploads the encrypted data for one transfer and returns the metadata that `readTransferMetadata`
// takes from the answer.
QCoro::Task<PhysicalDataTransferServerMetadata>
LockWrenApi::sendPhysicalTransferEncryptedData(std::string encryptedData, std::string syncCode,
                                               PhysicalDataTransferType type, std::int64_t deviceIndex,
                                               std::string vaultAuthCode, std::string vaultSyncId)
{
    const auto& op = ops::kSendEncryptedDataForOneTimeSync;
    // The last three values run in the reverse order of the last three parameters: vault id, vault
    // code, device index. The list is positional, so keep this order when the signature changes.
    std::vector<Json> values{encryptedData, syncCode,      syncTypeText(type),
                             vaultSyncId,   vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readTransferMetadata({op.name}, reply);
}

// Needs no vault credentials, only the transfer's id, code and type; the payload is returned still
// encrypted, as read from "data".
QCoro::Task<std::string> LockWrenApi::getPhysicalTransferEncryptedData(std::string syncId,
                                                                       std::string syncCode,
                                                                       PhysicalDataTransferType type)
{
    const auto& op = ops::kGetEncryptedDataForOneTimeSync;
    std::vector<Json> values{syncId, syncCode, syncTypeText(type)};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readText({op.name}, reply, "data");
}

// Sends the fixed pairing type, the same text that `syncTypeText` gives for `devicePairing`; the
// two must stay equal.
QCoro::Task<PhysicalDataTransferStatus> LockWrenApi::getPhysicalTransferStatus(std::string syncId,
                                                                               std::string syncCode)
{
    const auto& op = ops::kGetOneTimeSyncStatus;
    std::vector<Json> values{syncId, syncCode, kPairingSyncType};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    // Two steps can fail here: reading the key "syncStatus", and mapping its text, which throws on
    // an unknown status.
    co_return transferStatusFromText(api::readText({op.name}, reply, "syncStatus"));
}

// Awaits `call` directly, as no answer object is needed to know that the cancellation was
// accepted.
QCoro::Task<void> LockWrenApi::cancelPhysicalTransfer(std::string syncId, std::string syncCode)
{
    std::vector<Json> values{syncId, syncCode, kPairingSyncType};
    co_await api::call(*this, ops::kCancelOneTimeSync, std::move(values));
}

} // namespace lockwren
