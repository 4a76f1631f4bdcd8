/*
 * Sends the application's JSON, download, probe and crash-report traffic through lazily created
 * HTTP clients, one per kind of request. A request picks its client, awaits the exchange and then
 * decides what a failure means: the JSON post and get report it and raise it again, the silent
 * post and the probe turn a socket failure into an ordinary answer, and the download lets it
 * through. Clients, time-outs and limits share one process-wide state without a lock, so calls
 * belong on the application's thread. Settings are copied into a client at its creation; a client
 * that already exists keeps its old ones until it is dropped.
 */
#include "core/utils/http/proxied_request.h"

#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/http_transport_error.h"
#include "core/utils/http/system_proxy.h"
#include "platform/runtime/service_locator.h"
#include "platform/text/utf8.h"

#include <QCoreApplication>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>

namespace lockwren {

namespace {

// The value doubles as the index into Clients::slots, so a new kind also needs a larger array
// there.
enum class ClientKind { json, silent, download, probe, report };

struct Clients {
    // The application object owns the clients. A QPointer turns null when its client is deleted,
    // so the next request finds an empty slot and creates a new client instead of using a dangling
    // pointer.
    std::array<QPointer<HttpClient>, 5> slots;
    ProxiedRequest::ConnectTimeouts timeouts;
    ProxiedRequest::ReplyLimits limits;
};

Clients& clients()
{
    static Clients all;
    return all;
}

// Matched exactly, case included, from the first byte of the body.
constexpr std::string_view kHtmlStart = "<!DOCTYPE html>";

// The URL as it appears in messages: its full text, without a password.
std::string urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded | QUrl::RemovePassword).toStdString();
}

void reportBadCertificate(const QUrl& url)
{
    // Not awaited, because this runs as a plain callback of the client; the request itself fails
    // on its own path.
    reportWithoutWaiting(
        std::make_exception_ptr(std::runtime_error(
            "BadCertificate for " + urlText(url) +
            ". Check for self-signed certificate, or incomplete certificate chain or bad time on "
            "the server.")),
        StackTrace::capture());
}

// The returned reference is good only until resetClients or the end of the application object
// deletes the client, so callers fetch it anew for each request.
HttpClient& client(ClientKind kind)
{
    auto& slot = clients().slots[static_cast<std::size_t>(kind)];
    if (!slot) {
        HttpClient::Options options;
        const auto& timeouts = clients().timeouts;
        options.idleLimit = clients().limits.idleLimit;
        options.maxReplyBytes = clients().limits.maxBytes;
        switch (kind) {
        case ClientKind::json:
            options.connectTimeout = timeouts.standard;
            options.onBadCertificate = reportBadCertificate;
            break;
        // Without the callback a rejected certificate still fails these requests, but produces no
        // report.
        case ClientKind::silent:
        case ClientKind::download:
            options.connectTimeout = timeouts.standard;
            break;
        case ClientKind::probe:
            options.connectTimeout = timeouts.probe;
            break;
        // Leaves the connect time-out at zero, which means none, and sets no certificate callback,
        // so a certificate rejected while a report is being sent does not start another report.
        case ClientKind::report:
            break;
        }
        // Without registered rules (only in tests of other layers) requests go direct.
        slot = new HttpClient(std::move(options), ServiceLocator::global().find<SystemProxy>(),
                              QCoreApplication::instance());
    }
    return *slot;
}

// The body as text; a byte sequence that is not well-formed UTF-8 fails.
std::string decodeUtf8Strictly(const QByteArray& bytes)
{
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    // toStdString copies bytes unchecked, so this test is what guarantees that a response body is
    // UTF-8.
    if (!isWellFormedUtf8(data))
        throw HttpTransportError(HttpTransportError::Kind::malformedBody, "Invalid UTF-8 in the reply body");
    return bytes.toStdString();
}

// Shared by both verbs, so a GET carries the content-type header too.
const QList<QPair<QByteArray, QByteArray>>& jsonHeaders()
{
    static const QList<QPair<QByteArray, QByteArray>> headers{{"content-type", "application/json"},
                                                              {"accept", "application/json"}};
    return headers;
}

QByteArray jsonBodyOf(const nlohmann::ordered_json& body)
{
    // Thrown inside the callers' try blocks: postForJSON reports it like a network failure, while
    // silentPostForJSON lets it pass, as it catches transport errors only.
    if (!body.is_object()) throw std::invalid_argument("a JSON request body is an object");
    // dump() throws when a string in the object is not valid UTF-8.
    return QByteArray::fromStdString(body.dump());
}

