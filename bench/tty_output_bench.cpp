// Terminal output: 10^6 lines of 60 characters through ttyPutChar to a pipe
// (ansi off, ansi on, and ansi on with an HTML echo log), beside a
// line-buffered stdio writer of the same bytes, a line at a time (the
// anchor) and a character at a time. Every run flushes per line, as the sink
// does at each line feed. Each run is a child process whose
// standard output is a pipe to cat; the figures are the children's own
// times, the median of three runs each.
// Usage: tty_output_bench [LINES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "host/command.h"
#include "host/filesys.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/output.h"

namespace {

// 60 characters: a colour sequence, text, a reset.
const char kLine[] = "\33[32mThe quick brown fox jumps over the lazy dog, 012345\33[0m\n";
static_assert(sizeof kLine - 2 == 60, "60 characters and a line feed");

struct Times {
    double wall = -1, cpu = -1;
};

// The run's wall time and its own processor time (user and system), which
// leaves out the waits for the reader of the pipe on a busy machine.
Times Run(const std::string &mode, long lines, const std::string &log)
{
    initializeLumoVariables(nullptr, nullptr);
    w_unit = stdout;
    if (mode.rfind("stdio", 0) == 0)
        setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    defaultLumoVariables.ansiColour = mode != "off";
    if (mode == "log") {
        snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", log.c_str());
        if (InitializeEchoFile(&defaultLumoVariables) != 1)
            return {};
    }
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    for (long i = 0; i < lines; i++) {
        if (mode == "stdio") {
            fputs(kLine, stdout);
        } else if (mode == "stdio-chars") {
            for (const char *p = kLine; *p; p++)
                fputc(*p, stdout);
        } else {
            for (const char *p = kLine; *p; p++)
                ttyPutChar(TTY_CONSOLE, (unsigned char)*p);
        }
    }
    fflush(stdout);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            (double)(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

Times Median(const std::string &self, const std::string &mode, long lines)
{
    std::vector<double> walls, cpus;
    for (int k = 0; k < 3; k++) {
        std::string result;
        if (!host_create_temp_file("ttybench", result))
            return {};
        std::string command = host_shell_quote(self.c_str()) + " child " + mode + " " + std::to_string(lines) +
                              " " + host_shell_quote(result.c_str()) + " | cat > /dev/null";
        Times t;
        if (host_shell_run(command.c_str()) == 0) {
            FILE *f = fopenUTF8(result.c_str(), "r");
            if (f != nullptr) {
                if (fscanf(f, "%lf %lf", &t.wall, &t.cpu) != 2)
                    t = Times();
                fclose(f);
            }
        }
        unlinkUTF8(result.c_str());
        unlinkUTF8((result + ".html").c_str());
        if (t.wall < 0)
            return t;
        walls.push_back(t.wall);
        cpus.push_back(t.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[1], cpus[1]};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "child") == 0) {
        const std::string result = argv[4];
        Times t = Run(argv[2], atol(argv[3]), result + ".html");
        FILE *f = fopenUTF8(result.c_str(), "w");
        if (f == nullptr)
            return 1;
        fprintf(f, "%.6f %.6f\n", t.wall, t.cpu);
        fclose(f);
        return t.wall < 0;
    }
    long lines = argc > 1 ? atol(argv[1]) : 1000000;
    char *exe = host_executable_path();
    const std::string self = exe ? exe : argv[0];
    free(exe);
    printf("%ld lines of 60 characters to a pipe, flushed per line (median of 3)\n", lines);
    Times anchor = Median(self, "stdio", lines);
    printf("%-36s %8s %8s\n", "", "wall", "cpu");
    printf("%-36s %7.3fs %7.3fs\n", "stdio line-buffered, fputs (anchor)", anchor.wall, anchor.cpu);
    const struct {
        const char *mode, *what;
    } runs[] = {{"stdio-chars", "stdio line-buffered, fputc"}, {"off", "ttyPutChar, ansi off"}, {"on", "ttyPutChar, ansi on"}, {"log", "ttyPutChar, ansi on, HTML echo log"}};
    for (const auto &r : runs) {
        Times t = Median(self, r.mode, lines);
        printf("%-36s %7.3fs %7.3fs  %5.2fx %5.2fx the anchor\n", r.what, t.wall, t.cpu,
               anchor.wall > 0 ? t.wall / anchor.wall : 0.0, anchor.cpu > 0 ? t.cpu / anchor.cpu : 0.0);
    }
    return 0;
}
