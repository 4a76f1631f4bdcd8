// The browser-extension channel: the vault list for extensions over a vault of 5,000 internet
// accounts in 200 folders (tree, strengths, JSON and first-generation encryption of the answer),
// warm (strengths known) and cold (every strength estimated); and the round trip of a small request
// over the loopback web socket, p50 of many. Over the socket too, with a browser client on a thread of
// its own and the Linux platform's envelope encryption: the first list of a vault whose strengths
// are not known yet, the list again (p50), and a small request sent right behind the list. The first
// list's time is cut into its steps (handler, encryption, bytes written, bytes read) and its page
// faults counted, the application's and the browser's apart.
#include "bench/bench_event_loop.h"
#include "bench/bench_statistics.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/features/browser_extension_channel/browser_extension_channel.h"
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/features/browser_extension_channel/strength_warm_up.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/memory_allocator.h"
#include "plugin/adapters/lockwren_core_linux.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lockwren;
using Clock = std::chrono::steady_clock;

using lockwren::bench::p50;
using lockwren::bench::runSync;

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
};

std::string newKey()
{
    std::string bytes(64, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

// One unlocked personal vault: 200 folders (half at the root, half one level down) and 5,000
// accounts spread over them and the root.
class BigVault : public BrowserExtensionVaults {
public:
    BigVault()
    {
        for (int i = 0; i < 200; ++i) {
            const std::string parent = i < 100 ? "0_0" : "1_" + std::to_string(i - 100);
            folders.emplace_back("1_" + std::to_string(i), "Folder " + std::to_string(i), parent, false,
                                 false);
        }
        for (int i = 0; i < 5000; ++i) {
            const std::string parent = i % 21 == 0 ? "0_0" : "1_" + std::to_string(i % 200);
            accounts.emplace_back("1_" + std::to_string(1000 + i), "Site " + std::to_string(i), parent, false,
                                  std::vector<std::string>{"https://site" + std::to_string(i) + ".example"},
                                  "user" + std::to_string(i) + "@mail.example",
                                  "Pw-" + std::to_string(i * 7919) + "-horse-battery", std::nullopt,
                                  std::nullopt);
        }
    }
    std::vector<VaultPublicDescription> vaultList() const override
    {
        return {PersoVaultPublicDescription(0, "Home"), PersoVaultPublicDescription(1, "Work")};
    }
    std::optional<UnlockedVaultView> findUnlockedVault(std::int64_t index) const override
    {
        if (index != 0) return std::nullopt;
        return UnlockedVaultView{0, false, content, &folders, &accounts};
    }
    std::optional<UnlockedVaultView> vaultToList() const override { return findUnlockedVault(0); }
    // No shared vault.
    bool amIOwner(const UnlockedVaultView&, const std::string&) const override { return true; }
    QCoro::Task<void> createInternetAccount(UnlockedVaultView, NewInternetAccount) override { co_return; }
    QCoro::Task<void> editInternetAccountLogin(UnlockedVaultView, std::string, std::string) override
    {
        co_return;
    }
    QCoro::Task<void> editInternetAccountPassword(UnlockedVaultView, std::string, std::string) override
    {
        co_return;
    }

    std::vector<FolderState> folders;
    std::vector<InternetAccountState> accounts;
    // What the views keep alive: the vault's content as published.
    std::shared_ptr<const void> content = std::make_shared<int>(0);
};

// The answer to "getVaultListContent" as it leaves: computed, written and encrypted.
std::size_t listAndEncrypt(BigVault& vault, BrowserExtensionEventStream& events,
                           const std::shared_ptr<StrengthCache>& strengths, const std::string& key)
{
    BrowserExtensionRequestContext context{vault, events, {}, strengths};
    const Json request = {{"request", "getVaultListContent"}};
    const std::function<void()> refresh = [] {};
    const auto answer = runSync(handleBrowserExtensionMessagesAsText(request, refresh, context));
    return v1::encryptToStringWithKey(*answer, key).size();
}

void BM_VaultListWarm(benchmark::State& state)
{
    BigVault vault;
    BrowserExtensionEventStream events;
    const auto strengths = std::make_shared<StrengthCache>();
    const std::string key = newKey();
    listAndEncrypt(vault, events, strengths, key);
    for (auto _ : state)
        benchmark::DoNotOptimize(listAndEncrypt(vault, events, strengths, key));
}
BENCHMARK(BM_VaultListWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_VaultListCold(benchmark::State& state)
{
    BigVault vault;
    BrowserExtensionEventStream events;
    const std::string key = newKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(listAndEncrypt(vault, events, std::make_shared<StrengthCache>(), key));
}
BENCHMARK(BM_VaultListCold)->Unit(benchmark::kMillisecond)->Iterations(3);

// When the first list reached each step on its way, stamped by whichever thread saw it (steady
// clock, its count of ticks; 0: not reached): the application's request handler called and done,
// the encryption done, the first and the latest bytes of the answer written to the socket.
struct AnswerSteps {
    std::atomic<Clock::rep> handlerCalled{0}, listReady{0}, encrypted{0}, firstWrite{0}, lastWrite{0};
    std::atomic<bool> recording{false};

    static void stampOnce(std::atomic<Clock::rep>& step)
    {
        Clock::rep none = 0;
        step.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    }
    void stamp(std::atomic<Clock::rep>& step) const
    {
        if (recording) stampOnce(step);
    }
    void stampLatest(std::atomic<Clock::rep>& step) const
    {
        if (recording) step = Clock::now().time_since_epoch().count();
    }
    // Milliseconds from `start` to `step`; -1 when not reached.
    static double msAfter(Clock::time_point start, const std::atomic<Clock::rep>& step)
    {
        const Clock::rep at = step;
        if (at == 0) return -1;
        return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(at)) - start)
            .count();
    }
};

// The channel on a free loopback port, one authorised browser ("bench", `key`), serving the big
// vault through the application's request handler; the strengths start unknown, and each refresh
// (a publication of the vault) warms them, and writes the list, as the application does.
struct ServedVault {
    ServedVault()
        : persistence(
              std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                                 makeInMemorySecretProtector(), nullptr)),
          channel(
              std::shared_ptr<AuthorizationSocketClientsPersistor>(persistence, &persistence->socketClients),
              [this](Json request) { return serve(std::move(request)); },
              BrowserExtensionChannelOptions{.console = [](const std::string&) {},
                                             .onRefresh =
                                                 [this](bool) {
                                                     listTexts->clear();
                                                     warmUp.start(vault.vaultList(), vault.vaultToList());
                                                 }})
    {
        runSync(persistence->socketClients.addClient({"bench", key, "Bench", DateTime::nowLocal(), 0}));
        runSync(channel.startServerSocker());
    }
    QCoro::Task<std::shared_ptr<const std::string>> serve(Json request)
    {
        steps.stamp(steps.handlerCalled);
        BrowserExtensionRequestContext context{vault, events, {}, strengths, listTexts};
        auto handle = handleBrowserExtensionMessagesAsText(
            std::move(request), [] {}, context);
        auto answer = co_await std::move(handle);
        steps.stamp(steps.listReady);
        co_return answer;
    }
    // Stamps the bytes of the answers written to each connection served.
    void stampWrites()
    {
        auto* server = channel.findChild<QWebSocketServer*>();
        if (!server) return;
        QObject::connect(server, &QWebSocketServer::newConnection, &channel, [this] {
            for (auto* socket : channel.findChildren<QWebSocket*>()) {
                if (socket->property("stamped").toBool()) continue;
                socket->setProperty("stamped", true);
                // The list's frame leaves in large writes; the greeting's few bytes are not the answer's.
                QObject::connect(socket, &QWebSocket::bytesWritten, &channel, [this](qint64 bytes) {
                    if (bytes < 1024) return;
                    steps.stamp(steps.firstWrite);
                    steps.stampLatest(steps.lastWrite);
                });
            }
        });
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalPersistence> persistence;
    const std::string key = newKey();
    BigVault vault;
    BrowserExtensionEventStream events;
    std::shared_ptr<StrengthCache> strengths = std::make_shared<StrengthCache>();
    std::shared_ptr<VaultListTexts> listTexts = std::make_shared<VaultListTexts>();
    StrengthWarmUp warmUp{strengths, listTexts};
    AnswerSteps steps;
    BrowserExtensionChannel channel;
};

// A request of an authorised browser and its answer, over the loopback socket; p50 and p90 of
// 2,000 round trips per iteration.
void BM_SmallRequestRoundTrip(benchmark::State& state)
{
    ServedVault served;
    if (!served.channel.value().usedPort) {
        state.SkipWithError("no free port");
        return;
    }
    const std::string& key = served.key;
    QWebSocket socket;
    int received = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(*served.channel.value().usedPort)));
    while (received == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    Json frame = {
        {"authorizationId", "bench"},
        {"encryptedRequest", v1::encryptToStringWithKey(R"({"request":"generateStrongPassword"})", key)},
        {"requestId", 1}};
    const QString text = QString::fromStdString(frame.dump());
    std::vector<double> micros;
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const int before = received;
            const auto start = Clock::now();
            socket.sendTextMessage(text);
            while (received == before)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}
