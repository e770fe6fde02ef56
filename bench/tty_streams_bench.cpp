// tavixterm's stream table on 100,000 one-line PRINTs from the stand-in's
// flood (kernhost and the stand-in engine beside this program), beside a
// table whose PRINT handler does nothing, in one run: the cost of showing
// each message over that of receiving it. Six rounds of each, interleaved;
// the best rate of each is compared. The resident memory is taken after
// 1,000 and after 100,000 messages shown.
//
// What is shown goes to standard output, the figures to standard error: run
// it with standard output on a pipe, as in  tty_streams_bench | cat >/dev/null
// Usage: tty_streams_bench [KERNHOST] [prettyprint]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/kernhost_start.h"
#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "host/memory.h"
#include "tavixterm/stream_handlers.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kMessages = 100000;
const int kEarly = 1000;
const int kRounds = 6;

struct Counter {
    int messages = 0;
    size_t residentEarly = 0, residentLate = 0;
};
Counter *g_counter = nullptr;
StreamHandler g_print = nullptr;

void Count(Counter *c)
{
    if (++c->messages == kEarly)
        c->residentEarly = host_resident_bytes();
    else if (c->messages == kMessages)
        c->residentLate = host_resident_bytes();
}

/* The table's own PRINT handler, counted. */
ALGEB ShownPrint(void *data, ALGEB x)
{
    Count(g_counter);
    return g_print(data, x);
}

ALGEB NullPrint(void *, ALGEB)
{
    Count(g_counter);
    return GetNULL();
}

/* standin_flood(100000, x + 1) */
ALGEB FloodStatement()
{
    ALGEB sum = new5(HDR(SUM), naminstall("x"), ImmInt(1), ImmInt(1), ImmInt(1));
    return new3(HDR(FUNCTION), naminstall("standin_flood"), new3(HDR(EXPSEQ), ImmInt(kMessages), sum));
}

double Rate(int messages, Clock::duration d)
{
    return messages / std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    TavixKernel *k = StartKernhostForBenchmark(argc, argv);
    if (!k)
        return 1;
    ttySetupStreamTable();
    defaultLumoVariables.prettyPrint = argc > 2 ? std::atoi(argv[2]) : 0;
    g_print = LookUpStreamHandler(nullptr, "PRINT");
    AddStreamHandler(nullptr, "PRINT", ShownPrint);
    StreamTable *null = NewStreamTable(16);
    AddStreamHandler(null, "PRINT", NullPrint);
    AddStreamHandler(null, "LOGO", NullPrint);
    Counter startup;
    g_counter = &startup;
    TavixEvaluateDAG(k, GetNULL(), 1, 1, null, nullptr, nullptr);

    double bestShown = 0, bestNull = 0;
    Counter last;
    for (int round = 0; round < kRounds; round++) {
        Counter shown, nulls;
        Clock::duration shownTime{}, nullTime{};
        for (int side = 0; side < 2; side++) {
            bool ours = (side + round) % 2 == 0;
            g_counter = ours ? &shown : &nulls;
            Clock::time_point t0 = Clock::now();
            TavixEvaluateDAG(k, FloodStatement(), 1, 1, ours ? nullptr : null, nullptr, nullptr);
            (ours ? shownTime : nullTime) = Clock::now() - t0;
        }
        if (shown.messages != kMessages || nulls.messages != kMessages) {
            std::fprintf(stderr, "round %d: %d and %d messages of %d\n", round, shown.messages, nulls.messages,
                         kMessages);
            return 1;
        }
        bestShown = std::max(bestShown, Rate(shown.messages, shownTime));
        bestNull = std::max(bestNull, Rate(nulls.messages, nullTime));
        last = shown;
    }
    TavixClientQuit(k);
    DeleteStreamTable(null);
    std::fflush(stdout);

    long long growth = (long long)last.residentLate - (long long)last.residentEarly;
    std::fprintf(stderr, "tavixterm's table (prettyprint %d)   %10.0f messages/s  (best of %d, %d messages)\n",
                 (int)defaultLumoVariables.prettyPrint, bestShown, kRounds, kMessages);
    std::fprintf(stderr, "null handlers                     %10.0f messages/s\n", bestNull);
    std::fprintf(stderr, "null / tavixterm's time           %10.2f x   (target at most 1.5)\n", bestNull / bestShown);
    std::fprintf(stderr, "resident after %d messages      %10.2f MB\n", kEarly, last.residentEarly / 1048576.0);
    std::fprintf(stderr, "resident after %d messages    %10.2f MB\n", kMessages, last.residentLate / 1048576.0);
    std::fprintf(stderr, "growth                            %10.2f MB\n", growth / 1048576.0);
    return 0;
}
