/*
 * Runs ProxiedRequest's JSON posts and gets, raw downloads and Basic-auth probe against loopback
 * servers and proxies, and checks what the caller gets, what the server or proxy logged and what
 * was reported. A test scripts answers by route, drives a call to its end with runTask, then
 * compares the outcome with those logs. The service locator and ProxiedRequest's clients,
 * time-outs and reply limits are process-wide, so the fixture resets them around each test. A
 * change of proxies, time-outs or limits has to be followed by resetClients() before the next
 * request.
 */
#include "core/utils/http/proxied_request.h"

#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/http_transport_error.h"
#include "core/utils/http/system_proxy.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_https_certificate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::LoopbackForwardProxy;
using testing::LoopbackHttpServer;
using testing::runTask;
using testing::ScriptedResponse;

// Keeps failure reports in the order they arrive, so a test can check how many a call made and
// look at each by index.
class RecordingReporter : public ErrorReporter {
public:
    // The exception is kept beside its text so that a test can rethrow it and check its type,
    // which the text alone would not prove.
    struct Report {
        std::string text;
        bool hasStack = false;
        std::exception_ptr failure;
    };
    std::vector<Report> reports;

    // Awaits the start routine and ignores the other arguments; nothing has to be set up before
    // reports are taken.
    QCoro::Task<void> initialize(AppFlavor, StartRoutine startRoutine, std::string, std::string) override
    {
        co_await startRoutine();
    }
    QCoro::Task<std::string> reportException(std::optional<StackTrace> stack,
                                             std::exception_ptr failure) override
    {
        // The text is rendered here, at the time of the report. Of the stack only its presence is
        // kept, since its frames would differ from build to build.
        reports.push_back({describeFailure(failure), stack.has_value(), failure});
        co_return "report-id";
    }
    // Log lines are dropped, so the report counts in the tests stand for reportException calls
    // alone.
    QCoro::Task<void> addLog(std::string) override { co_return; }
};

// Gives each test a fresh reporter, proxy rules that do not depend on the machine, and new
// clients. Tests that change time-outs or limits can leave them changed, because TearDown puts the
// defaults back.
class ProxiedRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locator is emptied first, so the registrations below do not meet those of an earlier
        // test.
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
        // The fixture and the locator share this one object: what the code under test reports
        // through the locator is what the test reads through reporter_.
        reporter_ = std::make_shared<RecordingReporter>();
        ServiceLocator::global().registerSingleton<ErrorReporter>(reporter_);
        // No system settings and an empty environment: a proxy configured on the machine running
        // the tests cannot change the outcome.
        useProxies(std::nullopt, {});
    }
    void TearDown() override
    {
        ProxiedRequest::resetClients();
        // An empty initializer brings back the default values. Without this and the next line, a
        // limit as short as 200 ms set by one test would apply to the tests after it.
        ProxiedRequest::setConnectTimeouts({});
        ProxiedRequest::setReplyLimits({});
        ServiceLocator::global().reset();
    }

    // Sets up fresh system proxy rules (the loopback host plays the personal server).
    void useProxies(std::optional<ProxySettings> system, std::map<std::string, std::string> env)
    {
        // Both lambdas capture by copy, because the SystemProxy stays registered after this
        // function has returned and its parameters are gone.
        auto proxies = std::make_shared<SystemProxy>(
            [system]() -> QCoro::Task<std::optional<ProxySettings>> { co_return system; },
            [env](const char* name) -> std::optional<std::string> {
                // The lookup is exact and case-sensitive: a map holding only "https_proxy" yields
                // nothing for "HTTPS_PROXY". A missing name gives nullopt, which differs from a
                // variable set to an empty string.
                const auto it = env.find(name);
                return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            "127.0.0.1");
        // The rules are loaded before the object is registered, so no request can find a
        // SystemProxy that is still being set up.
        runTask(proxies->setup());
        // SetUp has already registered a SystemProxy when a test calls this again, so the old one
        // has to make room. On the call from SetUp itself there is none yet.
        ServiceLocator::global().unregister<SystemProxy>();
        ServiceLocator::global().registerSingleton(proxies);
        // Comes last, so that the next request works with clients made after the new rules were
        // registered.
        ProxiedRequest::resetClients();
    }

    std::shared_ptr<RecordingReporter> reporter_;
};

