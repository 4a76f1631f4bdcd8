// A personal vault's device synchronisation against the loopback fake server: a vault of 10,000
// elements with 1,000 queued edits. Reports the requests and vault-file writes of one
// synchronisation, and its time as a ratio to one Argon2id derivation measured in the same run
// (the vault file is sealed under the key derived at the unlock: a write derives none).
// Then the queue's trimming for the events a synchronisation receives, on its own.
#include "bench/bench_fake_server_runs.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/core/features/perso_vault/queue_trim_reference.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace lockwren;
using namespace lockwren::testing;

using bench::BM_Argon2idDerivation;
using bench::kBenchDeadlineMs;

BENCHMARK(BM_Argon2idDerivation)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The creation of device 1's account number `i`.
LockWrenEvent accountCreation(int i, const DateTime& date)
{
    return InternetAccountCreationEvent({.elId = "1_" + std::to_string(i),
                                         .name = "Account " + std::to_string(i),
                                         .urls = {"https://site" + std::to_string(i) + ".example"},
                                         .login = "me",
                                         .pwd = "pw-" + std::to_string(i),
                                         .note = std::nullopt,
                                         .totp = std::nullopt,
                                         .parentID = "0_0",
                                         .date = date});
}

void BM_DeviceSyncOfAThousandEditsInATenThousandElementVault(benchmark::State& state)
{
    FakePersonalServer server;
    const SharedIdentity identity = registerSyncVault(server);
    SyncDevice device(server, identity, 1);
    for (int i = 0; i < 10'000; ++i)
        device.vault().addEvent(accountCreation(i, DateTime::nowLocal()));
    runTask(device.sync->launchDeviceSynchro(), kBenchDeadlineMs);
    double requests = 0;
    double writes = 0;
    double seconds = 0;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1'000; ++i)
            device.vault().addEvent(
                InternetAccountNameEditionEvent({.elId = "1_" + std::to_string(i * 10),
                                                 .name = "Renamed " + std::to_string(round),
                                                 .date = DateTime::nowLocal()}));
        ++round;
        server.clearRequests();
        device.writes = 0;
        const auto start = std::chrono::steady_clock::now();
        runTask(device.sync->launchDeviceSynchro(), kBenchDeadlineMs);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
        requests += static_cast<double>(server.requests().size());
        writes += device.writes;
    }
    // Where the time goes: one replay of the whole log, one write of the vault file.
    auto timed = [](auto&& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    state.counters["replay_ms"] = 1000 * timed([&] { device.vault().rebuildFullState(); });
    state.counters["file_write_ms"] =
        1000 * timed([&] { runTask(device.vault().persist(), kBenchDeadlineMs); });
    const double n = static_cast<double>(state.iterations());
    state.counters["requests"] = requests / n;
    state.counters["file_writes"] = writes / n;
    bench::countRatioToArgon2id(state, seconds / n);
}
BENCHMARK(BM_DeviceSyncOfAThousandEditsInATenThousandElementVault)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A device back online after importing `count` accounts offline (all still queued) receives
// another device's moves of as many elements, and trims its queue for them on the event loop in one
// turn: for all of them at once (`at_once` 1) or, as it was done, for each over the whole queue.
void BM_QueueTrimForReceivedMoves(benchmark::State& state)
{
    const bool atOnce = state.range(0) != 0;
    const auto count = static_cast<int>(state.range(1));
    const DateTime date = DateTime::nowLocal();
    std::vector<LockWrenEvent> queue;
    std::vector<EventsByIndex::value_type> received;
    for (int i = 0; i < count; ++i) {
        queue.push_back(accountCreation(i, date));
        received.emplace_back(i,
                              InternetAccountMoveEvent(
                                  {.elId = "2_" + std::to_string(i), .parentID = "2_folder", .date = date}));
    }
    const QueueTrimRules rules{.personalMergesAt = date};
    bench::ManualTimes times(state);
    std::size_t kept = 0;
    for (auto _ : state) {
        auto trimmed = queue;
        times.time([&] {
            if (atOnce)
                trimQueueForReceivedEvents(trimmed, received, rules);
            else
                trimQueueOneEventAtATime(trimmed, received, rules);
        });
        kept = trimmed.size();
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_QueueTrimForReceivedMoves)
    ->ArgNames({"at_once", "count"})
    ->Args({0, 20'000})
    ->Args({1, 20'000})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// What an accepted upload of a large queue leaves: every sent event taken out, the events queued
// while it was under way kept.
void BM_RemoveUploadedEvents(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const DateTime date = DateTime::nowLocal();
    std::vector<LockWrenEvent> queue;
    for (int i = 0; i < count; ++i)
        queue.push_back(accountCreation(i, date));
    const std::vector<LockWrenEvent> sent = queue;
    queue.push_back(accountCreation(count, date));
    bench::ManualTimes times(state);
    std::size_t kept = 0;
    for (auto _ : state) {
        auto left = queue;
        times.time([&] { removeUploadedEvents(left, sent); });
        kept = left.size();
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_RemoveUploadedEvents)
    ->ArgName("count")
    ->Arg(20'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lockwren::bench::runFakeServerBenchmarks(argc, argv);
}
