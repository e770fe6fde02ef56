// The callback loop against kernhost and the stand-in engine: an embedder's
// statements drive every kind of callback message from the kernel's side,
// answers reach the kernel (which shows them back as text), procedure calls
// and the help lookup come back with the kernel's words and texts; an
// interrupt ends a long evaluation, completion statements answer, GUI stream
// requests are served on their own thread while the main connection waits,
// and restart notices come as the client registered for them.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/callbackloop.h"
#include "connection/callbackstack.h"
#include "connection/client_api.h"
#include "connection/evaluate.h"
#include "connection/stream_arguments.h"
#include "connection/status_poll.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/recording_vector.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;
using recording::Recording;

Recording *g_rec;
ALGEB Zkr(void *, ALGEB args)
{
    streamargs::Elements e(args);
    std::string line = "ZKR";
    for (size_t i = 0; i < e.count; i++)
        line += std::string(" ") + (streamargs::TextOf(e[i]) ? streamargs::TextOf(e[i]) : "?");
    g_rec->add(line);
    return strinstall("zkr answer");
}

/* The GUI stream's handler runs on its own thread: its log has a lock. */
std::mutex g_guiLock;
std::vector<std::string> g_guiCalls;
ALGEB GuiZkr(void *data, ALGEB args)
{
    streamargs::Elements e(args);
    std::string line = data == nullptr ? "gui ZKR" : "gui ZKR with data";
    for (size_t i = 0; i < e.count; i++)
        line += std::string(" ") + (streamargs::TextOf(e[i]) ? streamargs::TextOf(e[i]) : "?");
    std::lock_guard<std::mutex> hold(g_guiLock);
    g_guiCalls.push_back(line);
    return strinstall("zkr answer");
}
std::vector<std::string> TakeGuiCalls()
{
    std::lock_guard<std::mutex> hold(g_guiLock);
    std::vector<std::string> out;
    out.swap(g_guiCalls);
    return out;
}

class KernhostCallbacks : public KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    Recording rec;

    void SetUp() override
    {
        KernhostConnection::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        replyscript::StartFrontEnd("Embedded Interface, test");
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        *k->callbacks = recording::Full();
        g_rec = &rec;
        // Another case of this program may have left the table deleted.
        if (DefaultStreamTable == nullptr || DefaultStreamTable->main == nullptr)
            CreateDefaultStreamTable(16);
        AddStreamHandler(nullptr, "ZKR", Zkr);
    }
    void TearDown() override
    {
        if (k)
            TavixClientQuit(k);
        ReplaceStreamHandler(nullptr, "ZKR", nullptr);
        ReplaceStreamHandler(nullptr, "GUIZKR", nullptr);
        TavixPostRestartCallBack = nullptr;
        g_rec = nullptr;
        replyscript::EndFrontEnd();
        KernhostConnection::TearDown();
    }
};

TEST_F(KernhostCallbacks, StatementsReachEveryCallbackAndAnswersTheKernel)
{
    struct Case {
        const char *statement;
        std::vector<std::string> log;
    };
    std::vector<Case> cases = {
        {"standin_push(1, \"7\", \"bad thing\"):", {"error 7: bad thing"}},
        {"standin_push(2, \"120 4096 0.25\"):", {"status 120 4096 0.25"}},
        {"standin_push(10, \"5\", \"careful\"):", {"text 5: careful"}},
        {"standin_push(6, \"\", \"\"):", {"redirect (null) (null)"}},
        {"standin_push(5, 1):", {"readline 1", "text 3: answer: typed"}},
        {"standin_push(7, \"cmd\"):", {"callback: cmd", "text 3: answer: "}},
        {"standin_push(24):", {"restart"}},
        {"standin_stream(\"ZKR\", \"a\", \"b\"):", {"ZKR a b", "text 3: answer: zkr answer"}},
        {"standin_stream(\"OTHER\", \"a\"):", {"stream OTHER 1: a", "text 3: answer: "}},
        // Not all strings: the .m form, answered with the handler's value as .m.
        {"standin_stream(\"ZKR\", 7, x):", {"ZKR ? x", "text 3: answer: Q+zkr~answer6\""}},
        {"standin_push(4, x+1):", {"realmath: x+1"}},
        {"standin_push(8):", {}},
        {"standin_push(19):", {}},
    };
    rec.readLine.set("typed");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        ALGEB w = TavixClientEvaluate(k, c.statement, &rec);
        EXPECT_NE(w, (ALGEB)0);
        EXPECT_EQ(rec.take(), c.log);
        EXPECT_EQ(IsKernelAlive(k), 1);
        EXPECT_EQ(CallBackStackState()->depth, 0);
    }
}

