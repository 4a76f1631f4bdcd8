#pragma once

#include "core/exceptions/stack_trace.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace lockwren {

class HttpClient;

// The crash-report client: it holds the options, the breadcrumbs and the user of its scope, and
// sends every captured failure as one JSON event to the service's event-ingestion endpoint.
//
// The service address (DSN) has the form "https://<public key>@<host>[:<port>]/<project number>";
// events go by POST to "https://<host>[:<port>]/api/<project number>/store/" with the header
// "x-report-key: <public key>". Sending happens in the background; a failed send is printed,
// never reported again (that could loop).
class CrashReportClient {
public:
    struct Options {
        std::string dsn;
        double tracesSampleRate = 0.0;
        std::string release;
        std::string environment;
        // The client the events go through; not owned (the process-wide report client).
        HttpClient* httpClient = nullptr;
    };

    struct Breadcrumb {
        std::string message;
        std::chrono::system_clock::time_point timestamp;
    };

    // Breadcrumbs kept for the next events; older ones are dropped.
    static constexpr std::size_t kMaxBreadcrumbs = 100;

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit CrashReportClient(Clock clock = [] { return std::chrono::system_clock::now(); });
    virtual ~CrashReportClient();

    // Takes the options, then runs the application's start routine and waits for it. An address
    // that is empty or unreadable leaves sending off (events are then only counted).
    QCoro::Task<void> init(Options options, std::function<QCoro::Task<void>()> appRunner);

    // Captures a failure; answers the event identifier (32 lower-case hexadecimal digits).
    virtual std::string captureException(std::exception_ptr failure, std::optional<StackTrace> stackTrace);
    virtual void addBreadcrumb(std::string message);
    void setUser(std::string id);

    const Options& options() const { return options_; }
    bool isSending() const { return endpoint_.isValid(); }
    const std::optional<std::string>& userId() const { return userId_; }
    const std::deque<Breadcrumb>& breadcrumbs() const { return breadcrumbs_; }

    // The endpoint and key that `dsn` names; nullopt when it names none.
    struct Endpoint {
        QUrl url;
        std::string publicKey;
    };
    static std::optional<Endpoint> endpointFor(const std::string& dsn);

private:
    Clock clock_;
    Options options_;
    QUrl endpoint_;
    std::string publicKey_;
    std::optional<std::string> userId_;
    std::deque<Breadcrumb> breadcrumbs_;
};

} // namespace lockwren
