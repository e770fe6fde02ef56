// The layout beside an anchor of the same expression, in one run:
//   FormatDAG of a sharing chain x(k+1) = f(x(k), x(k)), k = 20..40, on the
//   character device, beside CopyDAG: k + 1 distinct calls but 2^k paths,
//   which labels keep small and the box table keeps linear in k;
//   collectLabels alone on the same chains (linear in k), beside PrintTavix
//   of the chains it can still print (2^k leaves, so k = 16..20 only);
//   products of 10^3..10^5 factors beside CopyDAG: time and "fmt" words per
//   factor must stay flat;
//   an integer of 10^5 digits and a sum of 10^5 terms beside PrintTavix:
//   flat per digit and per term;
//   LineBreak at width 79 of an integer of 10^6 digits and a sum of 10^5
//   terms beside FormatDAG of the same: breaking costs less than the
//   layout ("lb" words per digit or term).
// Each run reports the time per level, factor, digit or term, and the
// layout's "fmt" words per node.
#include <benchmark/benchmark.h>

#include <string>

#include "core/constants.h"
#include "core/copydag.h"
#include "core/lineprinter.h"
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

// An integer of n digits: limbs of 123456789 under a top limb of 1.
ALGEB integerOfDigits(int n)
{
    const int limbs = (n + 8) / 9;
    ALGEB x = newl2((ALGEB)limbs + 1, HDR(INTPOS));
    for (int i = 1; i < limbs; i++) DAGWords(x)[i] = 123456789;
    DAGWords(x)[limbs] = 1;
    return x;
}

// x0 - 2 x1 + 3 x2 - ...: signs, coefficients and names.
ALGEB sumOfTerms(int n)
{
    ALGEB s = newl2((ALGEB)(2 * n + 1), HDR(SUM));
    for (int i = 0; i < n; i++) {
        std::string name = "x" + std::to_string(i);
        DAGWords(s)[1 + 2 * i] = naminstall(name.c_str());
        DAGWords(s)[2 + 2 * i] = ImmInt(i % 2 ? -(i % 7 + 1) : i % 7 + 1);
    }
    return s;
}

// The layout made once, then broken into lines of 79 columns.
void breakEach(benchmark::State &state, ALGEB expr, double nodes)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    double words = 0, lines = 0;
    if (FormatDAG(ctx, expr, nullptr) != XPP_OK) state.SkipWithError("the layout failed");
    ctx->pageWidth = 79;
    for (auto _ : state) {
        if (LineBreak(ctx) != XPP_OK) {
            state.SkipWithError("the line breaking failed");
            break;
        }
        words = (double)ctx->lbArea.total;
        lines = ctx->layout->lineCount;
    }
    deleteFmtInfo(ctx);
    state.counters["per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["lb_words_per_node"] = words / nodes;
    state.counters["lines"] = lines;
}

void labelsEach(benchmark::State &state, ALGEB expr, double nodes)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    FormatDAG(ctx, naminstall("x"), nullptr);
    int64_t made = 0;
    for (auto _ : state) {
        freearea(&ctx->fmtArea);
        LabelTable labels{nullptr, 0, 1};
        if (runAbandonable([&] {
                newBoxTab(ctx);
                collectLabels(ctx, expr, &labels);
            }) != XPP_OK) {
            state.SkipWithError("the labelling failed");
            break;
        }
        made = labelCount(ctx, &labels);
        deleteBoxTab(ctx);
        freeLabelTable(&labels);
    }
    deleteFmtInfo(ctx);
    state.counters["per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["labels"] = (double)made;
}

void printEach(benchmark::State &state, ALGEB expr, double nodes)
{
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        PrintTavix(expr, [](void *user, int) { ++*static_cast<size_t *>(user); }, nullptr, 0, 0, 0, &bytes);
    }
    state.counters["per_node"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["bytes"] = (double)bytes;
}

// Each layout registered right before its anchor on the same expression.
int registerPairs()
{
    for (int k = 20; k <= 40; k += 5) {
        std::string at = "/" + std::to_string(k);
        benchmark::RegisterBenchmark(("FormatDAG_SharingChain" + at).c_str(), [k](benchmark::State &state) {
            session();
            formatEach(state, sharingChain(k), k, nullptr);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("CopyDAG_SharingChain" + at).c_str(), [k](benchmark::State &state) {
            session();
            copyEach(state, sharingChain(k), k);
        })->Unit(benchmark::kMicrosecond);
    }
    for (int k = 16; k <= 40; k += k < 20 ? 2 : 5) {
        std::string at = "/" + std::to_string(k);
        benchmark::RegisterBenchmark(("collectLabels_SharingChain" + at).c_str(), [k](benchmark::State &state) {
            session();
            labelsEach(state, sharingChain(k), k);
        })->Unit(benchmark::kMicrosecond);
        if (k > 20) continue;
        benchmark::RegisterBenchmark(("PrintTavix_SharingChain" + at).c_str(), [k](benchmark::State &state) {
            session();
            printEach(state, sharingChain(k), k);
        })->Unit(benchmark::kMillisecond);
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
    for (int n : {1000, 10000, 100000}) {
        std::string at = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("FormatDAG_IntegerDigits" + at).c_str(), [n](benchmark::State &state) {
            session();
            formatEach(state, integerOfDigits(n), n, nullptr);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("PrintTavix_IntegerDigits" + at).c_str(), [n](benchmark::State &state) {
            session();
            printEach(state, integerOfDigits(n), n);
        })->Unit(benchmark::kMicrosecond);
    }
    for (int n : {1000, 10000, 100000}) {
        std::string at = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("FormatDAG_SumTerms" + at).c_str(), [n](benchmark::State &state) {
            session();
            formatEach(state, sumOfTerms(n), n, nullptr);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PrintTavix_SumTerms" + at).c_str(), [n](benchmark::State &state) {
            session();
            printEach(state, sumOfTerms(n), n);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("LineBreak_IntegerDigits/1000000", [](benchmark::State &state) {
        session();
        breakEach(state, integerOfDigits(1000000), 1000000);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FormatDAG_IntegerDigits/1000000", [](benchmark::State &state) {
        session();
        formatEach(state, integerOfDigits(1000000), 1000000, nullptr);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LineBreak_SumTerms/100000", [](benchmark::State &state) {
        session();
        breakEach(state, sumOfTerms(100000), 100000);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FormatDAG_SumTerms/100000/79", [](benchmark::State &state) {
        session();
        formatEach(state, sumOfTerms(100000), 100000, nullptr);
    })->Unit(benchmark::kMillisecond);
    return 0;
}
const int registered = registerPairs();

} // namespace

BENCHMARK_MAIN();