TEST_F(ProxiedRequestTest, PostsTheExactJsonBodyAndReadsTheAnswer)
{
    LoopbackHttpServer server;
    server.route("POST", "/api2/createVault", ScriptedResponse::json(R"({"ok":"été"})", 201, "Created"));
    // Json is ordered_json, which writes keys in the order given here. Plain nlohmann::json would
    // sort them as list, n, userEmail, and the byte-for-byte check of the body below would fail.
    const Json body = {{"userEmail", "zoë@example.com"}, {"n", 1}, {"list", {1, 2}}};
    const auto response = runTask(ProxiedRequest::postForJSON(server.url("/api2/createVault"), body));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. The 201 and its reason come back as sent, not flattened to a plain 200.
    EXPECT_EQ(response, (LockWrenApiResponse{R"({"ok":"été"})", 201, "Created"}));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{\"userEmail\":\"zo\xC3\xAB@example.com\",\"n\":1,\"list\":[1,2]}");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_TRUE(reporter_->reports.empty());
    EXPECT_EQ(response.toString(),
              "LockWrenApiResponse(body: {\"ok\":\"été\"}, statusCode: 201, reasonPhrase: Created)");
}

TEST_F(ProxiedRequestTest, PostForJsonTurnsHtmlAndServerErrorsIntoServerBigProblem)
{
    struct Case {
        const char* name;
        int status;
        const char* reason;
        std::string body;
        bool fails;
    };
    // Two separate rules are covered. A body starting with exactly "<!DOCTYPE html>" fails even
    // with status 200, while a lower-case doctype or a leading blank gets through. Statuses 500
    // and 503 fail whatever the body holds, JSON or nothing, while 401 and 404 go back to the
    // caller.
    const std::vector<Case> cases = {
        {"html page with 200", 200, "OK", "<!DOCTYPE html><html>maintenance</html>", true},
        {"503 with JSON", 503, "Service Unavailable", R"({"error":"down"})", true},
        {"500 empty", 500, "Internal Server Error", "", true},
        {"404 is the caller's", 404, "Not Found", R"({"error":"nope"})", false},
        {"401 is the caller's", 401, "Unauthorized", R"({"error":"auth"})", false},
        {"lower-case doctype", 200, "OK", "<!doctype html><p>", false},
        {"blank before doctype", 200, "OK", " <!DOCTYPE html>", false},
    };
    LoopbackHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reporter lives as long as the test, so without this the exact count of one below
        // would include reports from earlier cases.
        reporter_->reports.clear();
        server.route("POST", "/api2/op", ScriptedResponse::json(c.body, c.status, c.reason));
        const QUrl url = server.url("/api2/op");
        if (!c.fails) {
            const auto response = runTask(ProxiedRequest::postForJSON(url, Json::object()));
            EXPECT_EQ(response, (LockWrenApiResponse{c.body, c.status, c.reason}));
            EXPECT_TRUE(reporter_->reports.empty());
            continue;
        }
        try {
            runTask(ProxiedRequest::postForJSON(url, Json::object()));
            ADD_FAILURE() << "expected ServerBigProblemException";
        } catch (const ServerBigProblemException& e) {
            // The body closes the message in full. For the empty 500 the text therefore ends in
            // "returned 500 - Internal Server Error - ", with nothing after the last dash.
            EXPECT_EQ(e.message(), url.toString().toStdString() + " returned " + std::to_string(c.status) +
                                       " - " + c.reason + " - " + c.body);
        }
        ASSERT_EQ(reporter_->reports.size(), 1u);
        EXPECT_TRUE(reporter_->reports[0].hasStack);
        EXPECT_THROW(std::rethrow_exception(reporter_->reports[0].failure), ServerBigProblemException);
    }
}

