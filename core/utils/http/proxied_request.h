#pragma once

#include "core/utils/http/http_client.h"
#include "core/utils/http/lockwren_api_response.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <nlohmann/json_fwd.hpp>

namespace lockwren {

// The one place where the application speaks HTTP. Each kind of request has a process-wide client
// of its own, created by its first request (taking the SystemProxy registered in the service
// locator at that moment) and kept until the application object goes. No request is retried.
class ProxiedRequest {
public:
    // POSTs `body` (a JSON object) as UTF-8 JSON. An HTML page or a status of 500 or more fails
    // with ServerBigProblemException; any failure is reported (awaited) and raised again.
    static QCoro::Task<LockWrenApiResponse> postForJSON(QUrl url, nlohmann::ordered_json body);

    // Like postForJSON without the HTML and status tests and without reporting; when the server
    // cannot be reached, answers an empty body with 200 "OK" and `unreachable` set.
    static QCoro::Task<LockWrenApiResponse> silentPostForJSON(QUrl url, nlohmann::ordered_json body);

    // GETs JSON; an HTML page fails with std::runtime_error (naming the status and the page's
    // size, never its text), whatever the status. Failures are reported (awaited) and raised again.
    static QCoro::Task<LockWrenApiResponse> getForJSON(QUrl url);

    // The whole body of a GET, whatever the status; failures are raised, not reported.
    static QCoro::Task<QByteArray> getBytes(QUrl url);

    // Whether the site's answer to a HEAD request asks for HTTP Basic authentication; false when
    // it cannot be reached. Other failures are raised, not reported.
    static QCoro::Task<bool> isHTTPBasicUrl(QUrl url);

    // The client the crash reports go through (system proxy rules, no connect time-out).
    static HttpClient& errorReporterHttClient();

    // Connect time-outs of the clients created from now on (15 s, and 5 s for the probe).
    struct ConnectTimeouts {
        std::chrono::milliseconds standard{15000};
        std::chrono::milliseconds probe{5000};
    };
    static void setConnectTimeouts(ConnectTimeouts timeouts);

    // The limit on silence and the size cap of every request of the clients created from now on
    // (tests use small ones).
    struct ReplyLimits {
        std::chrono::milliseconds idleLimit{kRequestIdleLimit};
        qint64 maxBytes = kMaxReplyBytes;
    };
    static void setReplyLimits(ReplyLimits limits);

    // Drops every client, so that the next request creates them again (tests change proxies).
    static void resetClients();
};

} // namespace lockwren
