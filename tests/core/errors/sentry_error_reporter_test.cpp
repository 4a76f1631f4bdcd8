/*
 * Checks how a thrown exception is either printed or turned into a JSON event for the crash
 * service. The fixture builds a reporter over a fresh client and records the printed lines and the
 * order of the start-up steps, so a test can tell which path a failure took. One test runs end to
 * end against a loopback HTTPS server; the other fixture tests cover a reporter that stays
 * disabled, through an empty address, the dev flavor or a start-up that fails. The remaining tests
 * need no fixture: they check version parsing, the parsing of the service address and the limit on
 * kept breadcrumbs.
 */
#include "core/errors/sentry_error_reporter.h"

#include "core/errors/error_reporter_startup.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_https_certificate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using Json = nlohmann::ordered_json;
using testing::LoopbackHttpServer;
using testing::processEventsUntil;
using testing::runTask;
using testing::ScriptedResponse;

constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";

class SentryErrorReporterTest : public ::testing::Test {
protected:
    // The service locator and the HTTP clients are shared by the whole process, so both are
    // emptied before and after each test; otherwise a reporter registered by one test could still
    // be found by the next.
    void SetUp() override
    {
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
    }
    void TearDown() override
    {
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    // Each call replaces client_, so client_ belongs to the reporter made last. The print callback
    // and the default device source capture the fixture, so the reporter must not be used once the
    // fixture is gone. TearDown empties the locator while these members still exist.
    std::shared_ptr<SentryErrorReporter> makeReporter(std::string dsn,
                                                      SentryErrorReporter::DeviceIdSource deviceId = nullptr)
    {
        // The default source records the moment it is read. A test can then check both its place
        // after the start routine and that it was not read at all.
        if (!deviceId) {
            deviceId = [this]() -> QCoro::Task<std::string> {
                steps_.push_back("device id");
                co_return "3f1c6a52-0b8e-4d6e-9a7a-2d7c1e5b9f00";
            };
        }
        client_ = std::make_shared<CrashReportClient>();
        SentryErrorReporter::Settings settings;
        settings.dsn = std::move(dsn);
        settings.print = [this](const std::string& line) { printed_.push_back(line); };
        return std::make_shared<SentryErrorReporter>(client_, std::move(deviceId), std::move(settings));
    }

    std::shared_ptr<CrashReportClient> client_;
    std::vector<std::string> printed_;
    std::vector<std::string> steps_;
};

TEST_F(SentryErrorReporterTest, DisabledReporterOnlyPrints)
{
    auto reporter = makeReporter("");
    EXPECT_EQ(
        runTask(reporter->reportException(std::nullopt, std::make_exception_ptr(std::runtime_error("boom")))),
        "debug_log");
    // The trace is kept in a variable because its text is compared with the printed line further
    // down; a second capture would describe another point of the code.
    const auto trace = StackTrace::capture();
    EXPECT_EQ(runTask(reporter->reportException(trace, std::make_exception_ptr(std::runtime_error("again")))),
              "debug_log");
    runTask(reporter->addLog("Opening vault 3"));
    ASSERT_EQ(printed_.size(), 3u);
    EXPECT_EQ(printed_[0], "ERROR REPORT: boom, null");
    EXPECT_EQ(printed_[1], "ERROR REPORT: again, " + trace.toString());
    EXPECT_EQ(printed_[2], "Opening vault 3");
    EXPECT_FALSE(reporter->isEnabled());
    // A disabled reporter prints the log line and does not also keep it as a breadcrumb in the
    // client.
    EXPECT_TRUE(client_->breadcrumbs().empty());
}

TEST_F(SentryErrorReporterTest, DevFlavorRunsTheStartRoutineAndStaysDisabled)
{
    // The address is well formed on purpose: with an empty one the reporter would be off anyway,
    // and the test would show nothing about the flavor.
    auto reporter = makeReporter(std::string("https://") + kPublicKey + "@127.0.0.1:1/42");
    bool ran = false;
    runTask(reporter->initialize(
        AppFlavor::dev,
        [&]() -> QCoro::Task<void> {
            ran = true;
            co_return;
        },
        "6.0.0", "linux"));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(reporter->isEnabled());
    EXPECT_TRUE(steps_.empty()); // not even the device identifier is read
    EXPECT_EQ(
        runTask(reporter->reportException(std::nullopt, std::make_exception_ptr(std::runtime_error("x")))),
        "debug_log");
}

TEST_F(SentryErrorReporterTest, StartUpRunsTheRoutineThenSendsWithReleaseEnvironmentAndDeviceId)
{
    // The server's certificate is self-signed, so it has to be trusted for the length of the test
    // before the client's HTTPS request can succeed.
    const auto identity = testing::makeSelfSignedIdentity();
    testing::ScopedTrustedCertificate trust(identity.certificate);
    LoopbackHttpServer service(identity);
    service.route("POST", "/api/42/store/", ScriptedResponse::json(R"({"id":"ok"})"));
    // The port is known once the server exists, so the address is put together after it. The final
    // path segment, 42, is the number that returns in the route /api/42/store/.
    const std::string dsn =
        "https://" + std::string(kPublicKey) + "@127.0.0.1:" + std::to_string(service.port()) + "/42";
    auto reporter = makeReporter(dsn);
    ServiceLocator::global().registerSingleton<ErrorReporter>(reporter);

    runTask(startErrorReporting(
        *reporter,
        [&]() -> QCoro::Task<void> {
            steps_.push_back("start routine");
            // Everything reported during the start routine is printed only.
            EXPECT_EQ(co_await reporter->reportException(
                          std::nullopt, std::make_exception_ptr(std::runtime_error("during start"))),
                      "debug_log");
            co_await reporter->addLog("printed, not kept");
        },
        [] { return std::string("6.1.2+42"); }));

    // The order matters: the start routine has finished before the device identifier is read, and
    // reports made during the routine are still printed.
    EXPECT_EQ(steps_, (std::vector<std::string>{"start routine", "device id"}));
    EXPECT_TRUE(reporter->isEnabled());
    // The release is the version without its build suffix: "6.1.2+42" gives "6.1.2".
    EXPECT_EQ(client_->options().release, "6.1.2");
    EXPECT_EQ(client_->options().environment, "linux-prod");
    EXPECT_EQ(client_->options().tracesSampleRate, 1.0);
    EXPECT_EQ(printed_, (std::vector<std::string>{"ERROR REPORT: during start, null", "printed, not kept"}));

    // This log comes after reporting was enabled, so it is kept as a breadcrumb and travels with
    // the next event.
    runTask(reporter->addLog("Synchronising vault 1"));
    const std::string id = runTask(reporter->reportException(
        StackTrace::capture(),
        std::make_exception_ptr(OtherAPIException(ExceptionError::text("unknownWord")))));
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(printed_.size(), 2u); // nothing printed once enabled

    // The test does not count on the request having arrived when the id is returned, so it runs
    // the event loop until the server has it. The check is fatal because front() on an empty list
    // is undefined.
    ASSERT_TRUE(processEventsUntil([&] { return service.requests().size() == 1; }));
    const auto& sent = service.requests().front();
    EXPECT_EQ(sent.header("x-report-key"), kPublicKey);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    const Json event = Json::parse(sent.body);
    EXPECT_EQ(event["event_id"], id);
    EXPECT_EQ(event["release"], "6.1.2");
    EXPECT_EQ(event["environment"], "linux-prod");
    // Comparing the whole object also shows that the user entry holds nothing besides the id.
    EXPECT_EQ(event["user"], (Json{{"id", "3f1c6a52-0b8e-4d6e-9a7a-2d7c1e5b9f00"}}));
    const Json& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "OtherAPIException");
    EXPECT_EQ(exception["value"], "unknownWord");
    EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
    // One breadcrumb, not two: the line logged during the start routine did not reach the client.
    ASSERT_EQ(event["breadcrumbs"]["values"].size(), 1u);
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "Synchronising vault 1");
}

