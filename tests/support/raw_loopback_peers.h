#pragma once

// Peers that push bytes at the pace of the loopback interface from threads of their own, whatever
// the event loop of the process under test does: a server streaming an endless answer and a client
// sending one huge web-socket frame. Built on plain sockets, so that they hold almost nothing of
// what they send (what the process holds is then the code under test's doing).

#include <QUrl>

#include <atomic>
#include <cstdint>
#include <thread>

namespace lockwren::testing {

// An HTTP/1.1 server on 127.0.0.1 that answers every request with status 200 and a chunked body
// (no length) of `totalBytes`, written as fast as the client reads it.
class StreamingBodyServer {
public:
    explicit StreamingBodyServer(std::int64_t totalBytes);
    ~StreamingBodyServer();
    StreamingBodyServer(const StreamingBodyServer&) = delete;
    StreamingBodyServer& operator=(const StreamingBodyServer&) = delete;

    // "http://127.0.0.1:<port>/stream".
    QUrl url() const;
    // Body bytes handed to the connection so far.
    std::int64_t bodyBytesSent() const { return sent_.load(); }

private:
    void serve();

    std::int64_t total_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connection_{-1};
    std::atomic<std::int64_t> sent_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A web-socket client of 127.0.0.1:<port> that completes the opening handshake, then sends one
// text frame announcing `payloadBytes` and streams its payload until it is all sent or the server
// closes the connection.
class HugeFrameSender {
public:
    HugeFrameSender(std::uint16_t port, std::int64_t payloadBytes);
    ~HugeFrameSender();
    HugeFrameSender(const HugeFrameSender&) = delete;
    HugeFrameSender& operator=(const HugeFrameSender&) = delete;

    // The payload was sent whole, or the connection ended first.
    bool finished() const { return finished_.load(); }
    // The server upgraded the connection (its answer to the handshake was 101).
    bool upgraded() const { return upgraded_.load(); }
    std::int64_t payloadBytesSent() const { return sent_.load(); }

private:
    void run(std::uint16_t port);

    std::int64_t payload_;
    std::atomic<int> socket_{-1};
    std::atomic<std::int64_t> sent_{0};
    std::atomic<bool> upgraded_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace lockwren::testing
