/*
 * Two socket peers, each run by a thread of its own, that push bytes with blocking calls. The
 * server accepts one connection at a time, reads the request head and writes a chunked body; the
 * client connects, upgrades to web-socket and writes a single frame. Both send one small buffer
 * over and over, and publish their progress and their open descriptor through atomics. Each
 * destructor uses that descriptor to wake a blocked thread before joining it.
 */
#include "tests/support/raw_loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren::testing {

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// Port and address go in network byte order; port 0 lets the kernel pick a free port when binding.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Writes all of `data`; false once the peer is gone.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test process. A send may take only part of the data, so the loop
        // goes on from where it stopped.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads up to the end of an HTTP head ("\r\n\r\n"); the head, or empty when the peer went first.
std::string readHead(int fd)
{
    std::string head;
    char c = 0;
    // One byte per call, so that nothing behind the blank line is taken from the socket. A head
    // that reaches 64 KiB without its end also gives the empty string.
    while (head.size() < 64 * 1024 && ::recv(fd, &c, 1, 0) == 1) {
        head.push_back(c);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return {};
}

// Ends the connection from another thread: the thread that owns the socket wakes from its blocked
// call and closes it.
void shutDown(const std::atomic<int>& fd)
{
    const int open = fd.load();
    if (open >= 0) ::shutdown(open, SHUT_RDWR);
}

} // namespace

StreamingBodyServer::StreamingBodyServer(std::int64_t totalBytes) : total_(totalBytes)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(0);
    socklen_t length = sizeof(address);
    // After the bind to port 0, getsockname writes the port actually chosen back into `address`.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("StreamingBodyServer cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last: the thread uses the listener set up above.
    thread_ = std::thread([this] { serve(); });
}

StreamingBodyServer::~StreamingBodyServer()
{
    // Set before the wake-ups below, so that the thread finds it true when its blocked call
    // returns.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR); // wakes the blocked accept
    shutDown(connection_);
    // The listener is closed only after the join, so its number cannot be reused while the thread
    // may still accept on it.
    thread_.join();
    ::close(listener_);
}

QUrl StreamingBodyServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(port_));
}

void StreamingBodyServer::serve()
{
    const std::vector<char> piece(kPieceBytes, 'x');
    char size[32];
    // The chunk's size line in hexadecimal: 65536 bytes give "10000\r\n", 7 characters.
    const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", kPieceBytes);
    while (!stopping_) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        connection_ = fd;
        if (!readHead(fd).empty()) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n";
            bool open = sendAll(fd, head.data(), head.size());
            // The count moves by whole pieces and only once a chunk is out with its closing line
            // break, so chunk framing bytes are not counted.
            while (open && !stopping_ && sent_ < total_) {
                open = sendAll(fd, size, static_cast<std::size_t>(sizeLength)) &&
                       sendAll(fd, piece.data(), piece.size()) && sendAll(fd, "\r\n", 2);
                if (open) sent_ += static_cast<std::int64_t>(piece.size());
            }
            // A chunk of size zero tells the client that the body is complete.
            if (open) sendAll(fd, "0\r\n\r\n", 5);
        }
        // Cleared before the close, after which the system may give the same number to another
        // descriptor.
        connection_ = -1;
        ::close(fd);
    }
}

HugeFrameSender::HugeFrameSender(std::uint16_t port, std::int64_t payloadBytes) : payload_(payloadBytes)
{
    thread_ = std::thread([this, port] { run(port); });
}

HugeFrameSender::~HugeFrameSender()
{
    shutDown(socket_);
    thread_.join();
}

void HugeFrameSender::run(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    socket_ = fd;
    const auto address = loopback(port);
    const std::string handshake = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 13\r\n\r\n";
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        sendAll(fd, handshake.data(), handshake.size()) && readHead(fd).rfind("HTTP/1.1 101", 0) == 0) {
        upgraded_ = true;
        // A final text frame, masked (as every client frame) with a zero key, its length in 64 bits.
        std::array<unsigned char, 14> header{0x81, 0x80 | 127};
        // The length goes in big-endian order into bytes 2 to 9: for 65536, i = 5 shifts by 16 and
        // sets header[7] to 1, the others stay 0. Bytes 10 to 13 are the zero key, which leaves
        // the payload unchanged by masking.
        for (int i = 0; i < 8; ++i)
            header[2 + i] = static_cast<unsigned char>(static_cast<std::uint64_t>(payload_) >> (56 - 8 * i));
        bool open = sendAll(fd, reinterpret_cast<const char*>(header.data()), header.size());
        const std::vector<char> piece(kPieceBytes, 'a');
        while (open && sent_ < payload_) {
            // The last piece is cut to what remains: a payload of 100000 goes out as 65536 and
            // then 34464 bytes.
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), payload_ - sent_));
            open = sendAll(fd, piece.data(), count);
            if (open) sent_ += static_cast<std::int64_t>(count);
        }
    }
    socket_ = -1;
    if (fd >= 0) ::close(fd);
    // Reached on every path, a failed connection or a refused upgrade included, so a test waiting
    // for it does not hang on those.
    finished_ = true;
}

} // namespace lockwren::testing
