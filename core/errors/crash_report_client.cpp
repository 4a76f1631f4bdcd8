/*
 * Builds a JSON event from a caught failure and posts it to the address that a DSN names. init
 * stores the options and the endpoint, then awaits the application's start routine;
 * captureException later joins the failure with the stored release, environment, user and
 * breadcrumbs and hands the finished bytes to a detached coroutine. A valid endpoint is what
 * switches sending on, so init must run before any capture that is to be sent. The stored state
 * has no lock, so calls from several threads must not overlap.
 */
#include "core/errors/crash_report_client.h"

#include "core/exceptions/lockwren_core_exception.h"
#include "core/utils/http/http_client.h"
#include "platform/runtime/fire_and_forget.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace lockwren {

namespace {

using Json = nlohmann::ordered_json;

// Gives UTC with a trailing Z; anything finer than a millisecond is cut off, not rounded.
std::string isoTime(std::chrono::system_clock::time_point when)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Turns "St13runtime_error" into "std::runtime_error", and answers the name as it was given when
// it cannot be read.
std::string demangled(const char* name)
{
    int status = 0;
    // With no buffer passed in, __cxa_demangle allocates the result with malloc, so it has to be
    // released with free and not with delete.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// The failure's type as the service groups it.
std::string typeOf(std::exception_ptr failure)
{
    // An exception_ptr cannot be inspected directly; rethrowing it lets the handlers sort it by
    // type. They are tried in order, so the project's own exceptions answer with their kind name
    // before the general handler is reached. A null pointer, or a thrown value that is no
    // std::exception, ends as "UnknownFailure".
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const LockWrenCoreException& member) {
        return member.kindName();
    } catch (const std::exception& other) {
        return demangled(typeid(other).name());
    } catch (...) {
    }
    return "UnknownFailure";
}

Json framesOf(const StackTrace& trace)
{
    // The service wants the outermost frame first; the trace lists the innermost first.
    Json frames = Json::array();
    const std::string text = trace.toString();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The last line needs no newline at its end: "a\nb" and "a\nb\n" both give the lines a and b.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->empty()) frames.push_back({{"function", *it}});
    }
    return frames;
}

// Sends one event; everything it needs is held by value, so that the client may go meanwhile.
QCoro::Task<void> sendEvent(QPointer<HttpClient> http, QUrl endpoint, QByteArray publicKey, QByteArray event)
{
    // The QPointer is null when no client was set, and becomes null when the client is destroyed;
    // the event is then dropped without a message.
    if (!http) co_return;
    try {
        QList<QPair<QByteArray, QByteArray>> headers;
        headers.append({QByteArray("content-type"), QByteArray("application/json")});
        headers.append({QByteArray("x-report-key"), publicKey});
        const auto reply = co_await http->send(QByteArray("POST"), std::move(endpoint), std::move(headers),
                                               std::move(event));
        if (reply.statusCode >= 300)
            std::fprintf(stderr, "Crash report refused: HTTP %d\n", reply.statusCode);
    } catch (...) {
        std::fprintf(stderr, "Crash report not sent: %s\n",
                     describeFailure(std::current_exception()).c_str());
    }
}

} // namespace

CrashReportClient::CrashReportClient(Clock clock) : clock_(std::move(clock)) {}

CrashReportClient::~CrashReportClient() = default;

std::optional<CrashReportClient::Endpoint> CrashReportClient::endpointFor(const std::string& dsn)
{
    const QUrl address(QString::fromStdString(dsn), QUrl::StrictMode);
    if (dsn.empty() || !address.isValid() || address.host().isEmpty() || address.userName().isEmpty())
        return std::nullopt;
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    QString project = address.path();
    while (project.endsWith('/'))
        project.chop(1);
    // Keeps the last path segment only, so "/a/42" gives 42. An empty path stays empty and fails
    // the number test below.
    project = project.mid(project.lastIndexOf('/') + 1);
    bool numeric = false;
    project.toULongLong(&numeric);
    if (!numeric) return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(address.host());
    // port() answers -1 when the address names none, and setPort(-1) leaves the port unset.
    endpoint.setPort(address.port());
    endpoint.setPath(QStringLiteral("/api/%1/store/").arg(project));
    return Endpoint{endpoint, address.userName().toStdString()};
}

// The options are stored before the start routine runs, so failures it captures can already be
// sent. What the routine throws passes on to whoever awaits this task.
QCoro::Task<void> CrashReportClient::init(Options options, std::function<QCoro::Task<void>()> appRunner)
{
    options_ = std::move(options);
    if (const auto endpoint = endpointFor(options_.dsn)) {
        endpoint_ = endpoint->url;
        publicKey_ = endpoint->publicKey;
    } else if (!options_.dsn.empty()) {
        // Printed only for an address that was given but cannot be read; an empty one turns
        // sending off silently.
        std::fprintf(stderr, "Crash reports are off: the service address cannot be read\n");
    }
    if (appRunner) co_await appRunner();
}

std::string CrashReportClient::captureException(std::exception_ptr failure,
                                                std::optional<StackTrace> stackTrace)
{
    // Made first and answered in every case, so the caller has an identifier to show or log even
    // while sending is off.
    const std::string eventId = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    Json exception = {{"type", typeOf(failure)}, {"value", describeFailure(failure)}};
    // The stack trace is left out altogether when there is none, instead of being sent with an
    // empty frame list.
    if (stackTrace && !stackTrace->empty()) exception["stacktrace"] = {{"frames", framesOf(*stackTrace)}};
    Json crumbs = Json::array();
    // The breadcrumbs go in oldest first and are not cleared, so the next event carries them
    // again.
    for (const auto& crumb : breadcrumbs_)
        crumbs.push_back({{"timestamp", isoTime(crumb.timestamp)}, {"message", crumb.message}});
    Json event = {
        {"event_id", eventId},
        {"timestamp", isoTime(clock_())},
        {"platform", "native"},
        {"level", "error"},
        {"release", options_.release},
        {"environment", options_.environment},
        {"exception", {{"values", Json::array({exception})}}},
        {"breadcrumbs", {{"values", crumbs}}},
    };
    if (userId_) event["user"] = {{"id", *userId_}};
    // The event is turned into bytes before the coroutine starts, so later changes to the
    // breadcrumbs or the user cannot reach a report already on its way.
    if (isSending()) {
        // Texts that are not UTF-8 are replaced rather than failing the whole report.
        fireAndForget(
            sendEvent(options_.httpClient, endpoint_, QByteArray::fromStdString(publicKey_),
                      QByteArray::fromStdString(event.dump(-1, ' ', false, Json::error_handler_t::replace))));
    }
    return eventId;
}

// Appending comes before trimming: the 101st message pushes out the oldest and 100 remain.
void CrashReportClient::addBreadcrumb(std::string message)
{
    breadcrumbs_.push_back({std::move(message), clock_()});
    while (breadcrumbs_.size() > kMaxBreadcrumbs)
        breadcrumbs_.pop_front();
}

// Applies to events captured from now on. An empty id still counts as set and is sent as an empty
// string.
void CrashReportClient::setUser(std::string id)
{
    userId_ = std::move(id);
}

} // namespace lockwren