TEST_F(ProxiedRequestTest, GetForJsonFailsOnlyOnHtml)
{
    LoopbackHttpServer server;
    // A 502 would make postForJSON throw; getForJSON hands it back with its body and status
    // untouched.
    server.route("GET", "/status", ScriptedResponse::json(R"({"e":1})", 502, "Bad Gateway"));
    server.route("GET", "/page", ScriptedResponse::json("<!DOCTYPE html>x", 200, "OK"));
    // Pins the number in the message expected below: 15 characters of doctype plus the x.
    EXPECT_EQ(std::string("<!DOCTYPE html>x").size(), 16u);
    EXPECT_EQ(runTask(ProxiedRequest::getForJSON(server.url("/status"))),
              (LockWrenApiResponse{R"({"e":1})", 502, "Bad Gateway"}));
    EXPECT_EQ(server.requests().back().header("accept"), "application/json");
    try {
        runTask(ProxiedRequest::getForJSON(server.url("/page")));
        ADD_FAILURE() << "expected a failure";
    } catch (const LockWrenCoreException&) {
        // Handlers are tried in order, so this one stands before the wider std::runtime_error,
        // which would also accept a core exception derived from it.
        ADD_FAILURE() << "a plain failure, not a core exception";
    } catch (const std::runtime_error& e) {
        // Status and size, never the page: this text is what the report carries.
        EXPECT_EQ(std::string(e.what()), server.url("/page").toString().toStdString() +
                                             " returned 200 - OK - an HTML page of 16 bytes");
    }
    // The count spans both calls: the 502 added no report, the HTML page added one.
    ASSERT_EQ(reporter_->reports.size(), 1u);
    EXPECT_EQ(reporter_->reports[0].text.find("DOCTYPE"), std::string::npos);
}

TEST_F(ProxiedRequestTest, MalformedUtf8FailsBothPostsButOnlyTheJsonOneReports)
{
    LoopbackHttpServer server;
    // C3 opens a two-byte UTF-8 sequence, but 28, an opening parenthesis, is no continuation byte
    // (those run from 80 to BF), so the body cannot be decoded.
    server.route("POST", "/bad", ScriptedResponse::json("{\"a\":\"\xC3\x28\"}"));
    try {
        runTask(ProxiedRequest::postForJSON(server.url("/bad"), Json::object()));
        ADD_FAILURE() << "expected a decoding failure";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::malformedBody);
    }
    EXPECT_EQ(reporter_->reports.size(), 1u);
    EXPECT_THROW(runTask(ProxiedRequest::silentPostForJSON(server.url("/bad"), Json::object())),
                 HttpTransportError);
    // Still the one report from postForJSON: the silent post threw the same kind of exception
    // without adding its own.
    EXPECT_EQ(reporter_->reports.size(), 1u);
}

TEST_F(ProxiedRequestTest, UnreachableServer)
{
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/api2/x").arg(testing::closedLoopbackPort()));
    // The silent post makes up an "OK" that its callers can still tell from a real answer.
    const auto silent = runTask(ProxiedRequest::silentPostForJSON(closed, Json::object()));
    EXPECT_EQ(silent.body, "");
    EXPECT_EQ(silent.statusCode, 200);
    EXPECT_EQ(silent.reasonPhrase, "OK");
    // A real empty 200 answer has the same body, status and reason as checked above, so a caller
    // has to look at this flag to tell the two apart.
    EXPECT_TRUE(silent.unreachable);
    EXPECT_TRUE(reporter_->reports.empty());

    // The probe answers false for a server it cannot reach, whereas getBytes throws. Neither
    // reports, as the check after them shows.
    EXPECT_FALSE(runTask(ProxiedRequest::isHTTPBasicUrl(closed)));
    EXPECT_THROW(runTask(ProxiedRequest::getBytes(closed)), HttpTransportError);
    EXPECT_TRUE(reporter_->reports.empty());

    try {
        runTask(ProxiedRequest::postForJSON(closed, Json::object()));
        ADD_FAILURE() << "expected a connection failure";
    } catch (const HttpTransportError& e) {
        EXPECT_TRUE(e.isSocketFailure());
    }
    // The count was still zero before postForJSON ran, so this report is its own.
    EXPECT_EQ(reporter_->reports.size(), 1u);
}

