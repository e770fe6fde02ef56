// Statements through the reply loop against kernhost and the stand-in engine:
// every stream a front end handles reaches its handler with the payload the
// statement gave it, and every request's answer gets back to the kernel
// (which prints it, so it is seen arriving too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "connection/callbackloop.h"
#include "connection/evaluate.h"
#include "connection/interface_version.h"
#include "core/constants.h"
#include "core/dotm_format.h"
#include "core/errors.h"
#include "core/hashtab.h"
#include "core/lineprinter.h"
#include "core/uniquetab.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;
using replyscript::EndFrontEnd;
using replyscript::StartFrontEnd;

struct Seen {
    std::vector<std::string> lines;
    TavixKernel *kernel = nullptr;
    StreamTable *table = nullptr;
    bool evaluateInsideExcept = false;
    int unitAsked = -2;        /* the GetRUnit0 byte the askUnitIn handler read; -2: none asked */
    std::string askUnitIn = "WARN";
    bool linePrint = false;    /* PRINT payloads line-printed, as a front end shows them */
    bool clientEvaluateInsidePrint = false;
    ALGEB clientEvaluated = 0;
};

void Collect(void *user, int ch) { *static_cast<std::string *>(user) += (char)ch; }
void CollectError(void *user, const char *message)
{
    *static_cast<std::string *>(user) += std::string("<error: ") + message + ">";
}

/* Records every stream; a request is answered with a text naming it, and
** push streams with NULL (which nobody sends). */
ALGEB Handle(void *data, const char *name, ALGEB args)
{
    Seen *seen = static_cast<Seen *>(data);
    if (seen->linePrint && std::string(name) == "PRINT") {
        std::string text;
        PrintTavix(args, Collect, CollectError, 0, PRINT_LONG_DELIMITERS, 0, &text);
        seen->lines.push_back("PRINT: " + text);
        return GetNULL();
    }
    seen->lines.push_back(std::string(name) + ": " + dump(args));
    if (seen->evaluateInsideExcept && std::string(name) == "EXCEPT") {
        seen->evaluateInsideExcept = false;
        TavixEvaluateDAG(seen->kernel, parseOne("print(\"nested\")"), 1, 1, seen->table, data, nullptr);
    }
    if (seen->clientEvaluateInsidePrint && std::string(name) == "PRINT") {
        seen->clientEvaluateInsidePrint = false;
        seen->clientEvaluated = TavixClientEvaluate(seen->kernel, "\"inner\":", data);
    }
    if (seen->unitAsked == -1 && name == seen->askUnitIn) {
        // What tavixterm's error rule does while it shows a warning or an
        // interrupt.
        SendByte(seen->kernel->socket, OP_GET_RUNIT0);
        seen->unitAsked = RecvByte(seen->kernel->socket);
    }
    return strinstall(("answer to " + std::string(name)).c_str());
}

class KernhostStreams : public KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    StreamTable *table = nullptr;
    Seen seen;

    void SetUp() override
    {
        KernhostConnection::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartFrontEnd("Command-line Interface, Tavix 2026.1, Windows, test build");
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        seen.kernel = k;
        table = NewStreamTable(16);
        SetGenericStreamHandler(table, Handle);
        seen.table = table;
        // The start-up evaluation, as a front end makes it.
        ASSERT_EQ(TavixEvaluateDAG(k, GetNULL(), 1, 1, table, &seen, nullptr), 0);
        EXPECT_EQ(seen.lines, (std::vector<std::string>{"LOGO: (\"2026.0\")"}));
        seen.lines.clear();
    }
    void TearDown() override
    {
        if (k)
            TavixClientQuit(k);
        if (table)
            DeleteStreamTable(table);
        EndFrontEnd();
        KernhostConnection::TearDown();
    }
    /* A statement and what the handlers see while it is evaluated. */
    struct Row {
        std::string statement;
        std::vector<std::string> seen;
    };
    void ExpectRows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            EXPECT_EQ(Evaluate(row.statement), row.seen) << row.statement;
            ASSERT_TRUE(IsKernelAlive(k)) << row.statement;
        }
    }
    std::vector<std::string> Evaluate(const std::string &statement, QueryInterruptProc poll = nullptr)
    {
        seen.lines.clear();
        ALGEB x = parseOne(statement);
        EXPECT_NE(x, 0u) << statement;
        EXPECT_EQ(TavixEvaluateDAG(k, x, 1, 1, table, &seen, poll), 0);
        return seen.lines;
    }
};

