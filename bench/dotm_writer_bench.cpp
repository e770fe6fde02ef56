// Writing .m text (64-bit build): a sum of 10^5 products of names, integers and floats,
// with shared names and numbers, written as about 10 MB of text into a
// growing buffer (as a frame sender does), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/dag.h"
#include "core/dotm_writer.h"
#include "core/memarea.h"
#include "core/uniquetab.h"

namespace {

struct Buffer {
    char *data = nullptr;
    size_t used = 0, room = 0;
};

void append(void *user, int ch)
{
    Buffer *b = static_cast<Buffer *>(user);
    if (b->used == b->room) {
        b->room = b->room ? 2 * b->room : 1 << 16;
        b->data = static_cast<char *>(realloc(b->data, b->room));
    }
    b->data[b->used++] = (char)ch;
}

ALGEB big_expression()
{
    const int terms = 100000;
    std::vector<ALGEB> shared;
    for (int i = 0; i < 500; i++)
        shared.push_back(naminstall(("coefficient_" + std::to_string(i)).c_str()));
    ALGEB sum = newl2(terms + 1, HDR(SUM));
    for (int i = 0; i < terms; i++) {
        std::string own = "variable_number_" + std::to_string(i);
        ALGEB mantissa = ImmInt(123456789 + 7919 * (SWORD)i);
        double d = 1.0 + i / 7.0;
        ALGEB product = new10(HDR(PROD), naminstall(own.c_str()), shared[i % 500],
                              ImmInt(1000003 * (SWORD)(i % 977)), newFLOAT(mantissa, ImmInt(-9)),
                              shared[(i * 7) % 500], ImmInt(i % 10),
                              naminstall(("index_" + std::to_string(i % 5000)).c_str()),
                              HFloatToWord(d), newFLOAT(ImmInt(31 * (SWORD)i + 17), ImmInt(i % 40 - 20)));
        DAGWords(sum)[i + 1] = product;
    }
    return sum;
}

struct Fixture {
    ALGEB expr;
    size_t bytes;
    Fixture()
    {
        CreateDAGArea();
        expr = big_expression();
        Buffer b;
        PrintDotM(expr, append, nullptr, 2147483647, DOTM_ATTR_NAMES, 0, 0, 0, &b);
        bytes = b.used;
        free(b.data);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_PrintDotM(benchmark::State &state)
{
    Fixture &f = fixture();
    /* one buffer for every run, as a sender reuses its frame buffer */
    Buffer b;
    b.room = f.bytes;
    b.data = static_cast<char *>(malloc(b.room));
    memset(b.data, 0, b.room);
    for (auto _ : state) {
        b.used = 0;
        /* the ordinal table of each call goes to an area popped afterwards */
        MemArea *scratch = area_create(0, "bench");
        PushDAGArea(scratch);
        int64_t r = PrintDotM(f.expr, append, nullptr, 2147483647, DOTM_ATTR_NAMES, 0, 0, 0, &b);
        PopDAGArea();
        area_dispose(scratch);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(b.data);
    }
    free(b.data);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.bytes);
    state.counters["text_MB"] = (double)f.bytes / 1e6;
}
BENCHMARK(BM_PrintDotM)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<char> from(f.bytes, 'x'), to(f.bytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), f.bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.bytes);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
