// An embedder's view of a kernel: kernhost and the stand-in engine started
// through the connection with no stream table of the embedder's own, so the
// result handler takes every stream, and a recording vector pushed on the
// callback stack. Each statement makes the stand-in send one kind of stream;
// the rows say which callbacks it becomes and what the kernel got back (the
// stand-in prints a request's answer, which arrives as line-printed text).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/callbackstack.h"
#include "connection/evaluate.h"
#include "connection/interface_version.h"
#include "connection/resulthandler.h"
#include "core/constants.h"
#include "core/hashtab.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "host/platform.h"
#include "tests/connection/embedder_fixture.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/recording_vector.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;
using recording::Recording;

/* What the stand-in prints of a request answered NULL. */
const char kNull[] = "text 3: NULL";

TEST_F(Embedder, OutputStreamsArriveAsTaggedLines)
{
    ExpectRows({
        {"lprint(x + 1)", {"text 3: x+1"}},
        {"standin_stream(INFO, f, \"note\")", {"text 3: f, \"note\"", kNull}},
        {"print(a, b)", {"text 3: a, b"}},
        {"standin_push(11, c^2)", {"text 3: c^2"}},
        {"standin_stream(DIAG, \"n = \", 5)", {"text 1: \"n = \"5", kNull}},
        {"standin_push(20, \"ab\ncd\")", {"text 2: ab"}},
        {"standin_push(20, \"ef\")", {}},
        {"standin_push(19)", {"text 2: cdef"}},
        {"standin_push(20, \"gh\")", {}},
        {"standin_push(21)", {"text 2: gh"}},
        {"standin_stream(DEBUG, \"stopped\nin f\")", {"text 10: stopped", kNull}},
        {"standin_stream(HELP, print, \"about int\nmore\")", {"text 9: about int", "text 9: more", kNull}},
        {"standin_stream(HELP, display, \"int\")", {kNull}},
        {"standin_push(2, 2048, 4096, 3)", {"status 2 4 3.00"}},
        {"standin_push(16)", {}},
        {"standin_push(18, \"2026.1\")", {}},
    });
}

TEST_F(Embedder, StatusArrivesInKilobytes)
{
    ALGEB push = new3(HDR(FUNCTION), naminstall("standin_push"),
                      new5(HDR(EXPSEQ), ImmInt(2), NewInteger(int64_t{3} << 40), ImmInt(4096), newFLOAT(ImmInt(15), ImmInt(-1))));
    // 3 GB in kilobytes, as far as the callback's long holds it (32 bits on Windows).
    long long kb = std::min<long long>(3LL << 30, LONG_MAX);
    EXPECT_EQ(EvaluateDAG(push), (std::vector<std::string>{"status " + std::to_string(kb) + " 4 1.50"}));
}

TEST_F(Embedder, ErrorsAndWarningsAreFormatted)
{
    ExpectRows({
        {"error \"bad %1 and %-2\", y, 22", {"error -1: Error, bad y and 22nd"}},
        {"standin_stream(EXCEPT, 5, \"lost %1\", [1, 2])", {"error -1: System error, lost [1, 2]", kNull}},
        {"standin_stream(EXCEPT, f, \"in %0\", a, b)", {"error -1: Error, (in f) in a, b", kNull}},
        {"standin_stream(EXCEPT)", {"error -1: Error, invalid EXCEPTION structure", kNull}},
        {"standin_stream(EXCEPT, 0, 1)", {"error -1: Error, invalid EXCEPTION structure", kNull}},
        {"standin_push(17, 0, \"always %1\", z)", {"text 5: Warning, always z"}},
        {"standin_push(17, 4, \"hidden\")", {}},
        {"standin_push(17, \"odd\")", {"error -1: Error, (in odd) invalid WARNING structure"}},
        {"standin_push(23, \"beware\")", {"text 5: Warning, beware"}},
        {"1/0", {"error -1: Error, numeric exception: division by zero"}},
    });
}

TEST_F(Embedder, RequestsAreAnsweredFromTheCallbacks)
{
    rec.readLine.set("typed");
    rec.callBack.set("y^2;");
    ExpectRows({
        {"standin_stream(READLINE)", {"readline 0", "text 3: \"typed\\n\""}},
        {"standin_stream(DEBUG_READLINE)", {"readline 1", "text 3: \"typed\\n\""}},
        {"standin_stream(CALLBACK, x + 1)", {"callback: x+1", "text 3: y^2"}},
        {"writeto(\"out.txt\")", {"redirect out.txt wt", "text 3: true"}},
        {"appendto(\"out.txt\")", {"redirect out.txt at", "text 3: true"}},
        {"writeto(terminal)", {"redirect (null) (null)", "text 3: true"}},
        {"standin_stream(REDIRECT, 3, 0)", {"redirect (null) (null)", "text 3: true"}},
        {"standin_stream(REDIRECT, \"f\", 0, 0)", {"redirect (null) (null)", "text 3: true"}},
    });
    rec.readLine.set("");
    EXPECT_EQ(Evaluate("standin_stream(READLINE)"), (std::vector<std::string>{"readline 0", "text 3: \"\""}));
    rec.readLine.set(nullptr);
    EXPECT_EQ(Evaluate("standin_stream(READLINE)"), (std::vector<std::string>{"readline 0", kNull}));
    rec.redirectResult = 0;
    double negativeZero = -0.0;
    const ALGEB zeros[] = {ImmInt(0), NewHFloat(negativeZero), newFLOAT(ImmInt(0), ImmInt(0)),
                           new3(HDR(COMPLEX), ImmInt(0), newFLOAT(ImmInt(0), ImmInt(-1)))};
    for (ALGEB zero : zeros)
        EXPECT_EQ(EvaluateDAG(Stream("REDIRECT", {strinstall("log"), zero})),
                  (std::vector<std::string>{"redirect log wt", "text 3: false"}))
            << recording::printed(zero);
    EXPECT_EQ(EvaluateDAG(Stream("REDIRECT", {strinstall("log"), NewHFloat(0.5)})),
              (std::vector<std::string>{"redirect log at", "text 3: false"}));
}

