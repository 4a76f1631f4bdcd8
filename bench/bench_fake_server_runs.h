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

// The times of a benchmark timed by hand (UseManualTime), where only one step of each iteration
// counts: `time` runs the step and makes its time the iteration's; once the loop ended, `perRun`
// gives a total's mean over the iterations and `meanSeconds` the steps' mean time.
class ManualTimes {
public:
    explicit ManualTimes(benchmark::State& state) : state_(state) {}

    template <typename Step> void time(Step&& step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state_.SetIterationTime(took.count());
        seconds_ += took.count();
    }
    double perRun(double total) const { return total / static_cast<double>(state_.iterations()); }
    double meanSeconds() const { return perRun(seconds_); }

private:
    benchmark::State& state_;
    double seconds_ = 0;
};

// The yardstick: one derivation per iteration. Register it first with
//     BENCHMARK(BM_Argon2idDerivation)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
inline void BM_Argon2idDerivation(benchmark::State& state)
{
    testing::runTask(LockWrenCryptographyV2::init());
    ManualTimes times(state);
    for (auto _ : state) {
        times.time([] {
            std::string sealed = testing::runTask(
                LockWrenCryptographyV2::encryptWithPassword("x", "bench-password", false), kBenchDeadlineMs);
            benchmark::DoNotOptimize(sealed);
        });
    }
    argon2idSeconds() = times.meanSeconds();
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