TEST_F(SentryErrorReporterTest, AFailingDeviceIdentifierFailsAfterTheStartRoutineAndKeepsReportingOff)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of being carried by the task and raised
    // on awaiting.
    auto reporter = makeReporter("", []() -> QCoro::Task<std::string> {
        throw std::runtime_error("cannot write the device file");
        co_return "";
    });
    bool ran = false;
    EXPECT_THROW(runTask(reporter->initialize(
                     AppFlavor::prod,
                     [&]() -> QCoro::Task<void> {
                         ran = true;
                         co_return;
                     },
                     "6.0.0", "linux")),
                 std::runtime_error);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(reporter->isEnabled());
}

TEST(ErrorReporterStartup, ReleaseAndEnvironment)
{
    struct Case {
        const char* version;
        const char* release;
    };
    constexpr Case kCases[] = {
        {"6.1.2+42", "6.1.2"},
        {"10.20.30", "10.20.30"},
        {"6.1.2.7+1", "6.1.2"},
        {"6.1+42", ""},
        {"v6.1.2+42", ""},
        {"6..2+1", ""},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(releaseFromVersion(c.version), c.release);
    }
    EXPECT_EQ(runningPlatformName(), "linux");
}

TEST(CrashReportClientEndpoint, FromTheServiceAddress)
{
    const auto endpoint =
        CrashReportClient::endpointFor(std::string("https://") + kPublicKey + "@ingest.example.net/4507");
    ASSERT_TRUE(endpoint);
    // The key moves out of the URL into its own field, and the project number 4507 moves into the
    // path.
    EXPECT_EQ(endpoint->url.toString(), "https://ingest.example.net/api/4507/store/");
    EXPECT_EQ(endpoint->publicKey, kPublicKey);
    EXPECT_FALSE(CrashReportClient::endpointFor(""));
    EXPECT_FALSE(CrashReportClient::endpointFor("https://ingest.example.net/4507"));        // no key
    EXPECT_FALSE(CrashReportClient::endpointFor("https://key@ingest.example.net/project")); // no number
    EXPECT_FALSE(CrashReportClient::endpointFor("ftp://key@ingest.example.net/1"));
}

TEST(CrashReportClientBreadcrumbs, KeepsTheLatest)
{
    // The clock is pinned to the epoch, so the breadcrumbs do not depend on the time of the run.
    CrashReportClient client([] { return std::chrono::system_clock::time_point{}; });
    // Five more than the limit are added, numbered from 0. Entries 0 to 4 drop out, so the oldest
    // one left reads "5".
    for (std::size_t i = 0; i < CrashReportClient::kMaxBreadcrumbs + 5; ++i)
        client.addBreadcrumb(std::to_string(i));
    ASSERT_EQ(client.breadcrumbs().size(), CrashReportClient::kMaxBreadcrumbs);
    EXPECT_EQ(client.breadcrumbs().front().message, "5");
}

} // namespace
} // namespace lockwren
