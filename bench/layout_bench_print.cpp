// What the console's PRINT handler does with a result, beside SymPy's
// pretty(num_columns=79) of the same expressions (Debian's python3-sympy),
// in one run: PrintDenormalize, then xppChar (FormatDAG, LineBreak and the
// renderer) at width 79 into a sink that counts characters.
//
// Workloads, made by SymPy and read with ParseTavix:
//   (a) 1000 equations x<i> = a rational combination of ten symbols;
//   (b) the expanded characteristic polynomial of a 10 x 10 pentadiagonal
//       matrix of symbols (about 31000 terms).
// SymPy's side times pretty() only, not the making of the workloads. Ours
// times the whole handler; "x SymPy" is how many times faster it is.
//
// Also: normal-form sums of 10^3 .. 10^6 terms with rational coefficients
// ("ns/term" must stay within 2x over the range; BM_PrintSum's terms grow
// with the sum, BM_PrintSumSameShape's are of one size at every length),
// the denormaliser alone on the same sums, and the resident set over 10^5
// calls on equations of workload (a)'s shape, each call in an expression area
// of its own as the handler has (growth between call 10^4 and call 10^5 must
// stay near 0);
// and the fixed cost of a call, on three small results (BM_PrintSmall).
// BM_SinkFloor sends (a)'s and (b)'s text to the same counting sink with
// nothing else done: the bound on "x SymPy" that the one-call-per-character
// output contract sets.
//
// "code" is xppChar's answer: 5 while the character device has no renderer.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/callback_floor.h"
#include "bench/python_workloads.h"
#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/parser.h"
#include "core/uniquetab.h"
#include "host/memory.h"
#include "host/tempfile.h"
#include "layout/layout.h"

namespace {

void session()
{
    static bool ready = [] {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        initializeLumoVariables(nullptr, nullptr);
        return true;
    }();
    (void)ready;
}

// The workloads and SymPy's seconds for each, made once per run.
const char kWorkloads[] =
    "import random, sys, time\n"
    "from sympy import Add, Eq, Matrix, Rational, Symbol, expand, pretty, sstr\n"
    "from sympy.polys.matrices import DomainMatrix\n"
    "random.seed(2026)\n"
    "a = [Symbol('a%d' % j) for j in range(1, 11)]\n"
    "def coefficient():\n"
    "    return Rational(random.choice([-1, 1]) * random.randint(1, 9), random.randint(1, 9))\n"
    "equations = [Eq(Symbol('x%d' % i), Add(*[coefficient() * s for s in a])) for i in range(1, 1001)]\n"
    "lam = Symbol('lam')\n"
    "m = Matrix(10, 10, lambda i, j: Symbol('a%d_%d' % (i + 1, j + 1)) if abs(i - j) <= 2 else 0)\n"
    "# over the polynomial ring: Matrix.charpoly of this SymPy takes many minutes\n"
    "dm = DomainMatrix.from_Matrix(m)\n"
    "cp = dm.charpoly()\n"
    "poly = expand(Add(*[dm.domain.to_sympy(c) * lam**(len(cp) - 1 - k) for k, c in enumerate(cp)]))\n"
    "with open(sys.argv[1], 'w') as out:\n"
    "    for e in equations:\n"
    "        out.write('%s = %s;\\n' % (e.lhs, sstr(e.rhs).replace('**', '^')))\n"
    "    out.write(sstr(poly).replace('**', '^') + ';\\n')\n"
    "start = time.perf_counter()\n"
    "for e in equations:\n"
    "    pretty(e, num_columns=79)\n"
    "equationSeconds = time.perf_counter() - start\n"
    "start = time.perf_counter()\n"
    "pretty(poly, num_columns=79)\n"
    "print(equationSeconds, time.perf_counter() - start, len(poly.args))\n";

struct Workloads {
    bool made = false;
    std::vector<ALGEB> equations;
    ALGEB polynomial = 0;
    double sympyEquations = 0, sympyPolynomial = 0, terms = 0;
};

Workloads &workloads(benchmark::State &state)
{
    static Workloads w;
    if (w.made) return w;
    session();
    std::vector<double> figures;
    std::vector<ALGEB> read;
    if (!ReadPythonWorkloads(state, kWorkloads, 3, figures, read)) return w;
    if (read.size() != 1001) {
        state.SkipWithError("the workloads did not parse");
        return w;
    }
    w.polynomial = read.back();
    read.pop_back();
    w.equations = std::move(read);
    w.sympyEquations = figures[0];
    w.sympyPolynomial = figures[1];
    w.terms = figures[2];
    w.made = true;
    return w;
}

struct Sink {
    int64_t chars = 0;
    int code = 0;
};

int countChar(void *data, int)
{
    static_cast<Sink *>(data)->chars++;
    return 0;
}
int countColour(void *, int) { return 0; }

// The handler's two steps on one expression, in an area of its own;
// xppChar's answer.
int handle(ALGEB x, int (*putChar)(void *, int), void *data)
{
    MemArea *area = area_create(0, "print handler");
    PushDAGArea(area);
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = 79;
    int code = xppChar(PrintDenormalize(x), &args, putChar, countColour, 1, data);
    PopDAGArea();
    area_dispose(area);
    return code;
}

void show(ALGEB x, Sink &sink) { sink.code = handle(x, countChar, &sink); }

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State &state, const Sink &sink, double seconds, double sympySeconds)
{
    state.counters["chars"] = (double)sink.chars / (double)state.iterations();
    state.counters["code"] = sink.code;
    if (sympySeconds > 0 && seconds > 0) state.counters["x SymPy"] = sympySeconds * (double)state.iterations() / seconds;
}

