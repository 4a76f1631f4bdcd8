#pragma once

#include "core/api/lockwren_api/api_json_reading.h"
#include "core/api/lockwren_api/api_operation.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace lockwren {
class LockWrenApi;
struct EncryptedEvent;
struct EncryptedEventQueueItem;
} // namespace lockwren

// The one request path of the personal server client: build the body from the operation's keys,
// send it the operation's way, read the answer the operation's way.
namespace lockwren::api {

// The accepted answer's object where the operation's reading decodes one; refusals are raised.
QCoro::Task<std::optional<Json>> call(const LockWrenApi& client, const ApiOperation& operation,
                                      std::vector<Json> values);

// For value-reply operations: the answer's object.
QCoro::Task<Json> callForObject(const LockWrenApi& client, const ApiOperation& operation,
                                std::vector<Json> values);

Json toJsonArray(const std::vector<EncryptedEventQueueItem>& queue);
Json toJsonArray(const std::vector<EncryptedEvent>& events);

} // namespace lockwren::api