TEST_F(KernhostCallbacks, ResultsProceduresAndHelpComeBackAsTheKernelsValues)
{
    ALGEB w = TavixClientEvaluate(k, "2+3:", &rec);
    EXPECT_EQ(TavixClientTavixToInteger64(k, w), 5);
    // f is no procedure of the kernel's: the call comes back as f(7).
    ALGEB call = TavixClientEvalProcedure(k, TavixClientToTavixName(k, "f", 1), TavixClientToTavixInteger(k, 7));
    EXPECT_NE(call, (ALGEB)0);
    EXPECT_EQ(TavixClientNumArgs(k, call), 1);
    // An error of the kernel reaches errorCallBack; the result is NULL.
    rec.take();
    TavixClientEvaluate(k, "1/0:", &rec);
    std::vector<std::string> log = rec.take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("error -1: ", 0), 0u) << log[0];

    std::string page;
    ClientHelpLookUpText(
        k, "int", nullptr, [](void *d, int c) { static_cast<std::string *>(d)->push_back((char)c); return 0; },
        nullptr, 80, &page);
    EXPECT_EQ(page, "Help page of int\n");
    EXPECT_TRUE(Logged("client statement ZadoDadiz:-Display(\"int\",'text'=true,'screenwidth'=80):"));
}

TEST_F(KernhostCallbacks, AnInterruptEndsALongEvaluationWithAnErrorAndTheConnectionGoesOn)
{
    std::thread interrupter([this] {
        if (AwaitLogged("client statement standin_busy(60000):"))
            TavixInterruptClean(k);
    });
    ALGEB w = TavixClientEvaluate(k, "standin_busy(60000):", &rec);
    interrupter.join();
    EXPECT_NE(w, (ALGEB)0);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"error -1: interrupted"});
    EXPECT_TRUE(Logged("oob 0"));
    ALGEB five = TavixClientEvaluate(k, "2+3:", &rec);
    EXPECT_EQ(TavixClientTavixToInteger64(k, five), 5);
    EXPECT_TRUE(rec.take().empty());
}

/* Asked for without a signal handler of the caller's, an interrupt is left
   for the status poll to complete: once the evaluation it was asked for in
   is over, the poll must find the kernel idle, not busy for ever. It is
   asked for on the evaluating thread, as a signal handler would, from the
   callback of a line read. */
TavixKernel *g_interrupted;
char *InterruptingReadLine(void *data, int debug)
{
    EXPECT_EQ(TavixInterrupt(g_interrupted, nullptr), 1);
    return recording::ReadLine(data, debug);
}

TEST_F(KernhostCallbacks, AnInterruptIsOverWithTheEvaluationItWasAskedFor)
{
    rec.readLine.set("typed");
    k->callbacks->readLineCallBack = InterruptingReadLine;
    g_interrupted = k;
    EXPECT_NE(TavixClientEvaluate(k, "standin_push(5, 0):", &rec), (ALGEB)0);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"readline 0", "text 3: answer: typed"}));
    EXPECT_EQ(TavixServerStatus(k), KERNEL_IDLE);
    EXPECT_EQ(TavixServerStatus(k), KERNEL_IDLE);
    EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientEvaluate(k, "2+3:", &rec)), 5);
}

/* Text-mode help behind its seam, writing two lines where it is told to. */
void TwoHelpLines(ALGEB, HelpOutputProc output, HelpCompanionProc, int64_t, void *data)
{
    if (output == nullptr) {
        g_rec->add("help to standard output");
        return;
    }
    for (const char *p = "line one\nline two\n"; *p != '\0'; p++)
        output(data, *p);
}

TEST_F(KernhostCallbacks, TheKernelsHelpLinesReachTheTextCallBackAsHelp)
{
    ClientTTYHelpProc before = ClientTTYHelp;
    ClientTTYHelp = TwoHelpLines;
    ALGEB w = TavixClientEvaluate(k, "standin_push(14, \"64\", x):", &rec);
    ClientTTYHelp = before;
    EXPECT_NE(w, (ALGEB)0);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 9: line one", "text 9: line two"}));
}