// Verb, URL and body are taken by value so that the coroutine frame keeps them across the wait;
// the client is only referenced and must outlive the sending.
QCoro::Task<LockWrenApiResponse> exchangeJson(HttpClient& http, QByteArray verb, QUrl url, QByteArray body)
{
    const HttpReply reply =
        co_await http.send(std::move(verb), std::move(url), jsonHeaders(), std::move(body));
    co_return LockWrenApiResponse{decodeUtf8Strictly(reply.body), reply.statusCode, reply.reasonPhrase};
}

std::string describeAnswer(const QUrl& url, const LockWrenApiResponse& response)
{
    return urlText(url) + " returned " + std::to_string(response.statusCode) + " - " + response.reasonPhrase +
           " - " + response.body;
}

// The same for an HTML page, without the page: this text becomes a crash report's value, and a
// page (a proxy's or a portal's) may carry anything.
std::string describeHtmlAnswer(const QUrl& url, const LockWrenApiResponse& response)
{
    return urlText(url) + " returned " + std::to_string(response.statusCode) + " - " + response.reasonPhrase +
           " - an HTML page of " + std::to_string(response.body.size()) + " bytes";
}

// Hands `failure` to the error reporter and waits for it; a failing report does not hide the
// failure being reported.
QCoro::Task<void> reportAndWait(std::exception_ptr failure)
{
    // With no reporter registered the failure is only raised again by the caller.
    ErrorReporter* reporter = registeredErrorReporter();
    if (!reporter) co_return;
    try {
        co_await reporter->reportException(StackTrace::capture(), failure);
    } catch (...) {
        std::fprintf(stderr, "The error report itself failed: %s\n",
                     describeFailure(std::current_exception()).c_str());
    }
}

} // namespace

QCoro::Task<LockWrenApiResponse> ProxiedRequest::postForJSON(QUrl url, nlohmann::ordered_json body)
{
    // A handler cannot contain co_await, so the failure is stored here and reported after the try
    // block has ended.
    std::exception_ptr failure;
    try {
        HttpClient& http = client(ClientKind::json);
        auto response = co_await exchangeJson(http, "POST", url, jsonBodyOf(body));
        // A 404 with a JSON body is returned as a normal response; a 503, or an HTML page with
        // status 200, throws.
        if (response.body.starts_with(kHtmlStart) || response.statusCode >= 500)
            throw ServerBigProblemException(describeAnswer(url, response));
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await reportAndWait(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<LockWrenApiResponse> ProxiedRequest::silentPostForJSON(QUrl url, nlohmann::ordered_json body)
{
    try {
        HttpClient& http = client(ClientKind::silent);
        // The await has to stay inside the try block; returning the task itself would let its
        // failure bypass the handler below.
        co_return co_await exchangeJson(http, "POST", url, jsonBodyOf(body));
    } catch (const HttpTransportError& error) {
        // Only an unreachable server is hidden. TLS, protocol, malformed and oversized replies
        // still reach the caller.
        if (!error.isSocketFailure()) throw;
    }
    co_return LockWrenApiResponse{"", 200, "OK", true};
}

QCoro::Task<LockWrenApiResponse> ProxiedRequest::getForJSON(QUrl url)
{
    std::exception_ptr failure;
    try {
        HttpClient& http = client(ClientKind::json);
        auto response = co_await exchangeJson(http, "GET", url, {});
        // No status test here: a 500 with a JSON body is returned, and the caller must look at
        // statusCode.
        if (response.body.starts_with(kHtmlStart))
            throw std::runtime_error(describeHtmlAnswer(url, response));
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await reportAndWait(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<QByteArray> ProxiedRequest::getBytes(QUrl url)
{
    HttpClient& http = client(ClientKind::download);
    const HttpReply reply = co_await http.send("GET", std::move(url), {});
    co_return reply.body;
}

QCoro::Task<bool> ProxiedRequest::isHTTPBasicUrl(QUrl url)
{
    try {
        HttpClient& http = client(ClientKind::probe);
        const HttpReply reply = co_await http.send("HEAD", std::move(url), {});
        // `Basic realm="x"` gives true; `Digest realm="x"` or no such header gives false. Only the
        // first header of that name is examined.
        const auto challenge = reply.header("www-authenticate");
        co_return challenge && challenge->contains("Basic");
    } catch (const HttpTransportError& error) {
        if (!error.isSocketFailure()) throw;
    }
    co_return false;
}

HttpClient& ProxiedRequest::errorReporterHttClient()
{
    return client(ClientKind::report);
}

void ProxiedRequest::setConnectTimeouts(ConnectTimeouts timeouts)
{
    clients().timeouts = timeouts;
}

void ProxiedRequest::setReplyLimits(ReplyLimits limits)
{
    clients().limits = limits;
}

void ProxiedRequest::resetClients()
{
    // Deleting a null slot does nothing, and deleting a client empties its QPointer. References
    // obtained earlier, such as from errorReporterHttClient, dangle afterwards.
    for (auto& slot : clients().slots)
        delete slot.data();
}

} // namespace lockwren