TEST_F(ProxiedRequestTest, SilentPostReturnsServerErrorsUnchanged)
{
    LoopbackHttpServer server;
    server.route("POST", "/x", ScriptedResponse::json("<!DOCTYPE html>", 500, "Internal Server Error"));
    // The double braces make an object with one key. Json{"k", "v"} would be an array of two
    // strings.
    const auto response = runTask(ProxiedRequest::silentPostForJSON(server.url("/x"), Json{{"k", "v"}}));
    // With this status and this HTML body postForJSON would throw; the silent post leaves the
    // judgement to its caller.
    EXPECT_EQ(response, (LockWrenApiResponse{"<!DOCTYPE html>", 500, "Internal Server Error"}));
    EXPECT_EQ(server.requests().back().body, R"({"k":"v"})");
}

TEST_F(ProxiedRequestTest, SilentPostRaisesACutShortAnswerButNotADroppedConnection)
{
    LoopbackHttpServer server;
    ScriptedResponse cutShort;
    // Ten bytes are announced and three sent before the connection ends. The server did answer, so
    // this counts as a protocol error and is thrown, not turned into "unreachable".
    cutShort.rawReply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
    server.route("POST", "/short", cutShort);
    try {
        runTask(ProxiedRequest::silentPostForJSON(server.url("/short"), Json::object()));
        ADD_FAILURE() << "expected a malformed answer";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::protocol);
    }

    // A server that takes the request and drops the connection without a word: the POST is not
    // sent again.
    ScriptedResponse held;
    held.holdOpen = true;
    server.route("POST", "/held", held);
    server.clearRequests();
    bool finished = false;
    LockWrenApiResponse answer;
    // The coroutine reaches finished, answer and server through the lambda's captures, which live
    // in the lambda object and not in the coroutine frame. The lambda is therefore a named local
    // that outlasts the wait below; calling a temporary would leave the captures dangling after
    // the first suspension.
    auto post = [&]() -> QCoro::Task<void> {
        answer = co_await ProxiedRequest::silentPostForJSON(server.url("/held"), Json::object());
        finished = true;
    };
    // A QCoro task starts running when it is called, so the post is already under way here. It is
    // not run with runTask because the test has to drop connections while it waits.
    auto waiting = post();
    // Drop connections only once the server has read a request, so that the request is logged.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        // This runs on each pass until the post ends, so a second attempt would be logged and
        // dropped as well. The count of one below therefore rules out a resend.
        if (!server.requests().empty()) server.closeAllConnections();
        return finished;
    }));
    EXPECT_TRUE(answer.unreachable);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(reporter_->reports.empty());
}

TEST_F(ProxiedRequestTest, GetBytesReturnsAnyBody)
{
    LoopbackHttpServer server;
    ScriptedResponse pdf;
    pdf.status = 404;
    pdf.reasonPhrase = "Not Found";
    // The length is given because the body contains a zero byte: built from the bare literal, the
    // string would stop after "%PDF". The six bytes are those four, the zero and FF.
    pdf.body = std::string("%PDF\0\xFF", 6);
    server.route("GET", "/doc.pdf", pdf);
    // The 404 does not stop the download. Only the bytes come back, so the caller cannot see the
    // status.
    EXPECT_EQ(runTask(ProxiedRequest::getBytes(server.url("/doc.pdf"))), QByteArray("%PDF\0\xFF", 6));
    // A GET has no body to describe, so it must not carry the JSON content type that the posts
    // send.
    EXPECT_FALSE(server.requests().back().header("content-type").has_value());
}

