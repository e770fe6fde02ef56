// Writing .m text (64-bit build): a sum of 10^5 products of names, integers and floats,
// with shared names and numbers, written as about 10 MB of text into a
// growing buffer (as a frame sender does), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "core/dag.h"
#include "core/dotm_writer.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "bench/dotm_bench_expression.h"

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

/* One buffer for every run, as a sender reuses its frame buffer. */
Buffer frame_buffer(size_t bytes)
{
    Buffer b;
    b.room = bytes;
    b.data = static_cast<char *>(malloc(b.room));
    memset(b.data, 0, b.room);
    return b;
}

int64_t write_text(Fixture &f, Buffer &b)
{
    b.used = 0;
    /* the ordinal table of each call goes to an area popped afterwards */
    MemArea *scratch = area_create(0, "bench");
    PushDAGArea(scratch);
    int64_t r = PrintDotM(f.expr, append, nullptr, 2147483647, DOTM_ATTR_NAMES, 0, 0, 0, &b);
    PopDAGArea();
    area_dispose(scratch);
    return r;
}

void BM_PrintDotM(benchmark::State &state)
{
    Fixture &f = fixture();
    Buffer b = frame_buffer(f.bytes);
    for (auto _ : state) {
        int64_t r = write_text(f, b);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(b.data);
    }
    free(b.data);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.bytes);
    state.counters["text_MB"] = (double)f.bytes / 1e6;
}
BENCHMARK(BM_PrintDotM)->Unit(benchmark::kMillisecond);

/* The same text written by a thread's first call, which has no numbering
   table of an earlier call to reuse and grows its own from the smallest. */
void BM_PrintDotMFirstCall(benchmark::State &state)
{
    Fixture &f = fixture();
    Buffer b = frame_buffer(f.bytes);
    for (auto _ : state) {
        int64_t r = 0;
        std::thread writer([&] { r = write_text(f, b); });
        writer.join();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(b.data);
    }
    free(b.data);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.bytes);
}
BENCHMARK(BM_PrintDotMFirstCall)->Unit(benchmark::kMillisecond)->UseRealTime();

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
