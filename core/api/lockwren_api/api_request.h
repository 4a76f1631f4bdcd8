#pragma once

#include "core/api/lockwren_api/api_operation.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace lockwren::api {

// "<origin>/api/<name>" or "<origin>/api2/<name>".
std::string operationUrl(std::string_view origin, const ApiOperation& operation);

// The body: "appVersion" first, then the operation's keys in its order, each with its value.
// The number of values must match the operation's keys (a programming error otherwise).
nlohmann::ordered_json buildBody(std::string_view appVersion, const ApiOperation& operation,
                                 std::vector<nlohmann::ordered_json> values);

} // namespace lockwren::api