TEST_F(ProxiedRequestTest, HttpBasicProbe)
{
    struct Case {
        const char* name;
        // Without a value the server answers a plain 200 with no WWW-Authenticate header; with one
        // it answers 401 and sends the text as that header.
        std::optional<std::string> challenge;
        bool expected;
    };
    // The scheme name is matched with its capital: "Basic" counts, "basic" does not.
    const std::vector<Case> cases = {
        {"Basic", R"(Basic realm="intranet")", true},
        {"lower-case basic", R"(basic realm="x")", false},
        {"other scheme", "Bearer", false},
        {"no header", std::nullopt, false},
    };
    LoopbackHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponse answer;
        answer.status = c.challenge ? 401 : 200;
        answer.reasonPhrase = c.challenge ? "Unauthorized" : "OK";
        if (c.challenge) answer.headers = {{"WWW-Authenticate", *c.challenge}};
        answer.body = "ignored";
        server.route("HEAD", "/", answer);
        EXPECT_EQ(runTask(ProxiedRequest::isHTTPBasicUrl(server.url("/"))), c.expected);
        EXPECT_EQ(server.requests().back().method, "HEAD");
    }
}

TEST_F(ProxiedRequestTest, OneClientKeepsItsConnectionBetweenRequests)
{
    LoopbackHttpServer server;
    server.route("POST", "/a", ScriptedResponse::json("{}"));
    // The posts run one after the other, so the connection is free again when the next one starts.
    // Sent together they could open several, and the count below would say nothing about reuse.
    for (int i = 0; i < 3; ++i)
        runTask(ProxiedRequest::postForJSON(server.url("/a"), Json::object()));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ProxiedRequestTest, HttpsWithATrustedAndAnUntrustedCertificate)
{
    // The two identities are made the same way and only the first is trusted below, so trust is
    // what separates the good server from the bad one.
    const auto trusted = testing::makeSelfSignedIdentity();
    const auto untrusted = testing::makeSelfSignedIdentity();
    testing::ScopedTrustedCertificate trust(trusted.certificate);
    LoopbackHttpServer good(trusted);
    LoopbackHttpServer bad(untrusted);
    good.route("POST", "/api2/x", ScriptedResponse::json(R"({"a":1})"));
    // Takes any method, because posts, a HEAD and a GET are all tried on it. It would answer each
    // with a 200, so a failure has to come from the handshake.
    bad.route("*", "/api2/x", ScriptedResponse::json(R"({"a":1})"));

    EXPECT_EQ(runTask(ProxiedRequest::postForJSON(good.url("/api2/x"), Json::object())).body, R"({"a":1})");
    EXPECT_TRUE(reporter_->reports.empty());

    // The JSON client reports the rejected certificate, then the failed request: two reports.
    try {
        runTask(ProxiedRequest::postForJSON(bad.url("/api2/x"), Json::object()));
        ADD_FAILURE() << "expected a TLS failure";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::tls);
    }
    ASSERT_EQ(reporter_->reports.size(), 2u);
    EXPECT_EQ(reporter_->reports[0].text, "BadCertificate for " +
                                              bad.url("/api2/x").toString().toStdString() +
                                              ". Check for self-signed certificate, or incomplete "
                                              "certificate chain or bad time on the server.");
    EXPECT_TRUE(reporter_->reports[0].hasStack);
    // The second report carries the exception that the caller caught; the first describes the
    // certificate and names the URL.
    EXPECT_THROW(std::rethrow_exception(reporter_->reports[1].failure), HttpTransportError);

    // The other clients reject it too, silently; a TLS failure is no "unreachable".
    EXPECT_THROW(runTask(ProxiedRequest::silentPostForJSON(bad.url("/api2/x"), Json::object())),
                 HttpTransportError);
    EXPECT_THROW(runTask(ProxiedRequest::isHTTPBasicUrl(bad.url("/api2/x"))), HttpTransportError);
    EXPECT_THROW(runTask(ProxiedRequest::getBytes(bad.url("/api2/x"))), HttpTransportError);
    // Still the two reports from postForJSON: the three calls above threw without reporting.
    EXPECT_EQ(reporter_->reports.size(), 2u);
    // No request got past the handshake, so neither a URL path nor a body was sent to the
    // untrusted server.
    EXPECT_TRUE(bad.requests().empty());
}

