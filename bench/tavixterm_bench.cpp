// tavixterm's read-evaluate loop, two ways, each beside its anchor in one run:
//  - parse only (-P): 100,000 trivial statements from a file through the
//    source stack, the loop and the parser, beside the parser alone on the
//    same text (as parser_bench drives it); the resident size is taken at
//    the 10,000th and at the 100,000th line, to show it stays flat;
//  - through the stand-in: statements a second from a file, evaluated by
//    kernhost and the stand-in engine, beside round trips a second of a small
//    frame over loopback to an echoing peer (as protocol_bench drives it).
// Five rounds of each pair, interleaved; the best of each is compared.
// Usage: tavixterm_bench [KERNHOST]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/kernhost_start.h"
#include "bench/loopback_link.h"
#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/protocol.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/longstring.h"
#include "core/memarea.h"
#include "core/parser.h"
#include "core/uniquetab.h"
#include "host/memory.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/seams.h"
#include "tavixterm/spine.h"
#include "tavixterm/state.h"
#include "tests/core/parser_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kParsed = 100000;
const int kEarly = 10000;
const int kEvaluated = 10000;
const int kRounds = 5;

std::string Statements(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "x" + std::to_string(i % 100) + " := " + std::to_string(i) + " + 1;\n";
    return text;
}

bool WriteText(const std::string &path, const std::string &text)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

/* The resident size as lines reach the history, on their way to the parser. */
int g_lines = 0;
size_t g_residentEarly = 0, g_residentLate = 0;
void (*g_historyAdd)(const char *, int) = nullptr;

void CountLine(const char *text, int position)
{
    if (++g_lines == kEarly)
        g_residentEarly = host_resident_bytes();
    else if (g_lines == kParsed)
        g_residentLate = host_resident_bytes();
    g_historyAdd(text, position);
}

/* The end of the file hands over to a console that has ended: the loop's
   own end, without the kernel's STOP. */
int ConsoleEnded(const char *, int, int)
{
    return -1;
}

/* tavixterm's loop over a file: statements parsed and, with evaluate, sent. */
double RunLoop(const std::string &path, int evaluate)
{
    void *context = ttySourceOps.newContext();
    Clock::time_point t0 = Clock::now();
    if (ttyOpenInput(context, path.c_str(), 0, 1) != TTY_SOURCE_OK) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        exit(1);
    }
    ParseTavixData record;
    MakeParseTavixData(&record, ttyGetChar, ttyParseFatal, ttySyntaxError, ttySyntaxWarning, ttyRowQuery,
                       ttySourcePosition, nullptr, 0);
    ttyReadEvalLoop(&record, 1, evaluate, 1, context);
    double seconds = Seconds(Clock::now() - t0);
    FreeParseTavixData(&record);
    ttySourceOps.closeAll(context);
    ttySourceOps.freeContext(context);
    return seconds;
}

double ParserAlone(const std::string &text)
{
    FreeDAGArea();
    InitializeOpenTavixAPI();
    Clock::time_point t0 = Clock::now();
    TextParser parser(text);
    int n = 0;
    for (ALGEB x; (x = parser.next()) != 0 && !IsNodeOfType(x, CONTROL);)
        n++;
    double seconds = Seconds(Clock::now() - t0);
    if (n != kParsed) {
        fprintf(stderr, "the parser took %d statements\n", n);
        exit(1);
    }
    return seconds;
}

/* Results the kernel sends back, counted and dropped. */
int g_results = 0;
ALGEB CountStream(void *, const char *, ALGEB)
{
    g_results++;
    return GetNULL();
}

