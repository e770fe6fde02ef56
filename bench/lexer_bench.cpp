// Tokens per second over 10 MB of language text, beside the bare delivery of
// the same characters through the same callback (the floor any lexer pays).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/lexer.h"
#include "core/memarea.h"
#include "tests/core/lexer_fixture.h"

namespace {

// A mix of what source files hold: procedures, loops, sums with floats,
// strings, lists, comments and long integers.
std::string makeSource(size_t bytes)
{
    static const char *const statements[] = {
        "f := proc(x::integer, y := 2.5e-3) local i, s; s := 0;\n"
        "  for i from 1 to x do s := s + i^2 * y od; return s end proc;\n",
        "L := [seq(sin(k*Pi/12) + 1.05, k = 1 .. 24)]; # a list of values\n",
        "if a <> b and not c then printf(\"%d items\\n\", nops(L)) elif d >= 3 then x := 'x' fi;\n",
        "M := module() export g; local t; g := (u, v) -> u %* v + `quoted name`; end module:\n",
        "(* a block comment\n   over two lines *) N := 123456789012345678901234567890 mod 97;\n",
        "s := \"a longer string literal with \"\"quotes\"\" inside\" || \"and more\";\n",
        "T[i, j] := evalf(Int(exp(-t^2), t = 0 .. infinity), 20) &+ z~;\n",
    };
    std::string s;
    for (size_t i = 0; s.size() < bytes; i++)
        s += statements[i % (sizeof statements / sizeof statements[0])];
    return s;
}

const std::string &source()
{
    static const std::string s = makeSource(10u << 20);
    return s;
}

void freshArea()
{
    FreeDAGArea();
    lumoEngineState.nametab = 0;
    lumoEngineState.strtab = 0;
}

void BM_LexerTokens(benchmark::State &state)
{
    CreateDAGArea();
    ErrorProcGuard guard(throwParseError, nullptr);
    int64_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshArea();
        auto lp = std::make_unique<LexParse>(source());
        state.ResumeTiming();
        // the parser gives each token back once its rule is reduced
        while (NextToken() != TK_EOF) {
            ReleaseToken(lp->P.currentToken);
            tokens++;
        }
        state.PauseTiming();
        lp.reset();
        state.ResumeTiming();
    }
    freshArea();
    state.counters["tokens/s"] = benchmark::Counter((double)tokens, benchmark::Counter::kIsRate);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source().size());
}
BENCHMARK(BM_LexerTokens)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReferenceCharacterDelivery(benchmark::State &state)
{
    LexSource text;
    text.text = source();
    for (auto _ : state) {
        text.at = 0;
        unsigned sum = 0;
        for (int c; (c = lexGetc(&text)) != -1;)
            sum += (unsigned)c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source().size());
}
BENCHMARK(BM_ReferenceCharacterDelivery)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