TEST_F(ProxiedRequestTest, EachSchemeTakesItsOwnProxy)
{
    const auto identity = testing::makeSelfSignedIdentity();
    testing::ScopedTrustedCertificate trust(identity.certificate);
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(identity);
    plain.route("POST", "/p", ScriptedResponse::json(R"("plain")"));
    secure.route("POST", "/s", ScriptedResponse::json(R"("secure")"));
    LoopbackForwardProxy httpProxy;
    LoopbackForwardProxy httpsProxy;
    // Two proxies on different ports show which rule was used: a request sent by the wrong rule
    // would appear in the other proxy's log.
    useProxies(ProxySettings{.httpHost = "127.0.0.1",
                             .httpPort = httpProxy.port(),
                             .httpsHost = "127.0.0.1",
                             .httpsPort = httpsProxy.port()},
               {});

    EXPECT_EQ(runTask(ProxiedRequest::postForJSON(plain.url("/p"), Json::object())).body, R"("plain")");
    EXPECT_EQ(runTask(ProxiedRequest::postForJSON(secure.url("/s"), Json::object())).body, R"("secure")");

    ASSERT_EQ(httpProxy.requests().size(), 1u);
    EXPECT_EQ(httpProxy.requests()[0].method, "POST");
    // For plain HTTP the proxy is given the whole URL as target, since it forwards the request
    // itself.
    EXPECT_EQ(httpProxy.requests()[0].target, plain.url("/p").toString().toStdString());
    ASSERT_EQ(httpsProxy.requests().size(), 1u);
    EXPECT_EQ(httpsProxy.requests()[0].method, "CONNECT");
    // For HTTPS the proxy is asked only for a tunnel to host and port. The path /s stays inside
    // the TLS session and reaches the secure server alone.
    EXPECT_EQ(httpsProxy.requests()[0].target, "127.0.0.1:" + std::to_string(secure.port()));
    EXPECT_EQ(secure.requests().size(), 1u);
    EXPECT_TRUE(reporter_->reports.empty());
}

TEST_F(ProxiedRequestTest, AProxyPasswordWithSeparatorsStillNamesTheProxy)
{
    LoopbackHttpServer plain;
    plain.route("GET", "/p", ScriptedResponse::json("{}"));
    LoopbackForwardProxy proxy;
    // The password holds both an @ and a semicolon, the characters that end the credentials and
    // separate the entries of the list. Cutting at the first of either would give a wrong host.
    useProxies(ProxySettings{.proxyConfig = "PROXY user:p@ss;w0rd@" + proxy.hostAndPort() + "; DIRECT"}, {});
    // The credentials are gone from the resulting rule, while the DIRECT fallback is kept.
    EXPECT_EQ(ServiceLocator::global().get<SystemProxy>().value(),
              "PROXY " + proxy.hostAndPort() + "; DIRECT");

    runTask(ProxiedRequest::getForJSON(plain.url("/p")));
    ASSERT_EQ(proxy.requests().size(), 1u); // not a host called "ss", then direct
    EXPECT_EQ(proxy.requests()[0].target, plain.url("/p").toString().toStdString());
}

TEST_F(ProxiedRequestTest, EnvironmentRuleServesHttpsWhenTheSystemSaysDirect)
{
    const auto identity = testing::makeSelfSignedIdentity();
    testing::ScopedTrustedCertificate trust(identity.certificate);
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(identity);
    plain.route("GET", "/p", ScriptedResponse::json("{}"));
    secure.route("GET", "/s", ScriptedResponse::json("{}"));
    LoopbackForwardProxy proxy;
    // The variable is given in lower case, with a scheme and a trailing slash; the second round
    // below uses upper case and a bare host and port. Both forms have to be understood.
    useProxies(ProxySettings{.proxyConfig = "DIRECT"},
               {{"https_proxy", "http://" + proxy.hostAndPort() + "/"}});

    runTask(ProxiedRequest::getForJSON(secure.url("/s")));
    runTask(ProxiedRequest::getForJSON(plain.url("/p"))); // the HTTP rule stays direct
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(plain.requests().size(), 1u);

    // NO_PROXY naming the personal server's host keeps everything direct.
    LoopbackForwardProxy unused;
    useProxies(ProxySettings{.proxyConfig = "DIRECT"},
               {{"NO_PROXY", "example.org, 127.0.0.1"}, {"HTTPS_PROXY", unused.hostAndPort()}});
    runTask(ProxiedRequest::getForJSON(secure.url("/s")));
    EXPECT_TRUE(unused.requests().empty());
    // One request came through the first proxy's tunnel, the other directly.
    EXPECT_EQ(secure.requests().size(), 2u);
}

