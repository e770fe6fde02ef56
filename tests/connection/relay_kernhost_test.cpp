// The connection to a kernel started on its own and reached by host and
// port, as across a network: a relay between client and kernel splits each
// direction at random bytes, pauses between the pieces, lets several frames
// arrive in one read, holds a direction back or cuts the connection mid-frame.
// Values must arrive whole or not at all, the status poll must not report a
// message before all of it is in, and a cut must end in a dead kernel, never
// a hang or a partial value handed on as whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "connection/client_api.h"
#include "connection/evaluate.h"
#include "connection/status_poll.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/relay.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;

/* What the callbacks were told without the evaluation's data: a kernel
   that can no longer be followed is reported so. */
std::vector<std::string> g_fatal;

std::vector<std::string> *Into(void *data)
{
    return data != nullptr ? static_cast<std::vector<std::string> *>(data) : &g_fatal;
}
void RecordText(void *data, int tag, const char *text)
{
    Into(data)->push_back("text " + std::to_string(tag) + ": " + text);
}
void RecordError(void *data, long, const char *message)
{
    Into(data)->push_back(std::string("error: ") + message);
}

ALGEB Record(void *data, const char *name, ALGEB args)
{
    static_cast<std::vector<std::string> *>(data)->push_back(std::string(name) + ": " + dump(args));
    return strinstall((std::string("answer to ") + name).c_str());
}

class RelayedKernel : public KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    StreamTable *table = nullptr;
    std::vector<std::string> seen;

    void TearDown() override
    {
        Quit();
        KernhostConnection::TearDown();
    }
    void Open(RelayOptions options)
    {
        Quit();
        replyscript::StartFrontEnd("Embedded Interface, test");
        k = StartThroughRelay(options);
        ASSERT_NE(k, nullptr) << errorText;
        table = NewStreamTable(16);
        SetGenericStreamHandler(table, Record);
        k->callbacks->textCallBack = RecordText;
        k->callbacks->errorCallBack = RecordError;
    }
    void Quit()
    {
        if (k == nullptr)
            return;
        TavixClientQuit(k);
        k = nullptr;
        DeleteStreamTable(table);
        table = nullptr;
        replyscript::EndFrontEnd();
        EndRelayedKernel();
    }
    std::vector<std::string> Evaluate(const std::string &statement, int *status = nullptr)
    {
        seen.clear();
        ALGEB x = parseOne(statement);
        EXPECT_NE(x, 0u) << statement;
        int r = TavixEvaluateDAG(k, x, 1, 1, table, &seen, nullptr);
        if (status)
            *status = r;
        else
            EXPECT_EQ(r, 0) << statement;
        return seen;
    }
};

/* A string literal of the language holding every byte value 1..255. */
std::string EveryByteLiteral()
{
    std::string s = "\"";
    for (int b = 1; b < 256; b++) {
        if (b == '"' || b == '\\')
            s += '\\';
        s += (char)b;
    }
    return s + "\"";
}

