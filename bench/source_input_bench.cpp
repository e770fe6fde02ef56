// Source input: srcNextChar over a file of 80-character lines (80 MB as
// 8-bit text, the same lines as UTF-16LE), echo off, each line added to the
// command history (its default size, no file), beside a plain fgetc
// loop over the same file in the same run. Each figure is the median of
// three; the resident size is sampled while reading, to show it stays flat.
// Usage: source_input_bench [LINES]   (default 1,048,576 lines = 80 MB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "host/memory.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"

namespace {

struct Figures {
    double seconds = 0;
    long long characters = 0;
    double residentGrowthMB = 0;
};

bool WriteFile(const std::string &path, long lines, bool utf16)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    if (!f)
        return false;
    std::string line("abc := [1, 2.5, \"text\", `name`] + f(x, y) * 12345 - (* note *) 678; #..");
    line.resize(79, '.');
    line += '\n';
    std::string bytes;
    if (utf16) {
        for (char c : line) {
            bytes += c;
            bytes += '\0';
        }
        fputs("\xFF\xFE", f);
    } else {
        bytes = line;
    }
    for (long i = 0; i < lines; i++)
        fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0;
}

template <class Read> Figures Time(Read read)
{
    std::vector<Figures> runs;
    for (int i = 0; i < 3; i++) {
        Figures fig;
        size_t before = host_resident_bytes(), most = before;
        auto start = std::chrono::steady_clock::now();
        fig.characters = read([&] {
            size_t now = host_resident_bytes();
            most = std::max(most, now);
        });
        fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fig.residentGrowthMB = (double)(most - before) / (1 << 20);
        runs.push_back(fig);
    }
    std::sort(runs.begin(), runs.end(), [](const Figures &a, const Figures &b) { return a.seconds < b.seconds; });
    return runs[1];
}

template <class Sample> long long PlainRead(const std::string &path, Sample sample)
{
    FILE *f = fopenUTF8(path.c_str(), "rb");
    long long n = 0;
    for (int c; (c = fgetc(f)) != EOF;)
        if (++n % (1 << 20) == 0)
            sample();
    fclose(f);
    return n;
}

template <class Sample> long long SourceRead(const std::string &path, Sample sample)
{
    static InputContext ctx;
    srcInitContext(&ctx);
    if (srcPushFile(&ctx, path.c_str()) != SRC_OK)
        return -1;
    long long n = 0;
    while (srcNextChar(&ctx) != -1)
        if (++n % (1 << 20) == 0)
            sample();
    srcCloseAll(&ctx);
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    long lines = argc > 1 ? atol(argv[1]) : 1L << 20;
    initializeLumoVariables(nullptr, nullptr);
    defaultLumoVariables.echo = 0;
    defaultLumoVariables.quiet = 1;
    defaultLumoVariables.historyFile[0] = 0;   // the ring at its default size, no file
    printf("%-34s %10s %14s %10s %12s\n", "run", "seconds", "characters", "ratio", "RSS growth");
    for (bool utf16 : {false, true}) {
        std::string path;
        if (!host_create_temp_file("srcbench", path) || !WriteFile(path, lines, utf16)) {
            fprintf(stderr, "cannot write the benchmark file\n");
            return 1;
        }
        Figures plain = Time([&](auto sample) { return PlainRead(path, sample); });
        Figures ours = Time([&](auto sample) { return SourceRead(path, sample); });
        const char *kind = utf16 ? "UTF-16LE" : "8-bit";
        printf("%-34s %10.3f %14lld %10s %9.1f MB\n", (std::string("fgetc loop, ") + kind + " (anchor)").c_str(),
               plain.seconds, plain.characters, "1", plain.residentGrowthMB);
        printf("%-34s %10.3f %14lld %9.2fx %9.1f MB\n", (std::string("srcNextChar, ") + kind).c_str(), ours.seconds,
               ours.characters, ours.seconds / plain.seconds, ours.residentGrowthMB);
        unlinkUTF8(path.c_str());
    }
    return 0;
}
