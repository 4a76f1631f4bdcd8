// The organisation's configuration and its suggested websites.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

// Fetches an organisation's configuration and its list of suggested websites. getProConfig posts
// an empty object to the server address it is given, not to the one in description_, and sends no
// session, while getUrlList sends an authenticated body through postWithReauth. Both sort out
// particular statuses before they read the JSON.
QCoro::Task<ProVaultConfig> LockWrenProApi::getProConfig(std::string serverUrl)
{
    Json body = Json::object();
    const auto response = co_await postRequest(std::move(serverUrl), "bank-config", std::move(body));
    // A redirect counts as "no server here", just like a 404.
    if (response.statusCode == 301 || response.statusCode == 404) throw ProServerNotFoundException();
    if (response.statusCode == 400) throw ServerInternalErrorException();
    const Json reply = proreply::object(response, "bank-config");
    proreply::failOnRefusalStatus(response);
    co_return ProVaultConfig::fromJson(reply);
}

QCoro::Task<std::vector<WebsiteConfig>> LockWrenProApi::getUrlList()
{
    const auto response = co_await postWithReauth("url-list", authenticatedBody());
    if (response.statusCode == 400) throw ServerInternalErrorException();
    if (response.statusCode > 400) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "url-list");
    const Json* list = jsonFind(reply, "urlList");
    // An empty "urlList" array is valid and returns no websites; only a missing or non-array value
    // throws.
    if (!list || !list->is_array()) throw ProApiReplyError("url-list: reply has no website list");
    std::vector<WebsiteConfig> websites;
    for (const auto& website : *list)
        websites.push_back(WebsiteConfig::fromJson(website));
    co_return websites;
}

} // namespace lockwren
