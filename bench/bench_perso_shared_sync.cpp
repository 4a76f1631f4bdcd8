// A personal vault's full synchronisation with 100 idle shared vaults against the loopback fake
// server: nothing changed anywhere, so each shared vault costs one fetch, one file write and one
// status report. Reports the requests of one synchronisation and how many shared vaults it completed.
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace lockwren;
using namespace lockwren::testing;

constexpr int kSharedVaults = 100;

void BM_FullSyncOfAHundredIdleSharedVaults(benchmark::State& state)
{
    FakePersonalServer server;
    SharingDevice device(server, registerSyncVault(server), 1, "Ann");
    for (int i = 0; i < kSharedVaults; ++i)
        runTask(device.shares->createSharedVault("Shared " + std::to_string(i), "Ann", false));
    device.fullSync();
    if (device.vault().sharedVaultOrchestrators().size() != kSharedVaults)
        state.SkipWithError("the shared vaults were not all created");

    double requests = 0;
    double statusReports = 0;
    for (auto _ : state) {
        server.clearRequests();
        const auto start = std::chrono::steady_clock::now();
        const auto errors = device.fullSync();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (!errors.empty()) state.SkipWithError("a shared vault failed to synchronise");
        requests += static_cast<double>(server.requests().size());
        statusReports +=
            static_cast<double>(server.requestCount("/api2/update-shared-vault-device-sync-status"));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["requests"] = requests / n;
    state.counters["shared_vaults_synchronised"] = statusReports / n;
}
BENCHMARK(BM_FullSyncOfAHundredIdleSharedVaults)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    waitWithoutLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
