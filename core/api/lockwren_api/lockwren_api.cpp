/*
 * Turns an operation and its list of values into one request to the personal server and decodes
 * the answer. API methods await `callForObject` when they need an object back, or `call` itself
 * when an empty answer is acceptable. The `toJsonArray` helpers turn event lists into single
 * values for that list.
 */
#include "core/api/lockwren_api/lockwren_api.h"

#include "core/api/lockwren_api/api_call.h"
#include "core/api/lockwren_api/api_reply.h"
#include "core/api/lockwren_api/api_request.h"
#include "core/api/lockwren_api/api_transport.h"

namespace lockwren {

LockWrenApi::LockWrenApi(std::string appVersion, std::string origin, AppFlavor flavor)
    : appVersion_(std::move(appVersion)), origin_(std::move(origin)), flavor_(flavor)
{}

namespace api {

QCoro::Task<std::optional<Json>> call(const LockWrenApi& client, const ApiOperation& operation,
                                      std::vector<Json> values)
{
    auto url = operationUrl(client.origin(), operation);
    auto body = buildBody(client.appVersion(), operation, std::move(values));
    // Two plain statements: g++ 12 mishandles the lifetime of a co_await inside a conditional.
    ApiResponse response;
    if (operation.route == ApiRoute::background)
        response = co_await maybePostInBackgroundOrThrow(std::move(url), std::move(body));
    else
        response = co_await post(std::move(url), std::move(body));
    // `operation` is read again after the wait, so the object behind the reference must live until
    // the answer is decoded.
    co_return readReply(operation, {response.statusCode, response.reasonPhrase, response.body});
}

// Unwraps the optional from `call`, so callers can read keys without testing for an empty answer.
QCoro::Task<Json> callForObject(const LockWrenApi& client, const ApiOperation& operation,
                                std::vector<Json> values)
{
    auto reply = co_await call(client, operation, std::move(values));
    // Every reading that reaches here decodes an object when it accepts the answer.
    if (!reply) throw std::logic_error(std::string(operation.name) + ": no answer object");
    co_return std::move(*reply);
}

Json toJsonArray(const std::vector<EncryptedEventQueueItem>& queue)
{
    // Starts as an array because a default `Json` is null: an empty queue must give [] and not
    // null.
    Json array = Json::array();
    for (const auto& item : queue)
        array.push_back(item.toJson());
    return array;
}

Json toJsonArray(const std::vector<EncryptedEvent>& events)
{
    Json array = Json::array();
    for (const auto& event : events)
        array.push_back(event.toJson());
    return array;
}

} // namespace api
} // namespace lockwren
