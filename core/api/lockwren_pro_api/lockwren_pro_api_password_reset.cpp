// The master-password backups and the forgotten-password procedure.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

// Stores backups of the master password and runs the forgotten-password procedure. Storing needs
// the authenticated session; requesting a reset and fetching a backup identify the user by email
// and device id and go through postAnsweringChallenge. This predicate tells that helper whether a
// reply is a device challenge, and leaves a 404 alone so that both callers can turn it into
// ProServerNotFoundException.
bool resetAsksForChallenge(const LockWrenApiResponse& response)
{
    if (response.statusCode == 404) return false;
    return proreply::has(proreply::object(response, "password reset"), "deviceChallenge");
}

} // namespace

QCoro::Task<void> LockWrenProApi::backupPassword(std::vector<ProPasswordBackup> backups)
{
    // Created explicitly as an array: a default Json value is null, so an empty vector of backups
    // would otherwise be sent as null and not as [].
    Json list = Json::array();
    for (const auto& backup : backups)
        list.push_back(backup.toJson());
    Json body = authenticatedBody();
    body["backups"] = std::move(list);
    const auto response = co_await postWithReauth("backup-password", std::move(body));
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

QCoro::Task<PasswordResetRequestStatus>
LockWrenProApi::requestPasswordReset(std::optional<std::string> deviceChallengeResponse)
{
    Json body{{"userEmail", description_.email()}, {"deviceId", description_.deviceId()}};
    const auto response = co_await postAnsweringChallenge(
        "request-password-reset", std::move(body), std::move(deviceChallengeResponse), resetAsksForChallenge);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    co_return proreply::resetStatus(response, proreply::object(response, "request-password-reset"));
}

// The reset token travels beside the device's identity, and the final reply is parsed again here
// because the predicate returns only a yes or no.
QCoro::Task<std::string> LockWrenProApi::getPasswordBackup(std::string resetToken,
                                                           std::optional<std::string> deviceChallengeResponse)
{
    Json body{{"userEmail", description_.email()},
              {"deviceId", description_.deviceId()},
              {"resetToken", std::move(resetToken)}};
    const auto response = co_await postAnsweringChallenge(
        "get-password-backup", std::move(body), std::move(deviceChallengeResponse), resetAsksForChallenge);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    co_return proreply::passwordBackup(response, proreply::object(response, "get-password-backup"));
}

} // namespace lockwren
