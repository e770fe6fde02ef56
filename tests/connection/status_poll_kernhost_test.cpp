// The status poll against kernhost and the stand-in engine, as a front end
// with an event loop uses it: statements sent without waiting, then polls
// between other work until the kernel is idle again, requests answered as
// they come, interrupts sent from the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "connection/client_api.h"
#include "connection/evaluate.h"
#include "connection/status_poll.h"
#include "core/constants.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;
using replyscript::EndFrontEnd;
using replyscript::StartFrontEnd;

const char *const kPollKnobs[] = {"TAVIX_STANDIN_DRIBBLE", "TAVIX_STANDIN_DONE_FIRST"};

class KernhostPoll : public KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    bool frontEnd = false;

    void TearDown() override
    {
        if (k)
            TavixClientQuit(k);
        if (frontEnd)
            EndFrontEnd();
        for (const char *knob : kPollKnobs)
            hosttest_set_env(knob, nullptr);
        KernhostConnection::TearDown();
    }
    /* Starts the kernel with the knobs set (name, value pairs). */
    void StartWith(const std::vector<std::pair<const char *, const char *>> &knobs)
    {
        for (const auto &[knob, value] : knobs)
            hosttest_set_env(knob, value);
        StartFrontEnd("Embedded Interface, test");
        frontEnd = true;
        k = Start();
        ASSERT_NE(k, nullptr) << errorText;
    }
    void Send(const std::string &statement)
    {
        ALGEB x = parseOne(statement);
        ASSERT_NE(x, 0u) << statement;
        ASSERT_EQ(TavixEvaluateDAG(k, x, 1, 0, nullptr, nullptr, nullptr), 0);
    }
    /*
    ** Polls until the kernel is idle or dead, a millisecond of other work
    ** between polls, and gives every result; requests are answered with
    ** "answer to NAME". The interrupt goes out at the given busy poll. The
    ** final status ends the list as "status N".
    */
    std::vector<std::string> PollToEnd(int interruptAtPoll = -1)
    {
        std::vector<std::string> seen;
        int busyPolls = 0;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            int status = TavixServerStatus(k);
            if (status == KERNEL_IDLE || status == KERNEL_DEAD) {
                seen.push_back("status " + std::to_string(status));
                return seen;
            }
            if (status == KERNEL_RESULT_READY) {
                ALGEB r = GetResult(k);
                seen.push_back(dump(r));
                std::string head = NodeText(DAGElem(r, 1));
                if (k->lastTag == TAG_STREAM_REQUEST)
                    TavixSendStreamDAGResult(k, strinstall(("answer to " + head.substr(10)).c_str()));
                continue;
            }
            if (busyPolls++ == interruptAtPoll) {
                EXPECT_EQ(TavixInterrupt(k, nullptr), 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seen.push_back("(no end in 30 s)");
        return seen;
    }
};

TEST_F(KernhostPoll, DribbledStreamsAndRequestsArriveWhole)
{
    StartWith({{"TAVIX_STANDIN_DRIBBLE", "1"}});
    Send("print(x^2, \"two\")");
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(PROD(x, 2), \"two\")", "status 1"}));
    Send("standin_stream(LPRINT, a, [1, 2])");
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_LPRINT(a, LIST((1, 2)))",
                                                     "INTERFACE_PRINT(\"answer to LPRINT\")", "status 1"}));
    Send("standin_push(19)");
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_DONE()", "status 1"}));
    EXPECT_TRUE(IsKernelAlive(k));
}

TEST_F(KernhostPoll, BusyKernelInterruptedFromTheLoop)
{
    struct Case {
        const char *doneFirst;
        bool opcode40;
    } cases[] = {{nullptr, false}, {"1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doneFirst ? "DONE first" : "INTR first");
        StartWith({{"TAVIX_STANDIN_DONE_FIRST", c.doneFirst}});
        auto start = std::chrono::steady_clock::now();
        Send("standin_busy(20000)");
        ASSERT_TRUE(AwaitLogged("opcode 33"));
        EXPECT_EQ(PollToEnd(5), (std::vector<std::string>{"INTERFACE_INTR()", "INTERFACE_DONE()", "status 1"}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(AwaitLogged("oob 0"));
        if (c.opcode40) {
            EXPECT_TRUE(AwaitLogged("opcode 40"));
        }
        Send("print(after)");
        EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(after)", "status 1"}));
        EXPECT_EQ(Count("opcode 40"), c.opcode40 ? 1 : 0);
        TavixClientQuit(k);
        k = nullptr;
        EndFrontEnd();
        frontEnd = false;
        hosttest_set_env("TAVIX_STANDIN_DONE_FIRST", nullptr);
        std::remove(log.c_str());
    }
}

TEST_F(KernhostPoll, AKernelThatFailedToStartIsAcknowledgedAndDead)
{
    StartWith({{"TAVIX_STANDIN_FAIL", "init"}});
    Send("print(x)");
    std::vector<std::string> seen = PollToEnd();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("INTERFACE_INIT_FAILURE(EQUATION(error, \"", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "status 4");
    EXPECT_TRUE(AwaitLogged("start failure acknowledged"));
}

} // namespace

namespace {

/* A value asked of the kernel while the poll reads an evaluation's messages
   would take those messages for its reply, and the poll the reply for
   messages: the call gives 0 and sends nothing, and the evaluation's
   messages all come. Once a stream request has been handed over, the kernel
   waits for its answer and serves values meanwhile. */
TEST_F(KernhostPoll, AValueAskedDuringAnEvaluationWaitsForItsEnd)
{
    StartWith({});
    Send("print(x^2, \"two\")");
    EXPECT_EQ(TavixClientToTavixInteger(k, 42), (ALGEB)0);
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(PROD(x, 2), \"two\")", "status 1"}));
    EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientToTavixInteger(k, 42)), 42);

    Send("standin_stream(LPRINT, a)");
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TavixServerStatus(k) != KERNEL_RESULT_READY && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(dump(GetResult(k)), "INTERFACE_LPRINT(a)");
    EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientToTavixInteger(k, 7)), 7);
    TavixSendStreamDAGResult(k, strinstall("answer to LPRINT"));
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(\"answer to LPRINT\")", "status 1"}));
    EXPECT_TRUE(IsKernelAlive(k));
}

} // namespace

