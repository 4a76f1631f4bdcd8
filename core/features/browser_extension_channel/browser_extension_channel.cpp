#include "core/features/browser_extension_channel/browser_extension_channel.h"

#include "core/cryptography/lockwren_password_generator.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/large_block.h"
#include "platform/runtime/worker.h"

#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace lockwren {

namespace {

using channel::EnvelopeError;

// The key bytes of a browser; nullopt when its text is not a usable key.
std::optional<std::vector<std::uint8_t>> keyBytes(const std::string& secretKeyBase64)
{
    auto bytes = base64Decode(secretKeyBase64);
    if (!bytes || bytes->size() != 64) return std::nullopt;
    return bytes;
}

// A decrypted request object: JsonReadError when it is not JSON (a format error of the envelope).
struct NotAnObject : std::runtime_error {
    NotAnObject() : std::runtime_error("The request is not an object") {}
};

Json readRequestObject(const std::string& plaintext)
{
    if (plaintext.size() > channel::kMaxRequestBytes) throw JsonReadError("The request is too long");
    Json request = parseJson(plaintext, kMaxReceivedJsonDepth);
    if (!request.is_object()) throw NotAnObject();
    return request;
}

QCoro::Task<std::string> encryptUnder(std::string text, std::vector<std::uint8_t> key)
{
    auto encrypt = LockWrenCryptographyV1::encryptToStringWithKey(std::move(text), std::move(key));
    std::string encrypted = co_await std::move(encrypt);
    co_return encrypted;
}

QCoro::Task<std::string> encryptUnder(std::shared_ptr<const std::string> text, std::vector<std::uint8_t> key)
{
    auto encrypt = LockWrenCryptographyV1::encryptToStringWithKey(std::move(text), std::move(key));
    std::string encrypted = co_await std::move(encrypt);
    co_return encrypted;
}

// A text the platform refuses to read (empty, or not of its forms) does not authenticate either:
// the browser hears "decryption_failed", and a pending set-up keeps its attempt. Browsers send the
// tagged form only: the older forms carry no MAC, and a platform that reads them as authentic would
// take anyone's text for the browser's.
QCoro::Task<DecryptionResult> decryptUnder(std::string text, std::vector<std::uint8_t> key)
{
    if (!text.starts_with(v1::kFormatK001Tag)) co_return DecryptionResult::error();
    std::optional<DecryptionResult> result;
    try {
        auto decrypt = LockWrenCryptographyV1::decryptStringWithKeyOrThrow(std::move(text), std::move(key));
        result = co_await std::move(decrypt);
    } catch (const std::exception&) {
    }
    co_return result ? std::move(*result) : DecryptionResult::error();
}

// The UTF-16 text of an answer frame; a long one is converted on a worker (the vault list of a
// large vault is megabytes), and the event loop keeps serving the other frames meanwhile.
constexpr std::size_t kAnswerBytesForWorker = 64 * 1024;

// A frame's text, over the large block when it holds it (`text` must not outlive `memory`, nor be
// kept once sent: the next answer writes there).
struct FrameText {
    std::optional<LargeBlockLease> memory;
    QString text;
};

// `text` widened into `out` when it is ASCII (as an answer that carries an encrypted text always is:
// base64 in its envelope); false, and `out` partly written, otherwise.
bool widenAscii(std::string_view text, char16_t* out)
{
    unsigned char seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        seen |= c;
        out[i] = c;
    }
    return seen < 0x80;
}

// The frame of a long answer: written in the large block (its fresh pages are the first list's
// cost), or as a text of its own when the block is taken or the answer is not ASCII.
FrameText longFrameText(const std::string& answer)
{
    if (auto memory = LargeBlockLease::borrow(answer.size() * sizeof(char16_t))) {
        auto* out = static_cast<char16_t*>(memory->data());
        if (widenAscii(answer, out)) {
            QString text = QString::fromRawData(reinterpret_cast<const QChar*>(out),
                                                static_cast<qsizetype>(answer.size()));
            return FrameText{std::move(memory), std::move(text)};
        }
    }
    return FrameText{std::nullopt, QString::fromStdString(answer)};
}

