// The preprocessor over 10^5 script lines that use 200 object-like macros,
// beside `cpp -P` on the same lines in the same run; again with 300 more
// macros defined and removed first, so that lookups probe past deleted
// slots; a chain of macros that doubles its line at each rescan, which
// must stop at the expansion bound; and lines of growing length made of a
// macro that expands to nothing, and scripts of $file directives that each
// name another file, whose times must grow as their lengths.
// Each figure is the median of three.
// Usage: preprocessor_bench [LINES]   (default 100,000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "core/errors.h"
#include "host/command.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/preprocessor.h"

namespace {

const int kMacros = 200;
const int kRemoved = 300;

// The macro lines in our directives or in cpp's; the statement lines the same.
std::string Script(long lines, bool removed, const char *mark)
{
    std::string s;
    int defined = removed ? kMacros + kRemoved : kMacros;
    for (int i = 0; i < defined; i++)
        s += std::string(mark) + "define M" + std::to_string(i) + " (" + std::to_string(i * 7) + "+q)\n";
    for (int i = kMacros; removed && i < defined; i++)
        s += std::string(mark) + "undef M" + std::to_string(i) + "\n";
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % kMacros;
    };
    char line[160];
    for (long i = 0; i < lines; i++) {
        snprintf(line, sizeof line, "x%ld := M%u + M%u*y - f(M%u, z, w%u) + [1, 2, 3] * total_%u;\n", i % 97, next(),
                 next(), next(), next() + kMacros, next());
        s += line;
    }
    return s;
}

bool Write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0;
}

template <class Run> double Median(Run run)
{
    std::vector<double> t;
    for (int i = 0; i < 3; i++) {
        auto start = std::chrono::steady_clock::now();
        run();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[1];
}

InputContext ctx;
long long characters = 0;
std::vector<std::string> messages;

ALGEB record(const char *message, void *)
{
    messages.push_back(message);
    return 0;
}

void ReadThrough(const std::string &path)
{
    ppCommandLine(&ctx, 0, nullptr, 1);
    characters = 0;
    if (srcPushFile(&ctx, path.c_str()) != SRC_OK)
        return;
    while (srcNextChar(&ctx) != -1)
        characters++;
    srcCloseAll(&ctx);
}

} // namespace

int main(int argc, char **argv)
{
    long lines = argc > 1 ? atol(argv[1]) : 100000;
    defaultLumoVariables.quiet = 1;
    defaultLumoVariables.historySize = 0;
    defaultLumoVariables.historyFile[0] = 0;
    srcInputHooks.historyAdd = [](const char *, int) {};
    srcInitContext(&ctx);
    ErrorProcGuard guard(record, nullptr);
    bool haveCpp = host_shell_run("cpp --version >/dev/null 2>&1") == 0;

    printf("%ld lines, %d macros                         seconds   ratio\n", lines, kMacros);
    for (bool removed : {false, true}) {
        std::string ours, theirs, out;
        if (!host_create_temp_file("ppbench", ours) || !host_create_temp_file("ppbench", theirs) ||
            !host_create_temp_file("ppbench", out) || !Write(ours, Script(lines, removed, "$")) ||
            !Write(theirs, Script(lines, removed, "#"))) {
            fprintf(stderr, "cannot write the scripts\n");
            return 1;
        }
        double anchor = 0;
        if (haveCpp) {
            std::string command = "cpp -P " + host_shell_quote(theirs.c_str()) + " > " + host_shell_quote(out.c_str());
            anchor = Median([&] { host_shell_run(command.c_str()); });
        }
        double mine = Median([&] { ReadThrough(ours); });
        const char *what = removed ? "after 300 $undef" : "200 live macros ";
        if (haveCpp)
            printf("  cpp -P (anchor), %s               %8.3f   1\n", what, anchor);
        printf("  preprocessor, %s                  %8.3f   %.2fx  (%lld characters out)\n", what, mine,
               haveCpp ? mine / anchor : 0.0, characters);
        remove(ours.c_str());
        remove(theirs.c_str());
        remove(out.c_str());
    }
    if (!haveCpp)
        printf("  (no cpp on this machine: no anchor)\n");

    // A chain that doubles the line at every rescan, up to 2^99 if unbounded.
    std::string chain;
    for (int i = 0; i < 99; i++)
        chain += "$define D" + std::to_string(i) + " D" + std::to_string(i + 1) + " D" + std::to_string(i + 1) + "\n";
    chain += "$define D99 x\nD0\n";
    std::string path;
    if (!host_create_temp_file("ppbench", path) || !Write(path, chain))
        return 1;
    messages.clear();
    double doubling = Median([&] { ReadThrough(path); });
    printf("  doubling chain of 99 macros, stopped: %.3f s (%s)\n", doubling,
           messages.empty() ? "NOT STOPPED" : messages.back().c_str());
    remove(path.c_str());

    // One long line of a macro that writes nothing, between blanks: the
    // comma memory of "..." must not look back over the blanks for each.
    printf("  a line of N empty macros between blanks:\n");
    for (long n : {40000L, 160000L, 640000L}) {
        std::string line = "$define E\nx";
        for (long i = 0; i < n; i++)
            line += " E";
        line += "\n";
        if (!host_create_temp_file("ppbench", path) || !Write(path, line))
            return 1;
        double t = Median([&] { ReadThrough(path); });
        printf("    N = %7ld (%7zu bytes)      %8.3f s\n", n, line.size(), t);
        remove(path.c_str());
    }

    // $file directives that name a file each: every name is interned, and
    // finding it among the earlier ones must not cost their number.
    printf("  N $file directives, each naming another file:\n");
    for (long n : {20000L, 80000L, 320000L}) {
        std::string script;
        for (long i = 0; i < n; i++)
            script += "$file \"part" + std::to_string(n) + "_" + std::to_string(i) + ".tvx\"\n";
        if (!host_create_temp_file("ppbench", path) || !Write(path, script))
            return 1;
        double t = Median([&] { ReadThrough(path); });
        printf("    N = %7ld (%7zu bytes)      %8.3f s\n", n, script.size(), t);
        remove(path.c_str());
    }
    ppCommandLine(&ctx, 0, nullptr, 1);
    return 0;
}