TEST_F(KernhostCallbacks, CompletionStatementsAnswerFromWordsAndAssignedNames)
{
    ASSERT_NE(TavixClientEvaluate(k, "myvalue := 3:", &rec), (ALGEB)0);
    struct Case {
        const char *statement;
        std::vector<std::string> log;
    };
    std::vector<Case> cases = {
        {"VirarivOdudaravur:-Complete(\"fac\");", {"text 3: \"tor\""}},
        {"VirarivOdudaravur:-Complete(\"integ\");", {"text 3: \"rate\""}},
        {"VirarivOdudaravur:-Complete(\"inter\");", {"text 3: \"\""}},
        {"VirarivOdudaravur:-Complete(\"myv\");", {"text 3: \"alue\""}},
        {"VirarivOdudaravur:-Completions(\"inter\");", {"text 3: [\"interface\", \"intersect\"]\n"}},
        {"VirarivOdudaravur:-Completions(\"my\");", {"text 3: [\"myvalue\"]\n"}},
        {"VirarivOdudaravur:-Complete(\"zzz\");", {}},
    };
    rec.take();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_NE(TavixClientEvaluate(k, c.statement, &rec), (ALGEB)0);
        EXPECT_EQ(rec.take(), c.log);
    }
}

TEST_F(KernhostCallbacks, GUIStreamRequestsAreServedOnTheirOwnThreadUntilTheKernelEndsThem)
{
    TakeGuiCalls();
    intptr_t thread = TavixClientRegisterGUIStreamCallBack(k, "GUIZKR", GuiZkr);
    ASSERT_NE(thread, 0);
    EXPECT_TRUE(Logged("accepted gui GUIZKR"));
    // A stream registered without a handler is answered with nothing.
    ASSERT_NE(TavixClientRegisterGUIStreamCallBack(k, "BARE", nullptr), 0);
    struct Case {
        const char *statement;
        std::vector<std::string> log;
        std::vector<std::string> gui;
    };
    std::vector<Case> cases = {
        {"standin_gui(\"GUIZKR\", \"a\", \"b\"):",
         {"realmath: \"a\", \"b\"", "text 3: gui answer: zkr answer"},
         {"gui ZKR a b"}},
        {"standin_gui(\"GUIZKR\"):", {"realmath: NULL", "text 3: gui answer: zkr answer"}, {"gui ZKR"}},
        {"standin_gui(\"BARE\", \"x\"):", {"realmath: \"x\"", "text 3: gui answer: "}, {}},
        // The main connection's own requests go on beside the GUI streams.
        {"standin_push(5, 0):", {"readline 0", "text 3: answer: typed"}, {}},
        {"standin_gui_end(\"GUIZKR\"):", {}, {}},
        {"standin_gui_end(\"BARE\"):", {}, {}},
    };
    rec.readLine.set("typed");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_NE(TavixClientEvaluate(k, c.statement, &rec), (ALGEB)0);
        EXPECT_EQ(rec.take(), c.log);
        EXPECT_EQ(TakeGuiCalls(), c.gui);
    }
    // 113 ended each thread, which closed its connection.
    EXPECT_TRUE(Logged("gui GUIZKR ended, closed by the client"));
    EXPECT_TRUE(Logged("gui BARE ended, closed by the client"));
    EXPECT_EQ(IsKernelAlive(k), 1);
}

void PostRestart(void *data) { recording::R(data)->add("post-restart"); }

TEST_F(KernhostCallbacks, RestartNoticesComeOnlyAfterTheClientRegisteredForThem)
{
    struct Step {
        void (*registration)(TavixKernel *);
        std::vector<std::string> log;
    };
    std::vector<Step> steps = {
        {[](TavixKernel *) {}, {}},
        {[](TavixKernel *kk) { TavixClientRegisterRestartCallBack(kk, recording::Restart); }, {"restart"}},
        {[](TavixKernel *kk) { TavixClientRegisterPostRestartCallBack(kk, PostRestart); },
         {"restart", "post-restart"}},
    };
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        steps[i].registration(k);
        EXPECT_NE(TavixClientEvaluate(k, "standin_restart():", &rec), (ALGEB)0);
        EXPECT_EQ(rec.take(), steps[i].log);
    }
}

/* An embedder that ends its session from inside a callback: on the text
   "bye", on the end notice of a lost kernel, or on a line read; a line read
   with the debug flag evaluates again first (the kernel serves that while
   it waits for the line), and the inner evaluation's "bye" quits. */