void BM_ReferenceSympyPrettyEquations(benchmark::State &state)
{
    Workloads &w = workloads(state);
    for (auto _ : state) {
        if (!w.made) break;
        state.SetIterationTime(w.sympyEquations);
    }
}
BENCHMARK(BM_ReferenceSympyPrettyEquations)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintEquations(benchmark::State &state)
{
    Workloads &w = workloads(state);
    Sink sink;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!w.made) break;
        for (ALGEB e : w.equations) show(e, sink);
    }
    report(state, sink, secondsSince(start), w.sympyEquations);
}
BENCHMARK(BM_PrintEquations)->Unit(benchmark::kMillisecond);

// The denormaliser's share of the handler's time on the same workloads.
void BM_DenormalizeWorkloads(benchmark::State &state)
{
    Workloads &w = workloads(state);
    for (auto _ : state) {
        if (!w.made) break;
        MemArea *area = area_create(0, "display form");
        PushDAGArea(area);
        if (state.range(0) == 0) {
            for (ALGEB e : w.equations) benchmark::DoNotOptimize(PrintDenormalize(e));
        } else {
            benchmark::DoNotOptimize(PrintDenormalize(w.polynomial));
        }
        PopDAGArea();
        area_dispose(area);
    }
}
BENCHMARK(BM_DenormalizeWorkloads)->ArgName("charpoly")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReferenceSympyPrettyCharpoly(benchmark::State &state)
{
    Workloads &w = workloads(state);
    for (auto _ : state) {
        if (!w.made) break;
        state.SetIterationTime(w.sympyPolynomial);
        state.counters["terms"] = w.terms;
    }
}
BENCHMARK(BM_ReferenceSympyPrettyCharpoly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintCharpoly(benchmark::State &state)
{
    Workloads &w = workloads(state);
    Sink sink;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!w.made) break;
        show(w.polynomial, sink);
    }
    report(state, sink, secondsSince(start), w.sympyPolynomial);
}
BENCHMARK(BM_PrintCharpoly)->Unit(benchmark::kMillisecond);

