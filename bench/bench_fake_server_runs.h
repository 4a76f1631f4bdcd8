#pragma once

// What the benchmarks against the loopback fake servers share: their tasks' deadline, the Argon2id
// derivation their ratios are set against (measured in the same run) and their program's start.

#include "core/cryptography/lockwren_cryptography.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace lockwren::bench {

// A benchmark never fails on a loaded machine: its tasks get far more than the tests' 10 s.
inline constexpr int kBenchDeadlineMs = 600'000;

// The mean time of one bare Argon2id derivation, once the yardstick benchmark ran (0 before).
inline double& argon2idSeconds()
{
    static double seconds = 0;
    return seconds;
}

// The yardstick: one derivation per iteration. Register it first with
//     BENCHMARK(BM_Argon2idDerivation)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
inline void BM_Argon2idDerivation(benchmark::State& state)
{
    testing::runTask(LockWrenCryptographyV2::init());
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string sealed = testing::runTask(
            LockWrenCryptographyV2::encryptWithPassword("x", "bench-password", false), kBenchDeadlineMs);
        benchmark::DoNotOptimize(sealed);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    argon2idSeconds() = total / static_cast<double>(state.iterations());
}

// The counter "ratio_to_argon2id": a run's mean time over the yardstick's (left out before it ran).
inline void countRatioToArgon2id(benchmark::State& state, double secondsPerRun)
{
    if (argon2idSeconds() > 0) state.counters["ratio_to_argon2id"] = secondsPerRun / argon2idSeconds();
}

// The program's body: the event loop's application, no wait limit, every registered benchmark.
inline int runFakeServerBenchmarks(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::waitWithoutLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lockwren::bench
