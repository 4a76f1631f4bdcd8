// One-time transfers (device pairing, recovery), address checks, application information and the
// re-registration of previous-version data.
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

QCoro::Task<PhysicalDataTransferServerMetadata>
LockWrenApi::sendPhysicalTransferEncryptedData(std::string encryptedData, std::string syncCode,
                                               PhysicalDataTransferType type, int deviceIndex,
                                               std::string vaultAuthCode, std::string vaultSyncId)
{
    const auto& op = ops::kSendEncryptedDataForOneTimeSync;
    std::vector<Json> values{encryptedData, syncCode,      syncTypeText(type),
                             vaultSyncId,   vaultAuthCode, deviceIndex};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readTransferMetadata({op.name}, reply);
}

QCoro::Task<std::string> LockWrenApi::getPhysicalTransferEncryptedData(std::string syncId,
                                                                       std::string syncCode,
                                                                       PhysicalDataTransferType type)
{
    const auto& op = ops::kGetEncryptedDataForOneTimeSync;
    std::vector<Json> values{syncId, syncCode, syncTypeText(type)};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return api::readText({op.name}, reply, "data");
}

QCoro::Task<PhysicalDataTransferStatus> LockWrenApi::getPhysicalTransferStatus(std::string syncId,
                                                                               std::string syncCode)
{
    const auto& op = ops::kGetOneTimeSyncStatus;
    std::vector<Json> values{syncId, syncCode, kPairingSyncType};
    const auto reply = co_await api::callForObject(*this, op, std::move(values));
    co_return transferStatusFromText(api::readText({op.name}, reply, "syncStatus"));
}

QCoro::Task<void> LockWrenApi::cancelPhysicalTransfer(std::string syncId, std::string syncCode)
{
    std::vector<Json> values{syncId, syncCode, kPairingSyncType};
    co_await api::call(*this, ops::kCancelOneTimeSync, std::move(values));
}

QCoro::Task<void> LockWrenApi::checkIsPro(std::string proUrl)
{
    std::vector<Json> values{proUrl};
    co_await api::call(*this, ops::kCheckIsPro, std::move(values));
}

QCoro::Task<bool> LockWrenApi::checkIsPartner(std::string dataReceiverUrl)
{
    std::vector<Json> values{dataReceiverUrl, appVersion_};
    const auto accepted = co_await api::call(*this, ops::kCheckPartner, std::move(values));
    co_return accepted.has_value();
}

QCoro::Task<AppVersionInformationsDto> LockWrenApi::fetchAppVersionInformations()
{
    std::vector<Json> values{};
    const auto reply = co_await api::callForObject(*this, ops::kGetAppVersions, std::move(values));
    co_return AppVersionInformationsDto::fromJson(reply);
}

QCoro::Task<EmergencyMessageResponseDto> LockWrenApi::getEmergencyMessage()
{
    std::vector<Json> values{};
    const auto reply = co_await api::callForObject(*this, ops::kGetEmergencyMessage, std::move(values));
    co_return EmergencyMessageResponseDto::fromJson(reply);
}

QCoro::Task<std::optional<V5MigrateTrustedContactRelationshipResult>>
LockWrenApi::v5MigrateTrustedContactRelationship(std::string oldContactSyncCode, std::string oldContactSyncId,
                                                 std::string vaultSyncId)
{
    const auto& op = ops::kMigrateTrustedContactRelationship;
    std::vector<Json> values{vaultSyncId, oldContactSyncId, oldContactSyncCode};
    const auto reply = co_await api::call(*this, op, std::move(values));
    if (!reply) co_return std::nullopt;
    co_return api::readV5ContactResult({op.name}, *reply);
}

QCoro::Task<void> LockWrenApi::v5MigratePersoVault(std::string oldSyncAuthCode, std::string vaultSyncId)
{
    std::vector<Json> values{vaultSyncId, oldSyncAuthCode};
    co_await api::call(*this, ops::kMigratePersoVault, std::move(values));
}

} // namespace lockwren
