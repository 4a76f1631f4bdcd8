/*
 * Sends a JSON body through ProxiedRequest, reporting or silent, and repacks the transport's
 * response as an ApiResponse.
 */
#include "core/api/lockwren_api/api_transport.h"

#include "core/utils/http/proxied_request.h"

#include <nlohmann/json.hpp>

namespace lockwren::api {
namespace {

ApiResponse fromTransport(LockWrenApiResponse response)
{
    return {std::move(response.body), response.statusCode, std::move(response.reasonPhrase)};
}

} // namespace

QCoro::Task<ApiResponse> post(std::string url, nlohmann::ordered_json body)
{
    // url and body are by-value parameters, so the coroutine frame keeps them alive across the
    // suspension.
    co_return fromTransport(co_await ProxiedRequest::postForJSON(QUrl(QString::fromStdString(url)), body));
}

QCoro::Task<ApiResponse> maybePostInBackgroundOrThrow(std::string url, nlohmann::ordered_json body)
{
    co_return fromTransport(
        co_await ProxiedRequest::silentPostForJSON(QUrl(QString::fromStdString(url)), body));
}

} // namespace lockwren::api