TavixKernel *g_session;
void QuittingText(void *data, int tag, const char *text)
{
    // The fatal reports come without the evaluation's data.
    recording::Text(data != nullptr ? data : g_rec, tag, text);
    if (std::string(text) == "bye" || tag == TEXT_END)
        TavixClientQuit(g_session);
}
void NullDataError(void *data, long offset, const char *message)
{
    recording::Error(data != nullptr ? data : g_rec, offset, message);
}
char *QuittingReadLine(void *data, int debug)
{
    recording::ReadLine(data, debug);
    if (debug != 0) {
        EXPECT_EQ(TavixClientEvaluate(g_session, "standin_push(10, \"3\", \"bye\"):", data), (ALGEB)0);
    } else {
        TavixClientQuit(g_session);
    }
    return nullptr;
}

TEST_F(KernhostCallbacks, AnEmbedderMayQuitFromInsideACallback)
{
    struct Case {
        const char *statement;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"standin_push(10, \"3\", \"bye\"): standin_push(10, \"3\", \"after\"):", {"text 3: bye"}},
        {"standin_push(5, 0): standin_push(10, \"3\", \"after\"):", {"readline 0"}},
        {"standin_push(255):", {"error -1: fatal kernel communication error", "text 4: fatal error"}},
        {"standin_push(5, 1): standin_push(10, \"3\", \"after\"):", {"readline 1", "text 3: bye"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        if (k == nullptr)
            k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        *k->callbacks = recording::Full();
        k->callbacks->textCallBack = QuittingText;
        k->callbacks->readLineCallBack = QuittingReadLine;
        k->callbacks->errorCallBack = NullDataError;
        g_session = k;
        std::remove(log.c_str());
        EXPECT_EQ(TavixClientEvaluate(k, c.statement, &rec), (ALGEB)0);
        k = nullptr; // the quit freed it once the evaluation was over
        EXPECT_EQ(rec.take(), c.log);
        EXPECT_EQ(CallBackStackState()->depth, 0);
        EXPECT_EQ(getLocalActiveKernel(), nullptr);
        if (c.log.back() != "text 4: fatal error") {
            EXPECT_TRUE(Logged("opcode 9")) << "the kernel was told to quit";
        }
    }
}

/* An embedder in C++ whose callbacks throw: each writes its line, then
   throws. */
struct EmbedderFailure : std::runtime_error {
    EmbedderFailure() : std::runtime_error("the embedder's callback failed") {}
};
void ThrowingText(void *d, int tag, const char *t)
{
    recording::Text(d, tag, t);
    throw EmbedderFailure();
}
void ThrowingError(void *d, long offset, const char *m)
{
    recording::Error(d, offset, m);
    throw EmbedderFailure();
}
void ThrowingStatus(void *d, long used, long allocated, double seconds)
{
    recording::Status(d, used, allocated, seconds);
    throw EmbedderFailure();
}
char *ThrowingReadLine(void *d, int debug)
{
    recording::ReadLine(d, debug);
    throw EmbedderFailure();
}
char *ThrowingCallBack(void *d, const char *text)
{
    recording::CallBack(d, text);
    throw EmbedderFailure();
}
char *ThrowingStream(void *d, const char *name, int nargs, char **args)
{
    recording::Stream(d, name, nargs, args);
    throw EmbedderFailure();
}
void ThrowingRealMath(void *d, ALGEB x)
{
    recording::RealMath(d, x);
    throw EmbedderFailure();
}
int ThrowingRedirect(void *d, const char *name, const char *mode)
{
    recording::Redirect(d, name, mode);
    throw EmbedderFailure();
}
void ThrowingRestart(void *d)
{
    recording::Restart(d);
    throw EmbedderFailure();
}

/* No exception comes out of an evaluation: a callback that throws is one
   that returned nothing, its message's answer (if any) goes out empty, and
   the evaluation, the callback stack and the record end as they would
   have, so that the connection stays in step for the next call. */
TEST_F(KernhostCallbacks, ACallbackThatThrowsCountsAsOneThatReturnedNothing)
{
    struct Case {
        const char *statement;
        void (*arm)(CallBackVector *);
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"standin_push(10, \"3\", \"first\"):", [](CallBackVector *v) { v->textCallBack = ThrowingText; },
         {"text 3: first"}},
        {"standin_push(1, \"7\", \"bad\"):", [](CallBackVector *v) { v->errorCallBack = ThrowingError; },
         {"error 7: bad"}},
        {"standin_push(2, \"120 4096 0.25\"):", [](CallBackVector *v) { v->statusCallBack = ThrowingStatus; },
         {"status 120 4096 0.25"}},
        {"standin_push(5, 1):", [](CallBackVector *v) { v->readLineCallBack = ThrowingReadLine; },
         {"readline 1", "text 3: answer: "}},
        {"standin_push(7, \"cmd\"):", [](CallBackVector *v) { v->callBackCallBack = ThrowingCallBack; },
         {"callback: cmd", "text 3: answer: "}},
        {"standin_stream(\"OTHER\", \"a\"):", [](CallBackVector *v) { v->streamCallBack = ThrowingStream; },
         {"stream OTHER 1: a", "text 3: answer: "}},
        {"standin_push(4, x+1):", [](CallBackVector *v) { v->realMathCallBack = ThrowingRealMath; },
         {"realmath: x+1"}},
        {"standin_push(6, \"f\", \"w\"):", [](CallBackVector *v) { v->redirectCallBack = ThrowingRedirect; },
         {"redirect f w"}},
        {"standin_push(24):", [](CallBackVector *v) { v->restartCallBack = ThrowingRestart; }, {"restart"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        *k->callbacks = recording::Full();
        c.arm(k->callbacks);
        ALGEB w = 0;
        try {
            w = TavixClientEvaluate(k, c.statement, &rec);
        } catch (const EmbedderFailure &) {
            // The rest of the evaluation is still on its way: nothing more
            // can be asked of this connection.
            FAIL() << "the callback's exception came out of the evaluation";
        }
        EXPECT_NE(w, (ALGEB)0);
        EXPECT_EQ(rec.take(), c.log);
        EXPECT_EQ(CallBackStackState()->depth, 0);
        EXPECT_EQ(k->busy, 0);
        EXPECT_EQ(getLocalActiveKernel(), nullptr);
        *k->callbacks = recording::Full();
        EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientEvaluate(k, "2+3:", &rec)), 5);
        EXPECT_EQ(rec.take(), std::vector<std::string>{});
        ASSERT_EQ(IsKernelAlive(k), 1);
    }
}

