/*
 * Converts a socket client record to and from a JSON object, both directions using the same five
 * keys, so a key renamed on one side only would break reading back. The secret key text is copied
 * as it stands.
 */
#include "core/api/local_persistors/authorized_socket_client.h"

#include <nlohmann/json.hpp>

namespace lockwren {

Json AuthorizedSocketClient::toMap() const
{
    Json map = Json::object();
    map["authorizationId"] = authorizationId;
    map["secretKeyBase64"] = secretKeyBase64;
    map["name"] = name;
    map["creationDate"] = creationDate.toIsoString();
    map["authorizerVaultIndex"] = authorizerVaultIndex;
    return map;
}

AuthorizedSocketClient AuthorizedSocketClient::fromMap(const Json& map)
{
    AuthorizedSocketClient client;
    client.authorizationId = readJsonText(map, "authorizationId");
    client.secretKeyBase64 = readJsonText(map, "secretKeyBase64");
    client.name = readJsonText(map, "name");
    // The date travels as the ISO text toMap wrote, so it is parsed here.
    client.creationDate = DateTime::parse(readJsonText(map, "creationDate"));
    client.authorizerVaultIndex = readJsonInt64(map, "authorizerVaultIndex");
    return client;
}

} // namespace lockwren
