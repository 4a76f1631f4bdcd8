// Decoding and re-encoding an event log of 100,000 mixed events (every kind in turn, unreadable
// objects included), as a vault file holds it.
#include "core/model/events/event_list_serializer.h"
#include "core/utils/json_parse.h"
#include "tests/core/model/events/event_samples.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

constexpr int kEvents = 100'000;

const std::string& logText()
{
    static const std::string text = [] {
        const auto& samples = lockwren::testing::kEventSamples;
        std::string out = "{";
        for (int i = 0; i < kEvents; ++i) {
            if (i > 0) out += ',';
            out += '"' + std::to_string(i + 1) + "\":";
            out += samples[static_cast<std::size_t>(i) % std::size(samples)];
        }
        return out + "}";
    }();
    return text;
}

// JSON text -> event log -> JSON text.
void BM_EventLogTextRoundTrip(benchmark::State& state)
{
    const std::string& text = logText();
    for (auto _ : state) {
        const auto log = lockwren::EventListSerializer::fromJson(lockwren::parseJson(text));
        std::string out = lockwren::EventListSerializer::toJson(log).dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_EventLogTextRoundTrip)->Unit(benchmark::kMillisecond);

// Parsed JSON -> event log -> JSON: the model's own share of the work.
void BM_EventLogDecodeEncode(benchmark::State& state)
{
    const lockwren::Json json = lockwren::parseJson(logText());
    for (auto _ : state) {
        const auto log = lockwren::EventListSerializer::fromJson(json);
        auto out = lockwren::EventListSerializer::toJson(log);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_EventLogDecodeEncode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