/* A request and the answer the kernel prints. */
std::vector<std::string> Asked(const std::string &name, const std::string &payload)
{
    return {name + ": " + payload, "PRINT: \"answer to " + name + "\""};
}

TEST_F(KernhostStreams, EveryStreamAndRequestOfAFrontEnd)
{
    ExpectRows({
        {"standin_push(19)", {"DONE: ()"}},
        {"standin_push(11, a, 2)", {"RESULT: (a, 2)"}},
        {"standin_push(15, x^2)", {"PRINT: (PROD(x, 2))"}},
        {"standin_push(20, \"text\", flush)", {"CHAR: (\"text\", flush)"}},
        {"standin_push(20, \"t\", pagedhelp, \"topic\" = \"int\")",
         {"CHAR: (\"t\", pagedhelp, EQUATION(\"topic\", \"int\"))"}},
        {"standin_push(17, 1, \"careful %1\", y)", {"WARN: (1, \"careful %1\", y)"}},
        {"standin_push(23, \"beware\")", {"WARN: (0, \"beware\")"}},
        {"standin_push(21)", {"INTR: ()"}},
        {"standin_push(2, 512, 1024, 0.03)", {"STATUS: (512, 1024, Float(3, -2))"}},
        {"standin_push(18, \"2026.1\")", {"LOGO: (\"2026.1\")"}},
        {"standin_push(16)", {"START: ()"}},
        {"standin_push(27, z)", {"WHITEBOARDASYNC: (z)"}},
        {"standin_stream(LPRINT, a, b)", Asked("LPRINT", "(a, b)")},
        {"standin_stream(INFO, f, \"note\")", Asked("INFO", "(f, \"note\")")},
        {"standin_stream(DIAG, 1, 2)", Asked("DIAG", "(1, 2)")},
        {"standin_stream(DEBUG, \"at line 3\")", Asked("DEBUG", "(\"at line 3\")")},
        {"standin_stream(EXCEPT, 0, \"bad %1\", 4)", Asked("EXCEPT", "(0, \"bad %1\", 4)")},
        {"standin_stream(SET, screenwidth, 100)", Asked("SET", "(screenwidth, 100)")},
        {"standin_stream(GET, screenwidth)", Asked("GET", "(screenwidth)")},
        {"standin_stream(HELP, display, \"int\")", Asked("HELP", "(display, \"int\")")},
        {"standin_stream(PLOT, PLOT(CURVES([[0, 0], [1, 1]])))",
         Asked("PLOT", "(PLOT(CURVES(LIST((LIST((0, 0)), LIST((1, 1)))))))")},
        {"standin_stream(PLOT3D, PLOT3D(GRID(0..1, 0..1, [[0, 1], [1, 0]])))",
         Asked("PLOT3D", "(PLOT3D(GRID(RANGE(0, 1), RANGE(0, 1), LIST((LIST((0, 1)), LIST((1, 0)))))))")},
        {"standin_stream(REDIRECT, \"out.txt\", 0)", Asked("REDIRECT", "(\"out.txt\", 0)")},
        {"standin_stream(SYSTEM, currentdir, \"/tmp\")", Asked("SYSTEM", "(currentdir, \"/tmp\")")},
        {"standin_stream(READLINE, 0)", Asked("READLINE", "(0)")},
        {"standin_stream(DEBUG_READLINE, \"\")", Asked("DEBUG_READLINE", "(\"\")")},
        {"standin_stream(CALLBACK, 7)", Asked("CALLBACK", "(7)")},
        {"standin_stream(SPREAD, s)", Asked("SPREAD", "(s)")},
        {"standin_stream(COMPONENTGET, c)", Asked("COMPONENTGET", "(c)")},
        {"standin_stream(COMPONENTSET, c, 1)", Asked("COMPONENTSET", "(c, 1)")},
        {"standin_stream(TAVIXLETPIPE, p)", Asked("TAVIXLETPIPE", "(p)")},
        {"standin_stream(TAVIXLET_STATUS, 1)", Asked("TAVIXLET_STATUS", "(1)")},
        {"standin_stream(RESTART)", Asked("RESTART", "()")},
        {"standin_stream(SECURITY, 1)", Asked("SECURITY", "(1)")},
        {"standin_stream(INTERFACE_RESULT, 5)", Asked("RESULT", "(5)")},
        {"standin_stream(ZKR, \"action\", \"arg\")", Asked("ZKR", "(\"action\", \"arg\")")},
    });
}