namespace {

/* A second evaluation while the poll still reads the first's messages:
   the poll would take up the new one where the old one stood (in the middle
   of a frame, or after an end tag that ends only the first), so it is
   refused, nothing is sent, and the first's messages all come. Dribbled,
   the second comes while the poll holds half a frame. */
TEST_F(KernhostPoll, ASecondEvaluationWaitsForTheFirstsEnd)
{
    struct Case {
        const char *dribble;
        int wait;
    } cases[] = {{nullptr, 0}, {"1", 0}, {nullptr, 1}, {"1", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dribble ? "dribbled" : "whole") + (c.wait ? ", waiting" : ", polled"));
        StartWith({{"TAVIX_STANDIN_DRIBBLE", c.dribble}});
        Send("print(first)");
        if (c.dribble) {
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while ((k->pollPhase != 2 || k->partial.phase == 0) && std::chrono::steady_clock::now() < limit) {
                ASSERT_EQ(TavixServerStatus(k), KERNEL_BUSY);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(TavixEvaluateDAG(k, parseOne("print(second)"), 1, c.wait, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(first)", "status 1"}));
        Send("print(third)");
        EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(third)", "status 1"}));
        for (const std::string &line : FileLines(log))
            EXPECT_EQ(line.find("second"), std::string::npos) << line;
        EXPECT_TRUE(IsKernelAlive(k));
        TavixClientQuit(k);
        k = nullptr;
        EndFrontEnd();
        frontEnd = false;
        hosttest_set_env("TAVIX_STANDIN_DRIBBLE", nullptr);
        std::remove(log.c_str());
    }
}

/* A stream request is open from the poll's handing it over to its answer.
   Before, its name and payload are still on their way, and a value asked
   would read them as its reply; after, the kernel goes on with the
   evaluation, and a value asked would read the evaluation's messages, a
   second answer reach the kernel after the evaluation as a stray frame.
   All three send nothing; so does an evaluation without wait meanwhile,
   whose end tag the poll would take for the end of the one it follows. */
TEST_F(KernhostPoll, AnAnsweredRequestTakesNoMoreUntilTheNext)
{
    StartWith({{"TAVIX_STANDIN_DRIBBLE", "1"}});
    Send("standin_stream(LPRINT, a)");
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((k->lastTag != TAG_STREAM_REQUEST || k->pollPhase == 0) && std::chrono::steady_clock::now() < limit) {
        ASSERT_EQ(TavixServerStatus(k), KERNEL_BUSY);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(TavixClientToTavixInteger(k, 42), (ALGEB)0);
    while (TavixServerStatus(k) != KERNEL_RESULT_READY && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(dump(GetResult(k)), "INTERFACE_LPRINT(a)");
    EXPECT_EQ(TavixEvaluateDAG(k, parseOne("print(nested)"), 1, 0, nullptr, nullptr, nullptr), -1);
    TavixSendStreamDAGResult(k, strinstall("answer to LPRINT"));
    EXPECT_EQ(TavixClientToTavixInteger(k, 42), (ALGEB)0);
    TavixSendStreamDAGResult(k, strinstall("second answer"));
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(\"answer to LPRINT\")", "status 1"}));
    Send("print(after)");
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(after)", "status 1"}));
    EXPECT_EQ(Count("quit preamble"), 0);
    EXPECT_TRUE(IsKernelAlive(k));
}

} // namespace

namespace {

/* A waiting evaluation that the front end nests in a request the poll
   handed over runs its loop on a blocking socket; the poll, taking up the
   outer evaluation afterwards, reads on the socket as it left it, never
   waiting while the kernel waits for the request's answer. */
TEST_F(KernhostPoll, AWaitingEvaluationInARequestLeavesThePollNonBlocking)
{
    StartWith({});
    Send("standin_stream(LPRINT, a)");
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TavixServerStatus(k) != KERNEL_RESULT_READY && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(dump(GetResult(k)), "INTERFACE_LPRINT(a)");
    ASSERT_EQ(TavixEvaluateDAG(k, parseOne("print(nested)"), 1, 1, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(k->socketMode, 0) << "the next poll would wait for the kernel";
    EXPECT_EQ(TavixServerStatus(k), KERNEL_BUSY);
    TavixSendStreamDAGResult(k, strinstall("answer to LPRINT"));
    EXPECT_EQ(PollToEnd(), (std::vector<std::string>{"INTERFACE_PRINT(\"answer to LPRINT\")", "status 1"}));
    bool nestedRan = false;
    for (const std::string &line : FileLines(log))
        nestedRan = nestedRan || (line.rfind("statement", 0) == 0 && line.find("nested") != std::string::npos);
    EXPECT_TRUE(nestedRan);
    EXPECT_TRUE(IsKernelAlive(k));
}

} // namespace