TEST_F(RelayedKernel, MessagesArriveWholeHoweverTheBytesAreSplitOrMerged)
{
    const std::vector<std::string> statements = {
        "print(" + EveryByteLiteral() + ")",
        "standin_flood(300, [1, -2.5, x^2])",
        "standin_stream(LPRINT, a, [1, 2])",
        "print(standin_module())",
    };
    std::vector<std::vector<std::string>> whole;
    struct Case {
        const char *why;
        RelayOptions options;
    } cases[] = {
        {"as one piece", {1 << 16, 0, 1}},
        {"byte by byte", {1, 0, 2}},
        {"small pieces with pauses", {3, 2, 3}},
        {"pieces that join frames", {700, 1, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Open(c.options);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::vector<std::string>> got;
        for (const std::string &statement : statements) {
            got.push_back(Evaluate(statement));
            EXPECT_FALSE(got.back().empty()) << statement;
        }
        EXPECT_TRUE(IsKernelAlive(k));
        if (whole.empty())
            whole = got;
        else
            EXPECT_EQ(got, whole);
        Quit();
    }
}

/* Polls until the kernel is idle or dead; the results on the way and the
   final status as "status N". */
std::vector<std::string> PollToEnd(TavixKernel *k)
{
    std::vector<std::string> out;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        int status = TavixServerStatus(k);
        if (status == KERNEL_IDLE || status == KERNEL_DEAD) {
            out.push_back("status " + std::to_string(status));
            return out;
        }
        if (status == KERNEL_RESULT_READY)
            out.push_back(dump(GetResult(k)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.push_back("(no end in 20 s)");
    return out;
}

TEST_F(RelayedKernel, AConnectionCutMidFrameLeavesADeadKernelAndNoPartialValue)
{
    const std::string text(200, 'x');
    enum How { REPLY_LOOP, STATUS_POLL, CLIENT_VALUE };
    struct Case {
        const char *why;
        How how;
        Relay::Direction direction;
        int64_t after;
    } cases[] = {
        {"reply loop, before the tag", REPLY_LOOP, Relay::TO_CLIENT, 0},
        {"reply loop, inside the length", REPLY_LOOP, Relay::TO_CLIENT, 3},
        {"reply loop, inside the text", REPLY_LOOP, Relay::TO_CLIENT, 40},
        {"reply loop, the statement cut on its way", REPLY_LOOP, Relay::TO_KERNEL, 9},
        {"status poll, inside the length", STATUS_POLL, Relay::TO_CLIENT, 2},
        {"status poll, inside the text", STATUS_POLL, Relay::TO_CLIENT, 60},
        {"status poll, the statement cut on its way", STATUS_POLL, Relay::TO_KERNEL, 30},
        {"a value, inside its text", CLIENT_VALUE, Relay::TO_CLIENT, 50},
        {"a value, the request cut on its way", CLIENT_VALUE, Relay::TO_KERNEL, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Open(RelayOptions{5, 0, (unsigned)c.after});
        ASSERT_FALSE(HasFatalFailure());
        relay->cutAfter(c.direction, c.after);
        auto start = std::chrono::steady_clock::now();
        const std::string statement = "print(\"" + text + "\")";
        switch (c.how) {
        case REPLY_LOOP: {
            int status = 0;
            std::vector<std::string> got = Evaluate(statement, &status);
            EXPECT_TRUE(got.empty()) << got[0];
            break;
        }
        case STATUS_POLL:
            ASSERT_EQ(TavixEvaluateDAG(k, parseOne(statement), 1, 0, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(PollToEnd(k), (std::vector<std::string>{"status " + std::to_string(KERNEL_DEAD)}));
            break;
        case CLIENT_VALUE: {
            // The value stays in the kernel until its text is asked for.
            relay->cutAfter(c.direction, -1);
            seen.clear();
            g_fatal.clear();
            ALGEB value = TavixClientEvaluate(k, ("\"" + text + "\":").c_str(), &seen);
            EXPECT_NE(value, (ALGEB)0) << testing::PrintToString(seen) << testing::PrintToString(g_fatal);
            relay->cutAfter(c.direction, c.after);
            char *back = TavixClientTavixToString(k, value);
            EXPECT_EQ(back, nullptr) << back;
            std::free(back);
            for (const std::string &line : g_fatal)
                EXPECT_EQ(line.find("xxx"), std::string::npos) << line;
            break;
        }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(IsKernelAlive(k));
        Quit();
    }
}

std::atomic<int> g_pollsSeen{0};
int InterruptAtOnce() { return ++g_pollsSeen, 1; }

TEST_F(RelayedKernel, AFloodInterruptedEndsInStepWhateverThePieces)
{
    struct Case {
        const char *why;
        RelayOptions options;
    } cases[] = {
        {"byte by byte", {1, 0, 5}},
        {"pieces that join frames", {900, 1, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Open(c.options);
        ASSERT_FALSE(HasFatalFailure());
        g_pollsSeen = 0;
        seen.clear();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(TavixEvaluateDAG(k, parseOne("standin_flood(1000000, [a, \"b\"])"), 1, 1, table, &seen,
                                   InterruptAtOnce),
                  0);
        // Only a bound on a hang: what shows the interrupt is the flood cut
        // short, below. Byte by byte under Wine, the prints already sent
        // when the interrupt comes take from seconds to two and a half
        // minutes to pass the relay, by how many there are and how busy two
        // cores are.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(240));
        ASSERT_FALSE(seen.empty());
        EXPECT_LT(seen.size(), 1000000u);
        for (size_t i = 0; i + 2 < seen.size(); i++)
            ASSERT_EQ(seen[i], "PRINT: (LIST((a, \"b\")))") << i;
        EXPECT_EQ(seen.back(), "DONE: ()");
        EXPECT_TRUE(IsKernelAlive(k));
        EXPECT_EQ(Evaluate("standin_flood(2, v)"), (std::vector<std::string>{"PRINT: (v)", "PRINT: (v)"}));
        Quit();
    }
}

TEST_F(RelayedKernel, TheStatusPollReportsAMessageOnlyOnceAllOfItIsIn)
{
    Open(RelayOptions{2, 3, 7});
    ASSERT_FALSE(HasFatalFailure());
    const std::string text(300, 'y');
    ASSERT_EQ(TavixEvaluateDAG(k, parseOne("print(\"" + text + "\", 1.5)"), 1, 0, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> results;
    int polls = 0;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = KERNEL_BUSY;
    while (std::chrono::steady_clock::now() < limit) {
        auto before = std::chrono::steady_clock::now();
        status = TavixServerStatus(k);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200)) << "a poll waited";
        polls++;
        if (status == KERNEL_IDLE || status == KERNEL_DEAD)
            break;
        if (status == KERNEL_RESULT_READY)
            results.push_back(dump(GetResult(k)));
    }
    EXPECT_EQ(status, KERNEL_IDLE);
    EXPECT_EQ(results, (std::vector<std::string>{"INTERFACE_PRINT(\"" + text + "\", FLOAT(15, -1, ()))"}));
    EXPECT_GT(polls, 20) << "the message came in many pieces";
}

} // namespace