TEST_F(KernhostStreams, TheStatementsOfTheLanguageThatReachTheFrontEnd)
{
    ExpectRows({
        {"y := 3", {"PRINT: ASSIGN(y, 3)"}},
        {"print(1, y, \"s\")", {"PRINT: (1, 3, \"s\")"}},
        {"lprint(y + 1)", {"LPRINT: (4)"}},
        {"error \"bad %1\", y", {"EXCEPT: (0, \"bad %1\", 3)"}},
        {"interface(screenwidth)", Asked("GET", "(screenwidth)")},
        {"interface(screenwidth = 100, ansi = false)",
         Asked("SET", "(EQUATION(screenwidth, 100), EQUATION(ansi, false))")},
        // The kernel hands the front end values, not the expressions typed:
        // a product or a quotient in a setting, or the entries of a list or
        // a set, arrive evaluated.
        {"interface(screenwidth = 2*40, latexwidth = 1/2)",
         Asked("SET", "(EQUATION(screenwidth, 80), EQUATION(latexwidth, RATIONAL(1, 2)))")},
        {"interface(rtablesize = [y, y + 1])", Asked("SET", "(EQUATION(rtablesize, LIST((3, 4))))")},
        {"print({y - 3})", {"PRINT: (SET((0)))"}},
        {"system(\"echo hi\")", Asked("SYSTEM", "(system, \"echo hi\")")},
        {"ssystem(\"ls\")", Asked("SYSTEM", "(ssystem, \"ls\")")},
        {"writeto(\"out.txt\")", Asked("REDIRECT", "(\"out.txt\", 0)")},
        {"appendto(\"out.txt\")", Asked("REDIRECT", "(\"out.txt\", 1)")},
        {"writeto(terminal)", Asked("REDIRECT", "()")},
        {"standin_warn(2, \"careful %1\", y)", {"WARN: (2, \"careful %1\", y)"}},
        {"standin_flood(3, w)", {"PRINT: (w)", "PRINT: (w)", "PRINT: (w)"}},
        {"1/0", {"EXCEPT: (0, \"numeric exception: division by zero\")"}},
        {"standin_push(99, 1)", {"EXCEPT: (0, \"standin_push: tag 99 is not one the reply loop takes\")"}},
    });

    // A statement sent as text.
    seen.lines.clear();
    TavixEvaluateText2Dotm(k, "2*3+1;", 1, table, &seen, nullptr);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"PRINT: \"7\""}));
}

TEST_F(KernhostStreams, AHandlerEvaluatesWhileTheKernelAwaitsItsAnswer)
{
    seen.evaluateInsideExcept = true;
    EXPECT_EQ(Evaluate("error \"outer\""),
              (std::vector<std::string>{"EXCEPT: (0, \"outer\")", "PRINT: (\"nested\")"}));
    EXPECT_EQ(Evaluate("1 + 1"), (std::vector<std::string>{"PRINT: 2"}));
}

/* An embedder's evaluation (the callback loop's) from the handler of a
   message that the kernel awaits no answer to would take the end of this
   evaluation for its own: it is refused, and says why. */