/* Evaluates "\"inner\":" once, from inside a callback, and keeps what
   the nested evaluation gave (asked about once the outer one is over, as
   the kernel may not be listening before). */
TavixKernel *g_nesting;
bool g_nestOnce;
ALGEB g_nested;
void Nest(void *data)
{
    if (!g_nestOnce)
        return;
    g_nestOnce = false;
    g_nested = TavixClientEvaluate(g_nesting, "\"inner\":", data);
    recording::R(data)->add(g_nested == 0 ? "nested: 0" : "nested");
}

/* Callbacks that record what they were given and then do, from inside,
   what the test at hand sets. */
void (*g_inside)(void *data);
void InsideText(void *d, int tag, const char *t)
{
    recording::Text(d, tag, t);
    g_inside(d);
}
void InsideError(void *d, long offset, const char *m)
{
    recording::Error(d, offset, m);
    g_inside(d);
}
void InsideStatus(void *d, long used, long allocated, double seconds)
{
    recording::Status(d, used, allocated, seconds);
    g_inside(d);
}
void InsideRealMath(void *d, ALGEB x)
{
    recording::RealMath(d, x);
    g_inside(d);
}
int InsideRedirect(void *d, const char *name, const char *mode)
{
    int result = recording::Redirect(d, name, mode);
    g_inside(d);
    return result;
}
void InsideRestart(void *d)
{
    recording::Restart(d);
    g_inside(d);
}
char *InsideReadLine(void *d, int debug)
{
    char *line = recording::ReadLine(d, debug);
    g_inside(d);
    return line;
}
char *InsideCallBack(void *d, const char *text)
{
    char *answer = recording::CallBack(d, text);
    g_inside(d);
    return answer;
}

/* An evaluation from inside a callback nests while the kernel waits for
   the callback's answer. After any other message the kernel goes on with
   the outer evaluation, so a nested one would get the outer one's end and
   result word, and the outer one the nested one's: it is refused, and the
   outer evaluation keeps its own result (NULL here). */