QCoro::Task<FrameText> frameText(std::string answer)
{
    if (answer.size() < kAnswerBytesForWorker)
        co_return FrameText{std::nullopt, QString::fromStdString(answer)};
    auto convert = [answer = std::move(answer)] { return longFrameText(answer); };
    auto converting = runOnWorker(std::move(convert));
    FrameText frame = co_await std::move(converting);
    co_return frame;
}

void clearSecret(std::string& secret)
{
    wipe(secret.data(), secret.size());
    secret.clear();
}

// The loopback addresses the channel listens on: 127.0.0.1, and ::1 unless a bind there shows that
// the machine has no IPv6 loopback. A bind that fails otherwise keeps ::1: a port is then taken on
// both addresses or on none, never left on ::1 to another program.
std::vector<QHostAddress::SpecialAddress> loopbackAddresses()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0) && channel::meansNoIpv6Loopback(probe.serverError()))
        return {QHostAddress::LocalHost};
    return {QHostAddress::LocalHost, QHostAddress::LocalHostIPv6};
}

} // namespace

BrowserExtensionChannel::BrowserExtensionChannel(
    std::shared_ptr<AuthorizationSocketClientsPersistor> persistor, BrowserRequestDelegate delegate,
    BrowserExtensionChannelOptions options)
    : Observable<LockWrenSocketServerState>(LockWrenSocketServerState::none()),
      persistor_(std::move(persistor)), defaultDelegate_(std::move(delegate)), options_(std::move(options))
{
    setupTimer_.setSingleShot(true);
    QObject::connect(&setupTimer_, &QTimer::timeout, this, [this] { cancelOrCleanupSetup(); });
    acceptRetry_.setSingleShot(true);
    QObject::connect(&acceptRetry_, &QTimer::timeout, this, [this] {
        for (const auto& [address, server] : listeners_) {
            if (server->isListening())
                server->resumeAccepting();
            else if (value().usedPort)
                server->listen(address, *value().usedPort);
        }
    });
}

BrowserExtensionChannel::~BrowserExtensionChannel()
{
    *alive_ = false;
    clearSecret(setupCode_);
    for (const auto& listener : listeners_)
        listener.server->close();
}

QCoro::Task<void> BrowserExtensionChannel::startServerSocker()
{
    auto start = initOnMainThread(defaultDelegate_);
    co_await std::move(start);
}

QCoro::Task<void> BrowserExtensionChannel::initOnMainThread(BrowserRequestDelegate delegate)
{
    if (!options_.isDesktop || !listeners_.empty()) co_return;
    const auto alive = alive_;
    auto read =
        persistor_->getReadableClients([this](std::size_t position) { reportUnreadableEntry(position); });
    auto stored = co_await std::move(read);
    if (!*alive) co_return;
    publish(value().copyWith(std::move(stored)));

    delegate_ = std::move(delegate);
    for (const auto address : loopbackAddresses()) {
        auto* server =
            new QWebSocketServer(QStringLiteral("LockWren"), QWebSocketServer::NonSecureMode, this);
        // Web pages are refused at the handshake: only extensions (and programs without an Origin)
        // may reach the channel.
        QObject::connect(server, &QWebSocketServer::originAuthenticationRequired, this,
                         [](QWebSocketCorsAuthenticator* authenticator) {
                             authenticator->setAllowed(channel::isAllowedOrigin(authenticator->origin()));
                         });
        QObject::connect(server, &QWebSocketServer::newConnection, this,
                         [this, server] { onNewConnection(server); });
        QObject::connect(
            server, &QWebSocketServer::acceptError, this,
            [this](QAbstractSocket::SocketError error) { onAcceptError(static_cast<int>(error)); });
        // A connection that never completes its opening handshake goes as an idle greeted one does.
        server->setHandshakeTimeout(options_.proofDeadline);
        listeners_.push_back({address, server});
    }
    for (const auto port : options_.ports) {
        if (listenOn(port)) {
            publish(value().copyWith(std::nullopt, port));
            co_return;
        }
        printLine("port " + std::to_string(port) + " is occupied. Trying next one...");
    }
    // "All ports are occupied": the start ends without a port; the shell shows that no port is used.
}

