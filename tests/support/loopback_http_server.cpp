/*
 * Runs a scripted HTTP server and a forward proxy on the loopback address, both driven by Qt
 * socket signals, so an event loop has to run. In the server, a listener wraps each connection in
 * a plain or TLS socket, incoming bytes are buffered until a request is complete, and the matching
 * route's answer is written at once, later or not at all. The proxy parses just the first head of
 * a connection, opens the upstream socket it names and from then on relays bytes both ways. The
 * two share the head parser and log what they receive.
 */
#include "tests/support/loopback_http_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lockwren::testing {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // casts matter too: tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    // For " a b " first is 1 and last is 3, which gives the three characters "a b"; blanks inside
    // the text stay.
    return std::string(text.substr(first, last - first + 1));
}

// Parses a request head ("METHOD target HTTP/1.1\r\nName: value\r\n..."), without the blank line.
RecordedRequest parseHead(const QByteArray& head)
{
    RecordedRequest request;
    const auto lines = head.split('\n');
    bool first = true;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (first) {
            first = false;
            const auto parts = line.split(' ');
            // A request line with fewer than two parts leaves method and target empty.
            if (parts.size() >= 2) {
                request.method = parts[0].toStdString();
                request.target = parts[1].toStdString();
            }
            continue;
        }
        const auto colon = line.indexOf(':');
        // Skips lines without a colon and lines with an empty name.
        if (colon <= 0) continue;
        request.headers.emplace_back(line.left(colon).toStdString(),
                                     trimmed(line.mid(colon + 1).toStdString()));
    }
    QUrl target;
    if (request.target.starts_with("/")) {
        // QUrl needs a scheme and a host to split the target reliably, so origin form gets a
        // placeholder host: "/a?b=1" yields path "/a" and query "b=1".
        target = QUrl(QStringLiteral("http://loopback") + QString::fromStdString(request.target));
    } else {
        target = QUrl(QString::fromStdString(request.target));
    }
    // Escapes stay encoded, so a route for a path with a space has to be registered as "/a%20b".
    request.path = target.path(QUrl::FullyEncoded).toStdString();
    request.query = target.query(QUrl::FullyEncoded).toStdString();
    return request;
}

