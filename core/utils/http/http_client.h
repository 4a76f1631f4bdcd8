#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lockwren {

class SystemProxy;

// The longest an exchange may go without a byte sent or received, connection included: well past
// the slowest honest server's thinking time, short enough that a server that takes a request and
// never answers does not stall the operation, and whatever waits behind it, for good. It bounds
// the silence, not the exchange: a large vault sent or read over a slow line takes as long as the
// line needs.
inline constexpr std::chrono::milliseconds kRequestIdleLimit{std::chrono::minutes(2)};

// The largest reply body read. An honest answer stays far below it (a vault of tens of thousands
// of elements is tens of MiB); past it the download is cut while it runs, so a hostile or broken
// server cannot fill the memory.
inline constexpr qint64 kMaxReplyBytes = qint64{256} * 1024 * 1024;

// Whether HTTP defines the method as idempotent (GET, HEAD, PUT, DELETE, OPTIONS, TRACE): sending
// such a request twice has the effect of sending it once. Any other method (POST above all) is
// sent at most once by the client; whether to send it again is its caller's decision.
bool isIdempotentMethod(const QByteArray& verb);

// What came back for one request, whatever its status.
struct HttpReply {
    int statusCode = 0;
    std::string reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// One HTTP client of the process: a connection pool whose every request takes its proxy from the
// system proxy rules, with a connect time-out of its own, a limit on silence and a cap on the
// size of the answer, and an optional report of rejected certificates. Certificates that fail validation are
// always rejected. Lives on the application's event loop.
class HttpClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Zero: no connect time-out of our own.
        std::chrono::milliseconds connectTimeout{0};
        // The longest time without progress, from sending the request to the last byte of the
        // answer: each byte of the body sent or of the answer received starts it again (a wait for
        // a free connection to the host, see send(), not included). Zero: no limit.
        std::chrono::milliseconds idleLimit{kRequestIdleLimit};
        // The largest body read; a longer one (announced or received) fails the request.
        qint64 maxReplyBytes = kMaxReplyBytes;
        // Called (without waiting) with the request's URL when a certificate fails validation.
        std::function<void(const QUrl&)> onBadCertificate;
    };

    HttpClient(Options options, std::shared_ptr<const SystemProxy> proxies, QObject* parent = nullptr);
    ~HttpClient() override;

    // Sends one request and reads the whole answer. Fails with HttpTransportError when no HTTP
    // answer came back (connection, connect time-out or silence past the limit, TLS, malformed or too large
    // reply). Redirects are followed for GET and HEAD only. A request of a method that is not
    // idempotent goes out once: when its connection closes before the answer, it fails as a
    // socket failure instead of being sent again on a new connection. At most six requests to one
    // host run at once; later ones wait, in order, before their time limits start.
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                QByteArray body = {});

    QNetworkAccessManager& manager() { return manager_; }

private:
    class HostGate;

    Options options_;
    QNetworkAccessManager manager_;
    std::shared_ptr<HostGate> gate_;
};

} // namespace lockwren
