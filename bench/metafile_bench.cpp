// xppMetafile beside xppChar, in one run, on one sum of 10^4 terms
// (x0 - 2 x1 + 3 x2 - ...): the whole output of each (layout, line
// breaking, drawing; for the metafile the pages recorded by the build's
// host layer, our writer with AFM metrics on POSIX), and the text
// measurements the metafile device asked the host layer for per leaf.
// Targets: the metafile at most 10 times the character device's time, and
// at most 2 measurements per leaf.
// Usage: metafile_bench [--benchmark_* options]; TAVIX_BENCH_AFM names the
// folder of tmr, tmi, tmb and sym.afm.
#include <benchmark/benchmark.h>

#include <string>

#include "core/constants.h"
#include "core/memarea.h"
#include "layout/afm.h"
#include "layout/metafile_device.h"
#include "tests/core/parser_fixture.h"

namespace {

const int kTerms = 10000;

// The sum, and how many text leaves it lays out: every name, and every
// coefficient other than 1.
struct Sum {
    ALGEB expr;
    int leaves;
};

const Sum &theSum()
{
    static const Sum sum = [] {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        AFMSetSearchPath(TAVIX_BENCH_AFM);
        std::string text;
        int leaves = 0;
        for (int i = 0; i < kTerms; i++) {
            const int c = i % 7 + 1;
            text += i == 0 ? "" : i % 2 ? " - " : " + ";
            text += (c > 1 ? std::to_string(c) + "*" : "") + "x" + std::to_string(i);
            leaves += c > 1 ? 2 : 1;
        }
        return Sum{parseOne(text), leaves};
    }();
    return sum;
}

int discardChar(void *, int) { return 0; }
int countPage(void *data, const MetafilePage *page)
{
    ++*static_cast<int *>(data);
    host_mf_delete_page(page->metafile.handle);
    return 0;
}

void perTerm(benchmark::State &state)
{
    state.counters["per_term"] =
        benchmark::Counter(kTerms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_xppChar(benchmark::State &state)
{
    const Sum &sum = theSum();
    for (auto _ : state)
        if (xppChar(sum.expr, nullptr, discardChar, nullptr, 0, nullptr) != 0) state.SkipWithError("xppChar failed");
    perTerm(state);
}

void BM_xppMetafile(benchmark::State &state, uint16_t flags)
{
    const Sum &sum = theSum();
    MetafileRequest request{};
    request.size = sizeof request;
    request.flags = flags;
    request.paginate = 1;
    int pages = 0;
    for (auto _ : state) {
        pages = 0;
        if (xppMetafile(sum.expr, nullptr, &request, countPage, &pages) != 0) state.SkipWithError("xppMetafile failed");
    }
    perTerm(state);
    state.counters["pages"] = pages;
    state.counters["measurements_per_leaf"] = (double)metafileMeasurements() / sum.leaves;
}

} // namespace

BENCHMARK(BM_xppChar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_xppMetafile, WMF, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_xppMetafile, EMF, MF_ENHANCED)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