TEST_F(Embedder, GenericStreamAnswersAreReadByTheirPrefix)
{
    struct Case {
        const char *answer;
        std::vector<std::string> after;   // what follows the stream call
    } cases[] = {
        {"+++noparse+++hello, world", {"text 3: \"hello, world\""}},
        {"a + b;", {"text 3: a+b"}},
        {"", {kNull}},
        {"1 +* 2;", {"error 3: `*` unexpected", kNull}},
    };
    for (const Case &c : cases) {
        rec.stream.set(c.answer);
        std::vector<std::string> expected = {"stream MYSTREAM 2: a | \"s\""};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(Evaluate("standin_stream(MYSTREAM, a, \"s\")"), expected) << c.answer;
    }
}

TEST_F(Embedder, InterfaceVariablesAreTheKernelsBlock)
{
    IFVars *block = GetKernelIFVars(k->kernelId);
    block->latexWidth = 5;   // the default, whichever case made the block
    ExpectRows({
        {"interface(warnlevel = 4)", {"text 3: 3"}},
        {"interface(warnlevel)", {"text 3: 4"}},
        {"standin_push(17, 4, \"now shown\")", {"text 5: Warning, now shown"}},
        {"interface(prettyprint = 1)", {"realmath: 0"}},   // the answer comes back after the change
        {"print(x^2)", {"realmath: x^2"}},
        {"interface(prettyprint = 0, warnlevel = 3)", {"text 3: 1, 4"}},
        // The settings' values as typed: a float literal is a call Float(5, -1)
        // until the kernel evaluates it, which the block would refuse.
        {"interface(latexwidth = 0.5, screenwidth = 2*40)", {"text 3: 5., infinity"}},
        {"interface(latexwidth = 1/4 + 1)", {"text 3: .500000000000000000"}},
        {"interface(screenwidth)", {"text 3: 80"}},
    });
    EXPECT_EQ(block->warningLevel, 3);
    EXPECT_EQ(block->latexWidth, 1.25);
    EXPECT_EQ(block->screenWidth, 80);
    ExpectRows({{"interface(screenwidth = infinity)", {"text 3: 80"}}});   // as the other cases expect it
}

TEST_F(Embedder, SystemCommandsRunInTheShell)
{
    ExpectRows({
        {"system(\"exit 3\")", {"text 3: 3"}},
        // The kernel got an ERROR (NULL would print as NULL), which the line
        // printer prints as the statement that raises it.
        {"standin_stream(SYSTEM, currentdir, \"/no/such/directory/tavix\")",
         {"text 3: error \"failed to change directory to \\\"%1\\\"\", \"/no/such/directory/tavix\""}},
    });
    std::vector<std::string> calls = Evaluate("ssystem(\"echo hi\")");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("text 3: [0, \"hi", 0), 0u) << calls[0];
}

TEST_F(Embedder, PlotsReportThatTheyAreNotBuiltAndKeepNothing)
{
    size_t before = recording::FreeAreaRecords();
    ExpectRows({
        {"standin_stream(PLOT, CURVES([[0, 0], [1, 1]]))", {"error -1: plot output is not built yet", kNull}},
        {"standin_stream(PLOT3D, GRID(0..1, 0..1, [[0, 1], [1, 0]]))",
         {"error -1: plot output is not built yet", kNull}},
    });
    // Both areas' records went back: the first plot took a free record or a
    // new one, and the second reused it.
    EXPECT_EQ(recording::FreeAreaRecords(), std::max<size_t>(before, 1));
    EXPECT_TRUE(rec.plots.empty());
}

TEST_F(Embedder, StopSendsTheEndNoticeAfterThePendingLine)
{
    EXPECT_EQ(Evaluate("standin_push(20, \"last words\")"), std::vector<std::string>{});
    EXPECT_EQ(TavixEvaluateDAG(k, parseOne("quit"), 1, 1, nullptr, &rec, nullptr), 0);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 2: last words", "text 4: "}));
}

/* An embedder that ends its session when told the run has ended, from
   inside the reply loop that told it. */
TavixKernel *g_ending;
void QuitOnEnd(void *data, int tag, const char *text)
{
    recording::Text(data, tag, text);
    if (tag == TEXT_END)
        TavixClientQuit(g_ending);
}

TEST_F(Embedder, AnEmbedderMayQuitOnTheEndNotice)
{
    CallBackVector v = recording::Full();
    v.textCallBack = QuitOnEnd;
    g_ending = k;
    ASSERT_EQ(UpdateStack(k->kernelId, &v, &rec), 1);
    EXPECT_EQ(TavixEvaluateDAG(k, parseOne("quit"), 1, 1, nullptr, &rec, nullptr), 0);
    PopCallBackStack();
    k = nullptr; // the quit freed it once the loop was over
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 4: "}));
    EXPECT_EQ(getLocalActiveKernel(), nullptr);
    EXPECT_TRUE(Logged("opcode 9"));
}

} // namespace