BENCHMARK(BM_SmallRequestRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

// The one-minute load average of the machine, for reading the figures.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

struct NoClipboard : SystemClipboard {
    void setText(const std::string&, bool) override {}
    std::optional<std::string> text() const override { return std::nullopt; }
};

// The Linux platform, stamping the end of each encryption.
class StampedLinuxPlatform : public adapters::LockwrenCoreLinux {
public:
    StampedLinuxPlatform(channel::BinaryMessenger& messenger, SystemClipboard& clipboard, AnswerSteps& steps)
        : LockwrenCoreLinux(messenger, clipboard), steps_(steps)
    {}
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key) override
    {
        auto encrypt = LockwrenCoreLinux::encryptToStringWithKey(std::move(message), std::move(key));
        std::string encrypted = co_await std::move(encrypt);
        steps_.stamp(steps_.encrypted);
        co_return encrypted;
    }
    QCoro::Task<std::string> encryptSharedToStringWithKey(std::shared_ptr<const std::string> message,
                                                          PlatformBytes key) override
    {
        auto encrypt = LockwrenCoreLinux::encryptSharedToStringWithKey(std::move(message), std::move(key));
        std::string encrypted = co_await std::move(encrypt);
        steps_.stamp(steps_.encrypted);
        co_return encrypted;
    }

private:
    AnswerSteps& steps_;
};

