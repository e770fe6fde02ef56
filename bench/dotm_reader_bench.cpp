// Reading .m text (64-bit build): the 10 MB text of the writer's benchmark,
// read as the reply loop reads a message (into an area of its own with fresh
// unique tables), beside memcpy of the same bytes. Each is timed warm, and as
// the first call of a fresh process, which reads the text from a file first
// (untimed) and then meets the reader's code, the allocator and the area's
// memory for the first time.
#include <benchmark/benchmark.h>

#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/dotm_bench_expression.h"
#include "bench/fresh_process.h"
#include "core/constants.h"
#include "core/dag.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/memarea.h"
#include "host/tempfile.h"
#include "host/utf8.h"

namespace {

void append(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }

const std::string &text()
{
    static std::string t = [] {
        CreateDAGArea();
        std::string s;
        PrintDotM(big_expression(), append, nullptr, 2147483647, DOTM_ATTR_NAMES, 0, 0, 0, &s);
        return s;
    }();
    return t;
}

/* One message read as the reply loop reads it; false when it did not read back. */
bool read_message(const std::string &t)
{
    MemArea *scratch = area_create(0, "ProcessDAG");
    PushDAGArea(scratch);
    ALGEB names = lumoEngineState.nametab, strings = lumoEngineState.strtab;
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    DotMText source{t.data(), t.size(), 0};
    ALGEB x = ParseDotM(DotMTextGetChar, nullptr, nullptr, nullptr, 48, nullptr, 0, nullptr, nullptr, &source,
                        nullptr);
    benchmark::DoNotOptimize(x);
    bool read = IsNodeOfType(x, SUM);
    lumoEngineState.nametab = names;
    lumoEngineState.strtab = strings;
    PopDAGArea();
    area_dispose(scratch);
    return read;
}

void BM_ParseDotM(benchmark::State &state)
{
    const std::string &t = text();
    for (auto _ : state)
        if (!read_message(t))
            state.SkipWithError("the text did not read back");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
    state.counters["text_MB"] = (double)t.size() / 1e6;
}
BENCHMARK(BM_ParseDotM)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State &state)
{
    const std::string &t = text();
    std::vector<char> to(t.size());
    for (auto _ : state) {
        memcpy(to.data(), t.data(), t.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

/* The text in a file of its own for the fresh processes, removed at exit. */
struct TextFile {
    std::string path;
    TextFile()
    {
        const std::string &t = text();
        FILE *f = host_create_temp_file("tvx_dotm_reader_bench", path) ? fopenUTF8(path.c_str(), "wb") : nullptr;
        if (f == nullptr || std::fwrite(t.data(), 1, t.size(), f) != t.size() || std::fclose(f) != 0)
            path.clear();
    }
    ~TextFile()
    {
        if (!path.empty())
            unlinkUTF8(path.c_str());
    }
};

std::string read_file(const std::string &path)
{
    std::string t;
    if (FILE *f = fopenUTF8(path.c_str(), "rb")) {
        char block[1 << 16];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            t.append(block, n);
        std::fclose(f);
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    auto input = [] {
        static TextFile file;
        return std::make_pair(file.path, (int64_t)text().size());
    };
    fresh_process::add(
        "BM_ParseDotMFirstCallOfAProcess",
        [](const std::string &path) -> std::function<void()> {
            CreateDAGArea();
            auto t = std::make_shared<std::string>(read_file(path));
            return [t] {
                if (!read_message(*t))
                    std::exit(4);
            };
        },
        input);
    fresh_process::add(
        "BM_MemcpySameBytesFirstCallOfAProcess",
        [](const std::string &path) -> std::function<void()> {
            auto t = std::make_shared<std::string>(read_file(path));
            return [t] {
                char *to = static_cast<char *>(malloc(t->size()));
                memcpy(to, t->data(), t->size());
                benchmark::DoNotOptimize(to);
                benchmark::ClobberMemory();
            };
        },
        input);
    return fresh_process::main(argc, argv);
}
