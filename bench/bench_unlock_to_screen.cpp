// The unlock of a personal vault of 10,000 elements as the user sees it: from the password
// accepted to the vault screen painted (Argon2id, decryption, reading, replay, publication, the
// page built and drawn), as a ratio to one bare Argon2id derivation of the same run.
#include "app/app_shell.h"
#include "app/features/vault/current_vault.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "bench/bench_event_loop.h"
#include "bench/bench_vault_fixture.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v2_formats.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/connectivity_source.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace lockwren;
using Clock = std::chrono::steady_clock;

const std::string kPassword = "a master password";

using lockwren::bench::runSync;
using lockwren::bench::runUntil;

class NoConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The 10,000 elements, queued as made on this device.
void fill(PersoVaultOrchestrator& vault)
{
    for (auto& event : bench::vaultElementEvents("9_"))
        vault.addEvent(std::move(event));
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_UnlockToVaultScreen(benchmark::State& state)
{
    QTemporaryDir dir;
    ErrorReporterSources sources;
    sources.proxySettings = []() -> QCoro::Task<std::optional<ProxySettings>> { co_return std::nullopt; };
    sources.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    sources.deviceId = []() -> QCoro::Task<std::string> { co_return "bench"; };
    sources.reporterSettings.dsn = "";
    sources.reporterSettings.print = [](const std::string&) {};
    runSync(initializeErrorReporter(std::move(sources)));
    auto persistence = std::make_shared<LocalPersistence>(
        LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())), makeInMemorySecretProtector(), nullptr);
    LockWrenCore core(std::make_unique<NoConnectivity>());
    // A closed port: the vault screen's synchronisation ends at once.
    runSync(core.initialize({.persistence = persistence, .personalServerOrigin = "http://127.0.0.1:9"}));
    const auto created = runSync(core.vaultListOrchestrator().createPersoVault("Bench"));
    const int index = static_cast<int>(created.index());
    PersoVaultOrchestrator& vault = core.personalVault(index);
    fill(vault);
    vault.rebuildFullState();
    runSync(registerPassword(vault, kPassword));
    runSync(vault.lock());

    state::ProviderContainer container(
        {app::isJailbrokenProvider.overrideWithValue(false),
         app::showJailbreakWarningProvider.overrideWithValue(false),
         app::deviceUuidProvider.overrideWithValue("bench"),
         app::vaultServicesProvider.overrideWithValue(app::VaultServices{.core = &core})});
    app::AppShell shell(container, Language::en);
    shell.resize(520, 760);
    shell.show();
    QApplication::processEvents();

    const std::vector<std::uint8_t> salt(16, 7);
    double unlock = 0, screen = 0, argon = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        runSync(authWithPassword(vault, kPassword));
        unlock += millisecondsSince(start);
        const auto shown = Clock::now();
        app::currentVaultProvider.set(container, app::CurrentVault{false, index});
        app::go(app::VaultRoute{}, shell.context());
        shell.repaint(); // drawn now, as the first frame after the unlock
        screen += millisecondsSince(shown);

        state.PauseTiming();
        // The synchronisation the vault screen started ends (the server is closed) before the next
        // unlock, so the runs do not overlap.
        runUntil([] { return !synchronizationState().value().isSyncing(); });
        app::go(app::VaultListRoute{}, shell.context());
        runSync(vault.lock());
        QApplication::processEvents();
        start = Clock::now();
        benchmark::DoNotOptimize(v2format::derivePasswordKey(kPassword, salt, v2format::interactiveLimits(),
                                                             v2format::PasswordHashAlgorithm::argon2id13));
        argon += millisecondsSince(start);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["unlock_ms"] = unlock / n;
    state.counters["screen_built_and_painted_ms"] = screen / n;
    state.counters["bare_argon2id_ms"] = argon / n;
    state.counters["ratio"] = (unlock + screen) / argon;
}
BENCHMARK(BM_UnlockToVaultScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    runSync(LockWrenCryptographyV2::init());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
