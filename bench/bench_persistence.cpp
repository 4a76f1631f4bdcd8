// Reading damaged local files: the repair must stay linear in the size of the file.
#include "core/api/local_persistors/json_repair.h"
#include "core/api/local_persistors/simple_storage.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

// A settings object of about `bytes` bytes.
std::string settings(std::size_t bytes)
{
    std::string text = "{";
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) text += ",";
        text += "\"VAULT_" + n + "_FOLDED_FOLDERS\":[\"1_" + n + "\",\"2_" + n + "\",\"{\\\"}\"]";
    }
    return text + "}";
}

// Half a file of settings whose object never closes, then stray bytes: no prefix can be kept.
// Dropping one character at a time would decode half a mebibyte half a million times.
std::string damagedSettings(std::size_t bytes)
{
    std::string text = settings(bytes / 2);
    text.pop_back();
    text.append(bytes - text.size(), 'x');
    return text;
}

// A complete object followed by stray bytes, as a torn write of an earlier build leaves it.
std::string settingsWithStrayTail(std::size_t bytes)
{
    std::string text = settings(bytes / 2);
    while (text.size() < bytes)
        text += "}\"x{";
    return text;
}

void BM_RepairCutSettings(benchmark::State& state)
{
    const std::string text = damagedSettings(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        bool damaged = false;
        benchmark::DoNotOptimize(lockwren::repairParseSettings(text, damaged));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RepairSettingsWithStrayTail(benchmark::State& state)
{
    const std::string text = settingsWithStrayTail(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        bool damaged = false;
        benchmark::DoNotOptimize(lockwren::repairParseSettings(text, damaged));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseSoundSettings(benchmark::State& state)
{
    const std::string text = settings(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        bool damaged = false;
        benchmark::DoNotOptimize(lockwren::repairParseSettings(text, damaged));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(BM_RepairCutSettings)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairSettingsWithStrayTail)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSoundSettings)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
