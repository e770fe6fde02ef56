// The error rule under errorbreak 2 with a kernel reached across a slow
// link (the test relay, one byte every 40 ms): an interrupt is a message the
// kernel does not wait on, so by the time the client has read all of it the
// kernel may have ended the statement, with the end still on its way. A
// read-unit question asked then is answered behind the end tags, and the
// answer ended the next statement before its own output, shifting every
// result after it by one statement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection/evaluate.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_output.h"
#include "tests/connection/relay.h"
#include "tests/core/parser_fixture.h"
#include "tests/tavixterm/kernhost_fixture.h"

namespace {

ALGEB RecordStream(void *data, const char *name, ALGEB args)
{
    static_cast<std::vector<std::string> *>(data)->push_back(std::string(name) + ": " + dump(args));
    return GetNULL();
}

/* As tavixterm's INTR handler: the interrupt is shown, then the rule. */
ALGEB ShowInterrupt(void *data, ALGEB args)
{
    RecordStream(data, "INTR", args);
    ttyErrorRule();
    return GetNULL();
}

int InterruptNow() { return 1; }

class ErrorRuleAcrossASlowLink : public TavixtermKernhost {
protected:
    StreamTable *table = nullptr;
    SWORD savedBreak = 0;
    HostTestChild kernel;
    bool kernelRuns = false;
    std::unique_ptr<Relay> relay;

    void TearDown() override
    {
        ttyKernel = nullptr;
        if (k)
            TavixClientQuit(k);
        k = nullptr;
        EndRelayed();
        if (table)
            DeleteStreamTable(table);
        defaultLumoVariables.errorBreak = savedBreak;
        ttyErrorBreakFlag = 0;
        hosttest_set_env("TAVIX_STANDIN_SETTLE_MS", nullptr);
        hosttest_set_env("TAVIX_STANDIN_RUNIT0", nullptr);
        TavixtermKernhost::TearDown();
    }
    /* A kernel started with -noclient, reached through the relay. */
    TavixKernel *StartThroughRelay(RelayOptions options)
    {
        std::string out = join_path(root, "kernhost.out"), err = join_path(root, "kernhost.err");
        std::remove(out.c_str());
        std::string kernhost = join_path(join_path(root, HOST_BIN_FOLDER), "kernhost" HOST_PROGRAM_SUFFIX);
        if (!hosttest_child_start({kernhost, "-noclient"}, out, err, {}, &kernel))
            return nullptr;
        kernelRuns = true;
        const int port = relay_kernel_port(out.c_str());
        if (port < 0)
            return nullptr;
        relay = std::make_unique<Relay>(port, options);
        return TavixClientInitialize("localhost", relay->port(), 0, 0, "client info", errorText, 0, nullptr,
                                     nullptr, nullptr, 1);
    }
    void EndRelayed()
    {
        if (kernelRuns)
            hosttest_child_wait(&kernel, 20000);
        kernelRuns = false;
        relay.reset();
    }
    std::vector<std::string> Evaluate(const std::string &statement, QueryInterruptProc poll = nullptr)
    {
        std::vector<std::string> seen;
        EXPECT_EQ(TavixEvaluateDAG(k, parseOne(statement), 1, 1, table, &seen, poll), 0) << statement;
        ttyErrorRuleAfterStatement();
        return seen;
    }
};

TEST_F(ErrorRuleAcrossASlowLink, AnInterruptShownLeavesTheNextResultsInStep)
{
    struct Case {
        const char *unit; /* the kernel's answer to the read-unit question */
        int flag;         /* the error rule's verdict */
    } cases[] = {{"0", 1}, {"1", 0}};
    savedBreak = defaultLumoVariables.errorBreak;
    defaultLumoVariables.errorBreak = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("read unit ") + c.unit);
        // The kernel does not hold the end of the statement back at all:
        // the question always comes after it, as across any slow link.
        hosttest_set_env("TAVIX_STANDIN_SETTLE_MS", "0");
        hosttest_set_env("TAVIX_STANDIN_RUNIT0", c.unit);
        ttyKernel = nullptr;
        if (k)
            TavixClientQuit(k);
        RelayOptions slow;
        slow.maxPiece = 1;
        slow.minPauseMs = slow.maxPauseMs = 40;
        k = StartThroughRelay(slow);
        ASSERT_NE(k, nullptr) << errorText;
        ttyKernel = k;
        ttyErrorBreakFlag = 0;
        table = NewStreamTable(16);
        SetGenericStreamHandler(table, RecordStream);
        AddStreamHandler(table, "INTR", ShowInterrupt);

        std::vector<std::string> interrupted = Evaluate("standin_busy(20000)", InterruptNow);
        ASSERT_FALSE(interrupted.empty());
        EXPECT_EQ(interrupted[0], "INTR: ()");
        EXPECT_EQ(Evaluate("print(5)"), (std::vector<std::string>{"PRINT: (5)"}));
        EXPECT_EQ(Evaluate("print(6)"), (std::vector<std::string>{"PRINT: (6)"}));
        EXPECT_EQ(ttyErrorBreakFlag, c.flag);
        EXPECT_TRUE(IsKernelAlive(k));

        ttyKernel = nullptr;
        TavixClientQuit(k);
        k = nullptr;
        DeleteStreamTable(table);
        table = nullptr;
        EndRelayed();
    }
}

} // namespace