double FrameRoundTrips(int n)
{
    Link link;
    std::thread peer(echo_frames, link.peer);
    ALGEB statement = TextParser("x1 := 12345 + 1;\n").next();
    char *buffer = NewLongString();
    const unsigned char prefix[1] = {0};
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < n; i++) {
        char *text = nullptr;
        if (SendDAGFrame(link.client, &buffer, statement, prefix, 1) != 0 || RecvByte(link.client) != 0 ||
            !RecvString(link.client, &text, nullptr)) {
            fprintf(stderr, "the loopback round trip failed\n");
            exit(1);
        }
        std::free(text);
    }
    double seconds = Seconds(Clock::now() - t0);
    host_socket_close(link.client);
    link.client = HOST_INVALID_SOCKET;
    peer.join();
    DisposeString(buffer);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    std::string parsedPath, evaluatedPath;
    std::string parsedText = Statements(kParsed);
    if (!host_create_temp_file("tvxbench", parsedPath) || !WriteText(parsedPath, parsedText) ||
        !host_create_temp_file("tvxbench", evaluatedPath) || !WriteText(evaluatedPath, Statements(kEvaluated))) {
        fprintf(stderr, "cannot write the statement files\n");
        return 1;
    }
    TavixKernel *k = StartKernhostForBenchmark(argc, argv);
    if (!k)
        return 1;
    ttyKernel = k;
    ttyConnected = 1;
    defaultLumoVariables.quiet = 1;
    ttyEditorOps.editLine = ConsoleEnded;
    g_historyAdd = srcInputHooks.historyAdd;
    srcInputHooks.historyAdd = CountLine;
    SetGenericStreamHandler(CreateDefaultStreamTable(50), CountStream);
    TavixEvaluateDAG(k, GetNULL(), 1, 1, nullptr, nullptr, nullptr);

    double loopBest = 1e9, parserBest = 1e9, evalBest = 1e9, tripBest = 1e9;
    size_t early = 0, late = 0;
    for (int round = 0; round < kRounds; round++) {
        for (int side = 0; side < 2; side++) {
            if ((side + round) % 2 == 0) {
                g_lines = 0;
                loopBest = std::min(loopBest, RunLoop(parsedPath, 0));
                if (g_lines != kParsed) {
                    fprintf(stderr, "the loop read %d lines of %d\n", g_lines, kParsed);
                    return 1;
                }
                early = g_residentEarly, late = g_residentLate;
            } else {
                parserBest = std::min(parserBest, ParserAlone(parsedText));
            }
        }
        for (int side = 0; side < 2; side++) {
            if ((side + round) % 2 == 0) {
                g_results = 0;
                evalBest = std::min(evalBest, RunLoop(evaluatedPath, 1));
                if (g_results < kEvaluated) {
                    fprintf(stderr, "%d results for %d statements\n", g_results, kEvaluated);
                    return 1;
                }
            } else {
                tripBest = std::min(tripBest, FrameRoundTrips(kEvaluated));
            }
        }
    }
    printf("%-44s %10s %14s %8s\n", "run (best of 5)", "seconds", "statements/s", "ratio");
    printf("%-44s %10.3f %14.0f %8.2f\n", "tavixterm loop, parse only (-P), 100,000", loopBest, kParsed / loopBest,
           loopBest / parserBest);
    printf("%-44s %10.3f %14.0f %8s\n", "  anchor: the parser alone, same text", parserBest, kParsed / parserBest,
           "1");
    printf("%-44s %10.3f %14.0f %8.2f\n", "tavixterm loop through the stand-in, 10,000", evalBest,
           kEvaluated / evalBest, evalBest / tripBest);
    printf("%-44s %10.3f %14.0f %8s\n", "  anchor: loopback frame round trips", tripBest, kEvaluated / tripBest, "1");
    printf("resident size in the parse-only loop: %.1f MB at line %d, %.1f MB at line %d (growth %+.1f MB)\n",
           early / 1048576.0, kEarly, late / 1048576.0, kParsed, ((double)late - (double)early) / 1048576.0);
    TavixClientQuit(k);
    unlinkUTF8(parsedPath.c_str());
    unlinkUTF8(evaluatedPath.c_str());
    return 0;
}