// A port is the channel's once it holds it on every loopback address; a port held on one of them by
// another program is occupied, and what the channel took of it is let go.
bool BrowserExtensionChannel::listenOn(std::uint16_t port)
{
    for (const auto& listener : listeners_) {
        if (!listener.server->listen(listener.address, port)) {
            for (const auto& taken : listeners_)
                taken.server->close();
            return false;
        }
    }
    return true;
}

void BrowserExtensionChannel::printLine(const std::string& line) const
{
    if (options_.console)
        options_.console(line);
    else
        std::cerr << line << '\n';
}

// The listening socket stops accepting after a failure that is not temporary (no file descriptor
// left, above all): without this the port would stay bound and never serve again.
void BrowserExtensionChannel::onAcceptError(int error)
{
    printLine("accepting a connection failed (socket error " + std::to_string(error) +
              "); accepting again in " + std::to_string(options_.acceptRetryDelay.count()) + " ms");
    if (!acceptRetry_.isActive()) acceptRetry_.start(options_.acceptRetryDelay);
}

void BrowserExtensionChannel::reportUnreadableEntry(std::size_t position)
{
    auto reporter = options_.reporter ? options_.reporter : std::shared_ptr<ErrorReporter>();
    const auto failure = std::make_exception_ptr(
        std::runtime_error("Authorized browser entry " + std::to_string(position) + " cannot be read"));
    if (reporter)
        fireAndForget(reporter->reportException(std::nullopt, failure));
    else
        reportWithoutWaiting(failure);
}

void BrowserExtensionChannel::onNewConnection(QWebSocketServer* server)
{
    while (server->hasPendingConnections()) {
        QWebSocket* socket = server->nextPendingConnection();
        if (!socket) continue;
        socket->setParent(this);
        if (!channel::isAllowedOrigin(socket->origin())) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        // One frame past the bound closes the connection once its header is read; only the
        // message's cap would let a single frame grow to gigabytes first.
        socket->setMaxAllowedIncomingFrameSize(channel::kMaxRequestBytes);
        socket->setMaxAllowedIncomingMessageSize(channel::kMaxRequestBytes);
        // An answer leaves as one frame: a reader joins the frames of a message by copying the text
        // read so far at each one (the list of a large vault is megabytes, cut in 512 KiB frames).
        socket->setOutgoingFrameSize(
            std::min<quint64>(channel::kMaxAnswerBytes, QWebSocket::maxOutgoingFrameSize()));
        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                         [this, socket](const QString& text) { onTextFrame(socket, text); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        holdUnproven(socket);
        socket->sendTextMessage(
            QString::fromLatin1(channel::kGreeting.data(), static_cast<int>(channel::kGreeting.size())));
    }
}

void BrowserExtensionChannel::holdUnproven(QWebSocket* socket)
{
    std::erase_if(unproven_, [](const QPointer<QWebSocket>& held) { return held.isNull(); });
    // The oldest goes first: a browser that connects while the cap is held gets in and has the
    // whole deadline to send its first request.
    const std::size_t cap = std::max<std::size_t>(options_.maxUnprovenConnections, 1);
    while (unproven_.size() >= cap) {
        const QPointer<QWebSocket> oldest = unproven_.front();
        unproven_.pop_front();
        if (oldest) oldest->abort();
    }
    unproven_.emplace_back(socket);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, this, [this, socket] {
        const auto held = std::find(unproven_.begin(), unproven_.end(), socket);
        if (held == unproven_.end()) return;
        unproven_.erase(held);
        socket->abort();
    });
    deadline->start(options_.proofDeadline);
}

void BrowserExtensionChannel::markProven(const QPointer<QWebSocket>& socket)
{
    if (!socket) return;
    std::erase_if(unproven_, [&](const QPointer<QWebSocket>& held) { return held == socket; });
}

void BrowserExtensionChannel::onTextFrame(QWebSocket* socket, const QString& text)
{
    fireAndForget(answerFrame(QPointer<QWebSocket>(socket), text.toStdString()));
}

