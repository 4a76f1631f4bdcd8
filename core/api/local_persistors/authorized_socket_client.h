#pragma once

#include "core/utils/date_time.h"
#include "core/utils/json_value.h"

#include <cstdint>
#include <string>

namespace lockwren {

// One browser extension authorised on the local channel.
struct AuthorizedSocketClient {
    std::string authorizationId;
    // The base64 of the secret key shared with that extension.
    std::string secretKeyBase64;
    std::string name;
    DateTime creationDate;
    // The vault whose user authorised it.
    std::int64_t authorizerVaultIndex = 0;

    // {"authorizationId", "secretKeyBase64", "name", "creationDate", "authorizerVaultIndex"}.
    Json toMap() const;
    // Requires the four texts and the integer; fails with JsonReadError, or std::invalid_argument
    // for an unreadable date.
    static AuthorizedSocketClient fromMap(const Json& map);

    bool operator==(const AuthorizedSocketClient&) const = default;
};

} // namespace lockwren