TEST_F(KernhostCallbacks, AnEvaluationNestsOnlyInACallbackTheKernelWaitsFor)
{
    const std::string refused =
        "error -1: an evaluation cannot start inside a callback that the kernel does not wait for";
    struct Case {
        const char *statement;
        void (*arm)(CallBackVector *);
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"standin_push(10, \"3\", \"hi\"):", [](CallBackVector *v) { v->textCallBack = InsideText; },
         {"text 3: hi", refused, "nested: 0"}},
        // The refusal goes to the errorCallBack that asked, which asks once.
        {"standin_push(1, \"7\", \"bad\"):", [](CallBackVector *v) { v->errorCallBack = InsideError; },
         {"error 7: bad", refused, "nested: 0"}},
        {"standin_push(2, \"120 4096 0.25\"):", [](CallBackVector *v) { v->statusCallBack = InsideStatus; },
         {"status 120 4096 0.25", refused, "nested: 0"}},
        {"standin_push(4, x+1):", [](CallBackVector *v) { v->realMathCallBack = InsideRealMath; },
         {"realmath: x+1", refused, "nested: 0"}},
        {"standin_push(6, \"f\", \"w\"):", [](CallBackVector *v) { v->redirectCallBack = InsideRedirect; },
         {"redirect f w", refused, "nested: 0"}},
        {"standin_push(24):", [](CallBackVector *v) { v->restartCallBack = InsideRestart; },
         {"restart", refused, "nested: 0"}},
        {"standin_push(5, 0):", [](CallBackVector *v) { v->readLineCallBack = InsideReadLine; },
         {"readline 0", "nested", "text 3: answer: typed"}},
        {"standin_push(7, \"go\"):", [](CallBackVector *v) { v->callBackCallBack = InsideCallBack; },
         {"callback: go", "nested", "text 3: answer: done"}},
    };
    g_nesting = k;
    g_inside = Nest;
    rec.readLine.set("typed");
    rec.callBack.set("done");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        *k->callbacks = recording::Full();
        c.arm(k->callbacks);
        g_nestOnce = true;
        ALGEB w = TavixClientEvaluate(k, c.statement, &rec);
        EXPECT_EQ(rec.take(), c.log);
        EXPECT_EQ(CallBackStackState()->depth, 0);
        *k->callbacks = recording::Full();
        EXPECT_NE(TavixClientIsProperty(k, w, TAVIX_PROPERTY_NULL), 0) << "the outer evaluation's own result";
        if (g_nested != 0) {
            char *text = TavixClientTavixToString(k, g_nested);
            EXPECT_STREQ(text, "inner");
            std::free(text);
        }
        EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientEvaluate(k, "2+3:", &rec)), 5);
        EXPECT_EQ(rec.take(), std::vector<std::string>{});
        ASSERT_EQ(IsKernelAlive(k), 1);
    }
}

/* The procedure call and the help lookup are refused in the same places:
   the lookup, which asks about its result after its evaluation, asks
   nothing either. */
std::string g_page;
void CallingText(void *d, int tag, const char *t)
{
    recording::Text(d, tag, t);
    if (!g_nestOnce)
        return;
    g_nestOnce = false;
    ALGEB f = TavixClientEvalProcedure(g_nesting, g_nested, g_nested);
    recording::R(d)->add("procedure: " + std::to_string((unsigned long long)f));
    ClientHelpLookUpText(
        g_nesting, "int", nullptr, [](void *, int c) { g_page.push_back((char)c); return 0; }, nullptr, 80, d);
    recording::R(d)->add("page: " + g_page);
}

TEST_F(KernhostCallbacks, ProcedureCallsAndHelpLookupsAreRefusedWhereEvaluationsAre)
{
    const std::string refused =
        "error -1: an evaluation cannot start inside a callback that the kernel does not wait for";
    g_nesting = k;
    g_nested = TavixClientToTavixName(k, "f", 1);
    g_page.clear();
    k->callbacks->textCallBack = CallingText;
    g_nestOnce = true;
    ALGEB w = TavixClientEvaluate(k, "standin_push(10, \"3\", \"hi\"):", &rec);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 3: hi", refused, "procedure: 0", refused, "page: "}));
    EXPECT_NE(TavixClientIsProperty(k, w, TAVIX_PROPERTY_NULL), 0);
    k->callbacks->textCallBack = recording::Text;
    EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientEvaluate(k, "2+3:", &rec)), 5);
    EXPECT_EQ(rec.take(), std::vector<std::string>{});
}

/* Disconnecting from inside a callback ends the evaluation as a quit does:
   the kernel is told, the evaluation gives 0, and the loop, which finds the
   record without its socket, reports no broken connection. The record
   stays until it is freed. */
