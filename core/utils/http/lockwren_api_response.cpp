/*
 * Renders a reply as text for messages, copying body and reason phrase in unescaped.
 */
#include "core/utils/http/lockwren_api_response.h"

namespace lockwren {

std::string LockWrenApiResponse::toString() const
{
    return "LockWrenApiResponse(body: " + body + ", statusCode: " + std::to_string(statusCode) +
           ", reasonPhrase: " + reasonPhrase + ")";
}

} // namespace lockwren
