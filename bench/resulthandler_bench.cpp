// The result handler on 100,000 one-line LPRINTs (x^2 + 3*x - 1, as the
// reply loop hands them over) to an embedder whose textCallBack only counts,
// beside PrintTavix of the same arguments into memory, in one run. Six rounds
// of each, interleaved; the best rate of each is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "connection/callbackstack.h"
#include "connection/ifvars.h"
#include "connection/resulthandler.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "bench/sample_polynomial.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kMessages = 100000;
// Even, so that each side leads in three of the rounds.
const int kRounds = 6;

struct Counter {
    // Calls of the callback, not newline characters: main's check holds only if every LPRINT
    // arrives as one call.
    long lines = 0;
    long characters = 0;
};

void CountText(void *data, int, const char *text)
{
    Counter *c = static_cast<Counter *>(data);
    c->lines++;
    // The length is found by walking the text, so this scan is part of the handler's measured
    // time.
    c->characters += (long)std::char_traits<char>::length(text);
}

/* The arguments of LPRINT(x^2 + 3*x - 1). */
ALGEB Arguments()
{
    return new2(HDR(EXPSEQ), sample_polynomial());
}

// The sink for PrintTavix, which hands over one character at a time; user is the string passed as
// its last argument.
void Append(void *user, int c) { static_cast<std::string *>(user)->push_back((char)c); }

double Rate(long messages, Clock::duration d)
{
    return messages / std::chrono::duration<double>(d).count();
}

} // namespace

int main()
{
    // The area and its tables come first, because Arguments installs a name and builds nodes in
    // them.
    CreateDAGArea();
    InitializeOpenTavixAPI();
    initializeLumoVariables(nullptr, nullptr);
    IFVars *block = InitializeKernelResultHandler(1);
    if (block == nullptr)
        return 1;
    CallBackVector vector = {};
    vector.textCallBack = CountText;
    Counter counter;
    if (UpdateStack(1, &vector, &counter) != 1)
        return 1;
    // Built once and shared by both sides, so neither timing includes making the expression.
    ALGEB args = Arguments();

    double bestHandler = 0, bestPlain = 0;
    std::string line;
    for (int round = 0; round < kRounds; round++) {
        // Each side goes first in every other round.
        Clock::duration handlerTime{}, plainTime{};
        long printed = 0;
        // Reset in place: the callback stack was given this object's address, so the counts must
        // stay in the same variable.
        counter = Counter{};
        for (int side = 0; side < 2; side++) {
            Clock::time_point t0 = Clock::now();
            // Round 0 runs the handler at side 0; in round 1 the sum is 1 at side 0, so PrintTavix
            // leads.
            if ((side + round) % 2 == 0) {
                for (int i = 0; i < kMessages; i++)
                    DispatchInterfaceStream(nullptr, "LPRINT", args, &counter);
                handlerTime = Clock::now() - t0;
            } else {
                for (int i = 0; i < kMessages; i++) {
                    line.clear();
                    PrintTavix(args, Append, nullptr, 0, 0, 0, &line);
                    // Ends the text as a printed line would; the report strips this character
                    // again.
                    line.push_back('\n');
                    printed++;
                }
                plainTime = Clock::now() - t0;
            }
        }
        // A rate is valid only if all 100,000 messages came through, so a lost or split line ends
        // the run.
        if (counter.lines != kMessages || printed != kMessages) {
            std::fprintf(stderr, "round %d: %ld lines and %ld prints of %d\n", round, counter.lines, printed,
                         kMessages);
            return 1;
        }
        bestHandler = std::max(bestHandler, Rate(counter.lines, handlerTime));
        bestPlain = std::max(bestPlain, Rate(printed, plainTime));
    }
    PopCallBackStack();

    // line still holds the last PrintTavix output; it is never empty here, since a newline was
    // appended, so size() - 1 cannot wrap.
    std::printf("result handler LPRINT to textCallBack %10.0f lines/s  (best of %d, %d lines of \"%s\")\n",
                bestHandler, kRounds, kMessages, line.substr(0, line.size() - 1).c_str());
    std::printf("PrintTavix into memory                %10.0f lines/s\n", bestPlain);
    // With equal message counts this is plain time over handler time: 0.5 s against 0.8 s gives
    // 62.5 %.
    std::printf("handler / PrintTavix                  %10.1f %%   (target at least 60 %%)\n",
                100.0 * bestHandler / bestPlain);
    // The target is only printed; missing it does not change the exit status.
    return 0;
}
