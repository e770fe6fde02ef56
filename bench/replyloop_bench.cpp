// The reply loop on 100,000 one-line PRINTs from the stand-in's flood (kernhost
// and the stand-in engine beside this program), with tavixterm's interface
// version, so that every message gets an area and tables of its own; beside
// it a plain RecvByte/RecvString/ParseDotM loop reading the same flood, in one
// run. Six rounds of each, interleaved; the best rate of each is compared.
// The resident memory is taken after 1,000 and after 100,000 messages of the
// loop.
// Usage: replyloop_bench [KERNHOST]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/kernhost_start.h"
#include "connection/evaluate.h"
#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/memory.h"
#include "host/platform.h"
#include "host/filesys.h"
#include "host/utf8.h"
#include "bench/sample_polynomial.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kMessages = 100000;
const int kEarly = 1000;
const int kRounds = 6;

struct Counter {
    int messages = 0;
    size_t residentEarly = 0, residentLate = 0;
};

ALGEB CountPrint(void *data, ALGEB)
{
    Counter *c = static_cast<Counter *>(data);
    if (++c->messages == kEarly)
        c->residentEarly = host_resident_bytes();
    else if (c->messages == kMessages)
        c->residentLate = host_resident_bytes();
    return GetNULL();
}

/* standin_flood(100000, x^2 + 3*x - 1) */
ALGEB FloodStatement()
{
    ALGEB sum = sample_polynomial();
    return new3(HDR(FUNCTION), naminstall("standin_flood"), new3(HDR(EXPSEQ), ImmInt(kMessages), sum));
}

void ignore_end(void *, int64_t) {}
void ignore_error(void *, int64_t, const char *) {}

/* The plain loop: tags and payloads read and parsed, nothing else; the
   expression area freed when it grows as tavixterm frees it. */
int PlainLoop(TavixKernel *k)
{
    const unsigned char prefix[2] = {OP_EVALUATE, 1};
    if (SendDAGFrame(k->socket, &k->lineBuffer, FloodStatement(), prefix, 2) != 0)
        return -1;
    int messages = 0;
    for (;;) {
        int tag = RecvByte(k->socket);
        if (tag == 0)
            return messages;
        char *text = nullptr;
        if (tag != TAG_PRINT || !RecvString(k->socket, &text, nullptr))
            return -1;
        DotMText t = {text, text ? std::strlen(text) : 0, 0};
        ALGEB x = ParseDotM(DotMTextGetChar, ignore_end, ignore_error, ignore_error, STREAM_PAYLOAD_DOTM_OPTIONS,
                            nullptr, 0, nullptr, nullptr, &t, nullptr);
        std::free(text);
        if (x != 0)
            messages++;
        if (TotalSizeDAGArea() > 2000000) {
            FreeDAGArea();
            InitializeOpenTavixAPI();
        }
    }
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
    StreamTable *table = NewStreamTable(16);
    AddStreamHandler(table, "PRINT", CountPrint);
    AddStreamHandler(table, "LOGO", CountPrint);
    Counter startup;
    TavixEvaluateDAG(k, GetNULL(), 1, 1, table, &startup, nullptr);

    double bestLoop = 0, bestPlain = 0;
    Counter last;
    for (int round = 0; round < kRounds; round++) {
        // Each side goes first in every other round: whichever follows the
        // other finds the connection and the allocator warmer.
        Counter c;
        Clock::duration loopTime{}, plainTime{};
        int plain = 0;
        for (int side = 0; side < 2; side++) {
            Clock::time_point t0 = Clock::now();
            if ((side + round) % 2 == 0)
                TavixEvaluateDAG(k, FloodStatement(), 1, 1, table, &c, nullptr), loopTime = Clock::now() - t0;
            else
                plain = PlainLoop(k), plainTime = Clock::now() - t0;
        }
        if (c.messages != kMessages || plain != kMessages) {
            std::fprintf(stderr, "round %d: %d and %d messages of %d\n", round, c.messages, plain, kMessages);
            return 1;
        }
        bestLoop = std::max(bestLoop, Rate(c.messages, loopTime));
        bestPlain = std::max(bestPlain, Rate(plain, plainTime));
        last = c;
    }
    TavixClientQuit(k);
    DeleteStreamTable(table);

    double ratio = 100.0 * bestLoop / bestPlain;
    long long growth = (long long)last.residentLate - (long long)last.residentEarly;
    std::printf("reply loop (own area per message)   %10.0f messages/s  (best of %d, %d messages)\n", bestLoop,
                kRounds, kMessages);
    std::printf("plain RecvByte/RecvString/ParseDotM %10.0f messages/s\n", bestPlain);
    std::printf("reply loop / plain loop             %10.1f %%   (target at least 70 %%)\n", ratio);
    std::printf("resident after %d messages        %10.2f MB\n", kEarly, last.residentEarly / 1048576.0);
    std::printf("resident after %d messages      %10.2f MB\n", kMessages, last.residentLate / 1048576.0);
    std::printf("growth                              %10.2f MB   (target at most 2 MB)\n", growth / 1048576.0);
    return 0;
}
