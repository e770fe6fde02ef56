// xppLaTeX beside SymPy's latex() (Debian's python3-sympy) in one run, on
// the same expressions:
//   (a) 1000 equations x<i> = a rational combination of ten symbols;
//   (b) the expanded characteristic polynomial of a 10 x 10 pentadiagonal
//       matrix of symbols (about 31000 terms), as far as its first 4000
//       terms: the whole is wider than the layout's largest extent at a
//       hundredth of a point (xppLaTeX answers 4, "formatted expression too
//       large"), which BM_LatexWholeCharpoly shows;
//   (c) a 50 x 50 matrix of symbols a<i>_<j>.
// SymPy makes them and times latex() alone; we read them with ParseTavix
// and time xppLaTeX (layout, line breaking at 5 inches, the LaTeX text into
// a counting sink). "x SymPy" is how many times faster we are; the target
// is 500. BM_LayoutOnlyEquations times the layout without the writing. The fonts are the Debian URW files the tests link (build tree's
// tests/afm/urw, or TAVIX_AFM_DIR). BM_LatexSinkFloor sends each workload's
// text to the same counting sink with nothing else done: the bound on
// "x SymPy" that the one-call-per-byte output contract sets.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/callback_floor.h"
#include "bench/python_workloads.h"
#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "core/parser.h"
#include "host/tempfile.h"
#include "layout/latex.h"
#include "layout/namemap.h"

namespace {

const char kWorkloads[] =
    "import random, sys, time\n"
    "from sympy import Add, Eq, Matrix, Rational, Symbol, expand, latex, sstr\n"
    "from sympy.polys.matrices import DomainMatrix\n"
    "random.seed(2026)\n"
    "a = [Symbol('a%d' % j) for j in range(1, 11)]\n"
    "def coefficient():\n"
    "    return Rational(random.choice([-1, 1]) * random.randint(1, 9), random.randint(1, 9))\n"
    "equations = [Eq(Symbol('x%d' % i), Add(*[coefficient() * s for s in a])) for i in range(1, 1001)]\n"
    "lam = Symbol('lam')\n"
    "m = Matrix(10, 10, lambda i, j: Symbol('a%d_%d' % (i + 1, j + 1)) if abs(i - j) <= 2 else 0)\n"
    "dm = DomainMatrix.from_Matrix(m)\n"
    "cp = dm.charpoly()\n"
    "poly = expand(Add(*[dm.domain.to_sympy(c) * lam**(len(cp) - 1 - k) for k, c in enumerate(cp)]))\n"
    "part = Add(*poly.args[:4000])\n"
    "big = Matrix(50, 50, lambda i, j: Symbol('a%d_%d' % (i + 1, j + 1)))\n"
    "with open(sys.argv[1], 'w') as out:\n"
    "    for e in equations:\n"
    "        out.write('%s = %s;\\n' % (e.lhs, sstr(e.rhs).replace('**', '^')))\n"
    "    out.write(sstr(poly).replace('**', '^') + ';\\n')\n"
    "    out.write(sstr(part).replace('**', '^') + ';\\n')\n"
    "    out.write('MATRIX([' + ', '.join('[' + ', '.join(str(big[i, j]) for j in range(50)) + ']'\n"
    "              for i in range(50)) + ']);\\n')\n"
    "start = time.perf_counter()\n"
    "for e in equations:\n"
    "    latex(e)\n"
    "t1 = time.perf_counter() - start\n"
    "start = time.perf_counter()\n"
    "latex(part)\n"
    "t2 = time.perf_counter() - start\n"
    "start = time.perf_counter()\n"
    "latex(big)\n"
    "t3 = time.perf_counter() - start\n"
    "print(t1, t2, t3)\n";

struct Workloads {
    bool made = false;
    std::vector<ALGEB> equations;
    ALGEB polynomial = 0, part = 0, matrix = 0;
    double sympy[3] = {0, 0, 0};
};

Workloads &workloads(benchmark::State &state)
{
    static Workloads w;
    if (w.made) return w;
    static bool ready = [] {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        initializeLumoVariables(nullptr, nullptr);
        XPPLoadDefaultNameMap();
        const char *dir = getenv("TAVIX_AFM_DIR");
        AFMSetSearchPath(dir ? dir : TAVIX_BENCH_AFM_DIR);
        return true;
    }();
    (void)ready;
    std::vector<double> figures;
    std::vector<ALGEB> read;
    if (!ReadPythonWorkloads(state, kWorkloads, 3, figures, read)) return w;
    if (read.size() != 1003) {
        state.SkipWithError("the workloads did not parse");
        return w;
    }
    w.matrix = read.back();
    read.pop_back();
    w.part = read.back();
    read.pop_back();
    w.polynomial = read.back();
    read.pop_back();
    w.equations = std::move(read);
    for (int i = 0; i < 3; i++) w.sympy[i] = figures[(size_t)i];
    w.made = true;
    return w;
}

struct Sink {
    int64_t chars = 0;
    unsigned code = 0;
};

int countChar(void *data, int)
{
    static_cast<Sink *>(data)->chars++;
    return 0;
}

/* FNV-1a over the bytes, told once per workload on stderr: a speed-up must
   leave it as it was (the text itself is the tests' to check). */
struct DigestSink {
    uint32_t digest = 2166136261u;
};

int digestChar(void *data, int ch)
{
    DigestSink *d = static_cast<DigestSink *>(data);
    d->digest = (d->digest ^ (uint32_t)(ch & 0xFF)) * 16777619u;
    return 0;
}

XPPArgs benchArgs()
{
    XPPArgs args;
    DefaultXPPArgs(3, &args, nullptr);
    args.pageWidth = 360;
    return args;
}

void show(ALGEB x, Sink &sink)
{
    const XPPArgs args = benchArgs();
    sink.code = xppLaTeX(x, &args, 0, countChar, &sink);
}

void reference(benchmark::State &state, int which)
{
    Workloads &w = workloads(state);
    for (auto _ : state) {
        if (!w.made) break;
        state.SetIterationTime(w.sympy[which]);
    }
}

void ours(benchmark::State &state, int which)
{
    Workloads &w = workloads(state);
    Sink sink;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!w.made) break;
        if (which == 0)
            for (ALGEB e : w.equations) show(e, sink);
        else
            show(which == 1 ? w.part : which == 2 ? w.matrix : w.polynomial, sink);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    /* The whole polynomial is too wide for the layout (4); every other
       workload must be written (a 2 here is a missing font folder). */
    if (w.made && sink.code != (which == 3 ? 4u : 0u))
        state.SkipWithError(("xppLaTeX answered " + std::to_string(sink.code) +
                             (sink.code == 2 ? " (no fonts: TAVIX_AFM_DIR)" : ""))
                                .c_str());
    if (w.made && which < 3) {
        DigestSink d;
        const XPPArgs args = benchArgs();
        if (which == 0)
            for (ALGEB e : w.equations) xppLaTeX(e, &args, 0, digestChar, &d);
        else
            xppLaTeX(which == 1 ? w.part : w.matrix, &args, 0, digestChar, &d);
        static bool told[3];
        if (!told[which]) {
            static const char *const kNames[] = {"equations", "charpoly", "matrix"};
            fprintf(stderr, "digest of the %s: %08x\n", kNames[which], (unsigned)d.digest);
        }
        told[which] = true;
    }
    state.counters["bytes"] = (double)sink.chars / (double)state.iterations();
    state.counters["code"] = sink.code;
    if (w.made && seconds > 0 && which < 3) state.counters["x SymPy"] = w.sympy[which] * (double)state.iterations() / seconds;
}

