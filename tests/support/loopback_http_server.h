#pragma once

#include "tests/support/test_https_certificate.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTcpSocket;

namespace lockwren::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as it reached a loopback server or proxy.
struct RecordedRequest {
    std::string method;
    std::string target; // as sent on the request line (origin form, absolute form or authority)
    std::string path;   // the path of the target, without query
    std::string query;  // without "?"
    HttpHeaders headers;
    std::string body; // the exact body bytes

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

// What a route answers. A Content-Length header is added unless `headers` has one.
struct ScriptedResponse {
    int status = 200;
    std::string reasonPhrase = "OK";
    HttpHeaders headers;
    std::string body;
    // Answer only after this delay (the connection stays open meanwhile).
    std::chrono::milliseconds delay{0};
    // Accept the request and never answer; the connection stays open until the server goes.
    bool holdOpen = false;
    // Written as they are instead of a status line, headers and body (malformed answers).
    std::optional<std::string> rawReply;
    // After writing rawReply, keep the connection open instead of closing it: an answer that
    // stops half-way and never ends (a chunked body without its last chunk, a body shorter than
    // its announced length).
    bool leaveOpen = false;
    // Close the connection without answering.
    bool closeWithoutAnswer = false;
    // Answer later: called with the function that writes the answer (it does nothing once the
    // server or the connection is gone).
    std::function<void(std::function<void(const ScriptedResponse&)>)> deferred;

    static ScriptedResponse json(std::string body, int status = 200, std::string reason = "OK");
};

using RouteHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 with scripted routes, for tests of everything that speaks to a
// server. Keeps connections alive between requests, accepts origin-form and absolute-form targets,
// and logs every request. Give it a TLS identity to speak HTTPS instead.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackHttpServer(std::optional<TestTlsIdentity> tls = std::nullopt, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    bool isHttps() const { return tls_.has_value(); }
    // "http(s)://127.0.0.1:<port>" + path.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Routes match the method and the exact path (query ignored); the latest route for a method and
    // path wins. "*" as method matches any method.
    void route(std::string method, std::string path, ScriptedResponse response);
    void route(std::string method, std::string path, RouteHandler handler);
    // The answer when no route matches (404 "Not Found" by default).
    void setFallback(RouteHandler handler);
    // Called with every request and the status of its answer, once the route has answered (an answer
    // held, deferred or dropped is reported with status 0).
    using RequestObserver = std::function<void(const RecordedRequest&, int status)>;
    void setRequestObserver(RequestObserver observer) { observer_ = std::move(observer); }

    const std::vector<RecordedRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // How many TCP connections the server accepted (connection reuse shows here).
    int connectionCount() const { return connectionCount_; }
    // Connections accepted and held open (holdOpen routes or a TLS handshake never finished).
    void closeAllConnections();

private:
    class Listener;
    struct Connection;
    void accept(QTcpSocket* socket);
    void onReadable(Connection& connection);
    void answer(Connection& connection, const RecordedRequest& request);
    void write(QPointer<QTcpSocket> socket, const ScriptedResponse& response);

    std::optional<TestTlsIdentity> tls_;
    std::unique_ptr<Listener> listener_;
    std::map<std::pair<std::string, std::string>, RouteHandler> routes_;
    RouteHandler fallback_;
    RequestObserver observer_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int connectionCount_ = 0;
};

// A forward proxy on 127.0.0.1 that records what it is asked (absolute-form requests and CONNECT
// tunnels) and relays the bytes to the named host and port.
class LoopbackForwardProxy : public QObject {
    Q_OBJECT
public:
    explicit LoopbackForwardProxy(QObject* parent = nullptr);
    ~LoopbackForwardProxy() override;

    quint16 port() const;
    // "127.0.0.1:<port>", the form a proxy rule names it by.
    std::string hostAndPort() const;

    // The head of the first request of every connection ("CONNECT 127.0.0.1:443" or
    // "GET http://127.0.0.1:80/x"), with its headers and no body.
    const std::vector<RecordedRequest>& requests() const { return requests_; }

private:
    struct Tunnel;
    void accept();
    QTcpServer server_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::unique_ptr<Tunnel>> tunnels_;
};

// A port on 127.0.0.1 on which nothing listens: connecting to it is refused.
quint16 closedLoopbackPort();

} // namespace lockwren::testing
