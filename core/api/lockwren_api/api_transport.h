#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>

#include <string>

// The two ways the personal server client sends a body, over the process's proxied transport.
namespace lockwren::api {

struct ApiResponse {
    std::string body;
    int statusCode = 0;
    std::string reasonPhrase;
};

// The reporting JSON request: HTML pages and 5xx fail with ServerBigProblemException, every
// transport failure is reported and raised again.
QCoro::Task<ApiResponse> post(std::string url, nlohmann::ordered_json body);

// The silent JSON request: nothing is reported, and an unreachable server gives an empty 200.
QCoro::Task<ApiResponse> maybePostInBackgroundOrThrow(std::string url, nlohmann::ordered_json body);

} // namespace lockwren::api
