// Matrices shown on character cells beside SymPy's pretty() of the same
// matrices, in one run:
//   xppChar at width 79 of an n x n matrix of integers (n = 50, 100, 200)
//   and of an n x n matrix of rational expressions in three symbols,
//   (x + (i+1) y) / (z + j + 1) (n = 10, 25, 50), reported per cell with
//   the layout's "fmt" words per cell: both must stay flat as n grows;
//   SymPy's pretty() of the same matrices at 79 columns, timed inside
//   Python, per cell.
// BM_SinkFloor sends each matrix's text to the same counting sink with
// nothing else done: the bound on the ratio to SymPy that the
// one-call-per-character output contract sets; BM_MatrixStages, what the
// layout and the line breaking take of the call.
// The matrices are lists carrying the "matrix" attribute, which lay out
// through the same grid code as MATRIX(...) calls.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/callback_floor.h"
#include "bench/python_reference.h"
#include "core/constants.h"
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

ALGEB listOf(ALGEB *items, int n, ALGEB attribute)
{
    ALGEB seq = newl2((ALGEB)n + 1, HDR(EXPSEQ));
    for (int i = 0; i < n; i++) DAGWords(seq)[1 + i] = items[i];
    return attribute ? new3(HDR(LIST), seq, attribute) : new2(HDR(LIST), seq);
}

ALGEB sum2(ALGEB a, ALGEB ca, ALGEB b, ALGEB cb) { return new5(HDR(SUM), a, ca, b, cb); }

// kind 0: integers (i n + j) with alternating signs; kind 1: rational expressions.
ALGEB matrix(int kind, int n)
{
    ALGEB x = naminstall("x"), y = naminstall("y"), z = naminstall("z");
    std::vector<ALGEB> rows((size_t)n), cells((size_t)n);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            if (kind == 0) {
                int64_t v = (int64_t)i * n + j;
                cells[(size_t)j] = NewInteger((i + j) % 2 ? -v : v);
            } else {
                ALGEB num = sum2(x, ImmInt(1), y, ImmInt(i + 1));
                ALGEB den = sum2(z, ImmInt(1), ImmInt(j + 1), ImmInt(1));
                cells[(size_t)j] = new5(HDR(PROD), num, ImmInt(1), den, ImmInt(-1));
            }
        }
        rows[(size_t)i] = listOf(cells.data(), n, 0);
    }
    return listOf(rows.data(), n, naminstall("matrix"));
}

int countChar(void *data, int) { return ++*static_cast<int64_t *>(data), 0; }

// Width 79, no labels: what every matrix here is shown with.
XPPArgs benchArgs()
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = 79;
    args.labelling = 0;
    return args;
}

void BM_XppCharMatrix(benchmark::State &state)
{
    session();
    const int kind = (int)state.range(0), n = (int)state.range(1);
    ALGEB m = matrix(kind, n);
    XPPArgs args = benchArgs();
    int64_t chars = 0;
    for (auto _ : state) xppChar(m, &args, countChar, nullptr, 0, &chars);

    // The layout's own memory, measured once outside the timing.
    FmtInfo *ctx = newFmtInfo(nullptr);
    double words = 0;
    if (ctx && FormatDAG(ctx, m, &args) == XPP_OK) words = (double)ctx->fmtArea.total;
    deleteFmtInfo(ctx);
    const double cells = (double)n * n;
    state.counters["per_cell"] =
        benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fmt_words_per_cell"] = words / cells;
    state.counters["chars"] = (double)chars / (double)state.iterations();
}
BENCHMARK(BM_XppCharMatrix)
    ->Args({0, 50})->Args({0, 100})->Args({0, 200})
    ->Args({1, 10})->Args({1, 25})->Args({1, 50})
    ->Unit(benchmark::kMillisecond);

// The stages of the same call, each timed with those before it: stage 0
// lays the matrix out in boxes (FormatDAG), stage 1 also breaks them into
// lines (LineBreak). What BM_XppCharMatrix takes beyond stage 1 is drawing
// the lines and handing their characters to the sink, whose own share
// BM_SinkFloor shows.
void BM_MatrixStages(benchmark::State &state)
{
    session();
    const int stage = (int)state.range(0), kind = (int)state.range(1), n = (int)state.range(2);
    ALGEB m = matrix(kind, n);
    XPPArgs args = benchArgs();
    for (auto _ : state) {
        FmtInfo *ctx = newFmtInfo(&CharacterDevice);
        if (!ctx) {
            state.SkipWithError("no format context");
            break;
        }
        if (FormatDAG(ctx, m, &args) == XPP_OK && stage > 0) LineBreak(ctx);
        CharacterDevice.endLayout(ctx);
        deleteFmtInfo(ctx);
    }
}
BENCHMARK(BM_MatrixStages)
    ->ArgNames({"stage", "kind", "n"})
    ->Args({0, 0, 200})->Args({1, 0, 200})->Args({0, 1, 50})->Args({1, 1, 50})
    ->Unit(benchmark::kMillisecond);