TEST_F(ProxiedRequestTest, ConnectTimeOutCoversTheHandshakeButNotTheWaitForTheAnswer)
{
    // The time-outs are set before the clients are reset, so that the new clients start with them.
    ProxiedRequest::setConnectTimeouts({.standard = 200ms, .probe = 200ms});
    ProxiedRequest::resetClients();
    // A server that accepts the connection and never speaks TLS: the handshake never ends.
    LoopbackHttpServer mute;
    // The server speaks plain HTTP, so with the scheme changed the TCP connection succeeds and the
    // client's TLS greeting gets no reply. That separates a hanging handshake from a refused
    // connection.
    QUrl stuck = mute.url("/api2/x");
    stuck.setScheme("https");
    EXPECT_TRUE(runTask(ProxiedRequest::silentPostForJSON(stuck, Json::object())).unreachable);
    EXPECT_FALSE(runTask(ProxiedRequest::isHTTPBasicUrl(stuck)));
    try {
        runTask(ProxiedRequest::postForJSON(stuck, Json::object()));
        ADD_FAILURE() << "expected the connect time-out";
    } catch (const HttpTransportError& e) {
        EXPECT_TRUE(e.isSocketFailure());
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos);
    }
    // Of the three calls that timed out, only postForJSON reported.
    EXPECT_EQ(reporter_->reports.size(), 1u);

    // Once connected, a slow answer is waited for.
    LoopbackHttpServer slow;
    ScriptedResponse late = ScriptedResponse::json(R"({"late":true})");
    // More than three times the 200 ms connect time-out, so an answer that arrives shows that the
    // time-out stopped counting once the connection stood.
    late.delay = 700ms;
    slow.route("POST", "/slow", late);
    EXPECT_EQ(runTask(ProxiedRequest::postForJSON(slow.url("/slow"), Json::object())).body,
              R"({"late":true})");
}

