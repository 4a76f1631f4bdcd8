#include "core/utils/http/http_client.h"

#include "core/utils/http/http_transport_error.h"
#include "core/utils/http/system_proxy.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace lockwren {

namespace {

// Chooses each request's proxy from the rules at the time of the request.
class RuleProxyFactory final : public QNetworkProxyFactory {
public:
    explicit RuleProxyFactory(std::shared_ptr<const SystemProxy> proxies) : proxies_(std::move(proxies)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        QList<QNetworkProxy> chosen;
        if (proxies_) chosen = networkProxiesForRule(proxies_->findProxy(query.url()));
        if (chosen.isEmpty()) chosen.append(QNetworkProxy(QNetworkProxy::NoProxy));
        return chosen;
    }

private:
    std::shared_ptr<const SystemProxy> proxies_;
};

HttpTransportError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpTransportError::Kind::socket;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpTransportError::Kind::tls;
    default:
        return HttpTransportError::Kind::protocol;
    }
}

} // namespace

std::optional<QByteArray> HttpReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient(Options options, std::shared_ptr<const SystemProxy> proxies, QObject* parent)
    : QObject(parent), options_(std::move(options)), manager_(this)
{
    manager_.setProxyFactory(new RuleProxyFactory(std::move(proxies))); // the manager owns it
}

HttpClient::~HttpClient()
{
    // Requests still running end now with a failure, so that no awaiting coroutine is left
    // suspended forever on a reply that is about to go.
    const auto running = manager_.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : running)
        reply->abort();
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url,
                                        QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // HTTP/1.1 only: callers read the reason phrase, which HTTP/2 does not carry.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const bool safeVerb = verb == "GET" || verb == "HEAD";
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         safeVerb ? QNetworkRequest::NoLessSafeRedirectPolicy
                                  : QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        verb == "HEAD"   ? manager_.head(request)
        : verb == "GET"  ? manager_.get(request)
        : verb == "POST" ? manager_.post(request, body)
                         : manager_.sendCustomRequest(request, verb, body),
        [](QNetworkReply* r) { r->deleteLater(); });

    if (options_.onBadCertificate) {
        connect(reply.get(), &QNetworkReply::sslErrors, this,
                [report = options_.onBadCertificate, url](const QList<QSslError>&) { report(url); });
    }

    // The connect time-out runs until the request has gone out (for HTTPS, after the handshake);
    // from then on the wait for the answer is not bounded.
    bool connectTimedOut = false;
    QPointer<QTimer> connectTimer;
    if (options_.connectTimeout.count() > 0) {
        connectTimer = new QTimer(reply.get());
        connectTimer->setSingleShot(true);
        QNetworkReply* raw = reply.get();
        connect(connectTimer, &QTimer::timeout, raw, [raw, &connectTimedOut] {
            connectTimedOut = true;
            raw->abort();
        });
        auto stop = [connectTimer] {
            if (connectTimer) connectTimer->stop();
        };
        connect(raw, &QNetworkReply::encrypted, connectTimer, stop);
        connect(raw, &QNetworkReply::uploadProgress, connectTimer, [stop](qint64 sent, qint64) {
            if (sent > 0) stop(); // a large body is being written: the connection is up
        });
        connect(raw, &QNetworkReply::requestSent, connectTimer, stop);
        connect(raw, &QNetworkReply::metaDataChanged, connectTimer, stop);
        connectTimer->start(options_.connectTimeout);
    }

    co_await reply.get();
    if (connectTimer) connectTimer->stop();

    if (connectTimedOut) {
        throw HttpTransportError(HttpTransportError::Kind::socket,
                                 "Connection timed out: " + url.toString(QUrl::RemoveUserInfo).toStdString());
    }
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw HttpTransportError(error == QNetworkReply::NoError ? HttpTransportError::Kind::protocol
                                                                 : kindOf(error),
                                 reply->errorString().toStdString());
    }
    // Qt also flags 4xx and 5xx answers as errors; those are answers for our callers. A failure of
    // the connection or of the HTTP exchange after the status line (a body cut short, a broken
    // chunk or compression) is a malformed reply.
    const bool exchangeFailed =
        (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
    if (exchangeFailed) {
        throw HttpTransportError(HttpTransportError::Kind::protocol,
                                 "Malformed or incomplete answer: " + reply->errorString().toStdString());
    }
    HttpReply answer;
    answer.statusCode = status.toInt();
    answer.reasonPhrase =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    answer.headers = reply->rawHeaderPairs();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace lockwren
