#pragma once

#include <string>

namespace lockwren {

// The answer to one JSON request: the body decoded as UTF-8, the status code and the reason phrase.
struct LockWrenApiResponse {
    std::string body;
    int statusCode = 0;
    std::string reasonPhrase;
    // Set only on the made-up "OK" that ProxiedRequest::silentPostForJSON gives when the server
    // could not be reached (empty body, status 200): a caller that parses the body checks this
    // first, so that it reports an unreachable server rather than a confusing JSON error.
    bool unreachable = false;

    // "LockWrenApiResponse(body: <body>, statusCode: <statusCode>, reasonPhrase: <reasonPhrase>)"
    std::string toString() const;

    bool operator==(const LockWrenApiResponse&) const = default;
};

} // namespace lockwren
