#pragma once

// A browser extension as the tests play it: a web-socket client that scans the ports, reads the
// greeting, sends request frames under its key and reads answers and pushes.

#include "core/cryptography/v1/format_v1.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"

#include <QTcpServer>
#include <QWebSocket>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lockwren::testing::extension {

// The platform's first-generation cryptography, computed in this process.
class InProcessCryptoPlatform : public LockwrenCorePlatform {
public:
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key) override
    {
        co_return v1::encryptToStringWithKey(message, base64Encode(key));
    }
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override
    {
        co_return v1::decryptStringWithKey(encryptedMessage, base64Encode(key));
    }
    // The sensitive copies asked of the platform: each text with its seconds to live.
    QCoro::Task<void> copySensitiveDataToClipboard(std::string text, std::int32_t secondsToLive) override
    {
        sensitiveCopies.emplace_back(std::move(text), secondsToLive);
        co_return;
    }
    std::vector<std::pair<std::string, std::int32_t>> sensitiveCopies;
};

// Installs the in-process platform for the life of a test.
struct InProcessCrypto {
    InProcessCrypto() { LockwrenCorePlatform::setInstance(platform); }
    std::shared_ptr<InProcessCryptoPlatform> platform = std::make_shared<InProcessCryptoPlatform>();
    PlatformInstanceGuard guard;
};

inline std::string newBrowserKey()
{
    std::string bytes(64, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

// `count` loopback ports that were free a moment ago.
inline std::vector<std::uint16_t> freeLoopbackPorts(int count)
{
    std::vector<std::unique_ptr<QTcpServer>> holders;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        server->listen(QHostAddress::LocalHost, 0);
        ports.push_back(server->serverPort());
        holders.push_back(std::move(server));
    }
    return ports;
}

// Whether this machine has an IPv6 loopback to listen on.
inline bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

class TestBrowser {
public:
    explicit TestBrowser(std::string authorizationId, std::string key, QString origin = {})
        : authorizationId(std::move(authorizationId)), key(std::move(key)), socket_(origin)
    {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received_.push_back(text.toStdString()); });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
            closed = true;
            closeReason = socket_.closeReason().toStdString();
        });
    }

    // Tries the ports in order; true once one greets with "LockWren".
    bool scan(const std::vector<std::uint16_t>& ports)
    {
        for (const auto port : ports) {
            if (connectTo(port)) return true;
        }
        return false;
    }

    // `host` as a URL writes it: "127.0.0.1", "[::1]".
    bool connectTo(std::uint16_t port, const QString& host = QStringLiteral("127.0.0.1"))
    {
        received_.clear();
        closed = false;
        socket_.open(QUrl(QStringLiteral("ws://%1:%2").arg(host).arg(port)));
        processEventsUntil([this] { return !received_.empty() || closed; }, 3000);
        if (received_.empty() || received_.front() != "LockWren") {
            socket_.abort();
            return false;
        }
        received_.pop_front();
        return true;
    }

    // The longest message this browser reads: past it the connection is dropped.
    void readUpTo(std::size_t bytes) { socket_.setMaxAllowedIncomingMessageSize(bytes); }

    void sendRaw(const std::string& text) { socket_.sendTextMessage(QString::fromStdString(text)); }

    void sendEncrypted(std::int64_t requestId, const Json& request, const std::string& underKey = {})
    {
        Json frame = Json::object();
        frame["authorizationId"] = authorizationId;
        frame["encryptedRequest"] =
            v1::encryptToStringWithKey(request.dump(), underKey.empty() ? key : underKey);
        frame["requestId"] = requestId;
        sendRaw(frame.dump());
    }

    // The next text frame, or nullopt after the timeout.
    std::optional<Json> next(int timeoutMs = 5000)
    {
        processEventsUntil([this] { return !received_.empty(); }, timeoutMs);
        if (received_.empty()) return std::nullopt;
        auto text = std::move(received_.front());
        received_.pop_front();
        return parseJson(text);
    }

    // The next answer frame; pushes met on the way are kept for nextPush.
    std::optional<Json> nextAnswer(int timeoutMs = 5000)
    {
        while (auto frame = next(timeoutMs)) {
            if (!frame->contains("encryptedMessage")) return frame;
            pushes_.push_back(open(*frame, "encryptedMessage"));
        }
        return std::nullopt;
    }

    // The next push, decrypted.
    std::optional<Json> nextPush(int timeoutMs = 5000)
    {
        if (pushes_.empty()) {
            while (auto frame = next(timeoutMs)) {
                if (frame->contains("encryptedMessage")) return open(*frame, "encryptedMessage");
            }
            return std::nullopt;
        }
        auto push = std::move(pushes_.front());
        pushes_.pop_front();
        return push;
    }

    // The decrypted content of "encryptedResponse" or "encryptedMessage".
    Json open(const Json& frame, const char* member) const
    {
        const auto result = v1::decryptStringWithKey(frame.at(member).get<std::string>(), key);
        return parseJson(result.value().value());
    }

    // Sends a request and returns its decrypted answer (the frame must carry "encryptedResponse").
    Json call(std::int64_t requestId, const Json& request)
    {
        sendEncrypted(requestId, request);
        const auto answer = nextAnswer();
        if (!answer || !answer->contains("encryptedResponse"))
            return Json{{"frame", answer ? *answer : Json()}};
        return open(*answer, "encryptedResponse");
    }

    std::size_t pending() const { return received_.size(); }

    std::string authorizationId;
    std::string key;
    bool closed = false;
    std::string closeReason;

private:
    QWebSocket socket_;
    std::deque<std::string> received_;
    std::deque<Json> pushes_;
};

} // namespace lockwren::testing::extension
