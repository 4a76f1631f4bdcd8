#include "core/utils/http/http_client.h"

#include <algorithm>
#include <coroutine>
#include <deque>
#include <map>
#include <utility>

#include "core/utils/http/http_transport_error.h"
#include "core/utils/http/system_proxy.h"

#include <QCoro/QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace lockwren {

namespace {

// What Qt's network thread may hold of a reply's body before the event loop has read it. Without a
// bound that thread reads the socket as fast as the server sends and queues every piece for the
// event loop, which sees none of it (no readyRead) while pieces are still queued: a fast server
// then fills the memory long before the size cap is checked.
constexpr qint64 kReplyReadBufferBytes = 1024 * 1024;

// Chooses each request's proxy from the rules at the time of the request.
class RuleProxyFactory final : public QNetworkProxyFactory {
public:
    explicit RuleProxyFactory(std::shared_ptr<const SystemProxy> proxies) : proxies_(std::move(proxies)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        QList<QNetworkProxy> chosen;
        if (proxies_) chosen = proxies_->networkProxiesFor(query.url());
        if (chosen.isEmpty()) chosen.append(QNetworkProxy(QNetworkProxy::NoProxy));
        return chosen;
    }

private:
    std::shared_ptr<const SystemProxy> proxies_;
};

// The body of a request that must not go out twice. Qt's HTTP stack sends a request again, on a
// new connection, when the connection it went out on closes before the answer (a kept-alive
// connection the server let go, a server that stopped after taking the request): it rewinds the
// body first, whatever the method. The server may have taken the first copy and only its answer
// been lost, and a resent POST that appends is then stored twice. This body rewinds only until its
// first byte is read: a request moved to another connection before it went out still goes, while
// a resend after the body was handed to the connection ends the request with ContentReSendError.
// Being random-access, the stack neither copies it nor changes the request (Content-Length is its
// size, as for a byte array).
class SendOnceBody final : public QIODevice {
public:
    explicit SendOnceBody(QByteArray bytes) : bytes_(std::move(bytes)), taken_(bytes_.isEmpty())
    {
        // An empty body is never read, so nothing would show that the request went out: it is
        // taken from the start.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    bool seek(qint64 position) override
    {
        if (taken_ && position != offset_) return false;
        if (!QIODevice::seek(position)) return false;
        offset_ = position;
        return true;
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, size() - offset_);
        if (count <= 0) return 0;
        taken_ = true;
        std::copy_n(bytes_.constData() + offset_, count, data);
        offset_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 offset_ = 0;
    bool taken_ = false;
};

// Starts the request; a body of a method that is not idempotent goes through a SendOnceBody.
QNetworkReply* startRequest(QNetworkAccessManager& manager, const QNetworkRequest& request,
                            const QByteArray& verb, QByteArray body)
{
    if (verb == "HEAD") return manager.head(request);
    if (verb == "GET") return manager.get(request);
    if (isIdempotentMethod(verb)) return manager.sendCustomRequest(request, verb, body);
    auto* device = new SendOnceBody(std::move(body));
    QNetworkReply* reply =
        verb == "POST" ? manager.post(request, device) : manager.sendCustomRequest(request, verb, device);
    device->setParent(reply); // lives as long as the reply, like the stack's own copy of a byte array
    return reply;
}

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

// Lets go of a reply when its request ends, or when the coroutine that awaits it goes: nothing of
// the reply may reach the coroutine's frame after that.
void dropReply(QNetworkReply* reply)
{
    reply->disconnect();
    const auto timers = reply->findChildren<QTimer*>();
    for (QTimer* timer : timers)
        timer->stop();
    reply->deleteLater();
}

// The host a request holds a connection to: Qt keeps its connections apart by scheme, host and port.
QString hostKeyOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

// A single-shot timer that ends the request: when it fires, `fired` is set and the reply aborted.
// The reply owns it, so it goes with the reply.
QTimer* abortingTimer(QNetworkReply* raw, bool& fired)
{
    auto* timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [raw, &fired] {
        fired = true;
        raw->abort();
    });
    return timer;
}

} // namespace

// Qt runs at most six requests at once to one host over HTTP/1.1 and queues the others out of
// sight, where a connect time-out or a limit started at send() runs out while the server was
// never asked (a full synchronisation downloads every shared vault at once). Requests past that
// count wait here instead, first come first served, and go to Qt only when a place is free.
// Everything runs on the client's event loop.
class HttpClient::HostGate {
public:
    // Qt's number of connections per host for HTTP/1.1.
    static constexpr int kPlacesPerHost = 6;

