// Statements and megabytes per second over 10 MB of generated source
// (procedures, loops, long sums), and the expression part of the same text
// parsed by us beside SymPy's parse_expr (Debian's python3-sympy), in one run.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench/python_reference.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "host/command.h"
#include "host/tempfile.h"
#include "tests/core/parser_fixture.h"

namespace {

// A long sum of products and powers, valid in both languages.
std::string longSum(unsigned seed, int terms)
{
    std::string s;
    for (int k = 0; k < terms; k++) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same terms in every
        // run. For seed 0 and k = 1, v is 40503, which gives " + 55*x8**4*(y1 - 1.5)": odd, so a
        // plus; 40503 % 97 is 54, one is added; and bit 1 is set, so the factor with y follows.
        unsigned v = seed * 2654435761u + (unsigned)k * 40503u;
        if (k > 0)
            s += (v & 1) ? " + " : " - ";
        s += std::to_string(v % 97 + 1) + "*x" + std::to_string(v % 13) + "**" + std::to_string(v % 5 + 1);
        if (v & 2)
            s += "*(y" + std::to_string(v % 7) + " - 1.5)";
    }
    return s;
}

// The generated input that the three benchmarks share. sumBytes counts the right-hand sides alone,
// without the names, the ":=" or the closing semicolons.
struct Source {
    std::string text;                  // every statement
    std::vector<std::string> sums;     // the right-hand sides of the sums
    size_t statements = 0;
    size_t sumBytes = 0;
};

const Source &source()
{
    // A function-local static, so the text is generated on the first call and later calls return
    // the same object.
    static const Source s = [] {
        Source r;
        // The size is tested before a round adds its two statements, so the text ends at or a
        // little past 10 MiB and never in the middle of a statement.
        for (unsigned i = 0; r.text.size() < (10u << 20); i++) {
            std::string sum = longSum(i, 40);
            r.text += "p" + std::to_string(i) + " := proc(n::integer, {scale := 2})\n"
                      "  local i, t;\n  t := 0;\n"
                      "  for i from 1 to n while t < 10^6 do\n"
                      "    if i mod 3 = 0 then t := t + i^2 else t := t - scale*i fi\n"
                      "  end do;\n  return t\nend proc;\n";
            r.text += "s" + std::to_string(i) + " := " + sum + ";\n";
            r.statements += 2;
            r.sumBytes += sum.size();
            // Must stay last in the round: the move empties sum, which the lines above still read
            // for the text and for its size.
            r.sums.push_back(std::move(sum));
        }
        return r;
    }();
    return s;
}

// Gives an iteration an empty area, so that names and strings interned by the previous one do not
// carry over. An area must already exist, which is why the callers create one before their loops.
void freshArea()
{
    FreeDAGArea();
    lumoEngineState.nametab = 0;
    lumoEngineState.strtab = 0;
    CreateDAGArea();
}

size_t parseAll(const std::string &text)
{
    TextParser tp(text);
    size_t n = 0;
    for (;;) {
        ALGEB x = tp.next();
        // The null test comes first, so the type of a null result is never looked at. Either
        // result ends the count, so a text that stops early returns fewer statements than were
        // generated.
        if (x == 0 || IsNodeOfType(x, CONTROL))
            return n;
        n++;
    }
}

void BM_ParseSource(benchmark::State &state)
{
    CreateDAGArea();
    size_t statements = 0;
    for (auto _ : state) {
        // Tearing down the old area and creating the new one is kept out of the measured time.
        state.PauseTiming();
        freshArea();
        state.ResumeTiming();
        statements += parseAll(source().text);
    }
    // Each iteration must count every generated statement; one short count makes the total differ,
    // and the benchmark reports an error instead of a rate for a partial parse.
    if (statements != state.iterations() * source().statements)
        state.SkipWithError("a statement did not parse");
    state.counters["statements/s"] = benchmark::Counter((double)statements, benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source().text.size());
    FreeDAGArea();
}
BENCHMARK(BM_ParseSource)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The sums alone, one statement each: what SymPy is given below.
void BM_ParseSums(benchmark::State &state)
{
    std::string text;
    for (const std::string &s : source().sums)
        text += s + ";\n";
    CreateDAGArea();
    for (auto _ : state) {
        state.PauseTiming();
        freshArea();
        state.ResumeTiming();
        benchmark::DoNotOptimize(parseAll(text));
    }
    // The rate is per byte of the sums, as on the SymPy side; the semicolon and newline added to
    // each are parsed but not counted.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source().sumBytes);
    FreeDAGArea();
}
BENCHMARK(BM_ParseSums)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// SymPy's parse_expr (evaluate=False: parsing only) over the first sums, as
// many as it gets through in a few seconds; the rate is per byte of sums.
void BM_ReferenceSympyParseExpr(benchmark::State &state)
{
    std::string sums;
    if (!host_create_temp_file("tavix_sums", sums)) {
        state.SkipWithError("no temporary file");
        return;
    }
    FILE *f = fopen(sums.c_str(), "w");
    for (const std::string &s : source().sums)
        fprintf(f, "%s\n", s.c_str());
    // Closing flushes the sums to disk before Python opens the file by name.
    fclose(f);
    // The clock starts after the import and after the file is read. The limit of 3 seconds is
    // tested after a sum is parsed, so at least one is always done. The three printed numbers are
    // characters parsed, sums parsed and seconds.
    const std::string program =
        "import sys, time\n"
        "from sympy.parsing.sympy_parser import parse_expr\n"
        "lines = open(sys.argv[1]).read().split(\"\\n\")\n"
        "start = time.perf_counter(); done = 0; n = 0\n"
        "for line in lines:\n"
        "    if not line: continue\n"
        "    parse_expr(line, evaluate=False); done += len(line); n += 1\n"
        "    if time.perf_counter() - start > 3: break\n"
        "print(done, n, time.perf_counter() - start)\n";
    std::vector<double> figures;
    for (auto _ : state) {
        // The seconds are looked at only when the run succeeded, and must be positive because both
        // rates divide by them.
        if (!RunPythonReference(state, program, host_shell_quote(sums.c_str()), 3, figures) ||
            figures[2] <= 0)
            break;
        // Reports the time Python measured itself, so starting the interpreter and importing SymPy
        // do not count.
        state.SetIterationTime(figures[2]);
        state.counters["MB/s"] = figures[0] / figures[2] / (1 << 20);
        state.counters["sums/s"] = figures[1] / figures[2];
    }
    remove(sums.c_str());
}
// One iteration is enough, since the script itself repeats over the sums until its time limit.
BENCHMARK(BM_ReferenceSympyParseExpr)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
