#pragma once

// The browser-extension channel on this desktop: a web-socket server on the loopback interface that
// greets every connection, unwraps each request frame from its encrypted envelope, serves the
// authorised browsers through the request delegate, pushes notices to them, and runs the one-time
// set-up code by which a new browser becomes authorised.

#include "core/api/local_persistors/authorization_socket_clients_persistor.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/browser_extension_channel/completion_signal.h"
#include "core/features/browser_extension_channel/lockwren_socket_server.h"
#include "core/features/browser_extension_channel/lockwren_socket_server_state.h"
#include "core/features/browser_extension_channel/socket_envelope.h"
#include "core/utils/date_time.h"
#include "core/utils/json_value.h"
#include "platform/runtime/async_mutex.h"
#include "platform/runtime/observable.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace lockwren {

class ErrorReporter;

// The request handler: from a decrypted request object to the JSON text of the answer object, shared
// (the vault list's text is kept for the lists that follow) and wiped by its last holder
// (`sharedWipedText`).
using BrowserRequestDelegate = std::function<QCoro::Task<std::shared_ptr<const std::string>>(Json request)>;

struct BrowserExtensionChannelOptions {
    bool isDesktop = true;
    std::vector<std::uint16_t> ports = channel::candidatePorts();
    std::chrono::milliseconds setupLifetime = std::chrono::seconds(60);
    std::function<DateTime()> clock = &DateTime::nowLocal;
    // Console lines ("port <p> is occupied. Trying next one..."); printed to stderr when empty.
    std::function<void(const std::string&)> console;
    // Where an unreadable stored browser is reported; the registered reporter when null.
    std::shared_ptr<ErrorReporter> reporter;
    // Connections none of whose frames decrypted yet, held at once: a new one past the cap closes
    // the oldest of them. Each is closed when none of its frames decrypted within `proofDeadline` of
    // its greeting; the opening handshake has the same time.
    std::size_t maxUnprovenConnections = channel::kMaxUnprovenConnections;
    std::chrono::milliseconds proofDeadline = channel::kProofDeadline;
    // When accepting a connection fails (the process out of file descriptors), accepting starts
    // again after this wait.
    std::chrono::milliseconds acceptRetryDelay = std::chrono::seconds(1);
    // Called on every refresh of the browsers (each publication of a vault's content and each lock),
    // before they are told; `browserAuthorised` says whether any browser may ask for the list at all
    // (work done for the browsers ahead of their asking is wasted without one).
    std::function<void(bool browserAuthorised)> onRefresh;
};

class BrowserExtensionChannel : public QObject,
                                public LockWrenSocketServer,
                                public Observable<LockWrenSocketServerState> {
public:
    // `delegate` serves the requests of authorised browsers once started by startServerSocker.
    BrowserExtensionChannel(std::shared_ptr<AuthorizationSocketClientsPersistor> persistor,
                            BrowserRequestDelegate delegate, BrowserExtensionChannelOptions options = {});
    ~BrowserExtensionChannel() override;

    bool isDesktop() const { return options_.isDesktop; }

    // Reads the stored browsers, then listens on the first free port of the list. Never fails once
    // the stored browsers are read; an unreadable entry is skipped and reported.
    QCoro::Task<void> initOnMainThread(BrowserRequestDelegate delegate);
    QCoro::Task<void> startServerSocker() override;

    // The 6-digit code and the signal completed once a browser proved it knows the code (and its
    // authorisation is stored). A new set-up replaces a pending one, whose signal never completes.
    std::pair<std::string, std::shared_ptr<CompletionSignal>>
    generateSetupCode(std::string name, std::string authorizationId, std::string secretKeyBase64,
                      std::int64_t authorizerVaultIndex);
    void cancelOrCleanupSetup();
    QCoro::Task<void> revokeAuthorizedSocketClient(std::string authorizationId);
    // Every browser of that vault is forgotten in memory at once (before the first wait), then told
    // it is revoked, its connection closed and its entry removed from storage.
    QCoro::Task<void> revokeBrowsersOfVault(std::int64_t vaultIndex) override;

    void refreshAllVaultsInBrowserExtensions() override;
    void broadcast(Json message);

    // Whether a set-up is pending (for the screens and tests).
    bool hasPendingSetup() const { return pendingClient_.has_value(); }

private:
    bool listenOn(std::uint16_t port);
    void onNewConnection(QWebSocketServer* server);
    void holdUnproven(QWebSocket* socket);
    void markProven(const QPointer<QWebSocket>& socket);
    void onAcceptError(int error);
    void printLine(const std::string& line) const;
    void onTextFrame(QWebSocket* socket, const QString& text);
    QCoro::Task<void> answerFrame(QPointer<QWebSocket> socket, std::string text);
    QCoro::Task<std::string> secureProtocolWrapper(QPointer<QWebSocket> socket, std::string text);
    QCoro::Task<std::string> serveAuthorised(QPointer<QWebSocket> socket, channel::RequestFrame frame,
                                             AuthorizedSocketClient client);
    QCoro::Task<std::string> servePending(QPointer<QWebSocket> socket, channel::RequestFrame frame);
    QCoro::Task<bool> verifyCode(std::string code, std::uint64_t setup);
    QCoro::Task<void> sendMessageToBrowser(Json message, std::string authorizationId,
                                           QPointer<QWebSocket> socket);
    QCoro::Task<void> forgetStored(std::string authorizationId);
    std::optional<AuthorizedSocketClient> findClient(const std::string& authorizationId) const;
    void finishAttempt(std::uint64_t setup);
    void reportUnreadableEntry(std::size_t position);

    std::shared_ptr<AuthorizationSocketClientsPersistor> persistor_;
    BrowserRequestDelegate defaultDelegate_;
    BrowserExtensionChannelOptions options_;
    BrowserRequestDelegate delegate_;
    // The channel's port on each loopback address of the machine (127.0.0.1, and ::1 where it has
    // IPv6): "localhost" names both, and a browser may try either first.
    struct Listener {
        QHostAddress::SpecialAddress address;
        QWebSocketServer* server;
    };
    std::vector<Listener> listeners_;
    std::map<std::string, QPointer<QWebSocket>> channelsByAuthorizationId_;
    // Greeted connections none of whose frames decrypted yet, oldest first.
    std::deque<QPointer<QWebSocket>> unproven_;
    QTimer acceptRetry_;

    // The pending set-up; `setup_` numbers set-ups so that late work of an ended one is recognised.
    std::string setupCode_;
    std::optional<AuthorizedSocketClient> pendingClient_;
    int remainingAttempts_ = 0;
    int attemptsInFlight_ = 0;
    std::shared_ptr<CompletionSignal> setupCompleter_;
    QTimer setupTimer_;
    std::uint64_t setup_ = 0;
    // One verification at a time; stored-list changes in the order they were asked.
    AsyncMutex verificationMutex_;
    AsyncMutex storeMutex_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lockwren
