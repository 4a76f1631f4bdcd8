// Professional shared vaults: creation, content, name and deletion.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

// Creates, reads, updates, renames and deletes shared vaults on the server. The calls start from
// authenticatedBody, go through postWithReauth and handle vault content only as encrypted text.
// This helper adds the vault id to a body it takes by value, so a temporary can be passed straight
// in. Creation returns the id that the other calls need, together with a lastUpdatedAt text;
// updates send such a text along with the new content.
Json withSharedVault(Json body, std::int64_t sharedVaultId)
{
    body["sharedVaultId"] = sharedVaultId;
    return body;
}

// For calls whose reply holds nothing to read: only the status counts, and the body is ignored.
void requireSuccessStatus(const LockWrenApiResponse& response)
{
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

} // namespace

QCoro::Task<std::pair<std::int64_t, std::string>>
LockWrenProApi::createProSharedVault(std::string encryptedData, std::string encryptedSharedVaultKey,
                                     std::string name)
{
    Json body = authenticatedBody();
    body["encryptedData"] = std::move(encryptedData);
    body["sharedVaultName"] = std::move(name);
    body["encryptedSharedVaultKey"] = std::move(encryptedSharedVaultKey);
    const auto response = co_await postWithReauth("create-shared-vault", std::move(body));
    // An empty body is caught before parsing, so the caller gets the server's reason phrase and
    // not a JSON error.
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "create-shared-vault");
    proreply::failOnRefusalStatus(response);
    co_return std::pair{readJsonInt64(reply, "sharedVaultId"), readJsonText(reply, "lastUpdatedAt")};
}

QCoro::Task<ProSharedVaultRemoteData> LockWrenProApi::getSharedVaultData(std::int64_t sharedVaultId)
{
    const auto response =
        co_await postWithReauth("get-shared-vault-data", withSharedVault(authenticatedBody(), sharedVaultId));
    // The status goes into the message, since an empty body offers nothing else to go by: a bare
    // 502 reads "Empty response - 502".
    if (response.body.empty())
        proreply::failWithText("Empty response - " + std::to_string(response.statusCode));
    const Json reply = proreply::object(response, "get-shared-vault-data");
    const Json* sharedVault = jsonFind(reply, "sharedVault");
    // The missing vault is reported before the refusal status is looked at, so a refusal without
    // "sharedVault" fails with its reason phrase.
    if (!sharedVault) proreply::failWithReasonPhrase(response);
    proreply::failOnRefusalStatus(response);
    co_return ProSharedVaultRemoteData::fromJson(*sharedVault);
}

// Returns the upload token taken from the reply. The status is not tested here; the whole response
// is handed to uploadToken. The summary is logged before that, so a reply that uploadToken rejects
// has already been recorded.
QCoro::Task<std::string> LockWrenProApi::updateSharedVaultData(SharedVaultContentDetails contentDetails,
                                                               std::string lastUpdatedAt,
                                                               std::string newEncryptedData,
                                                               std::int64_t sharedVaultId,
                                                               VaultStats vaultStats)
{
    Json body = withSharedVault(authenticatedBody(), sharedVaultId);
    body["newEncryptedData"] = std::move(newEncryptedData);
    body["lastUpdatedAt"] = std::move(lastUpdatedAt);
    body["vaultStats"] = vaultStats.toMap();
    body["contentDetails"] = contentDetails.toMap();
    const auto response = co_await postWithReauth("update-shared-vault-data", std::move(body));
    // The reply's shape, not its content: the log leaves the device.
    co_await proreply::addLog("updateSharedVaultData response: " + proreply::replySummary(response));
    co_return proreply::uploadToken(response, "update-shared-vault-data");
}

QCoro::Task<void> LockWrenProApi::renameSharedVaultData(std::string newName, std::int64_t sharedVaultId)
{
    Json body = withSharedVault(authenticatedBody(), sharedVaultId);
    body["newName"] = std::move(newName);
    requireSuccessStatus(co_await postWithReauth("rename-shared-vault", std::move(body)));
}

QCoro::Task<void> LockWrenProApi::deleteSharedVaultData(std::int64_t sharedVaultId)
{
    requireSuccessStatus(
        co_await postWithReauth("delete-shared-vault", withSharedVault(authenticatedBody(), sharedVaultId)));
}

} // namespace lockwren
