// CopyDAG against memcpy: a 10^7-element float[8] rtable, whose copy should
// run at about the speed of copying its data block, and a 10^6-node
// expression in which every node is shared, which must be copied once per
// node. Each run reports its ratio to memcpy of the rtable's block into
// fresh memory (the same page faults as the copy's new block).
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdlib.h>
#include <string.h>

#include "core/copydag.h"
#include "core/memarea.h"
#include "core/rtable.h"
#include "core/uniquetab.h"

namespace {

constexpr ALGEB ELEMENTS = 10000000;
constexpr ALGEB NODES = 1000000;

using Clock = std::chrono::steady_clock;

ALGEB make_float_rtable()
{
    ALGEB rt = newl1(HDR(RTABLE) | 17);
    ALGEB *w = DAGWords(rt);
    w[2] = naminstall("anything");
    w[3] = GetNULL();
    w[4] = GetNULL();
    w[5] = 1 | (ALGEB)RT_RECTANGULAR << RT_STORAGE_SHIFT | (ALGEB)RT_FLOAT8 << RT_DATATYPE_SHIFT;
    w[6] = ELEMENTS;
    w[7] = 1;
    w[8] = ELEMENTS;
    double *d = reinterpret_cast<double *>(RTableAllocData(rt));
    for (ALGEB i = 0; i < ELEMENTS; i++)
        d[i] = (double)i * 0.25;
    return rt;
}

// A thousand layers of a thousand SUMs; node j of a layer refers to nodes j
// and j + 1 of the layer below, so every node is met twice, and the top
// sequence holds the last layer. The nesting stays at a thousand.
ALGEB make_shared_expression()
{
    constexpr ALGEB WIDTH = 1000, LAYERS = NODES / WIDTH;
    ALGEB *below = static_cast<ALGEB *>(malloc(WIDTH * sizeof(ALGEB)));
    ALGEB *layer = static_cast<ALGEB *>(malloc(WIDTH * sizeof(ALGEB)));
    for (ALGEB j = 0; j < WIDTH; j++)
        below[j] = ImmInt((SWORD)j);
    for (ALGEB k = 0; k < LAYERS; k++) {
        for (ALGEB j = 0; j < WIDTH; j++)
            layer[j] = new5(HDR(SUM), below[j], ImmInt(1), below[(j + 1) % WIDTH], ImmInt(2));
        ALGEB *t = below;
        below = layer;
        layer = t;
    }
    ALGEB top = newl2(WIDTH + 1, HDR(EXPSEQ));
    memcpy(DAGWords(top) + 1, below, WIDTH * sizeof(ALGEB));
    free(below);
    free(layer);
    return top;
}

double memcpy_seconds(const void *block, size_t bytes)
{
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        auto t0 = Clock::now();
        void *fresh = malloc(bytes);
        memcpy(fresh, block, bytes);
        benchmark::DoNotOptimize(fresh);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        free(fresh);
        best = s < best ? s : best;
    }
    return best;
}

struct Source {
    MemArea *area;
    ALGEB rtable, shared;
    double memcpySeconds;
    Source()
    {
        CreateDAGArea();
        area = area_create(0, "bench source");
        PushDAGArea(area);
        rtable = make_float_rtable();
        shared = make_shared_expression();
        PopDAGArea();
        memcpySeconds = memcpy_seconds(reinterpret_cast<void *>(DAGElem(rtable, 1)), ELEMENTS * 8);
    }
};

Source &source()
{
    static Source s;
    return s;
}

void copy_into_fresh_area(benchmark::State &state, ALGEB x)
{
    double total = 0;
    for (auto _ : state) {
        MemArea *target = area_create(0, "bench copy");
        PushDAGArea(target);
        auto t0 = Clock::now();
        ALGEB c = CopyDAG(x, nullptr, nullptr);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(c);
        state.PauseTiming();
        if (c == COPY_FAILED)
            state.SkipWithError("copy failed");
        PopDAGArea();
        area_dispose(target);
        state.ResumeTiming();
    }
    state.counters["ratio_to_memcpy"] = total / (double)state.iterations() / source().memcpySeconds;
    state.counters["memcpy_ms"] = source().memcpySeconds * 1e3;
}

void BM_MemcpyFloatBlock(benchmark::State &state)
{
    const void *block = reinterpret_cast<void *>(DAGElem(source().rtable, 1));
    for (auto _ : state) {
        void *fresh = malloc(ELEMENTS * 8);
        memcpy(fresh, block, ELEMENTS * 8);
        benchmark::DoNotOptimize(fresh);
        free(fresh);
    }
}
BENCHMARK(BM_MemcpyFloatBlock)->Unit(benchmark::kMillisecond);

void BM_CopyDAGFloatRTable(benchmark::State &state)
{
    copy_into_fresh_area(state, source().rtable);
}
BENCHMARK(BM_CopyDAGFloatRTable)->Unit(benchmark::kMillisecond);

void BM_CopyDAGSharedExpression(benchmark::State &state)
{
    copy_into_fresh_area(state, source().shared);
}
BENCHMARK(BM_CopyDAGSharedExpression)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
