// FormatDAG beside CopyDAG of the same expression, in one run:
//   a sharing chain x(k+1) = f(x(k), x(k)), k = 20..40, which has k + 1
//   distinct calls but 2^k paths: the box table must keep the layout linear
//   in k, as the copy is;
//   products of 10^3..10^5 factors, whose time and "fmt" words per factor
//   must stay flat.
// Each run reports the time per level or per factor, and the layout's
// "fmt" words per node.
#include <benchmark/benchmark.h>

#include <string>

#include "core/constants.h"
#include "core/copydag.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "layout/layout_internal.h"

namespace {

struct Session {
    Session()
    {
        CreateDAGArea();
        InitializeOpenTavixAPI();
    }
};

void session()
{
    static Session s;
}

ALGEB sharingChain(int k)
{
    ALGEB f = naminstall("f"), x = naminstall("x");
    for (int i = 0; i < k; i++) x = new3(HDR(FUNCTION), f, new3(HDR(EXPSEQ), x, x));
    return x;
}

// x1^1 * x2^2 / x3 ..., every fifth factor in the denominator.
ALGEB product(int n)
{
    ALGEB p = newl2((ALGEB)(2 * n + 1), HDR(PROD));
    for (int i = 0; i < n; i++) {
        std::string name = "x" + std::to_string(i);
        DAGWords(p)[1 + 2 * i] = naminstall(name.c_str());
        DAGWords(p)[2 + 2 * i] = ImmInt(i % 5 == 4 ? -1 : 1 + i % 2);
    }
    return p;
}

/*
** The character device without widths: every text, glyph and gap is 0
** columns wide. A sharing chain is 2^k columns wide on the character device
** itself, far past the layout's limit of extents until labels show its
** repeated sub-expressions once; flat, the layout measures the dispatcher's own
** work.
*/
XPPDevice flatDevice()
{
    XPPDevice d = CharacterDevice;
    d.fontMetric = [](FmtInfo *ctx, int font, int level, int which) {
        return which <= 1 ? CharacterDevice.fontMetric(ctx, font, level, which) : 0;
    };
    d.stringExtent = [](FmtInfo *ctx, const char *text, int font, int level, Box *leaf) -> int16_t {
        CharacterDevice.stringExtent(ctx, text, font, level, leaf);
        leaf->width = 0;
        return 0;
    };
    d.glyphBox = [](FmtInfo *ctx, int code, int level) {
        Box *glyph = CharacterDevice.glyphBox(ctx, code, level);
        glyph->width = 0;
        return glyph;
    };
    return d;
}
XPPDevice kFlat = flatDevice();

void formatEach(benchmark::State &state, ALGEB expr, double nodes, XPPDevice *device)
{
    FmtInfo *ctx = newFmtInfo(device);
    double words = 0;
    for (auto _ : state) {
        if (FormatDAG(ctx, expr, nullptr) != XPP_OK) {
            state.SkipWithError("the layout failed");
            break;
        }
        words = (double)ctx->fmtArea.total;
    }
    deleteFmtInfo(ctx);
    state.counters["per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["fmt_words_per_node"] = words / nodes;
}

void copyEach(benchmark::State &state, ALGEB expr, double nodes)
{
    for (auto _ : state) {
        MemArea *target = area_create(0, "bench copy");
        PushDAGArea(target);
        ALGEB c = CopyDAG(expr, nullptr, nullptr);
        benchmark::DoNotOptimize(c);
        PopDAGArea();
        area_dispose(target);
    }
    state.counters["per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

// Each layout registered right before the copy of the same expression.
int registerPairs()
{
    for (int k = 20; k <= 40; k += 5) {
        std::string at = "/" + std::to_string(k);
        benchmark::RegisterBenchmark(("FormatDAG_SharingChain" + at).c_str(), [k](benchmark::State &state) {
            session();
            formatEach(state, sharingChain(k), k, &kFlat);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("CopyDAG_SharingChain" + at).c_str(), [k](benchmark::State &state) {
            session();
            copyEach(state, sharingChain(k), k);
        })->Unit(benchmark::kMicrosecond);
    }
    for (int n : {1000, 10000, 100000}) {
        std::string at = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("FormatDAG_Product" + at).c_str(), [n](benchmark::State &state) {
            session();
            formatEach(state, product(n), n, nullptr);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("CopyDAG_Product" + at).c_str(), [n](benchmark::State &state) {
            session();
            copyEach(state, product(n), n);
        })->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = registerPairs();

} // namespace

BENCHMARK_MAIN();
