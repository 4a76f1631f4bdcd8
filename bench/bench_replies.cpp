// Reading a server reply that is one wide JSON object (80,000 members), as both server clients
// do on the event loop's thread.
#include "core/api/lockwren_api/api_reply.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

constexpr int kMembers = 80'000;

const std::string& wideReply()
{
    // The text is built once, on the first call, and both benchmarks then decode the same string.
    static const std::string text = [] {
        std::string out = "{";
        for (int i = 0; i < kMembers; ++i) {
            // The comma goes before every member but the first, so the text reads
            // {"key0":"value","key1":"value"} with no trailing comma.
            if (i > 0) out += ',';
            out += "\"key" + std::to_string(i) + "\":\"value\"";
        }
        return out + "}";
    }();
    return text;
}

void BM_PersonalReplyDecode(benchmark::State& state)
{
    for (auto _ : state) {
        // The result dies at the end of each pass, so the time covers destroying it as well as
        // decoding.
        auto object = lockwren::api::decodeObject("op", wideReply());
        benchmark::DoNotOptimize(object);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_PersonalReplyDecode)->Unit(benchmark::kMillisecond);

void BM_ProReplyDecode(benchmark::State& state)
{
    // Made before the loop, so building the response is not timed.
    const lockwren::LockWrenApiResponse response{wideReply(), 200, "OK"};
    for (auto _ : state) {
        auto object = lockwren::proreply::object(response, "op");
        benchmark::DoNotOptimize(object);
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_ProReplyDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
