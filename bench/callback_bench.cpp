// The callback loop against a peer thread with canned messages, each figure
// beside a plain transfer of the same bytes through the same peer in the
// same run:
//   - 100,000 text messages (tag 10) to a counting textCallBack, beside the
//     plain RecvByte/RecvString loop reading the same stream;
//   - 10,000 line reads (tag 5, answered with 34 and the line), beside a raw
//     ping-pong of the same bytes.
// Six rounds of each side, interleaved; the best rate of each is compared.
// Usage: callback_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "bench/loopback_link.h"
#include "connection/callbackloop.h"
#include "connection/kernel.h"
#include "connection/protocol.h"
#include "core/longstring.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kTexts = 100000;
const int kLines = 10000;
const int kRounds = 6;

/* What TavixClientEvaluate sends for the statement "s": 46, then the text. */
const size_t kRequestBytes = 1 + 4 + 2;
/* A line read's answer: 34, then "typed" as a string. */
const char kLine[] = "typed";
const size_t kAnswerBytes = 1 + 4 + sizeof kLine;

std::string Int32(int32_t v)
{
    unsigned char b[4];
    PutInt32BE(b, v);
    return std::string(reinterpret_cast<char *>(b), 4);
}

std::string String(const std::string &text) { return Int32((int32_t)text.size() + 1) + text + '\0'; }

/* The end of an evaluation: tag 0 and the result word. */
const std::string kEnd = std::string(1, '\0') + std::string("\x28\0\0\0\0\0\0\0", 8);

std::string TextStream()
{
    std::string m = std::string(1, (char)TAG_TEXT) + String("3") + String("a line of output, as a kernel prints one");
    std::string all;
    all.reserve(m.size() * kTexts + kEnd.size());
    for (int i = 0; i < kTexts; i++)
        all += m;
    return all + kEnd;
}

/* The kernel's side of one round: the request read whole, then the script. */
void Kernel(HostSocket s, const std::function<bool(HostSocket)> &script)
{
    char request[kRequestBytes];
    if (raw_recv(s, request, sizeof request))
        script(s);
}

bool SendTexts(HostSocket s)
{
    static const std::string stream = TextStream();
    return raw_send(s, stream.data(), stream.size());
}

bool AskLines(HostSocket s)
{
    const char ask[2] = {(char)TAG_READLINE, 0};
    char answer[kAnswerBytes];
    for (int i = 0; i < kLines; i++)
        if (!raw_send(s, ask, 2) || !raw_recv(s, answer, sizeof answer))
            return false;
    return raw_send(s, kEnd.data(), kEnd.size());
}

/* One round of one side: the peer runs the script while the client side does
   its part; the count it reports and the time both took. */
struct Side {
    int count;
    double seconds;
};

Side Round(Link &link, const std::function<bool(HostSocket)> &script, const std::function<int()> &client)
{
    Clock::time_point t0 = Clock::now();
    std::thread kernel(Kernel, link.peer, script);
    int count = client();
    kernel.join();
    return {count, std::chrono::duration<double>(Clock::now() - t0).count()};
}

/* ---- the loop's side ---- */

struct Counts {
    int texts = 0, lines = 0;
};

void CountText(void *data, int, const char *) { static_cast<Counts *>(data)->texts++; }
char *ReadLine(void *data, int)
{
    static char line[] = "typed";
    static_cast<Counts *>(data)->lines++;
    return line;
}

TavixKernel *Record(HostSocket s)
{
    TavixKernel *k = static_cast<TavixKernel *>(std::calloc(1, sizeof(TavixKernel)));
    k->kernelId = 1;
    k->socket = s;
    k->socketMode = 1;
    k->state = KERNEL_IDLE;
    k->lineBuffer = NewLongString();
    k->callbacks = static_cast<CallBackVector *>(std::calloc(1, sizeof(CallBackVector)));
    k->callbacks->textCallBack = CountText;
    k->callbacks->readLineCallBack = ReadLine;
    return k;
}

int LoopTexts(TavixKernel *k)
{
    Counts c;
    return TavixClientEvaluate(k, "s", &c) == 0x28 ? c.texts : -1;
}

int LoopLines(TavixKernel *k)
{
    Counts c;
    return TavixClientEvaluate(k, "s", &c) == 0x28 ? c.lines : -1;
}

/* ---- the plain side ---- */

const std::string kRequest = std::string(1, (char)OP_CLIENT_EVALUATE) + String("s");

/* 01's plain read loop: a tag, then its two strings, until the end tag. */
int PlainTexts(HostSocket s)
{
    if (!raw_send(s, kRequest.data(), kRequest.size()))
        return -1;
    int texts = 0;
    for (;;) {
        int tag = RecvByte(s);
        if (tag == 0)
            break;
        char *a = nullptr, *b = nullptr;
        bool read = tag == TAG_TEXT && RecvString(s, &a, nullptr) && RecvString(s, &b, nullptr);
        std::free(a);
        std::free(b);
        if (!read)
            return -1;
        texts++;
    }
    char word[8];
    return raw_recv(s, word, sizeof word) ? texts : -1;
}

int PingPong(HostSocket s)
{
    if (!raw_send(s, kRequest.data(), kRequest.size()))
        return -1;
    const std::string answer = std::string(1, (char)OP_ANSWER) + String(kLine);
    char ask[2], end[9];
    for (int i = 0; i < kLines; i++)
        if (!raw_recv(s, ask, sizeof ask) || !raw_send(s, answer.data(), answer.size()))
            return -1;
    return raw_recv(s, end, sizeof end) ? kLines : -1;
}

struct Comparison {
    const char *what, *loop, *plain;
    int count;
    std::function<bool(HostSocket)> script;
    std::function<int(TavixKernel *)> viaLoop;
    std::function<int(HostSocket)> viaPlain;
};

} // namespace

int main()
{
    Link link;
    TavixKernel *k = Record(link.client);
    Comparison comparisons[] = {
        {"texts", "callback loop, counting textCallBack", "plain RecvByte/RecvString loop", kTexts, SendTexts,
         LoopTexts, PlainTexts},
        {"line reads", "callback loop, readLineCallBack", "raw ping-pong of the same bytes", kLines, AskLines,
         LoopLines, PingPong},
    };
    for (const Comparison &c : comparisons) {
        double bestLoop = 0, bestPlain = 0;
        for (int round = 0; round < kRounds; round++) {
            // Each side goes first in every other round.
            for (int side = 0; side < 2; side++) {
                bool loop = (side + round) % 2 == 0;
                Side r = loop ? Round(link, c.script, [&] { return c.viaLoop(k); })
                              : Round(link, c.script, [&] { return c.viaPlain(link.client); });
                if (r.count != c.count) {
                    std::fprintf(stderr, "%s, round %d: %d of %d\n", c.what, round, r.count, c.count);
                    return 1;
                }
                double &best = loop ? bestLoop : bestPlain;
                best = std::max(best, r.count / r.seconds);
            }
        }
        double ratio = 100.0 * bestLoop / bestPlain;
        std::printf("%-40s %10.0f %s/s  (best of %d, %d each)\n", c.loop, bestLoop, c.what, kRounds, c.count);
        std::printf("%-40s %10.0f %s/s\n", c.plain, bestPlain, c.what);
        std::printf("%-40s %10.1f %%   (target at least 70 %%)\n", "loop / plain", ratio);
    }
    FreeTavixKernel(k);
    return 0;
}
