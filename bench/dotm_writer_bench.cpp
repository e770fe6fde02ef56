// Writing .m text (64-bit build): a sum of 10^5 products of names, integers and
// floats, with shared names and numbers, written as about 10 MB of text the way
// a frame sender writes it (its own callback, AppendToString into the long
// string it keeps between frames), beside memcpy of the same bytes. Each is
// timed warm, and as the first call of a fresh process, where nothing of an
// earlier call is warm and the buffers grow from nothing.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/dotm_bench_expression.h"
#include "bench/fresh_process.h"
#include "core/dag.h"
#include "core/dotm_writer.h"
#include "core/longstring.h"
#include "core/memarea.h"

namespace {

/* The sender's callback (SendDAGFrame's). */
void append_to_frame(void *user, int ch)
{
    char **text = static_cast<char **>(user);
    *text = AppendToString(*text, ch);
}

/* The frame's text in the sender's buffer, emptied first as the sender does. */
int64_t write_frame(ALGEB expr, char **text)
{
    ClearLongString(*text);
    return PrintDotM(expr, append_to_frame, nullptr, 2147483647, DOTM_ATTR_NAMES, 0, 0, 0, text);
}

struct Fixture {
    ALGEB expr;
    char *text;
    Fixture()
    {
        CreateDAGArea();
        expr = big_expression();
        text = NewLongString();
        write_frame(expr, &text);
    }
    size_t bytes() const { return LongStringLength(text); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_PrintDotM(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        int64_t r = write_frame(f.expr, &f.text);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(f.text);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.bytes());
    state.counters["text_MB"] = (double)f.bytes() / 1e6;
}
BENCHMARK(BM_PrintDotM)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<char> to(f.bytes());
    for (auto _ : state) {
        memcpy(to.data(), f.text, f.bytes());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.bytes());
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The size of the text, from the warm fixture, reaches the fresh
    // processes as their INPUT, so that they build nothing they do not time.
    auto size = [] {
        int64_t n = (int64_t)fixture().bytes();
        return std::make_pair(std::to_string(n), n);
    };
    // The expression is built before the call, as the evaluator would have;
    // the writer's code, its numbering table and the sender's buffer are new.
    fresh_process::add(
        "BM_PrintDotMFirstCallOfAProcess",
        [](const std::string &) -> std::function<void()> {
            CreateDAGArea();
            ALGEB expr = big_expression();
            return [expr] {
                char *text = NewLongString();
                benchmark::DoNotOptimize(write_frame(expr, &text));
                benchmark::DoNotOptimize(text);
            };
        },
        size);
    // The same number of bytes copied into a new buffer.
    fresh_process::add(
        "BM_MemcpySameBytesFirstCallOfAProcess",
        [](const std::string &input) -> std::function<void()> {
            size_t n = (size_t)std::stoll(input);
            auto from = std::make_shared<std::vector<char>>(n, 'x');
            return [from, n] {
                char *to = static_cast<char *>(malloc(n));
                memcpy(to, from->data(), n);
                benchmark::DoNotOptimize(to);
                benchmark::ClobberMemory();
            };
        },
        size);
    return fresh_process::main(argc, argv);
}