// Not a timing: the characters each matrix writes at width 79, counted and
// hashed (FNV-1a), colour off (0) and on (1, the colour calls hashed too),
// so that two trees can be shown to write the same bytes. The hash is
// reported in two 32-bit halves, which a counter holds exactly.
struct HashSink {
    int64_t chars = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    void add(unsigned v) { hash = (hash ^ v) * 0x100000001b3ull; }
};

int hashChar(void *data, int c)
{
    HashSink *sink = static_cast<HashSink *>(data);
    sink->chars++;
    sink->add((uint8_t)c);
    return 0;
}

int hashColour(void *data, int slot)
{
    static_cast<HashSink *>(data)->add(0x100u + (unsigned)slot);
    return 0;
}

void BM_MatrixOutputHash(benchmark::State &state)
{
    session();
    const int kind = (int)state.range(0), n = (int)state.range(1), colour = (int)state.range(2);
    ALGEB m = matrix(kind, n);
    XPPArgs args = benchArgs();
    HashSink sink;
    int code = 0;
    for (auto _ : state) {
        sink = HashSink();
        code = xppChar(m, &args, hashChar, hashColour, colour, &sink);
    }
    state.counters["chars"] = (double)sink.chars;
    state.counters["hash hi"] = (double)(sink.hash >> 32);
    state.counters["hash lo"] = (double)(sink.hash & 0xffffffffu);
    state.counters["code"] = code;
}
BENCHMARK(BM_MatrixOutputHash)
    ->Args({0, 50, 0})->Args({0, 100, 0})->Args({0, 200, 0})->Args({1, 10, 0})->Args({1, 25, 0})->Args({1, 50, 0})
    ->Args({0, 200, 1})->Args({1, 50, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// SymPy's seconds for each matrix (kind, n) measured in this run, for the
// floor that follows.
std::map<std::pair<int, int>, double> &sympySeconds()
{
    static std::map<std::pair<int, int>, double> seconds;
    return seconds;
}

// SymPy's pretty() of the same matrix at 79 columns, timed inside Python.
void BM_ReferenceSympyPretty(benchmark::State &state)
{
    const int kind = (int)state.range(0), n = (int)state.range(1);
    const std::string cell = kind == 0 ? "Integer(i * n + j) * (-1 if (i + j) % 2 else 1)"
                                       : "(x + (i + 1) * y) / (z + j + 1)";
    const std::string program =
        "import time\n"
        "from sympy import Matrix, Integer, symbols, pretty\n"
        "x, y, z = symbols('x y z')\n"
        "n = " + std::to_string(n) + "\n"
        "m = Matrix(n, n, lambda i, j: " + cell + ")\n"
        "start = time.perf_counter(); text = pretty(m, num_columns=79); seconds = time.perf_counter() - start\n"
        "print(len(text), seconds)\n";
    std::vector<double> figures;
    for (auto _ : state) {
        if (!RunPythonReference(state, program, "", 2, figures) || figures[1] <= 0) break;
        state.SetIterationTime(figures[1]);
        sympySeconds()[{kind, n}] = figures[1];
    }
    state.counters["per_cell"] = figures.size() == 2 ? figures[1] / ((double)n * n) * 1e9 : 0;
    state.counters["chars"] = figures.size() == 2 ? figures[0] : 0;
}
BENCHMARK(BM_ReferenceSympyPretty)
    ->Args({0, 50})->Args({0, 200})->Args({1, 50})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SinkFloor(benchmark::State &state)
{
    session();
    const int kind = (int)state.range(0), n = (int)state.range(1);
    ALGEB m = matrix(kind, n);
    XPPArgs args = benchArgs();
    std::string text;
    xppChar(m, &args, keepChar, nullptr, 0, &text);
    const auto anchor = sympySeconds().find({kind, n});
    int64_t chars = 0;
    RunCallbackFloor(state, countChar, &chars, text, anchor == sympySeconds().end() ? 0 : anchor->second, "SymPy");
}
BENCHMARK(BM_SinkFloor)->Args({0, 50})->Args({0, 200})->Args({1, 50})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