// A request without the header is taken to have no body.
std::size_t contentLength(const RecordedRequest& request)
{
    const auto value = request.header("content-length");
    return value ? static_cast<std::size_t>(std::stoull(*value)) : 0;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

ScriptedResponse ScriptedResponse::json(std::string body, int status, std::string reason)
{
    ScriptedResponse response;
    response.status = status;
    response.reasonPhrase = std::move(reason);
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

// Overrides incomingConnection to choose the socket class itself. The sockets become children of
// the owning server and go straight to its accept instead of the pending queue of QTcpServer.
class LoopbackHttpServer::Listener : public QTcpServer {
public:
    explicit Listener(LoopbackHttpServer& owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (owner_.tls_) {
            auto* socket = new QSslSocket(&owner_);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            socket->setLocalCertificate(owner_.tls_->certificate);
            socket->setPrivateKey(owner_.tls_->key);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            QObject::connect(socket, &QSslSocket::sslErrors, socket, [] {});
            // Called before the handshake starts, so the signals are connected before any
            // decrypted byte arrives, and a connection whose handshake never finishes is still
            // counted and can be closed by closeAllConnections.
            owner_.accept(socket);
            socket->startServerEncryption();
        } else {
            auto* socket = new QTcpSocket(&owner_);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            owner_.accept(socket);
        }
    }

private:
    LoopbackHttpServer& owner_;
};

// The socket deletes itself after disconnecting while this record stays in connections_, hence the
// QPointer. The buffer holds bytes that do not yet make up a complete request.
struct LoopbackHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
};

LoopbackHttpServer::LoopbackHttpServer(std::optional<TestTlsIdentity> tls, QObject* parent)
    : QObject(parent), tls_(std::move(tls)), listener_(std::make_unique<Listener>(*this))
{
    // Port 0 lets the system pick a free port, which port() then reports, so servers can run side
    // by side.
    if (!listener_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback server: cannot listen");
    fallback_ = [](const RecordedRequest&) {
        ScriptedResponse notFound;
        notFound.status = 404;
        notFound.reasonPhrase = "Not Found";
        return notFound;
    };
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Closed first, so that no new connection comes in while the existing ones are aborted.
    listener_->close();
    closeAllConnections();
}

quint16 LoopbackHttpServer::port() const
{
    return listener_->serverPort();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2%3").arg(isHttps() ? "https" : "http").arg(port()).arg(path));
}

void LoopbackHttpServer::route(std::string method, std::string path, ScriptedResponse response)
{
    route(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

void LoopbackHttpServer::route(std::string method, std::string path, RouteHandler handler)
{
    routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackHttpServer::setFallback(RouteHandler handler)
{
    fallback_ = std::move(handler);
}

void LoopbackHttpServer::closeAllConnections()
{
    for (auto& connection : connections_) {
        if (connection->socket) connection->socket->abort();
    }
}

void LoopbackHttpServer::accept(QTcpSocket* socket)
{
    ++connectionCount_;
    connections_.push_back(std::make_unique<Connection>());
    // The reference captured below stays valid when the vector grows, because the vector holds
    // pointers and the Connection itself does not move.
    Connection& connection = *connections_.back();
    connection.socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, &connection] { onReadable(connection); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttpServer::onReadable(Connection& connection)
{
    if (!connection.socket) return;
    connection.buffer += connection.socket->readAll();
    // One read may bring part of a request or several at once, so the loop takes out complete
    // requests until the remainder is too short.
    for (;;) {
        const auto headEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        RecordedRequest request = parseHead(connection.buffer.left(headEnd));
        const std::size_t length = contentLength(request);
        const auto bodyStart = headEnd + 4;
        // With the blank line at offset 60 and a Content-Length of 10, the body starts at 64: a
        // buffer of 70 bytes holds 6 of them and waits, one of 74 is complete. The head stays
        // buffered and is parsed again on the next read.
        if (static_cast<std::size_t>(connection.buffer.size() - bodyStart) < length) return;
        request.body = connection.buffer.mid(bodyStart, static_cast<qsizetype>(length)).toStdString();
        connection.buffer.remove(0, bodyStart + static_cast<qsizetype>(length));
        // Logged before the route runs, so a handler that looks at requests() finds its own
        // request there. The handler gets the local copy, which stays valid even if the log is
        // cleared.
        requests_.push_back(request);
        answer(connection, request);
    }
}

void LoopbackHttpServer::answer(Connection& connection, const RecordedRequest& request)
{
    // The handler is copied out of the table, so a route may replace itself while it is running.
    RouteHandler handler = fallback_;
    // The exact method is tried before "*", whichever of the two was registered later.
    for (const std::string& method : {request.method, std::string("*")}) {
        if (auto it = routes_.find({method, request.path}); it != routes_.end()) {
            handler = it->second;
            break;
        }
    }
    ScriptedResponse response = handler(request);
    if (observer_) {
        const bool later = response.holdOpen || response.deferred || response.closeWithoutAnswer;
        observer_(request, later ? 0 : response.status);
    }
    if (response.holdOpen) return;
    if (response.deferred) {
        // The callback may be called long after this function returns, so it holds guarded
        // pointers that turn null when the server or the socket is destroyed.
        QPointer<LoopbackHttpServer> server(this);
        QPointer<QTcpSocket> socket = connection.socket;
        response.deferred([server, socket](const ScriptedResponse& answer) {
            if (server) server->write(socket, answer);
        });
        return;
    }
    if (request.method == "HEAD") {
        // A HEAD answer carries the headers of the GET answer but never a body.
        const bool hasLength =
            std::any_of(response.headers.begin(), response.headers.end(), [](const auto& header) {
                return equalsIgnoringCase(header.first, "content-length");
            });
        // Has to happen before the body is cleared, or the announced length would be 0 instead of
        // the GET answer's.
        if (!hasLength) response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
        response.body.clear();
        response.headers.emplace_back("X-Loopback-Head", "1");
    }
    QPointer<QTcpSocket> socket = connection.socket;
    if (response.delay.count() > 0) {
        // The response is copied into the timer's lambda, and with the server as context object
        // the timer does not fire once the server is gone.
        QTimer::singleShot(response.delay, this, [this, socket, response] { write(socket, response); });
    } else {
        write(socket, response);
    }
}

// closeWithoutAnswer wins over rawReply, and rawReply wins over status, headers and body.
void LoopbackHttpServer::write(QPointer<QTcpSocket> socket, const ScriptedResponse& response)
{
    if (!socket) return;
    if (response.closeWithoutAnswer) {
        socket->disconnectFromHost();
        return;
    }
    if (response.rawReply) {
        socket->write(QByteArray::fromStdString(*response.rawReply));
        socket->flush();
        if (!response.leaveOpen) socket->disconnectFromHost();
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reasonPhrase + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        // This marker is set by answer for internal use and must not reach the client.
        if (equalsIgnoringCase(name, "x-loopback-head")) continue;
        hasLength = hasLength || equalsIgnoringCase(name, "content-length");
        head += name + ": " + value + "\r\n";
    }
    // The connection stays open after the answer, so without a length the client could not tell
    // where the body ends.
    if (!hasLength) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(QByteArray::fromStdString(head + response.body));
    socket->flush();
}

// ---------------------------------------------------------------------------------------------

struct LoopbackForwardProxy::Tunnel {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> upstream;
    // Client bytes that cannot be passed on yet: first the incomplete head, then whatever arrives
    // while the upstream connection is being made.
    QByteArray buffer;
    bool headSeen = false;
};

LoopbackForwardProxy::LoopbackForwardProxy(QObject* parent) : QObject(parent)
{
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback proxy: cannot listen");
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackForwardProxy::accept);
}

LoopbackForwardProxy::~LoopbackForwardProxy()
{
    server_.close();
    // The sockets are aborted while tunnels_ still exists, because their slots hold references to
    // the Tunnel objects.
    for (auto& tunnel : tunnels_) {
        if (tunnel->client) tunnel->client->abort();
        if (tunnel->upstream) tunnel->upstream->abort();
    }
}

quint16 LoopbackForwardProxy::port() const
{
    return server_.serverPort();
}

std::string LoopbackForwardProxy::hostAndPort() const
{
    return "127.0.0.1:" + std::to_string(port());
}

void LoopbackForwardProxy::accept()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        client->setParent(this);
        tunnels_.push_back(std::make_unique<Tunnel>());
        Tunnel& tunnel = *tunnels_.back();
        tunnel.client = client;
        connect(client, &QTcpSocket::disconnected, this, [&tunnel] {
            if (tunnel.upstream) tunnel.upstream->disconnectFromHost();
        });
        connect(client, &QTcpSocket::readyRead, this, [this, &tunnel] {
            if (!tunnel.client) return;
            // After the first head nothing is parsed any more. A later request on the same
            // connection goes to the same upstream and is not logged.
            if (tunnel.headSeen) {
                if (tunnel.upstream && tunnel.upstream->state() == QAbstractSocket::ConnectedState)
                    tunnel.upstream->write(tunnel.client->readAll());
                else
                    tunnel.buffer += tunnel.client->readAll();
                return;
            }
            tunnel.buffer += tunnel.client->readAll();
            const auto headEnd = tunnel.buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            tunnel.headSeen = true;
            RecordedRequest request = parseHead(tunnel.buffer.left(headEnd));
            requests_.push_back(request);
            const bool isConnect = request.method == "CONNECT";
            QString host;
            quint16 port = 80;
            if (isConnect) {
                const QString authority = QString::fromStdString(request.target);
                const auto colon = authority.lastIndexOf(':');
                host = authority.left(colon);
                port = authority.mid(colon + 1).toUShort();
                // The CONNECT head is meant for the proxy alone, so it is cut off and just the
                // bytes after it are relayed. In the other branch the head stays in the buffer and
                // reaches the server unchanged, absolute target included.
                tunnel.buffer.remove(0, headEnd + 4);
            } else {
                const QUrl target(QString::fromStdString(request.target));
                host = target.host();
                port = static_cast<quint16>(target.port(80));
            }
            auto* upstream = new QTcpSocket(this);
            tunnel.upstream = upstream;
            connect(upstream, &QTcpSocket::connected, this, [&tunnel, isConnect] {
                if (!tunnel.client) return;
                // The 200 line goes out first, since the client waits for it before it uses the
                // tunnel. Then the buffered bytes are sent upstream ahead of anything read later.
                if (isConnect) tunnel.client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!tunnel.buffer.isEmpty()) tunnel.upstream->write(std::exchange(tunnel.buffer, {}));
            });
            connect(upstream, &QTcpSocket::readyRead, this, [&tunnel] {
                if (tunnel.client && tunnel.upstream) tunnel.client->write(tunnel.upstream->readAll());
            });
            connect(upstream, &QTcpSocket::errorOccurred, this, [&tunnel](QAbstractSocket::SocketError) {
                if (!tunnel.client) return;
                // A 502 is sent just when the upstream connection was not established, such as a
                // refused port. Once it stands, answer bytes may already have been relayed and a
                // status line would end up in the middle of them, so the client is simply
                // disconnected.
                if (tunnel.upstream && tunnel.upstream->state() != QAbstractSocket::ConnectedState &&
                    tunnel.client->state() == QAbstractSocket::ConnectedState) {
                    tunnel.client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                }
                tunnel.client->disconnectFromHost();
            });
            connect(upstream, &QTcpSocket::disconnected, this, [&tunnel] {
                if (tunnel.client) tunnel.client->disconnectFromHost();
            });
            // Started last, when all slots are connected.
            upstream->connectToHost(host, port);
        });
    }
}

// Listens briefly to have the system name a free port, then closes it again. Nothing reserves the
// number afterwards, so it is best used soon.
quint16 closedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("closedLoopbackPort: cannot listen");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace lockwren::testing
