// One embedding program that ends its kernel and starts another: what the
// first kernel left half done must not reach the second kernel's embedder.
// The result handler's line sinks live for the process, so a line the first
// kernel began and never ended would otherwise open the second's first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/connection/embedder_fixture.h"

namespace {

using namespace kernhostfixture;

class Restart : public Embedder {
protected:
    /* A new kernel, with the recording vector pushed for it. */
    void StartAgain()
    {
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        pushed = UpdateStack(k->kernelId, &rec.vector, &rec) == 1;
        ASSERT_TRUE(pushed);
        EXPECT_EQ(Evaluate(""), std::vector<std::string>{});
    }
    void EndWithoutFlush()
    {
        PopCallBackStack();
        pushed = false;
    }
};

/* A kernel killed from outside, as the embedder's next request finds it. */
void Kill(TavixKernel *k)
{
    host_process_terminate(getTavixKernelProcInfo(k), 9);
    host_process_wait(getTavixKernelProcInfo(k), 10000, nullptr);
    TavixEvaluateDAG(k, GetNULL(), 1, 1, nullptr, nullptr, nullptr);
    EXPECT_FALSE(IsKernelAlive(k));
}

/* The ways an embedder's session ends; each gives the record the embedder
   still holds once the next kernel has started, or null. */
struct Ending {
    const char *how;
    TavixKernel *(*end)(TavixKernel *k);
};
const Ending kEndings[] = {
    {"a quit",
     [](TavixKernel *k) -> TavixKernel * {
         TavixClientQuit(k);
         return nullptr;
     }},
    {"a disconnect, then the record freed",
     [](TavixKernel *k) -> TavixKernel * {
         TavixClientDisconnect(k, nullptr);
         FreeTavixKernel(k);
         return nullptr;
     }},
    {"the kernel killed, then a quit of the dead record",
     [](TavixKernel *k) -> TavixKernel * {
         Kill(k);
         TavixClientQuit(k);
         return nullptr;
     }},
    {"the kernel killed, its dead record kept",
     [](TavixKernel *k) {
         Kill(k);
         return k;
     }},
};

TEST_F(Restart, ALineTheEndedKernelLeftOpenIsNotTheNextKernelsFirstLine)
{
    struct Case {
        const char *left;        // what the first kernel prints without its newline
        const char *next;        // the second kernel's first output
        std::vector<std::string> calls;
    } cases[] = {
        {"standin_push(20, \"stale\")", "standin_push(20, \"fresh\n\")", {"text 2: fresh"}},
        {"standin_stream(DEBUG, \"stopped in f\")", "standin_stream(DEBUG, \"in g\n\")",
         {"text 10: in g", "text 3: NULL"}},
    };
    for (const Ending &ending : kEndings) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(ending.how) + ": " + c.left);
            Evaluate(c.left);
            EndWithoutFlush();
            TavixKernel *kept = ending.end(k);
            k = nullptr;
            StartAgain();
            if (kept != nullptr)
                TavixClientQuit(kept);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(Evaluate(c.next), c.calls);
        }
    }
}

TEST_F(Restart, ALineOfAKernelStillRunningGoesOnWhenAnotherStarts)
{
    EXPECT_EQ(Evaluate("standin_push(20, \"ab\")"), std::vector<std::string>{});
    TavixKernel *other = Start();
    ASSERT_NE(other, nullptr) << errorText;
    EXPECT_EQ(Evaluate("standin_push(20, \"cd\n\")"), std::vector<std::string>{"text 2: abcd"});
    TavixClientQuit(other);
}

} // namespace
