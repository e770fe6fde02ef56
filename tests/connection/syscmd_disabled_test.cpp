// After disable_syscalls nothing runs for the rest of the process, whatever
// the error procedure in force does. A program of its own, since the switch
// cannot be turned back on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/callbackstack.h"
#include "connection/resulthandler.h"
#include "connection/streamtable.h"
#include "connection/syscmd.h"
#include "core/errors.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tests/connection/expr_text.h"
#include "tests/connection/recording_vector.h"
#include "tests/core/expression_area_fixture.h"

namespace {

struct Reported {
    std::vector<std::string> messages;
};

// A procedure that returns instead of throwing: the refusal must hold anyway.
ALGEB Record(const char *message, void *data)
{
    static_cast<Reported *>(data)->messages.push_back(message);
    return 0;
}

class DisabledSystemCommands : public ExpressionArea {};

TEST_F(DisabledSystemCommands, NothingRunsAndTheRefusalIsReported)
{
    const std::string dir = hosttest_temp_dir();
    const std::string probe = dir + (HOST_IS_WINDOWS ? "\\probe" : "/probe");
    hosttest_set_env(HOST_IS_WINDOWS ? "TMP" : "TMPDIR", dir.c_str());
    disable_syscalls();

    Reported reported;
    {
        ErrorProcGuard guard(Record, &reported);
        std::string command = "echo x > \"" + probe + "\"";
        EXPECT_EQ(callsys(command.data()), SYSCMD_NOT_RUN);
        std::string create = "CreateProcess:" + command;
        EXPECT_EQ(callsys(create.data()), SYSCMD_NOT_RUN);
        EXPECT_EQ(exprtext::Print(ssystem(command.c_str(), 0)), "[-1, \"\"]");
    }
    EXPECT_EQ(reported.messages, std::vector<std::string>(3, "permission denied, calls to system disabled"));
    EXPECT_FALSE(hosttest_exists(probe.c_str(), nullptr));
    int count = 0;
    char **entries = ListDirectory(dir.c_str(), &count);
    EXPECT_EQ(count, 2) << "no capture file was made";
    for (int i = 0; i < count; i++)
        free(entries[i]);
    free(entries);
    hosttest_remove_tree(dir);
}

// An embedder hears of the refusal through its errorCallBack, and the kernel
// gets the answer of a command that did not run.
TEST_F(DisabledSystemCommands, TheResultHandlerTellsTheEmbedder)
{
    disable_syscalls();
    InitializeOpenTavixAPI();
    ASSERT_NE(InitializeKernelResultHandler(1), nullptr);
    recording::Recording rec;
    rec.vector = recording::Full();
    ASSERT_EQ(UpdateStack(1, &rec.vector, &rec), 1);
    ALGEB system = DispatchInterfaceStream(
        nullptr, "SYSTEM", new3(HDR(EXPSEQ), naminstall("system"), strinstall("echo x")), &rec);
    ALGEB captured = DispatchInterfaceStream(
        nullptr, "SYSTEM", new3(HDR(EXPSEQ), naminstall("ssystem"), strinstall("echo x")), &rec);
    PopCallBackStack();
    EXPECT_EQ(system, ImmInt(SYSCMD_NOT_RUN));
    EXPECT_EQ(exprtext::Print(captured), "[-1, \"\"]");
    EXPECT_EQ(rec.take(), std::vector<std::string>(2, "error -1: permission denied, calls to system disabled"));
}

} // namespace
