// The application's start, as a person sees it: from the process's start to the first painted frame
// of the window, with 20 personal vaults in the list, and the resident memory once the application
// sits idle. Each run is a fresh process (this program started again in its child role) that goes
// through the program's own start: the platform plugin, the error reporter, the core's start-up,
// the shell and the window. Goals: first frame <= 300 ms, idle RSS <= 60 MiB.
//
//     bench_app_start                     the benchmark
//     bench_app_start --prepare <folder>  writes 20 personal vaults into <folder>
//     bench_app_start --child <folder> <spawn ns>  one start; prints "<first frame ms> <idle RSS KiB>"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "app/desktop/desktop_app.h"
#include "app/theme/theme.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "platform/channel/plugin_registrar.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/memory_allocator.h"
#include "plugin/adapters/lockwren_core_linux.h"
#include "plugin/adapters/lockwren_core_linux_plugin.h"
#include "plugin/adapters/qt_system_clipboard.h"

using namespace lockwren;

namespace {

constexpr int kVaults = 20;

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

std::shared_ptr<LocalPersistence> persistenceIn(const QString& folder)
{
    return std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(folder)),
                                              makeInMemorySecretProtector(), nullptr);
}

// Notes the first paint of the window, then, after a quiet second, the resident memory.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(std::int64_t spawnNs) : spawnNs_(spawnNs) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            const double ms = double(monotonicNs() - spawnNs_) / 1e6;
            QTimer::singleShot(1000, [ms] {
                std::printf("%.3f %ld\n", ms, residentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::int64_t spawnNs_;
    bool painted_ = false;
};

// One start of the application; with `prepare`, the start is followed by the creation of the vaults
// instead of the measure.
int child(int argc, char* argv[], bool prepare)
{
    const std::int64_t spawnNs = prepare ? 0 : std::stoll(argv[3]);
    // As the program's main does it.
    tuneMemoryAllocator();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    theme::applyTheme(app);
    channel::BinaryMessenger messenger;
    channel::PluginRegistrar registrar(messenger);
    adapters::QtSystemClipboard clipboard;
    adapters::LockwrenCoreLinuxPlugin::registerWithRegistrar(registrar);
    adapters::LockwrenCoreLinux::registerWith(messenger, clipboard);

    // Offline: a closed loopback port, so that nothing is registered anywhere.
    app::DesktopApp desktop(
        {.start = {.environment = {.persistence = persistenceIn(QString::fromLocal8Bit(argv[2])),
                                   .personalServerOrigin = "https://127.0.0.1:1"},
                   .language = Language::en},
         .trayAvailable = [] { return false; },
         .exit = [] {}});
    desktop.window().resize(1024, 720);
    if (prepare) {
        int code = 1;
        fireAndForget([&desktop, &code]() -> QCoro::Task<void> {
            try {
                co_await app::bootstrap(desktop);
                VaultListOrchestrator& list = desktop.root().core().vaultListOrchestrator();
                for (int i = 0; i < kVaults; ++i) {
                    auto creation = list.createPersoVault("Vault " + std::to_string(i + 1));
                    co_await std::move(creation);
                }
                co_await list.lockAll();
                code = 0;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "the vaults could not be prepared: %s\n", error.what());
            }
            QCoreApplication::exit(0);
        });
        app.exec();
        return code;
    }
    FirstFrame frame(spawnNs);
    desktop.window().installEventFilter(&frame);
    fireAndForget(app::bootstrap(desktop));
    return app.exec();
}

struct Installation {
    QTemporaryDir folder;
    bool ready = false;
};

Installation& installation(const char* self)
{
    static Installation prepared;
    if (!prepared.ready) {
        const int code = QProcess::execute(QString::fromLocal8Bit(self),
                                           {QStringLiteral("--prepare"), prepared.folder.path()});
        prepared.ready = code == 0;
    }
    return prepared;
}

const char* gSelf = nullptr;

void BM_AppStartToFirstFrameWithTwentyVaults(benchmark::State& state)
{
    Installation& setup = installation(gSelf);
    if (!setup.ready) {
        state.SkipWithError("the vaults could not be prepared");
        return;
    }
    double totalMs = 0;
    double maxRssKiB = 0;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")) &&
            !environment.contains(QStringLiteral("DISPLAY")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        const std::int64_t spawn = monotonicNs();
        process.start(QString::fromLocal8Bit(gSelf),
                      {QStringLiteral("--child"), setup.folder.path(), QString::number(spawn)});
        if (!process.waitForFinished(30000)) {
            state.SkipWithError("the application did not paint");
            return;
        }
        // The figures are the last line; the start prints its own lines before.
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> figures = lines.back().trimmed().split(' ');
        if (figures.size() != 2) {
            state.SkipWithError("no figures from the application");
            return;
        }
        const double ms = figures[0].toDouble();
        totalMs += ms;
        maxRssKiB = std::max(maxRssKiB, figures[1].toDouble());
        state.SetIterationTime(ms / 1000);
    }
    state.counters["first_frame_ms"] = totalMs / double(state.iterations());
    state.counters["idle_rss_MiB"] = maxRssKiB / 1024;
}

} // namespace

BENCHMARK(BM_AppStartToFirstFrameWithTwentyVaults)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::string(argv[1]) == "--prepare") return child(argc, argv, true);
    if (argc >= 4 && std::string(argv[1]) == "--child") return child(argc, argv, false);
    gSelf = argv[0];
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
