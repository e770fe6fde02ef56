// The line printer on a generated procedure of 2,000 statements in indent
// mode, beside Python's ast.unparse of the equivalent generated function
// (the same statements, in the same order), in one run. The text is parsed
// once outside the timing on both sides: only printing is timed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/python_reference.h"
#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/memarea.h"
#include "core/parser.h"
#include "tests/core/parser_fixture.h"

namespace {

const int STATEMENTS = 2000;

// Statement i of the procedure in both languages: four kinds in turn.
struct Statement {
    const char *ours, *python;
};
const Statement KINDS[] = {
    {"s := s+i*x^2", "s = s + i * x ** 2"},
    {"if n < s then t := t-1 else t := t+1 end if", "if s > n:\n        t = t - 1\n    else:\n        t = t + 1"},
    {"for i to n do s := s+i end do", "for i in range(1, n + 1):\n        s = s + i"},
    {"while t < n do t := 2*t end do", "while t < n:\n        t = 2 * t"},
};

std::string ourProcedure()
{
    std::string text = "proc(x, n) local i, s, t; ";
    for (int i = 0; i < STATEMENTS; i++)
        text += std::string(i ? "; " : "") + KINDS[i % 4].ours;
    return text + " end proc";
}

std::string pythonFunction()
{
    std::string text = "def f(x, n):\n";
    for (int i = 0; i < STATEMENTS; i++)
        text += std::string("    ") + KINDS[i % 4].python + "\n";
    return text;
}

void count(void *user, int) { ++*static_cast<int64_t *>(user); }

void BM_PrintProcedureIndented(benchmark::State &state)
{
    CreateDAGArea();
    InitializeOpenTavixAPI();
    initializeLumoVariables(nullptr, nullptr);
    ALGEB proc = parseOne(ourProcedure());
    if (proc == 0) {
        state.SkipWithError("the generated procedure does not parse");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state)
        PrintTavix(proc, count, nullptr, 79, 1 << PRINT_INDENT_SHIFT, 0, &bytes);
    state.SetBytesProcessed(bytes);
    FreeDAGArea();
}
BENCHMARK(BM_PrintProcedureIndented)->Unit(benchmark::kMillisecond);

void BM_ReferencePythonUnparse(benchmark::State &state)
{
    const std::string program = "import ast, sys, time\n"
                                "tree = ast.parse(sys.argv[1])\n"
                                "start = time.perf_counter(); text = ast.unparse(tree); "
                                "seconds = time.perf_counter() - start\n"
                                "print(len(text), seconds)\n";
    std::vector<double> figures;
    for (auto _ : state) {
        if (!RunPythonReference(state, program, host_shell_quote(pythonFunction().c_str()), 2, figures) ||
            figures[1] <= 0)
            break;
        state.SetIterationTime(figures[1]);
        state.counters["MB/s"] = figures[0] / figures[1] / (1 << 20);
    }
}
BENCHMARK(BM_ReferencePythonUnparse)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
