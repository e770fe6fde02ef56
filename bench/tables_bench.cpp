// Unique-name installation and string hashing, each beside the standard
// library doing the same work on the same texts in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/uniquetab.h"

namespace {

enum Mix { DISTINCT, REPEATED };

// n texts: all different, or 1000 different ones each repeated n / 1000 times,
// in a fixed shuffled order.
const std::vector<std::string> &names(int64_t n, Mix mix)
{
    static std::vector<std::string> cache[2];
    static int64_t made[2];
    std::vector<std::string> &v = cache[mix];
    if (made[mix] != n) {
        v.clear();
        for (int64_t i = 0; i < n; i++)
            v.push_back("name_" + std::to_string(mix == DISTINCT ? i : i % 1000));
        std::shuffle(v.begin(), v.end(), std::mt19937(42));
        made[mix] = n;
    }
    return v;
}

/* The name table is made, filled and torn down inside the timed part, as the
   set is constructed, filled and destroyed: the tables live in the area, so
   freeing the area is their teardown. */
void BM_naminstall(benchmark::State &state, Mix mix)
{
    const std::vector<std::string> &v = names(state.range(0), mix);
    CreateDAGArea();
    FreeDAGArea();   /* nothing of an earlier benchmark stays */
    double words = 0;
    for (auto _ : state) {
        lumoEngineState.nametab = NewUniqueTable();
        lumoEngineState.strtab = NewUniqueTable();
        for (const std::string &s : v)
            benchmark::DoNotOptimize(naminstall(s.c_str()));
        words = (double)TotalSizeDAGArea();
        FreeDAGArea();
    }
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
    state.counters["area_words"] = words;
}

void BM_unordered_set(benchmark::State &state, Mix mix)
{
    const std::vector<std::string> &v = names(state.range(0), mix);
    for (auto _ : state) {
        std::unordered_set<std::string> set;
        for (const std::string &s : v)
            benchmark::DoNotOptimize(set.insert(s));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}

BENCHMARK_CAPTURE(BM_naminstall, distinct, DISTINCT)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_unordered_set, distinct, DISTINCT)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_naminstall, repeated, REPEATED)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_unordered_set, repeated, REPEATED)->Arg(1000000)->Unit(benchmark::kMillisecond);

std::string text_of(int64_t n)
{
    std::string s;
    for (int64_t i = 0; i < n; i++)
        s += (char)('a' + i % 26);
    return s;
}

void BM_hashstring(benchmark::State &state)
{
    std::string s = text_of(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(hashnstring(s.data(), s.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_std_hash(benchmark::State &state)
{
    std::string s = text_of(state.range(0));
    std::hash<std::string_view> h;
    for (auto _ : state)
        benchmark::DoNotOptimize(h(std::string_view(s)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_hashstring)->Arg(8)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_std_hash)->Arg(8)->Arg(64)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
