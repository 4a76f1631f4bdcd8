#include "core/utils/http/http_client.h"

#include "core/utils/http/http_transport_error.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/peak_memory.h"
#include "tests/support/raw_loopback_peers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace lockwren::http_client_test {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::runTask;
using testing::ScriptedResponse;

TEST(HttpClientMethods, OnlyIdempotentMethodsMayBeSentTwice)
{
    struct Case {
        const char* verb;
        bool idempotent;
    };
    const Case cases[] = {{"GET", true},      {"HEAD", true},  {"PUT", true},   {"DELETE", true},
                          {"OPTIONS", true},  {"TRACE", true}, {"POST", false}, {"PATCH", false},
                          {"CONNECT", false}, {"MOVE", false}, {"post", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        EXPECT_EQ(isIdempotentMethod(c.verb), c.idempotent);
    }
}

// A route that takes each request (the server logs it) and, the first `drops` times, closes the
// connection without answering: a server whose answer is lost after it acted on the request.
void routeDroppingFirst(LoopbackHttpServer& server, std::string method, std::string path, int drops)
{
    auto seen = std::make_shared<int>(0);
    server.route(std::move(method), std::move(path), [seen, drops](const testing::RecordedRequest&) {
        if ((*seen)++ < drops) {
            ScriptedResponse dropped;
            dropped.closeWithoutAnswer = true;
            return dropped;
        }
        return ScriptedResponse::json(R"({"ok":true})");
    });
}

class HttpClientTest : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    HttpClient client{HttpClient::Options{}, nullptr};

    HttpReply send(const char* verb, const char* path, QByteArray body = {})
    {
        return runTask(
            client.send(verb, server.url(path), {{"Content-Type", "application/json"}}, std::move(body)));
    }
};