void SeenError(void *data, long, const char *message)
{
    static_cast<Seen *>(data)->lines.push_back(std::string("error: ") + message);
}
void SeenText(void *data, int tag, const char *text)
{
    static_cast<Seen *>(data)->lines.push_back("text " + std::to_string(tag) + ": " + text);
}

TEST_F(KernhostStreams, AnEmbeddersEvaluationIsRefusedInsideAMessageTheKernelGoesOnFrom)
{
    *k->callbacks = CallBackVector{};
    k->callbacks->textCallBack = SeenText;
    k->callbacks->errorCallBack = SeenError;
    seen.clientEvaluateInsidePrint = true;
    seen.clientEvaluated = 1;
    const std::string refused = "error: an evaluation cannot start inside a callback that the kernel does not wait for";
    EXPECT_EQ(Evaluate("print(5)"), (std::vector<std::string>{"PRINT: (5)", refused}));
    EXPECT_EQ(seen.clientEvaluated, (ALGEB)0) << "not a word read out of step";
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_EQ(Evaluate("1 + 1"), (std::vector<std::string>{"PRINT: 2"}));
}

TEST_F(KernhostStreams, AHandlerAsksTheKernelWhileItShowsAWarning)
{
    // The kernel holds back what follows the warning until the handler's
    // question is answered: the answer is not mistaken for the next tag.
    seen.unitAsked = -1;
    ALGEB both = new3(HDR(STATSEQ), parseOne("standin_warn(1, \"careful\")"), parseOne("print(5)"));
    EXPECT_EQ(TavixEvaluateDAG(k, both, 1, 1, table, &seen, nullptr), 0);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"WARN: (1, \"careful\")", "PRINT: (5)"}));
    EXPECT_EQ(seen.unitAsked, 0);
    EXPECT_TRUE(IsKernelAlive(k));
}

TEST_F(KernhostStreams, TheLogoComesWithTheFirstEvaluationOnly)
{
    // An empty statement ("1;;" typed, or a lone ";") is the NULL expression
    // the start-up evaluation sends too: it shows nothing.
    EXPECT_EQ(Evaluate(";"), (std::vector<std::string>{}));
    seen.lines.clear();
    EXPECT_EQ(TavixEvaluateDAG(k, GetNULL(), 1, 1, table, &seen, nullptr), 0);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{}));
    EXPECT_EQ(Evaluate("print(5)"), (std::vector<std::string>{"PRINT: (5)"}));
}

TEST_F(KernhostStreams, QuitEndsTheKernelAfterItsTwoBytes)
{
    EXPECT_EQ(Evaluate("quit"), (std::vector<std::string>{"STOP: (0)", "DONE: ()"}));
    EXPECT_EQ(Evaluate("standin_stream(EXCEPT, 7, \"fatal\")"),
              (std::vector<std::string>{"EXCEPT: (7, \"fatal\")", "DONE: ()"}));
    uint32_t pid = getTavixKernelProcInfo(k)->processId;
    TavixClientQuit(k);
    k = nullptr;
    EXPECT_EQ(Count("quit preamble"), 2);
    EXPECT_TRUE(Logged("opcode 9"));
    EXPECT_FALSE(host_process_exists(pid));
}

TEST_F(KernhostStreams, AStartFailureLeavesTheKernelDead)
{
    EXPECT_EQ(Evaluate("standin_push(22, \"no licence\")"), (std::vector<std::string>{"EXCEPT: (7, \"no licence\")"}));
    EXPECT_FALSE(IsKernelAlive(k));
    EXPECT_EQ(k->busy, 0);
}

