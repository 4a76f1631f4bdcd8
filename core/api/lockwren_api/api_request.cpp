/*
 * Builds the URL and the JSON body of a request from an operation's description; nothing is sent
 * here.
 */
#include "core/api/lockwren_api/api_request.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren::api {

std::string operationUrl(std::string_view origin, const ApiOperation& operation)
{
    std::string url(origin);
    url += operation.version == ApiVersion::second ? "/api2/" : "/api/";
    url += operation.name;
    return url;
}

nlohmann::ordered_json buildBody(std::string_view appVersion, const ApiOperation& operation,
                                 std::vector<nlohmann::ordered_json> values)
{
    // Checked first because the loop below pairs values and keys by index alone, and surplus
    // values would read past the end of bodyKeys.
    if (values.size() != operation.bodyKeys.size())
        throw std::logic_error("wrong number of body values for " + std::string(operation.name));
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["appVersion"] = std::string(appVersion);
    for (std::size_t i = 0; i < values.size(); ++i)
        body[std::string(operation.bodyKeys[i])] = std::move(values[i]);
    return body;
}

} // namespace lockwren::api