// The page faults of the whole process so far (`RUSAGE_SELF`) or of the calling thread.
long pageFaults(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The processor time, user and system, in milliseconds, of the process or of the calling thread.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// What the browser measured, in milliseconds, and the page faults of the first list: of the
// process, and of the browser's thread alone (the rest are the application's).
struct BrowserFigures {
    double firstList = 0;
    // The processor time of the first list: the browser thread's (the client reading the answer),
    // and the rest of the process (the application serving it).
    double firstListBrowserCpu = 0, firstListAppCpu = 0;
    long firstListFaults = 0, firstListBrowserFaults = 0;
    // The first list's steps, in milliseconds after the browser sent its request (-1: not seen):
    // the application's handler called and its text ready, the answer encrypted, its first and
    // last bytes written to the socket, its first bytes read by the browser.
    double atHandlerCalled = -1, atListReady = -1, atEncrypted = -1, atFirstWrite = -1, atLastWrite = -1,
           atFirstRead = -1;
    std::vector<double> warmLists, smallBehindList, listWithSmallBehind;
    std::size_t answerBytes = 0;
    bool failed = false;
};

// The browser: its own thread and event loop, as a separate program would be. Sends the list
// request, waits for the answer, and so on; answers are told apart by their request ids.
void playBrowser(std::uint16_t port, const std::string& key, AnswerSteps& steps, BrowserFigures& figures)
{
    const auto frame = [&key](std::int64_t id, const char* request) {
        const Json object = {{"authorizationId", "bench"},
                             {"encryptedRequest", v1::encryptToStringWithKey(request, key)},
                             {"requestId", id}};
        return QString::fromStdString(object.dump());
    };
    QWebSocket socket;
    bool greeted = false;
    std::map<std::int64_t, Clock::time_point> arrivals;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const auto now = Clock::now();
        if (!greeted) {
            greeted = true;
            return;
        }
        // {"requestId":<n>,...
        const qsizetype end = text.indexOf(u',');
        const std::int64_t id = text.mid(13, end - 13).toLongLong();
        arrivals[id] = now;
        figures.answerBytes =
            std::max<std::size_t>(figures.answerBytes, static_cast<std::size_t>(text.size()));
    });
    // Wakes the waits below now and then, so that a lost answer ends the run.
    QTimer tick;
    tick.start(100);
    const auto waitFor = [&](const auto& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!done() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!done()) figures.failed = true;
        return done();
    };
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    if (!waitFor([&] { return greeted; })) return;
    std::int64_t id = 0;
    const auto roundTrip = [&](const QString& text, std::int64_t requestId) {
        const auto start = Clock::now();
        socket.sendTextMessage(text);
        socket.flush();
        waitFor([&] { return arrivals.count(requestId) > 0; });
        return ms(arrivals[requestId] - start);
    };
    ++id;
    const QString firstFrame = frame(id, R"({"request":"getVaultListContent"})");
    // The first bytes of an answer the browser reads, from its connection's socket.
    std::optional<Clock::time_point> firstRead;
    if (auto* raw = socket.findChild<QTcpSocket*>())
        QObject::connect(raw, &QTcpSocket::readyRead, [&] {
            if (!firstRead) firstRead = Clock::now();
        });
    const long faults = pageFaults(RUSAGE_SELF), browserFaults = pageFaults(RUSAGE_THREAD);
    const double cpu = cpuMs(RUSAGE_SELF), browserCpu = cpuMs(RUSAGE_THREAD);
    const auto firstSent = Clock::now();
    steps.recording = true;
    figures.firstList = roundTrip(firstFrame, id);
    steps.recording = false;
    figures.atHandlerCalled = AnswerSteps::msAfter(firstSent, steps.handlerCalled);
    figures.atListReady = AnswerSteps::msAfter(firstSent, steps.listReady);
    figures.atEncrypted = AnswerSteps::msAfter(firstSent, steps.encrypted);
    figures.atFirstWrite = AnswerSteps::msAfter(firstSent, steps.firstWrite);
    figures.atLastWrite = AnswerSteps::msAfter(firstSent, steps.lastWrite);
    if (firstRead) figures.atFirstRead = ms(*firstRead - firstSent);
    figures.firstListFaults = pageFaults(RUSAGE_SELF) - faults;
    figures.firstListBrowserFaults = pageFaults(RUSAGE_THREAD) - browserFaults;
    figures.firstListBrowserCpu = cpuMs(RUSAGE_THREAD) - browserCpu;
    figures.firstListAppCpu = cpuMs(RUSAGE_SELF) - cpu - figures.firstListBrowserCpu;
    for (int i = 0; i < 21 && !figures.failed; ++i) {
        ++id;
        figures.warmLists.push_back(roundTrip(frame(id, R"({"request":"getVaultListContent"})"), id));
    }
    for (int i = 0; i < 15 && !figures.failed; ++i) {
        const std::int64_t list = ++id;
        const std::int64_t small = ++id;
        const QString listFrame = frame(list, R"({"request":"getVaultListContent"})");
        const QString smallFrame = frame(small, R"({"request":"generateStrongPassword"})");
        const auto listSent = Clock::now();
        socket.sendTextMessage(listFrame);
        socket.flush();
        const auto smallSent = Clock::now();
        socket.sendTextMessage(smallFrame);
        socket.flush();
        waitFor([&] { return arrivals.count(list) > 0 && arrivals.count(small) > 0; });
        figures.smallBehindList.push_back(ms(arrivals[small] - smallSent));
        figures.listWithSmallBehind.push_back(ms(arrivals[list] - listSent));
    }
    socket.close();
}