TEST_F(ProxiedRequestTest, AnAnswerPastTheSizeCapIsCutWhileItDownloads)
{
    constexpr qint64 kCap = 64 * 1024;
    ProxiedRequest::setReplyLimits({.maxBytes = kCap});
    ProxiedRequest::resetClients();
    LoopbackHttpServer server;
    // A chunked body that never ends: only a check made while it downloads can stop it.
    ScriptedResponse endless;
    // Chunk sizes are hexadecimal: 20000 is 131072 bytes, twice the cap of 65536. The closing
    // zero-length chunk is never sent, so waiting for the end of the body would not finish.
    endless.rawReply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
        std::string("20000\r\n") + std::string(0x20000, ' ') + "\r\n";
    endless.leaveOpen = true;
    server.route("*", "/endless", endless);
    // A length announced past the cap stops the request before the body comes.
    ScriptedResponse announced;
    // Announces 1 GiB but sends five bytes, far below the cap, so the refusal can only rest on the
    // header. The connection stays open, or the request could fail as a cut-short answer instead.
    announced.rawReply = "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n{\"a\":";
    announced.leaveOpen = true;
    server.route("*", "/announced", announced);
    ScriptedResponse atTheCap;
    // Exactly 65536 bytes still pass: the cap is the largest size allowed, not the first one
    // refused.
    atTheCap.body = std::string(static_cast<std::size_t>(kCap), 'x');
    server.route("GET", "/at-cap", atTheCap);

    for (const char* path : {"/endless", "/announced"}) {
        SCOPED_TRACE(path);
        reporter_->reports.clear();
        try {
            runTask(ProxiedRequest::postForJSON(server.url(path), Json::object()));
            ADD_FAILURE() << "expected the size cap";
        } catch (const HttpTransportError& e) {
            EXPECT_EQ(e.kind(), HttpTransportError::Kind::tooLarge);
        }
        EXPECT_EQ(reporter_->reports.size(), 1u);
        // An answer that is too large comes from a server that was reached, so the silent post
        // throws here and does not return "unreachable".
        EXPECT_THROW(runTask(ProxiedRequest::silentPostForJSON(server.url(path), Json::object())),
                     HttpTransportError);
        EXPECT_THROW(runTask(ProxiedRequest::getForJSON(server.url(path))), HttpTransportError);
        EXPECT_THROW(runTask(ProxiedRequest::getBytes(server.url(path))), HttpTransportError);
    }
    EXPECT_EQ(runTask(ProxiedRequest::getBytes(server.url("/at-cap"))).size(), kCap);

    // A HEAD answer announces the length of a body it does not carry.
    ScriptedResponse challenge;
    challenge.status = 401;
    challenge.reasonPhrase = "Unauthorized";
    challenge.headers = {{"WWW-Authenticate", "Basic"}, {"Content-Length", "1073741824"}};
    server.route("HEAD", "/big", challenge);
    // The same announced length stops a GET or POST to /announced; for a HEAD it must not, or the
    // probe would throw and miss the challenge.
    EXPECT_TRUE(runTask(ProxiedRequest::isHTTPBasicUrl(server.url("/big"))));
}

TEST_F(ProxiedRequestTest, EveryRequestEndsAfterASilenceOfTheLimit)
{
    ProxiedRequest::setReplyLimits({.idleLimit = 400ms});
    ProxiedRequest::resetClients();
    LoopbackHttpServer server;
    ScriptedResponse silent;
    silent.holdOpen = true; // takes the request, never answers
    server.route("*", "/silent", silent);
    ScriptedResponse stalled; // answers half a body, then nothing
    // Four of the ten announced bytes arrive. The connection is left open, so what ends the
    // request is the silence and not a closed socket.
    stalled.rawReply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"";
    stalled.leaveOpen = true;
    server.route("*", "/stalled", stalled);

    for (const char* path : {"/silent", "/stalled"}) {
        SCOPED_TRACE(path);
        reporter_->reports.clear();
        try {
            runTask(ProxiedRequest::postForJSON(server.url(path), Json::object()), 5000);
            ADD_FAILURE() << "expected the limit";
        } catch (const HttpTransportError& e) {
            EXPECT_TRUE(e.isSocketFailure());
            // The wording tells the idle limit apart from other socket failures, such as the
            // connect time-out, which isSocketFailure() also accepts.
            EXPECT_NE(std::string(e.what()).find("Nothing sent or received for 400 ms"), std::string::npos);
        }
        EXPECT_EQ(reporter_->reports.size(), 1u);
        // The silent post takes a server that does not answer for one it cannot reach.
        EXPECT_TRUE(
            runTask(ProxiedRequest::silentPostForJSON(server.url(path), Json::object()), 5000).unreachable);
        EXPECT_THROW(runTask(ProxiedRequest::getBytes(server.url(path)), 5000), HttpTransportError);
        // Neither route sends a WWW-Authenticate header, so what matters here is that the probe
        // comes to an end and does not throw.
        EXPECT_FALSE(runTask(ProxiedRequest::isHTTPBasicUrl(server.url(path)), 5000));
    }

    // An answer within the limit is read as always.
    ScriptedResponse late = ScriptedResponse::json(R"({"late":true})");
    // A quarter of the 400 ms limit.
    late.delay = 100ms;
    server.route("POST", "/late", late);
    EXPECT_EQ(runTask(ProxiedRequest::postForJSON(server.url("/late"), Json::object())).body,
              R"({"late":true})");
}

} // namespace
} // namespace lockwren
