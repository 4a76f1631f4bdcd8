/*
 * Gives API tests a real LockWrenApi talking to a fake server in the same process. SetUp clears
 * the global service locator and HTTP clients, registers a counting error reporter and direct
 * proxy rules, and then starts the server before the client, which needs its origin. Tests await
 * calls with run() and turn failures into comparable texts with failureOf().
 */
#pragma once

#include "core/api/lockwren_api/api_reply_errors.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/http_transport_error.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/http/system_proxy.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lockwren::testing {

// Counts what reaches the error reporter.
class CountingReporter : public ErrorReporter {
public:
    // Grows by one entry per reported failure, so tests can check both that something was reported
    // and that nothing was.
    std::vector<std::string> reports;

    QCoro::Task<void> initialize(AppFlavor, StartRoutine startRoutine, std::string, std::string) override
    {
        // The start routine must still be run, or whatever is started through the reporter would
        // never begin.
        co_await startRoutine();
    }
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr failure) override
    {
        reports.push_back(describeFailure(failure));
        co_return "report-id";
    }
    QCoro::Task<void> addLog(std::string) override { co_return; }
};

// The process services the transport needs (direct proxy rules, a reporter), and a fake personal
// server with a client pointed at it.
class PersonalServerTest : public ::testing::Test {
protected:
    static constexpr const char* kVersion = "6.0.0";

    void SetUp() override
    {
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
        reporter = std::make_shared<CountingReporter>();
        ServiceLocator::global().registerSingleton<ErrorReporter>(reporter);
        // Both sources, the system settings and the lookup by name, answer with nothing, so proxy
        // settings of the machine running the tests cannot divert requests meant for the local
        // server.
        auto proxies = std::make_shared<SystemProxy>(
            []() -> QCoro::Task<std::optional<ProxySettings>> { co_return std::nullopt; },
            [](const char*) -> std::optional<std::string> { return std::nullopt; }, "127.0.0.1");
        runTask(proxies->setup());
        ServiceLocator::global().registerSingleton(proxies);
        server = std::make_unique<FakePersonalServer>();
        api = std::make_unique<LockWrenApi>(kVersion, server->origin());
    }
    void TearDown() override
    {
        // Taken down in reverse: the client goes before the server it points at, and the global
        // services go last.
        api.reset();
        server.reset();
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task)); }
    void run(QCoro::Task<void> task) { runTask(std::move(task)); }

    std::shared_ptr<CountingReporter> reporter;
    std::unique_ptr<FakePersonalServer> server;
    std::unique_ptr<LockWrenApi> api;
};

// How a call failed, as a short text: the core exception's kind (with the error text of an
// OtherAPIException), "parse", "type", "transport", or "ok".
inline std::string failureOf(const std::function<void()>& call)
{
    // The first matching handler wins, so OtherAPIException has to stand before the general core
    // exception, or its error text would be lost. Exceptions of other types are not caught and
    // fail the test.
    try {
        call();
        return "ok";
    } catch (const OtherAPIException& e) {
        return "OtherAPIException:" + e.toString();
    } catch (const LockWrenCoreException& e) {
        return e.kindName();
    } catch (const ApiReplyParseError&) {
        return "parse";
    } catch (const ApiReplyTypeError&) {
        return "type";
    } catch (const HttpTransportError&) {
        return "transport";
    }
}

} // namespace lockwren::testing