// 0: workload (a), 1: workload (b).
void BM_SinkFloor(benchmark::State &state)
{
    Workloads &w = workloads(state);
    std::string text;
    if (w.made) {
        if (state.range(0) == 0)
            for (ALGEB e : w.equations) handle(e, keepChar, &text);
        else
            handle(w.polynomial, keepChar, &text);
    }
    Sink sink;
    RunCallbackFloor(state, countChar, &sink, text, state.range(0) == 0 ? w.sympyEquations : w.sympyPolynomial, "SymPy");
}
BENCHMARK(BM_SinkFloor)->ArgName("charpoly")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// sum of (+-p/q) * x<k>^e * y for i = 0 .. n-1, k = i mod 997, e = 1 + i / 997:
// distinct terms, rational coefficients, powers to fold. Its terms grow with
// n: below 997 terms none shows an exponent, at 10^6 each shows one of up
// to four digits (33.6 characters a term at 10^3, 56.3 at 10^6).
//
// With sameShape, every term has the shape the largest ones have at any n:
// k = 1000 + i mod 1000 and e = 1000 + i / 1000, so a name of five
// characters and an exponent of four, and the per-term figures of different
// n compare terms of one size.
ALGEB normalFormSum(int64_t n, bool sameShape)
{
    static std::vector<ALGEB> names[2];
    const int base = sameShape ? 1000 : 0, count = sameShape ? 1000 : 997;
    std::vector<ALGEB> &x = names[sameShape];
    if (x.empty()) {
        for (int k = 0; k < count; k++) {
            char name[16];
            snprintf(name, sizeof name, "x%d", base + k);
            x.push_back(naminstall(name));
        }
    }
    ALGEB y = naminstall("y");
    ALGEB s = newl2((ALGEB)(2 * n + 1), HDR(SUM));
    for (int64_t i = 0; i < n; i++) {
        ALGEB p = new5(HDR(PROD), x[(size_t)(i % count)], ImmInt(base + 1 - sameShape + i / count), y, ImmInt(1));
        int64_t num = 1 + i % 7, den = 2 + i % 5;
        ALGEB c = num % den == 0 ? ImmInt(num / den) : new3(HDR(RATIONAL), ImmInt(i % 2 ? -num : num), ImmInt(den));
        DAGWords(s)[1 + 2 * i] = p;
        DAGWords(s)[2 + 2 * i] = c;
    }
    return s;
}

ALGEB sumOf(int64_t n, bool sameShape = false)
{
    session();
    static int64_t made[2] = {0, 0};
    static ALGEB s[2] = {0, 0};
    if (made[sameShape] != n) {
        s[sameShape] = normalFormSum(n, sameShape);   /* the last one made is kept; earlier ones stay in the area */
        made[sameShape] = n;
    }
    return s[sameShape];
}

// Wall-clock nanoseconds per term over the whole run.
struct PerTerm {
    benchmark::State &state;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~PerTerm()
    {
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        state.counters["ns/term"] = ns / ((double)state.iterations() * (double)state.range(0));
    }
};

// Also characters a term and nanoseconds a character: the output contract
// costs a call for every character, and the longer terms of a larger sum
// write more of them.
void printSum(benchmark::State &state, bool sameShape)
{
    ALGEB s = sumOf(state.range(0), sameShape);
    Sink sink;
    {
        PerTerm timing{state};
        for (auto _ : state) show(s, sink);
    }
    state.counters["code"] = sink.code;
    const double charsPerTerm = (double)sink.chars / ((double)state.iterations() * (double)state.range(0));
    state.counters["chars/term"] = charsPerTerm;
    state.counters["ns/char"] = state.counters["ns/term"].value / charsPerTerm;
}