TEST_F(HttpClientTest, APostWhoseAnswerIsLostGoesOutOnceAndFailsAsASocketFailure)
{
    server.route("GET", "/warm", ScriptedResponse::json("{}"));
    const QByteArray body = R"({"events":["e1","e2"]})";
    for (const bool keptAlive : {false, true}) {
        SCOPED_TRACE(keptAlive ? "on a kept-alive connection" : "on a new connection");
        routeDroppingFirst(server, "POST", "/append", 1);
        if (keptAlive) send("GET", "/warm");
        server.clearRequests();
        try {
            send("POST", "/append", body);
            ADD_FAILURE() << "expected a transport failure";
        } catch (const HttpTransportError& e) {
            EXPECT_TRUE(e.isSocketFailure()) << e.what();
        }
        ASSERT_EQ(server.requests().size(), 1u);
        // The request on the wire is the one a byte array body makes.
        EXPECT_EQ(server.requests()[0].body, body.toStdString());
        EXPECT_EQ(server.requests()[0].header("Content-Length"), std::to_string(body.size()));
        // The caller's own retry goes out, and the client stays usable.
        EXPECT_EQ(send("POST", "/append", body).statusCode, 200);
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST_F(HttpClientTest, AnIdempotentRequestIsStillSentAgainOnANewConnection)
{
    for (const char* verb : {"GET", "PUT"}) {
        SCOPED_TRACE(verb);
        routeDroppingFirst(server, verb, "/item", 1);
        server.clearRequests();
        const HttpReply reply = send(verb, "/item", verb == std::string("PUT") ? "{}" : "");
        EXPECT_EQ(reply.statusCode, 200);
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST(HttpClientManyRequests, RequestsWaitingForAConnectionToTheirHostDoNotRunOutOfTime)
{
    // Qt opens six connections to a host; more requests at once wait for one of them. Answers
    // slower than the time limit must not make the waiting ones fail before they went out.
    struct Case {
        const char* name;
        HttpClient::Options options;
    };
    const Case cases[] = {
        {"connect time-out", {.connectTimeout = 200ms}},
        {"idle limit", {.idleLimit = 900ms}},
    };
    constexpr int kRequests = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        ScriptedResponse slow = ScriptedResponse::json(R"({"ok":true})");
        slow.delay = 600ms;
        server.route("GET", "/slow", slow);
        HttpClient client{c.options, nullptr};
        std::vector<QCoro::Task<HttpReply>> requests;
        for (int i = 0; i < kRequests; ++i)
            requests.push_back(client.send("GET", server.url("/slow"), {}));
        int answered = 0;
        for (auto& request : requests) {
            try {
                answered += runTask(std::move(request)).statusCode == 200 ? 1 : 0;
            } catch (const HttpTransportError& e) {
                ADD_FAILURE() << e.what();
            }
        }
        EXPECT_EQ(answered, kRequests);
        EXPECT_EQ(server.requests().size(), std::size_t{kRequests});
    }
}

// The time limit counts the silence, not the length of the exchange: a slow line that keeps
// delivering is read to its end, a server that stops sending fails as soon as it has been silent
// for the limit.
TEST(HttpClientTimeLimit, OnlyASilenceAsLongAsTheLimitEndsTheRequest)
{
    constexpr auto kLimit = 600ms;
    constexpr auto kPace = 150ms;
    constexpr int kBytes = 12; // one a pace: three times the limit
    struct Case {
        const char* name;
        int bytesSent; // then nothing more
        bool answered;
    };
    const Case cases[] = {{"keeps coming", kBytes, true}, {"stops half-way", kBytes / 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        QTimer pace;
        std::function<void(const ScriptedResponse&)> write;
        auto piece = [](std::string bytes) {
            ScriptedResponse raw;
            raw.rawReply = std::move(bytes);
            raw.leaveOpen = true;
            return raw;
        };
        int sent = 0;
        QObject::connect(&pace, &QTimer::timeout, [&] {
            if (sent < c.bytesSent && write) {
                ++sent;
                write(piece("x"));
            }
        });
        ScriptedResponse trickled;
        trickled.deferred = [&](std::function<void(const ScriptedResponse&)> writer) {
            write = std::move(writer);
            write(piece("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n"));
            pace.start(kPace);
        };
        server.route("GET", "/trickle", trickled);
        HttpClient client{{.idleLimit = kLimit}, nullptr};
        try {
            const HttpReply reply = runTask(client.send("GET", server.url("/trickle"), {}));
            EXPECT_TRUE(c.answered);
            EXPECT_EQ(reply.body, QByteArray(kBytes, 'x'));
        } catch (const HttpTransportError& e) {
            EXPECT_FALSE(c.answered) << e.what();
            EXPECT_TRUE(e.isSocketFailure()) << e.what();
        }
    }
}

// The same limit on the way up: a server that read the whole request and never answers, and one that
// stops taking the body (its socket buffers full), fail the request once nothing went out or came in
// for the limit.
TEST(HttpClientTimeLimit, AnUploadLeftUnansweredOrUnreadEndsAfterTheLimit)
{
    constexpr auto kLimit = 600ms;
    LoopbackHttpServer answering;
    ScriptedResponse never;
    never.holdOpen = true;
    answering.route("POST", "/upload", never);
    // Accepts no connection: the kernel takes the connection and what its buffers hold of the body.
    QTcpServer unread;
    ASSERT_TRUE(unread.listen(QHostAddress::LocalHost));
    unread.pauseAccepting();
    struct Case {
        const char* name;
        QUrl url;
        qsizetype bodyBytes; // the second far past what the sockets' buffers hold
    };
    const Case cases[] = {
        {"read whole, never answered", answering.url("/upload"), 4096},
        {"stops being read", QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(unread.serverPort())),
         qsizetype{64} * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client{{.idleLimit = kLimit}, nullptr};
        QElapsedTimer clock;
        clock.start();
        try {
            runTask(client.send("POST", c.url, {{"Content-Type", "application/octet-stream"}},
                                QByteArray(c.bodyBytes, 'x')));
            ADD_FAILURE() << "expected the request to fail";
        } catch (const HttpTransportError& e) {
            EXPECT_TRUE(e.isSocketFailure()) << e.what();
        }
        // Not before the limit; Qt's coarse timer may fire up to 5% early.
        EXPECT_GE(clock.elapsed(), kLimit.count() * 9 / 10);
    }
    ASSERT_EQ(answering.requests().size(), 1u);
    EXPECT_EQ(answering.requests()[0].body.size(), 4096u);
}

TEST(HttpClientReplyCap, AnEndlessAnswerIsCutAtTheCapWithoutBeingBuffered)
{
    // A server streaming a body without a length, far past the cap and faster than the event loop
    // reads: the client must hold no more than the cap, and stop the server soon after it.
    constexpr qint64 cap = qint64{16} * 1024 * 1024;
    constexpr std::int64_t streamed = std::int64_t{256} * 1024 * 1024;
    constexpr std::int64_t slack = std::int64_t{64} * 1024 * 1024;
    testing::StreamingBodyServer server(streamed);
    HttpClient client{HttpClient::Options{.maxReplyBytes = cap}, nullptr};
    [[maybe_unused]] const bool measured = testing::resetPeakResidentSize();
    [[maybe_unused]] const std::int64_t before = testing::residentBytes();
    try {
        runTask(client.send("GET", server.url(), {}));
        ADD_FAILURE() << "expected the answer to be refused";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::tooLarge) << e.what();
    }
    // The address sanitizer keeps freed blocks resident for a while, and some kernels refuse the
    // reset of the peak: there only the server's count below tells.
#ifndef __SANITIZE_ADDRESS__
    if (measured) {
        EXPECT_LT(testing::peakResidentBytes() - before, cap + slack);
    }
#endif
    // Cut while it ran: the server got no further than what the socket buffers hold past the cap.
    EXPECT_LT(server.bodyBytesSent(), cap + slack);
}

} // namespace
} // namespace lockwren::http_client_test