    // A place held by a request on its way; given back once, at the latest when it goes.
    class Place {
    public:
        Place(std::shared_ptr<HostGate> gate, QString host) : gate_(std::move(gate)), host_(std::move(host))
        {}
        Place(Place&& other) noexcept : gate_(std::move(other.gate_)), host_(std::move(other.host_)) {}
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        Place& operator=(Place&&) = delete;
        ~Place() { release(); }

        void release()
        {
            if (const auto gate = std::exchange(gate_, nullptr)) gate->leave(host_);
        }

    private:
        std::shared_ptr<HostGate> gate_;
        QString host_;
    };

    // A request's turn for a place. A request whose coroutine goes while it waits leaves the queue;
    // when the client goes, every waiting request fails.
    class Entry {
    public:
        Entry(std::shared_ptr<HostGate> gate, QString host) : gate_(std::move(gate)), host_(std::move(host))
        {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry()
        {
            if (waiting_) gate_->forget(*this);
        }

        // Awaited for the place (the entry stays where it is: the queue points to it).
        struct Admission {
            Entry* entry;
            bool await_ready() { return entry->tryTake(); }
            void await_suspend(std::coroutine_handle<> handle) { entry->wait(handle); }
            Place await_resume() { return entry->place(); }
        };
        Admission admission() { return Admission{this}; }

    private:
        friend class HostGate;

        bool tryTake()
        {
            if (gate_->closed_) return true;
            Host& host = gate_->hosts_[host_];
            admitted_ = host.inFlight < kPlacesPerHost && host.waiting.empty();
            if (admitted_) ++host.inFlight;
            return admitted_;
        }
        void wait(std::coroutine_handle<> handle)
        {
            handle_ = handle;
            waiting_ = true;
            gate_->hosts_[host_].waiting.push_back(this);
        }
        Place place()
        {
            if (!admitted_)
                throw HttpTransportError(HttpTransportError::Kind::socket,
                                         "The HTTP client was closed before the request went out");
            return Place(gate_, host_);
        }

        std::shared_ptr<HostGate> gate_;
        QString host_;
        std::coroutine_handle<> handle_;
        bool waiting_ = false;
        bool admitted_ = false;
    };

    // Fails every waiter and admits no one from now on (the client is going).
    void close()
    {
        closed_ = true;
        // A failed waiter's caller may run on and end other requests: look for the next waiter afresh.
        while (Entry* next = takeAnyWaiter())
            next->handle_.resume();
    }

private:
    struct Host {
        int inFlight = 0;
        std::deque<Entry*> waiting;
    };

    void leave(const QString& key)
    {
        const auto found = hosts_.find(key);
        if (found == hosts_.end()) return;
        Host& host = found->second;
        --host.inFlight;
        if (closed_ || host.waiting.empty()) {
            if (host.inFlight == 0 && host.waiting.empty()) hosts_.erase(found);
            return;
        }
        Entry* next = host.waiting.front();
        host.waiting.pop_front();
        next->waiting_ = false;
        next->admitted_ = true;
        ++host.inFlight;
        // Last: the request it starts may end at once and come back here.
        next->handle_.resume();
    }

    void forget(Entry& entry)
    {
        const auto found = hosts_.find(entry.host_);
        if (found == hosts_.end()) return;
        Host& host = found->second;
        std::erase(host.waiting, &entry);
        if (host.inFlight == 0 && host.waiting.empty()) hosts_.erase(found);
    }

    Entry* takeAnyWaiter()
    {
        for (auto& [key, host] : hosts_) {
            if (host.waiting.empty()) continue;
            Entry* next = host.waiting.front();
            host.waiting.pop_front();
            next->waiting_ = false;
            return next;
        }
        return nullptr;
    }

    std::map<QString, Host> hosts_;
    bool closed_ = false;
};

bool isIdempotentMethod(const QByteArray& verb)
{
    return verb == "GET" || verb == "HEAD" || verb == "PUT" || verb == "DELETE" || verb == "OPTIONS" ||
           verb == "TRACE";
}

std::optional<QByteArray> HttpReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient(Options options, std::shared_ptr<const SystemProxy> proxies, QObject* parent)
    : QObject(parent), options_(std::move(options)), manager_(this), gate_(std::make_shared<HostGate>())
{
    manager_.setProxyFactory(new RuleProxyFactory(std::move(proxies))); // the manager owns it
}

HttpClient::~HttpClient()
{
    // Requests still running or waiting for a connection end now with a failure, so that no
    // awaiting coroutine is left suspended forever on a reply that is about to go. The waiting
    // ones first: a running one that ends would let them start on this going client.
    gate_->close();
    const auto running = manager_.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : running)
        reply->abort();
}