void BM_ReferenceSympyLatexEquations(benchmark::State &state) { reference(state, 0); }
void BM_LatexEquations(benchmark::State &state) { ours(state, 0); }
void BM_ReferenceSympyLatexCharpoly(benchmark::State &state) { reference(state, 1); }
void BM_LatexCharpoly(benchmark::State &state) { ours(state, 1); }
void BM_ReferenceSympyLatexMatrix50(benchmark::State &state) { reference(state, 2); }
void BM_LatexWholeCharpoly(benchmark::State &state) { ours(state, 3); }

// The layout's share: FormatDAG and LineBreak on the LaTeX device, nothing
// written.
void BM_LayoutOnlyEquations(benchmark::State &state)
{
    Workloads &w = workloads(state);
    const XPPArgs args = benchArgs();
    for (auto _ : state) {
        if (!w.made) break;
        for (ALGEB e : w.equations) {
            FmtInfo *ctx = newFmtInfo(&LatexDevice);
            if (FormatDAG(ctx, e, &args) == 0) LineBreak(ctx);
            latexEndLayout(ctx);
            deleteFmtInfo(ctx);
        }
    }
}
void BM_LatexMatrix50(benchmark::State &state) { ours(state, 2); }

void BM_LatexSinkFloor(benchmark::State &state)
{
    Workloads &w = workloads(state);
    const int which = (int)state.range(0);
    std::string text;
    if (w.made) {
        const XPPArgs args = benchArgs();
        if (which == 0)
            for (ALGEB e : w.equations) xppLaTeX(e, &args, 0, keepChar, &text);
        else
            xppLaTeX(which == 1 ? w.part : w.matrix, &args, 0, keepChar, &text);
    }
    Sink sink;
    RunCallbackFloor(state, countChar, &sink, text, w.made ? w.sympy[which] : 0, "SymPy");
}

BENCHMARK(BM_ReferenceSympyLatexEquations)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexEquations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSympyLatexCharpoly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexCharpoly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSympyLatexMatrix50)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexMatrix50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexWholeCharpoly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutOnlyEquations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatexSinkFloor)->ArgName("equations/charpoly/matrix")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
