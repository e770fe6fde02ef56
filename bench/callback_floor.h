// The least time any printer can take to hand its text to a sink when the
// output contract is one call per character: the same callback over the same
// characters, and nothing else. Set beside an anchor, it bounds the ratio any
// layout could reach; a target above that bound cannot be met by making the
// layout faster.
#ifndef TAVIX_BENCH_CALLBACK_FLOOR_H
#define TAVIX_BENCH_CALLBACK_FLOOR_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using CharCallback = int (*)(void *, int);

// A sink that keeps what it is given, to replay it later.
inline int keepChar(void *data, int c)
{
    static_cast<std::string *>(data)->push_back((char)c);
    return 0;
}

// Times sending text to put one character at a time, as the printers do,
// once an iteration, and reports the characters and, when the anchor's
// seconds are known, "x anchor at most": how many times faster than the
// anchor a printer that did nothing but send them would be. The callback is
// hidden from the optimiser so that every call is made through the pointer.
inline void RunCallbackFloor(benchmark::State &state, CharCallback put, void *data, const std::string &text,
                             double anchorSeconds, const char *anchorName)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CharCallback call = put;
        benchmark::DoNotOptimize(call);
        for (unsigned char c : text)
            if (call(data, c)) break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["chars"] = (double)text.size();
    if (anchorSeconds > 0 && seconds > 0)
        state.counters[std::string("x ") + anchorName + " at most"] = anchorSeconds * (double)state.iterations() / seconds;
}

#endif