QCoro::Task<HttpReply> HttpClient::send(QByteArray verb, QUrl url,
                                        QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
{
    const QString host = hostKeyOf(url);
    HostGate::Entry entry(gate_, host);
    HostGate::Place place = co_await entry.admission();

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
        startRequest(manager_, request, verb, std::move(body)), &dropReply);

    if (options_.onBadCertificate) {
        connect(reply.get(), &QNetworkReply::sslErrors, this,
                [report = options_.onBadCertificate, url](const QList<QSslError>&) { report(url); });
    }

    QNetworkReply* raw = reply.get();
    // Set before the network thread starts reading: it then waits for what is read here.
    raw->setReadBufferSize(kReplyReadBufferBytes);

    // The connect time-out runs until the request has gone out (for HTTPS, after the handshake).
    bool connectTimedOut = false;
    QPointer<QTimer> connectTimer;
    if (options_.connectTimeout.count() > 0) {
        connectTimer = abortingTimer(raw, connectTimedOut);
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

    // The limit bounds the silence, not the exchange: every byte of the body that goes out and of
    // the answer that comes in starts it again, so a large body over a slow line is sent and read
    // whole, and a server that stops sending (or never answers a request it took) still fails it.
    bool idleTooLong = false;
    QPointer<QTimer> idle;
    if (options_.idleLimit.count() > 0) {
        idle = abortingTimer(raw, idleTooLong);
        auto progress = [idle, limit = options_.idleLimit] {
            if (idle) idle->start(limit);
        };
        connect(raw, &QNetworkReply::uploadProgress, idle, progress);
        connect(raw, &QNetworkReply::downloadProgress, idle, progress);
        connect(raw, &QNetworkReply::metaDataChanged, idle, progress);
        connect(raw, &QNetworkReply::readyRead, idle, progress);
        idle->start(options_.idleLimit);
    }

    // The body is taken as it arrives, so that its size is checked while it downloads (after
    // decompression), and a length announced past the cap stops the request at once.
    QByteArray received;
    bool tooLarge = false;
    const qint64 maxBytes = options_.maxReplyBytes;
    const bool hasBody = verb != "HEAD"; // a HEAD answer announces the length of a GET's body
    connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, maxBytes, hasBody, &tooLarge] {
        if (!hasBody) return;
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maxBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    connect(raw, &QNetworkReply::readyRead, raw, [raw, maxBytes, &received, &tooLarge] {
        if (tooLarge) return;
        // Read what is there, never more than one byte past the cap: QIODevice::read allocates the
        // size it is asked for before it reads, so asking for the cap itself costs 256 MiB a read.
        received += raw->read(std::min(raw->bytesAvailable(), maxBytes + 1 - received.size()));
        if (received.size() > maxBytes) {
            tooLarge = true;
            received.clear();
            raw->abort();
        }
    });

    co_await raw;
    place.release(); // the connection is free for the next request to the host
    if (connectTimer) connectTimer->stop();
    if (idle) idle->stop();

    if (connectTimedOut) {
        throw HttpTransportError(HttpTransportError::Kind::socket,
                                 "Connection timed out: " + url.toString(QUrl::RemoveUserInfo).toStdString());
    }
    if (idleTooLong) {
        throw HttpTransportError(HttpTransportError::Kind::socket,
                                 "Nothing sent or received for " +
                                     std::to_string(options_.idleLimit.count()) +
                                     " ms: " + url.toString(QUrl::RemoveUserInfo).toStdString());
    }
    if (tooLarge) {
        throw HttpTransportError(HttpTransportError::Kind::tooLarge,
                                 "Answer larger than " + std::to_string(maxBytes) +
                                     " bytes: " + url.toString(QUrl::RemoveUserInfo).toStdString());
    }
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::ContentReSendError) {
        throw HttpTransportError(HttpTransportError::Kind::socket,
                                 "Connection closed before the answer (the request is not sent again): " +
                                     url.toString(QUrl::RemoveUserInfo).toStdString());
    }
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
    received += reply->readAll();
    if (received.size() > maxBytes) {
        throw HttpTransportError(HttpTransportError::Kind::tooLarge,
                                 "Answer larger than " + std::to_string(maxBytes) +
                                     " bytes: " + url.toString(QUrl::RemoveUserInfo).toStdString());
    }
    HttpReply answer;
    answer.statusCode = status.toInt();
    answer.reasonPhrase =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    answer.headers = reply->rawHeaderPairs();
    answer.body = std::move(received);
    co_return answer;
}

} // namespace lockwren
