// Address checks, application information and the re-registration of previous-version data.
#include "core/api/lockwren_api/api_call.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/api/lockwren_api/record_reading.h"

namespace lockwren {

using api::Json;
namespace ops = api::ops;

QCoro::Task<void> LockWrenApi::checkIsPro(std::string proUrl)
{
    std::vector<Json> values{proUrl};
    co_await api::call(*this, ops::kCheckIsPro, std::move(values));
}

QCoro::Task<bool> LockWrenApi::checkIsPartner(std::string dataReceiverUrl)
{
    // The order must follow the operation's keys, since buildBody pairs them by position.
    std::vector<Json> values{dataReceiverUrl, appVersion_};
    const auto accepted = co_await api::call(*this, ops::kCheckPartner, std::move(values));
    // Only the presence of an object counts: an empty {} gives true, no object gives false.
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
    // This order differs from the parameter order: vaultSyncId comes last in the signature but
    // first here. All three are strings, so the compiler would not notice a swap.
    std::vector<Json> values{vaultSyncId, oldContactSyncId, oldContactSyncCode};
    const auto reply = co_await api::call(*this, op, std::move(values));
    // An accepted reply without an object becomes an empty result; dereferencing it below would be
    // undefined.
    if (!reply) co_return std::nullopt;
    co_return api::readV5ContactResult({op.name}, *reply);
}

QCoro::Task<void> LockWrenApi::v5MigratePersoVault(std::string oldSyncAuthCode, std::string vaultSyncId)
{
    // Here too the vault id goes ahead of the code, the reverse of the parameters, and both are
    // strings.
    std::vector<Json> values{vaultSyncId, oldSyncAuthCode};
    co_await api::call(*this, ops::kMigratePersoVault, std::move(values));
}

} // namespace lockwren