QCoro::Task<void> BrowserExtensionChannel::answerFrame(QPointer<QWebSocket> socket, std::string text)
{
    auto serve = secureProtocolWrapper(socket, std::move(text));
    std::string answer = co_await std::move(serve);
    if (!socket) co_return;
    auto convert = frameText(std::move(answer));
    const FrameText frame = co_await std::move(convert);
    // Qt copies the text as UTF-8 before it returns: the block is free for the next answer.
    if (socket) socket->sendTextMessage(frame.text);
}

QCoro::Task<std::string> BrowserExtensionChannel::secureProtocolWrapper(QPointer<QWebSocket> socket,
                                                                        std::string text)
{
    auto read = channel::readRequestFrame(text);
    if (auto* error = std::get_if<EnvelopeError>(&read)) co_return channel::answerWithError(*error);
    auto frame = std::get<channel::RequestFrame>(std::move(read));
    const auto requestId = frame.requestId;
    const auto alive = alive_;
    try {
        if (auto client = findClient(frame.authorizationId)) {
            auto serve = serveAuthorised(socket, std::move(frame), std::move(*client));
            std::string answer = co_await std::move(serve);
            co_return answer;
        }
        if (pendingClient_ && pendingClient_->authorizationId == frame.authorizationId) {
            auto serve = servePending(socket, std::move(frame));
            std::string answer = co_await std::move(serve);
            co_return answer;
        }
        co_return channel::answerWithError({channel::kUnauthorizedClient, requestId});
    } catch (const JsonReadError&) {
        co_return channel::answerWithError({channel::kSecureProtocolError, requestId});
    } catch (...) {
        co_return channel::answerWithError({channel::kAppError, requestId});
    }
}

QCoro::Task<std::string> BrowserExtensionChannel::serveAuthorised(QPointer<QWebSocket> socket,
                                                                  channel::RequestFrame frame,
                                                                  AuthorizedSocketClient client)
{
    const auto requestId = frame.requestId;
    if (frame.encryptedRequest.empty())
        co_return channel::answerWithError({channel::kEmptyRequest, requestId});
    auto key = keyBytes(client.secretKeyBase64);
    clearSecret(client.secretKeyBase64);
    if (!key) co_return channel::answerWithError({channel::kSecureProtocolError, requestId});
    const auto alive = alive_;
    auto decrypt = decryptUnder(std::move(frame.encryptedRequest), *key);
    auto decrypted = co_await std::move(decrypt);
    if (!*alive) co_return std::string();
    if (!decrypted.authenticationSuccess() || !decrypted.value())
        co_return channel::answerWithError({channel::kDecryptionFailed, requestId});
    markProven(socket);
    // Pushes go where the browser last spoke from, and only once it proved it holds its key.
    if (findClient(client.authorizationId)) channelsByAuthorizationId_[client.authorizationId] = socket;
    std::string plaintext = *decrypted.value();
    Json request = readRequestObject(plaintext);
    clearSecret(plaintext);
    auto handle = delegate_(std::move(request));
    auto answer = co_await std::move(handle);
    if (!answer) co_return channel::answerWithError({channel::kAppError, requestId});
    auto encrypt = encryptUnder(std::move(answer), *key);
    std::string encrypted = co_await std::move(encrypt);
    sodium_memzero(key->data(), key->size());
    co_return channel::answerWithResponse(requestId, std::move(encrypted));
}