const char *g_farewell;
void NullDataText(void *data, int tag, const char *text)
{
    recording::Text(data != nullptr ? data : g_rec, tag, text);
}
char *DisconnectingReadLine(void *data, int debug)
{
    recording::ReadLine(data, debug);
    TavixClientDisconnect(g_session, g_farewell);
    return nullptr;
}

TEST_F(KernhostCallbacks, AnEmbedderMayDisconnectFromInsideACallback)
{
    const char *const farewells[] = {nullptr, "bye"};
    for (const char *farewell : farewells) {
        SCOPED_TRACE(farewell != nullptr ? farewell : "(no message)");
        if (k == nullptr)
            k = Start();
        ASSERT_NE(k, nullptr) << errorText;
        *k->callbacks = recording::Full();
        k->callbacks->readLineCallBack = DisconnectingReadLine;
        // A fatal report would come without the evaluation's data.
        k->callbacks->textCallBack = NullDataText;
        k->callbacks->errorCallBack = NullDataError;
        g_session = k;
        g_farewell = farewell;
        EXPECT_EQ(TavixClientEvaluate(k, "standin_push(5, 0):", &rec), (ALGEB)0);
        EXPECT_EQ(rec.take(), std::vector<std::string>{"readline 0"});
        EXPECT_EQ(IsKernelAlive(k), 0);
        EXPECT_EQ(CallBackStackState()->depth, 0);
        EXPECT_EQ(getLocalActiveKernel(), nullptr);
        EXPECT_TRUE(AwaitLogged("quit preamble"));
        FreeTavixKernel(k);
        k = nullptr;
        std::remove(log.c_str());
    }
}

/* A help line's text stays what it was for as long as the callback that got
   it runs, also when the callback quits, whose answer to the kernel goes
   out through the record's own buffer. */
void OneHelpLine(ALGEB, HelpOutputProc output, HelpCompanionProc, int64_t, void *data)
{
    for (const char *p = "the only line\n"; *p != '\0'; p++)
        output(data, *p);
}
void QuittingOnHelpText(void *data, int tag, const char *text)
{
    recording::Text(data != nullptr ? data : g_rec, tag, text);
    if (tag != TEXT_HELP)
        return;
    TavixClientQuit(g_session);
    g_rec->add(std::string("after the quit: ") + text);
}

TEST_F(KernhostCallbacks, AHelpLineStaysTheCallbacksWhileItQuits)
{
    ClientTTYHelpProc before = ClientTTYHelp;
    ClientTTYHelp = OneHelpLine;
    k->callbacks->textCallBack = QuittingOnHelpText;
    g_session = k;
    EXPECT_EQ(TavixClientEvaluate(k, "standin_push(14, \"64\", x):", &rec), (ALGEB)0);
    k = nullptr; // the quit freed it once the evaluation was over
    ClientTTYHelp = before;
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"text 9: the only line", "after the quit: the only line"}));
}

} // namespace

