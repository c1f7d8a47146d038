// Reading and writing large JSON texts (the bridge carries texts of hundreds of MiB),
// against nlohmann's own parse and dump as the peer.
#include "core/json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using vornel::core::Json;

// About 32 MiB of records shaped like the stored ones: short keys, texts with CJK
// characters, numbers and a nested list.
const std::string& large_text() {
    static const std::string text = [] {
        Json records = Json::array();
        for (int i = 0; records.size() < 120000; ++i) {
            records.push_back({{"id", i},
                               {"name", "山田太郎 " + std::to_string(i)},
                               {"title", "故 \"先祖\" 之 霊位\n第" + std::to_string(i % 97)},
                               {"price", i * 0.25},
                               {"printed", i % 3 == 0},
                               {"tags", {"a", "b", i % 7}},
                               {"note", std::string(150, 'x')}});
        }
        return vornel::core::dumps(records);
    }();
    return text;
}

// About 35 MiB of long texts that are almost all CJK characters: the reader and the writer
// check every non-ASCII character's UTF-8 form.
const std::string& cjk_text() {
    static const std::string text = [] {
        std::string piece;
        for (int i = 0; i < 400; ++i) piece += "山田太郎之霊位é";
        Json texts = Json::array();
        for (int i = 0; i < 4000; ++i) texts.push_back(piece + std::to_string(i));
        return vornel::core::dumps(texts);
    }();
    return text;
}

void BM_Loads(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state) benchmark::DoNotOptimize(vornel::core::loads(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Loads)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_LoadsCjk(benchmark::State& state) {
    const std::string& text = cjk_text();
    for (auto _ : state) benchmark::DoNotOptimize(vornel::core::loads(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadsCjk)->Unit(benchmark::kMillisecond);

void BM_Dumps(benchmark::State& state) {
    const Json value = vornel::core::loads(large_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = vornel::core::dumps(value);
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Dumps)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    const Json value = vornel::core::loads(large_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = value.dump();
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_DumpsCjk(benchmark::State& state) {
    const Json value = vornel::core::loads(cjk_text());
    for (auto _ : state) benchmark::DoNotOptimize(vornel::core::dumps(value));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cjk_text().size()));
}
BENCHMARK(BM_DumpsCjk)->Unit(benchmark::kMillisecond);

}  // namespace