QCoro::Task<std::string> BrowserExtensionChannel::servePending(QPointer<QWebSocket> socket,
                                                               channel::RequestFrame frame)
{
    const auto requestId = frame.requestId;
    // The attempt is taken before anything is awaited: frames that arrive together never get more
    // guesses than the set-up allows.
    if (remainingAttempts_ <= 0)
        co_return channel::answerWithError({channel::kUnauthorizedClient, requestId});
    --remainingAttempts_;
    ++attemptsInFlight_;
    const std::uint64_t setup = setup_;
    const auto alive = alive_;
    auto key = keyBytes(pendingClient_->secretKeyBase64);
    // Whatever happens below, the attempt ends (and the set-up with the last one).
    struct AttemptEnd {
        BrowserExtensionChannel* self;
        std::shared_ptr<bool> alive;
        std::uint64_t setup;
        bool giveBack = false;
        ~AttemptEnd()
        {
            if (!*alive) return;
            if (giveBack && self->setup_ == setup) ++self->remainingAttempts_;
            self->finishAttempt(setup);
        }
    } attemptEnd{this, alive, setup};
    if (!key) co_return channel::answerWithError({channel::kSecureProtocolError, requestId});
    auto decrypt = decryptUnder(std::move(frame.encryptedRequest), *key);
    auto decrypted = co_await std::move(decrypt);
    if (!decrypted.authenticationSuccess() || !decrypted.value()) {
        attemptEnd.giveBack = true;
        co_return channel::answerWithError({channel::kDecryptionFailed, requestId});
    }
    if (*alive) markProven(socket);
    std::string plaintext = *decrypted.value();
    Json request = readRequestObject(plaintext);
    clearSecret(plaintext);
    const auto name = request.find("request");
    if (name == request.end() || !name->is_string() || name->get<std::string>() != "verifySetupCode") {
        attemptEnd.giveBack = true;
        co_return channel::answerWithError({channel::kUnauthorizedClient, requestId});
    }
    const auto code = request.find("code");
    std::string given = code != request.end() && code->is_string() ? code->get<std::string>() : std::string();
    auto verify = verifyCode(std::move(given), setup);
    const bool verified = co_await std::move(verify);
    Json answer = Json::object();
    answer["isVerified"] = verified;
    auto encrypt = encryptUnder(answer.dump(), *key);
    std::string encrypted = co_await std::move(encrypt);
    sodium_memzero(key->data(), key->size());
    co_return channel::answerWithResponse(requestId, std::move(encrypted));
}

QCoro::Task<bool> BrowserExtensionChannel::verifyCode(std::string code, std::uint64_t setup)
{
    const auto alive = alive_;
    auto lock = verificationMutex_.lock();
    auto guard = co_await std::move(lock);
    if (!*alive) co_return false;
    const bool current = setup_ == setup && pendingClient_ && setupCompleter_;
    const bool matches = current && channel::constantTimeEquals(code, setupCode_);
    clearSecret(code);
    if (!matches) co_return false;

    auto client = *pendingClient_;
    client.creationDate = options_.clock();
    const auto completer = setupCompleter_;
    // Stored before the browser hears that it is verified; queued behind a revocation of the same id.
    auto store = storeMutex_.lock();
    auto storeGuard = co_await std::move(store);
    auto add = persistor_->addClient(client);
    co_await std::move(add);
    if (!*alive) co_return false;
    auto clients = value().authorizedSocketClients;
    clients.push_back(std::move(client));
    publish(value().copyWith(std::move(clients)));
    if (setup_ == setup) cancelOrCleanupSetup();
    completer->complete();
    co_return true;
}

void BrowserExtensionChannel::finishAttempt(std::uint64_t setup)
{
    if (setup_ != setup) return;
    --attemptsInFlight_;
    if (remainingAttempts_ <= 0 && attemptsInFlight_ <= 0 && pendingClient_) cancelOrCleanupSetup();
}

std::pair<std::string, std::shared_ptr<CompletionSignal>>
BrowserExtensionChannel::generateSetupCode(std::string name, std::string authorizationId,
                                           std::string secretKeyBase64, std::int64_t authorizerVaultIndex)
{
    fireAndForget(revokeAuthorizedSocketClient(authorizationId));
    cancelOrCleanupSetup();
    ++setup_;
    setupCode_ = LockWrenPasswordGenerator::generateRandomDigicode();
    setupCompleter_ = CompletionSignal::make();
    pendingClient_ = AuthorizedSocketClient{std::move(authorizationId), std::move(secretKeyBase64),
                                            std::move(name), options_.clock(), authorizerVaultIndex};
    remainingAttempts_ = 3;
    attemptsInFlight_ = 0;
    setupTimer_.start(options_.setupLifetime);
    return {setupCode_, setupCompleter_};
}

