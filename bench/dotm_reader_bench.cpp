// Reading .m text (64-bit build): the 10 MB text of the writer's benchmark,
// read as the reply loop reads a message (into an area of its own with fresh
// unique tables), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "bench/dotm_bench_expression.h"
#include "core/constants.h"
#include "core/dag.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/memarea.h"

namespace {

void append(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }

const std::string &text()
{
    static std::string t = [] {
        CreateDAGArea();
        std::string s;
        PrintDotM(big_expression(), append, nullptr, 2147483647, DOTM_ATTR_NAMES, 0, 0, 0, &s);
        return s;
    }();
    return t;
}

void BM_ParseDotM(benchmark::State &state)
{
    const std::string &t = text();
    for (auto _ : state) {
        MemArea *scratch = area_create(0, "ProcessDAG");
        PushDAGArea(scratch);
        ALGEB names = lumoEngineState.nametab, strings = lumoEngineState.strtab;
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        DotMText source{t.data(), t.size(), 0};
        ALGEB x = ParseDotM(DotMTextGetChar, nullptr, nullptr, nullptr, 48, nullptr, 0, nullptr,
                            nullptr, &source, nullptr);
        benchmark::DoNotOptimize(x);
        if (!IsNodeOfType(x, SUM))
            state.SkipWithError("the text did not read back");
        lumoEngineState.nametab = names;
        lumoEngineState.strtab = strings;
        PopDAGArea();
        area_dispose(scratch);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
    state.counters["text_MB"] = (double)t.size() / 1e6;
}
BENCHMARK(BM_ParseDotM)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State &state)
{
    const std::string &t = text();
    std::vector<char> to(t.size());
    for (auto _ : state) {
        memcpy(to.data(), t.data(), t.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
