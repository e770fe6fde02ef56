// The first call of a fresh process: a benchmark starts its own program again
// with "--first-call NAME REPORT INPUT", the new process prepares the call
// untimed (from INPUT: a file's path, a size, as the call needs), times one
// call of NAME and writes the seconds into the file REPORT. Nothing of an earlier
// call is then warm: neither its code and data pages, the allocator's free
// lists, nor the tables a call keeps for the next.
#ifndef TAVIX_BENCH_FRESH_PROCESS_H
#define TAVIX_BENCH_FRESH_PROCESS_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "host/filesys.h"
#include "host/spawn.h"
#include "host/tempfile.h"
#include "host/utf8.h"

namespace fresh_process {

/* What one first call does: prepare (untimed, given INPUT) returns the call
   to time. */
using Prepare = std::function<std::function<void()>(const std::string &input)>;

inline std::map<std::string, Prepare> &calls()
{
    static std::map<std::string, Prepare> table;
    return table;
}

/* In the started process: runs the call named and reports its seconds. */
inline int run_child(const char *name, const char *file, const char *input)
{
    auto found = calls().find(name);
    if (found == calls().end())
        return 2;
    std::function<void()> call = found->second(input);
    auto t0 = std::chrono::steady_clock::now();
    call();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    FILE *f = fopenUTF8(file, "wb");
    if (f == nullptr)
        return 3;
    std::fprintf(f, "%.9f\n", seconds);
    return std::fclose(f) == 0 ? 0 : 3;
}

/* In the benchmark: one fresh process per iteration, its own time reported;
   bytes, the size of what one call handles. */
inline void measure(benchmark::State &state, const char *name, const std::string &input, int64_t bytes)
{
    char *exe = host_executable_path();
    std::string self = exe ? exe : "";
    std::free(exe);
    std::string file;
    if (self.empty() || !host_create_temp_file("tvx_first_call", file)) {
        state.SkipWithError("no program path or temporary file");
        return;
    }
    for (auto _ : state) {
        const char *argv[] = {self.c_str(), "--first-call", name, file.c_str(), input.c_str(), nullptr};
        HostProcessInfo info = {};
        int code = -1;
        if (!CreateProcessUTF8(nullptr, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info) ||
            host_process_wait(&info, -1, &code) != 1 || code != 0) {
            state.SkipWithError("the fresh process failed");
            break;
        }
        host_process_close(&info);
        double seconds = -1;
        if (FILE *f = fopenUTF8(file.c_str(), "rb")) {
            if (std::fscanf(f, "%lf", &seconds) != 1)
                seconds = -1;
            std::fclose(f);
        }
        if (seconds < 0) {
            state.SkipWithError("the fresh process reported nothing");
            break;
        }
        state.SetIterationTime(seconds);
    }
    unlinkUTF8(file.c_str());
    state.SetBytesProcessed(state.iterations() * bytes);
}

/* Registers NAME both as a call the started process can make and as a
   benchmark that starts such processes; setup (in the benchmark) gives
   INPUT and the size of what one call handles. Call before main(). */
inline benchmark::internal::Benchmark *add(const char *name, Prepare prepare,
                                           std::function<std::pair<std::string, int64_t>()> setup)
{
    calls()[name] = std::move(prepare);
    return benchmark::RegisterBenchmark(name,
                                        [name, setup](benchmark::State &state) {
                                            auto [input, bytes] = setup();
                                            measure(state, name, input, bytes);
                                        })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
}

/* main of a benchmark program with first calls, once they are added. */
inline int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--first-call") == 0)
        return run_child(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace fresh_process

#endif
