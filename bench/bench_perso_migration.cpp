// The migration of a previous-version personal vault of 5,000 accounts against the loopback fake
// server: the conversion of its content, the replays and writes of the new vault, the first full
// synchronisation that uploads it, the listing and the lock (goal: under 3 s). The previous
// version's password derivation (PBKDF2) happens before, at its authentication, and is not counted.
// Reported as well as a ratio to one Argon2id derivation measured in the same run.
#include "bench/bench_fake_server_runs.h"
#include "tests/core/migrations/perso_migration_support.h"
#include "tests/support/event_loop.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace lockwren;
using namespace lockwren::testing;

using bench::BM_Argon2idDerivation;
using bench::kBenchDeadlineMs;

BENCHMARK(BM_Argon2idDerivation)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MigrationOfAFiveThousandAccountVault(benchmark::State& state)
{
    constexpr int kAccounts = 5'000;
    bench::ManualTimes times(state);
    double uploaded = 0;
    for (auto _ : state) {
        migration_support::MigrationWorld world;
        world.writeVault(1, migration_support::kPassword, world.content(true, kAccounts - 1));
        auto old = world.opened(1, kBenchDeadlineMs);
        times.time([&] { runTask(old->migrateData("Home", world.target()), kBenchDeadlineMs); });
        for (const auto& [syncId, vault] : world.server.state().vaults())
            if (world.oldSyncId == syncId) uploaded += static_cast<double>(vault.log.events.size());
    }
    state.counters["uploaded_events"] = times.perRun(uploaded);
    bench::countRatioToArgon2id(state, times.meanSeconds());
}
BENCHMARK(BM_MigrationOfAFiveThousandAccountVault)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lockwren::bench::runFakeServerBenchmarks(argc, argv);
}