void BM_PrintSum(benchmark::State &state) { printSum(state, false); }
BENCHMARK(BM_PrintSum)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_PrintSumSameShape(benchmark::State &state) { printSum(state, true); }
BENCHMARK(BM_PrintSumSameShape)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_DenormalizeSum(benchmark::State &state)
{
    ALGEB s = sumOf(state.range(0));
    PerTerm timing{state};
    for (auto _ : state) {
        MemArea *area = area_create(0, "display form");
        PushDAGArea(area);
        benchmark::DoNotOptimize(PrintDenormalize(s));
        PopDAGArea();
        area_dispose(area);
    }
}
BENCHMARK(BM_DenormalizeSum)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// x<i> = sum of (+-p/q) * a<j>, j = 1 .. 10, in normal form: the shape of
// workload (a), made here so that the memory check needs no Python.
std::vector<ALGEB> normalFormEquations(int count)
{
    session();
    std::vector<ALGEB> out;
    for (int i = 0; i < count; i++) {
        ALGEB rhs = newl2(21, HDR(SUM));
        for (int j = 0; j < 10; j++) {
            int64_t num = 1 + (i * 7 + j * 3) % 9, den = 1 + (i + j * 5) % 9;
            ALGEB c = num % den == 0 ? ImmInt(num / den) : new3(HDR(RATIONAL), ImmInt(j % 2 ? -num : num), ImmInt(den));
            DAGWords(rhs)[1 + 2 * j] = naminstall(("a" + std::to_string(j + 1)).c_str());
            DAGWords(rhs)[2 + 2 * j] = c;
        }
        out.push_back(new3(HDR(EQUATION), naminstall(("x" + std::to_string(i + 1)).c_str()), rhs));
    }
    return out;
}

// The cost every result pays whatever its size, on the results a console
// shows most: the bare name x (0), x1 = a1 (1) and one equation of workload
// (a)'s shape (2); 1000 handler calls an iteration, "ns/call" per call.
void BM_PrintSmall(benchmark::State &state)
{
    session();
    ALGEB e;
    if (state.range(0) == 0) e = naminstall("x");
    else if (state.range(0) == 1) e = new3(HDR(EQUATION), naminstall("x1"), naminstall("a1"));
    else e = normalFormEquations(1)[0];
    Sink sink;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int i = 0; i < 1000; i++) show(e, sink);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["ns/call"] = ns / (1000.0 * (double)state.iterations());
    state.counters["code"] = sink.code;
}
BENCHMARK(BM_PrintSmall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// 10^5 calls over 1000 equations; the resident set after 10^4 and at the end.
void BM_ResidentOverCalls(benchmark::State &state)
{
    static const std::vector<ALGEB> equations = normalFormEquations(1000);
    Sink sink;
    size_t early = 0, late = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100000; i++) {
            show(equations[(size_t)i % equations.size()], sink);
            if (i + 1 == 10000) early = host_resident_bytes();
        }
        late = host_resident_bytes();
    }
    state.counters["RSS@1e4 MB"] = (double)early / (1 << 20);
    state.counters["growth KB"] = ((double)late - (double)early) / 1024;
    state.counters["code"] = sink.code;
}
BENCHMARK(BM_ResidentOverCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

// Not a timing: the characters each workload writes, counted and hashed
// (FNV-1a), so that two trees can be shown to write the same bytes. The
// hash is reported in two 32-bit halves, which a counter holds exactly.
struct HashSink {
    int64_t chars = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
};

int hashChar(void *data, int c)
{
    HashSink *sink = static_cast<HashSink *>(data);
    sink->chars++;
    sink->hash = (sink->hash ^ (uint8_t)c) * 0x100000001b3ull;
    return 0;
}

void showHashed(ALGEB x, HashSink &sink) { handle(x, hashChar, &sink); }

// 0: workload (a), 1: workload (b), else the sum of that many terms.
void BM_OutputHash(benchmark::State &state)
{
    HashSink sink;
    for (auto _ : state) {
        sink = HashSink();
        if (state.range(0) > 1) {
            showHashed(sumOf(state.range(0)), sink);
            continue;
        }
        Workloads &w = workloads(state);
        if (!w.made) break;
        if (state.range(0) == 0) {
            for (ALGEB e : w.equations) showHashed(e, sink);
        } else {
            showHashed(w.polynomial, sink);
        }
    }
    state.counters["chars"] = (double)sink.chars;
    state.counters["hash hi"] = (double)(sink.hash >> 32);
    state.counters["hash lo"] = (double)(sink.hash & 0xffffffffu);
}
BENCHMARK(BM_OutputHash)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