TEST_F(KernhostStreams, AStatementTooDeepToWriteLeavesTheKernelServing)
{
    // f(f(...f(x)...)) past the .m writer's nesting limit: refused before
    // anything is sent, so the kernel is still there for the next one.
    ALGEB deep = naminstall("x");
    for (int i = 0; i <= DOTM_MAX_NESTING; i++) deep = newFUNCTION(naminstall("f"), deep);
    testing::internal::CaptureStderr();
    const int sent = TavixEvaluateDAG(k, deep, 1, 1, table, &seen, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output Error: expression nesting too deep\n");
    EXPECT_EQ(sent, FRAME_NOT_SENT);
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_EQ(Evaluate("print(7)"), (std::vector<std::string>{"PRINT: (7)"}));
}

std::atomic<int> g_polls{0};
int PollYes() { return ++g_polls, 1; }

TEST_F(KernhostStreams, TheBusyStatementIsStoppedByThePoll)
{
    g_polls = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Evaluate("standin_busy(20000)", PollYes), (std::vector<std::string>{"INTR: ()", "DONE: ()"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(AwaitLogged("oob 1"));
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_EQ(Evaluate("standin_flood(2, v)"), (std::vector<std::string>{"PRINT: (v)", "PRINT: (v)"}));
}

/* A front end's interrupt poll that throws has said no: the evaluation is
   read to its end before the exception comes out, so the next one finds
   the connection in step. */
struct PollFailure {};
std::atomic<int> g_throwingPolls{0};
int PollThrows()
{
    ++g_throwingPolls;
    throw PollFailure();
}

TEST_F(KernhostStreams, AnInterruptPollThatThrowsLetsTheEvaluationEndFirst)
{
    g_throwingPolls = 0;
    seen.lines.clear();
    bool thrown = false;
    try {
        TavixEvaluateDAG(k, parseOne("standin_busy(400)"), 1, 1, table, &seen, PollThrows);
    } catch (const PollFailure &) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_GT(g_throwingPolls.load(), 0);
    EXPECT_EQ(seen.lines, std::vector<std::string>{});
    EXPECT_EQ(k->busy, 0);
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_EQ(Evaluate("standin_flood(2, v)"), (std::vector<std::string>{"PRINT: (v)", "PRINT: (v)"}));
}

TEST_F(KernhostStreams, AHandlerAsksTheKernelWhileItShowsAnInterrupt)
{
    // The interrupted statement's end waits for the question, as after a
    // warning: taken for its answer, the DONE tag would leave the kernel's
    // answer in the stream as the end of the next statement, and every
    // statement after it would show the output of the one before.
    seen.askUnitIn = "INTR";
    seen.unitAsked = -1;
    EXPECT_EQ(Evaluate("standin_busy(20000)", PollYes), (std::vector<std::string>{"INTR: ()", "DONE: ()"}));
    EXPECT_EQ(seen.unitAsked, 0);
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_EQ(Evaluate("print(5)"), (std::vector<std::string>{"PRINT: (5)"}));
    EXPECT_EQ(Evaluate("print(6)"), (std::vector<std::string>{"PRINT: (6)"}));
}

/* A module printed by a PRINT handler asks the kernel for each kind of its
** members in turn, and the text shows their values and reads back. */
TEST_F(KernhostStreams, AModulePrintedByAHandlerAsksForItsMembers)
{
    seen.linePrint = true;
    const std::string text = "module standin_module () local s::static; export e::static; s := 1; "
                             "e := \"leaf\"; end module";
    EXPECT_EQ(Evaluate("print(standin_module())"), (std::vector<std::string>{"PRINT: " + text}));
    EXPECT_NE(parseOne(text), 0u);
    std::vector<std::string> opcodes;
    for (const std::string &line : FileLines(log))
        for (const char *request : {"opcode 37", "opcode 38", "opcode 47", "opcode 48"})
            if (line.find(request) != std::string::npos)
                opcodes.push_back(request);
    EXPECT_EQ(opcodes, (std::vector<std::string>{"opcode 38", "opcode 37", "opcode 48", "opcode 47"}));

    // a module that holds itself 101 levels below the first is taken for a loop
    int stack = ErrorProcDepth();
    std::vector<std::string> deep = Evaluate("print(standin_module(102))");
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_NE(deep[0].find("<error: possible recursive module member>"), std::string::npos);
    EXPECT_EQ(ErrorProcDepth(), stack);
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_EQ(Evaluate("print(standin_module())"), (std::vector<std::string>{"PRINT: " + text}));
}

} // namespace
