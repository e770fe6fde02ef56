// The line printer on a sum of 10^5 products, in MB/s of text, beside
// SymPy's str() of the same sum (Debian's python3-sympy), in one run.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "bench/python_reference.h"

namespace {

const int TERMS = 100000;

// (i+1)*x<i>*y^2 for every i: distinct monomials, so that SymPy keeps them
// all as we do.
ALGEB sumOfProducts()
{
    ALGEB y = naminstall("y");
    ALGEB s = newl2(1 + 2 * TERMS, HDR(SUM));
    char name[16];
    for (int i = 0; i < TERMS; i++) {
        snprintf(name, sizeof name, "x%d", i);
        ALGEB p = newl2(5, HDR(PROD));
        DAGWords(p)[1] = naminstall(name);
        DAGWords(p)[2] = ImmInt(1);
        DAGWords(p)[3] = y;
        DAGWords(p)[4] = ImmInt(2);
        DAGWords(s)[1 + 2 * i] = p;
        DAGWords(s)[2 + 2 * i] = NewInteger(i + 1);
    }
    return s;
}

void count(void *user, int) { ++*static_cast<int64_t *>(user); }

void BM_PrintTavixSum(benchmark::State &state)
{
    CreateDAGArea();
    InitializeOpenTavixAPI();
    initializeLumoVariables(nullptr, nullptr);
    ALGEB s = sumOfProducts();
    int64_t bytes = 0;
    for (auto _ : state)
        PrintTavix(s, count, nullptr, (int)state.range(0), 0, 0, &bytes);
    state.SetBytesProcessed(bytes);
    FreeDAGArea();
}
BENCHMARK(BM_PrintTavixSum)->Arg(0)->Arg(79)->Unit(benchmark::kMillisecond);

// SymPy's str() of the same sum, timed inside Python; the rate is per byte
// of the text it makes. str() first sorts the terms, which for 10^5 of them
// did not end within five minutes here; the printer is asked for the terms
// in their stored order (order="none"), as ours prints them.
void BM_ReferenceSympyStr(benchmark::State &state)
{
    const std::string program =
        "import time\n"
        "from sympy import Add, Mul, Pow, Symbol, Integer\n"
        "from sympy.printing.str import sstr\n"
        "y2 = Pow(Symbol(\"y\"), 2)\n"
        "e = Add(*[Mul(Integer(i + 1), Symbol(\"x%d\" % i), y2, evaluate=False) for i in range(" +
        std::to_string(TERMS) + ")], evaluate=False)\n"
        "start = time.perf_counter(); text = sstr(e, order=\"none\"); seconds = time.perf_counter() - start\n"
        "print(len(text), seconds)\n";
    std::vector<double> figures;
    for (auto _ : state) {
        if (!RunPythonReference(state, program, "", 2, figures) || figures[1] <= 0)
            break;
        state.SetIterationTime(figures[1]);
        state.counters["MB/s"] = figures[0] / figures[1] / (1 << 20);
    }
}
BENCHMARK(BM_ReferenceSympyStr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