void BrowserExtensionChannel::cancelOrCleanupSetup()
{
    clearSecret(setupCode_);
    setupCompleter_.reset();
    if (pendingClient_) clearSecret(pendingClient_->secretKeyBase64);
    pendingClient_.reset();
    remainingAttempts_ = 0;
    attemptsInFlight_ = 0;
    setupTimer_.stop();
    ++setup_;
}

QCoro::Task<void> BrowserExtensionChannel::revokeAuthorizedSocketClient(std::string authorizationId)
{
    const auto alive = alive_;
    const auto client = findClient(authorizationId);
    QPointer<QWebSocket> socket;
    if (const auto found = channelsByAuthorizationId_.find(authorizationId);
        found != channelsByAuthorizationId_.end()) {
        socket = found->second;
        channelsByAuthorizationId_.erase(found);
    }
    // Forgotten at once in memory, and queued at once in storage: a set-up of the same id verified
    // meanwhile is stored after this removal, never removed by it.
    auto clients = value().authorizedSocketClients;
    std::erase_if(clients, [&](const auto& c) { return c.authorizationId == authorizationId; });
    publish(value().copyWith(std::move(clients)));
    auto forget = forgetStored(authorizationId);

    if (client && socket) {
        Json revoked = Json::object();
        revoked["msgFromApp"] = "revoked";
        const auto key = keyBytes(client->secretKeyBase64);
        if (key) {
            auto encrypt = encryptUnder(revoked.dump(), *key);
            std::string encrypted;
            try {
                encrypted = co_await std::move(encrypt);
            } catch (...) {
            }
            if (socket && !encrypted.empty()) {
                socket->sendTextMessage(QString::fromStdString(channel::pushFrame(encrypted)));
                socket->flush();
            }
        }
        if (socket) socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("revoked"));
    }
    co_await std::move(forget);
    (void)alive;
}

QCoro::Task<void> BrowserExtensionChannel::revokeBrowsersOfVault(std::int64_t vaultIndex)
{
    std::vector<std::string> ids;
    for (const auto& client : value().authorizedSocketClients)
        if (client.authorizerVaultIndex == vaultIndex) ids.push_back(client.authorizationId);
    // Started together: each revocation forgets its browser before its first wait.
    std::vector<QCoro::Task<void>> revocations;
    for (auto& id : ids)
        revocations.push_back(revokeAuthorizedSocketClient(std::move(id)));
    for (auto& revocation : revocations)
        co_await std::move(revocation);
}

QCoro::Task<void> BrowserExtensionChannel::forgetStored(std::string authorizationId)
{
    auto lock = storeMutex_.lock();
    auto guard = co_await std::move(lock);
    auto remove = persistor_->removeClient(std::move(authorizationId));
    co_await std::move(remove);
}

void BrowserExtensionChannel::refreshAllVaultsInBrowserExtensions()
{
    if (options_.onRefresh) options_.onRefresh(!value().authorizedSocketClients.empty());
    Json message = Json::object();
    message["msgFromApp"] = "forceRefresh";
    broadcast(std::move(message));
}

void BrowserExtensionChannel::broadcast(Json message)
{
    if (!options_.isDesktop) return;
    for (const auto& [authorizationId, socket] : channelsByAuthorizationId_)
        fireAndForget(sendMessageToBrowser(message, authorizationId, socket));
}

QCoro::Task<void> BrowserExtensionChannel::sendMessageToBrowser(Json message, std::string authorizationId,
                                                                QPointer<QWebSocket> socket)
{
    const auto client = findClient(authorizationId);
    if (!client) co_return;
    const auto key = keyBytes(client->secretKeyBase64);
    if (!key) co_return;
    try {
        auto encrypt = encryptUnder(message.dump(), *key);
        const std::string encrypted = co_await std::move(encrypt);
        if (socket) socket->sendTextMessage(QString::fromStdString(channel::pushFrame(encrypted)));
    } catch (...) {
        // A connection gone or a message that cannot be written: the browser simply gets nothing.
    }
}

std::optional<AuthorizedSocketClient>
BrowserExtensionChannel::findClient(const std::string& authorizationId) const
{
    for (const auto& client : value().authorizedSocketClients)
        if (client.authorizationId == authorizationId) return client;
    return std::nullopt;
}

} // namespace lockwren
