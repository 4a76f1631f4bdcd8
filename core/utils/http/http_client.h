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
// system proxy rules, with a connect time-out of its own (the wait for the answer is not bounded)
// and an optional report of rejected certificates. Certificates that fail validation are always
// rejected. Lives on the application's event loop.
class HttpClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Zero: no connect time-out of our own.
        std::chrono::milliseconds connectTimeout{0};
        // Called (without waiting) with the request's URL when a certificate fails validation.
        std::function<void(const QUrl&)> onBadCertificate;
    };

    HttpClient(Options options, std::shared_ptr<const SystemProxy> proxies, QObject* parent = nullptr);
    ~HttpClient() override;

    // Sends one request and reads the whole answer. Fails with HttpTransportError when no HTTP
    // answer came back (connection, connect time-out, TLS, malformed reply). Redirects are
    // followed for GET and HEAD only.
    QCoro::Task<HttpReply> send(QByteArray verb, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                QByteArray body = {});

    QNetworkAccessManager& manager() { return manager_; }

private:
    Options options_;
    QNetworkAccessManager manager_;
};

} // namespace lockwren