// The list of 5,000 accounts over the loopback socket, through the application's own request
// handler and the Linux platform's envelope encryption, read by a browser on another thread.
void BM_VaultListOverSocket(benchmark::State& state)
{
    channel::BinaryMessenger messenger;
    NoClipboard clipboard;
    ServedVault served;
    LockwrenCorePlatform::setInstance(
        std::make_shared<StampedLinuxPlatform>(messenger, clipboard, served.steps));
    served.stampWrites();
    if (!served.channel.value().usedPort) {
        state.SkipWithError("no free port");
        return;
    }
    const std::string& key = served.key;
    const std::uint16_t port = *served.channel.value().usedPort;
    // The vault published (unlocked): its strengths are estimated on workers before the browser asks.
    const auto published = Clock::now();
    served.channel.refreshAllVaultsInBrowserExtensions();
    while (served.warmUp.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double warmUpMs = std::chrono::duration<double, std::milli>(Clock::now() - published).count();
    BrowserFigures figures;
    for (auto _ : state) {
        QThread* browser = QThread::create([&] { playBrowser(port, key, served.steps, figures); });
        QEventLoop loop;
        QObject::connect(browser, &QThread::finished, &loop, &QEventLoop::quit);
        browser->start();
        loop.exec();
        delete browser;
    }
    LockwrenCorePlatform::setInstance(std::make_shared<InProcessCryptoPlatform>());
    if (figures.failed) {
        state.SkipWithError("an answer did not come");
        return;
    }
    state.counters["warm_up_ms"] = warmUpMs;
    state.counters["first_list_ms"] = figures.firstList;
    // Where the first list's time went: milliseconds from the request sent to each step.
    state.counters["first_list_at_handler_ms"] = figures.atHandlerCalled;
    state.counters["first_list_at_text_ms"] = figures.atListReady;
    state.counters["first_list_at_encrypted_ms"] = figures.atEncrypted;
    state.counters["first_list_at_first_write_ms"] = figures.atFirstWrite;
    state.counters["first_list_at_last_write_ms"] = figures.atLastWrite;
    state.counters["first_list_at_first_read_ms"] = figures.atFirstRead;
    // A page touched for the first time costs far more than the work done on it on some machines
    // (virtual ones above all): the first list's figure follows its fresh pages.
    state.counters["first_list_app_faults"] =
        static_cast<double>(figures.firstListFaults - figures.firstListBrowserFaults);
    state.counters["first_list_browser_faults"] = static_cast<double>(figures.firstListBrowserFaults);
    // The browser's share is the client's own (Qt's reader here, another program's in use): its
    // processor time apart from the application's.
    state.counters["first_list_browser_cpu_ms"] = figures.firstListBrowserCpu;
    state.counters["first_list_app_cpu_ms"] = figures.firstListAppCpu;
    state.counters["list_p50_ms"] = p50(figures.warmLists);
    state.counters["small_behind_list_p50_ms"] = p50(figures.smallBehindList);
    state.counters["list_with_small_behind_p50_ms"] = p50(figures.listWithSmallBehind);
    state.counters["answer_MiB"] = static_cast<double>(figures.answerBytes) / (1024.0 * 1024.0);
    state.counters["load_1min"] = loadAverage();
}
BENCHMARK(BM_VaultListOverSocket)->Unit(benchmark::kMillisecond)->Iterations(1);

// What each publication of the vault costs while a browser is authorised: the warm-up the
// application starts (every strength looked up, all known from an earlier publication, then the
// list written ahead on a worker, so that the next list finds its text). Its processor time and
// fresh pages, per publication. Registered after the list over the socket, whose first list must
// find a process that never wrote one.
void BM_VaultListWriteAhead(benchmark::State& state)
{
    BigVault vault;
    const auto strengths = std::make_shared<StrengthCache>();
    const auto texts = std::make_shared<VaultListTexts>();
    StrengthWarmUp warmUp{strengths, texts};
    runSync(StrengthCache::fillOnWorkers(strengths, *vault.vaultToList()));
    double cpu = 0;
    long faults = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuMs(RUSAGE_SELF);
        const long faultsBefore = pageFaults(RUSAGE_SELF);
        texts->clear();
        warmUp.start(vault.vaultList(), vault.vaultToList());
        while (warmUp.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        cpu += cpuMs(RUSAGE_SELF) - cpuBefore;
        faults += pageFaults(RUSAGE_SELF) - faultsBefore;
    }
    if (!texts->find(vault.vaultList(), vault.vaultToList())) {
        state.SkipWithError("the list was not written");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / n;
    state.counters["faults"] = static_cast<double>(faults) / n;
}
BENCHMARK(BM_VaultListWriteAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // As the application starts.
    lockwren::tuneMemoryAllocator();
    QCoreApplication app(argc, argv);
    runSync(LockWrenCryptographyV2::init());
    LockwrenCorePlatform::setInstance(std::make_shared<InProcessCryptoPlatform>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