namespace {

/* Asks the kernel for a value (the word of 42) once, from inside a
   callback, and keeps the word to read back once the evaluation is over. */
bool g_askOnce;
ALGEB g_asked;
void Ask(void *data)
{
    if (!g_askOnce)
        return;
    g_askOnce = false;
    g_asked = TavixClientToTavixInteger(g_nesting, 42);
    recording::R(data)->add(g_asked == 0 ? "asked: 0" : "asked");
}
/* A value asked of the kernel from inside a callback is answered while the
   kernel waits for the callback's answer. After any other message the
   kernel goes on with the evaluation: the request's reply would be read
   from the evaluation's end and result word, and the evaluation's result
   from the reply. It is refused as an evaluation is, and both keep their
   own words. */
TEST_F(KernhostCallbacks, AValueIsAskedOnlyInACallbackTheKernelWaitsFor)
{
    const std::string refused =
        "error -1: a request cannot go to the kernel inside a callback that the kernel does not wait for";
    struct Case {
        const char *statement;
        void (*arm)(CallBackVector *);
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"standin_push(10, \"3\", \"hi\"):", [](CallBackVector *v) { v->textCallBack = InsideText; },
         {"text 3: hi", refused, "asked: 0"}},
        {"standin_push(1, \"7\", \"bad\"):", [](CallBackVector *v) { v->errorCallBack = InsideError; },
         {"error 7: bad", refused, "asked: 0"}},
        {"standin_push(2, \"120 4096 0.25\"):", [](CallBackVector *v) { v->statusCallBack = InsideStatus; },
         {"status 120 4096 0.25", refused, "asked: 0"}},
        {"standin_push(6, \"f\", \"w\"):", [](CallBackVector *v) { v->redirectCallBack = InsideRedirect; },
         {"redirect f w", refused, "asked: 0"}},
        {"standin_push(24):", [](CallBackVector *v) { v->restartCallBack = InsideRestart; },
         {"restart", refused, "asked: 0"}},
        {"standin_push(5, 0):", [](CallBackVector *v) { v->readLineCallBack = InsideReadLine; },
         {"readline 0", "asked", "text 3: answer: typed"}},
        {"standin_push(7, \"go\"):", [](CallBackVector *v) { v->callBackCallBack = InsideCallBack; },
         {"callback: go", "asked", "text 3: answer: done"}},
    };
    g_nesting = k;
    g_inside = Ask;
    rec.readLine.set("typed");
    rec.callBack.set("done");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        *k->callbacks = recording::Full();
        c.arm(k->callbacks);
        g_askOnce = true;
        g_asked = 0;
        ALGEB w = TavixClientEvaluate(k, c.statement, &rec);
        EXPECT_EQ(rec.take(), c.log);
        *k->callbacks = recording::Full();
        ASSERT_EQ(IsKernelAlive(k), 1);
        EXPECT_NE(TavixClientIsProperty(k, w, TAVIX_PROPERTY_NULL), 0) << "the evaluation's own result";
        if (g_asked != 0) {
            EXPECT_EQ(TavixClientTavixToInteger64(k, g_asked), 42);
        }
        EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientEvaluate(k, "2+3:", &rec)), 5);
        EXPECT_EQ(rec.take(), std::vector<std::string>{});
    }
}

} // namespace

namespace {

/* Sends a front end's evaluation of 1+1 once, from inside a callback,
   waiting for its messages or leaving them to the status poll. */
int g_sendWait;
void SendOnce(void *data)
{
    if (!g_askOnce)
        return;
    g_askOnce = false;
    int sent = TavixEvaluateDAG(g_nesting, parseOne("1+1"), 1, g_sendWait, nullptr, data, nullptr);
    recording::R(data)->add(sent == 0 ? "sent" : "not sent");
}

/* A front end's evaluation sent from inside an embedder's evaluation: after
   a message the kernel goes on from, its messages would be read by the
   callback loop (and the embedder's by the evaluation's loop); and an
   evaluation left to the status poll while the callback loop still reads
   would have its messages read by that loop, on a socket the poll has made
   non-blocking. Both are refused before anything is sent, and the
   connection goes on in step. */
TEST_F(KernhostCallbacks, AFrontEndsEvaluationIsNotSentWhereItsMessagesWouldBeReadByAnother)
{
    struct Case {
        const char *statement;
        int wait;
        void (*arm)(CallBackVector *);
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"standin_push(10, \"3\", \"hi\"):", 1, [](CallBackVector *v) { v->textCallBack = InsideText; },
         {"text 3: hi", "not sent"}},
        {"standin_push(10, \"3\", \"hi\"):", 0, [](CallBackVector *v) { v->textCallBack = InsideText; },
         {"text 3: hi", "not sent"}},
        {"standin_push(5, 0):", 0, [](CallBackVector *v) { v->readLineCallBack = InsideReadLine; },
         {"readline 0", "not sent", "text 3: answer: typed"}},
    };
    g_nesting = k;
    g_inside = SendOnce;
    rec.readLine.set("typed");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement + std::string(c.wait ? " waiting" : " polled"));
        *k->callbacks = recording::Full();
        c.arm(k->callbacks);
        g_askOnce = true;
        g_sendWait = c.wait;
        ALGEB w = TavixClientEvaluate(k, c.statement, &rec);
        *k->callbacks = recording::Full();
        EXPECT_EQ(rec.take(), c.log);
        ASSERT_EQ(IsKernelAlive(k), 1);
        EXPECT_EQ(TavixServerStatus(k), KERNEL_IDLE);
        EXPECT_NE(TavixClientIsProperty(k, w, TAVIX_PROPERTY_NULL), 0) << "the evaluation's own result";
        EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientEvaluate(k, "2+3:", &rec)), 5);
        EXPECT_EQ(rec.take(), std::vector<std::string>{});
    }
}

} // namespace
