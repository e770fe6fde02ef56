// The callback loop against kernhost and the stand-in engine: an embedder's
// statements drive every kind of callback message from the kernel's side,
// answers reach the kernel (which shows them back as text), procedure calls
// and the help lookup come back with the kernel's words and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/callbackloop.h"
#include "connection/callbackstack.h"
#include "connection/client_api.h"
#include "connection/stream_arguments.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/recording_vector.h"
#include "tests/connection/replyloop_script.h"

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
        AddStreamHandler(nullptr, "ZKR", Zkr);
    }
    void TearDown() override
    {
        if (k)
            TavixClientQuit(k);
        ReplaceStreamHandler(nullptr, "ZKR", nullptr);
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

} // namespace
