// The connection against the real kernhost and the stand-in engine, both
// copied into the bin folder of a fixture installation, over loopback: the
// engine's log shows what reached the kernel, and no kernel process may be
// left once a call returns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "tests/connection/kernhost_fixture.h"

namespace {

using namespace kernhostfixture;

TEST_F(KernhostConnection, StartHandshakeAndQuitWhileIdle)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    EXPECT_EQ(TavixKernelID(k), 1);
    EXPECT_EQ(GetInfoFromKernelStruct(k, nullptr, nullptr), 12345);
    EXPECT_TRUE(Logged("handshake 1 [client info] id 1"));
    uint32_t pid = getTavixKernelProcInfo(k)->processId;
    EXPECT_TRUE(host_process_exists(pid));
    TavixClientQuit(k);
    EXPECT_TRUE(Logged("opcode 9"));
    EXPECT_FALSE(Logged("quit preamble"));
    EXPECT_TRUE(Logged("call CloseMainSocket")) << "kernhost ended by itself";
    EXPECT_FALSE(host_process_exists(pid));
}

// An embedder that starts and quits its kernel over and over, as one that
// restarts on every job does, takes no more expression memory each time:
// the connection's tables go on serving rather than piling up.
TEST_F(KernhostConnection, StartsOneAfterAnotherTakeNoMoreExpressionMemory)
{
    const ALGEB names = lumoEngineState.nametab, strings = lumoEngineState.strtab, put = puttab;
    CreateDAGArea();
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    TavixClientQuit(k);
    ALGEB before = TotalSizeDAGArea();
    for (int i = 0; i < 5 && k != nullptr; i++) {
        k = Start();
        EXPECT_NE(k, nullptr) << errorText;
        if (k != nullptr)
            TavixClientQuit(k);
    }
    EXPECT_EQ(TotalSizeDAGArea(), before);
    FreeDAGArea();
    lumoEngineState.nametab = names;
    lumoEngineState.strtab = strings;
    puttab = put;
}

TEST_F(KernhostConnection, QuitWhileBusyAnswersTheKernelFirst)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    EvaluateBusy(k, 20000);
    uint32_t pid = getTavixKernelProcInfo(k)->processId;
    auto start = std::chrono::steady_clock::now();
    TavixClientQuit(k);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the kernel was not waited out";
    std::vector<std::string> lines = FileLines(log);
    std::vector<std::string> tail;
    for (const std::string &l : lines)
        if (l == "quit preamble" || l.rfind("opcode ", 0) == 0) tail.push_back(l);
    EXPECT_EQ(tail, (std::vector<std::string>{"opcode 33", "quit preamble", "opcode 9"}));
    EXPECT_FALSE(host_process_exists(pid));
}

TEST_F(KernhostConnection, InterruptReachesOnlyABusyKernel)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    EXPECT_EQ(TavixInterrupt(k, nullptr), 0);
    EvaluateBusy(k, 20000);
    EXPECT_EQ(TavixInterrupt(k, nullptr), 1);
    EXPECT_TRUE(AwaitLogged("oob 0"));
    k->busy = 0;
    TavixClientQuit(k);
    EXPECT_EQ(Count("oob 0"), 1);
}

// An embedding program's SIGINT handler takes three arguments and a mask of
// its own; an interrupt sent for it (from its GUI thread, say) must leave
// that as it was, not put back the handler's address alone, which calls it
// with one argument from then on and lets other signals into it.
TEST_F(KernhostConnection, AnInterruptLeavesTheEmbeddersHandlerAsItWas)
{
    if (!hosttest_interrupt_handler_with_info(true)) GTEST_SKIP() << "handlers take one argument here";
    const std::string before = hosttest_interrupt_disposition();
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    EvaluateBusy(k, 20000);
    EXPECT_EQ(TavixInterrupt(k, nullptr), 1);
    EXPECT_TRUE(AwaitLogged("oob 0"));
    EXPECT_EQ(hosttest_interrupt_disposition(), before);
    k->busy = 0;
    TavixClientQuit(k);
    hosttest_interrupt_handler_with_info(false);
}

// A program started with some of its standard streams closed (a service, a
// daemon) starts a kernel as any other does. Its next descriptors take the
// free low numbers: the pipe's write end then was one the kernel takes as a
// standard stream, closed on exec, so the port never came; and the socket
// was standard output, where any note written would go into the wire.
TEST_F(KernhostConnection, AProgramWithoutItsStandardStreamsStartsAKernel)
{
    const struct {
        int closed; /* 1 input, 2 output, 4 error */
        const char *what;
    } cases[] = {
        {1, "no standard input"},
        {3, "no standard input or output"},
        {6, "no standard output or error"},
        {7, "none of the three"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!hosttest_close_standard_streams(c.closed)) GTEST_SKIP() << "standard streams are handles apart here";
        TavixKernel *k = Start();
        int socket = getTavixKernelSocket(k);
        int id = TavixKernelID(k);
        if (k) TavixClientQuit(k);
        hosttest_reopen_standard_streams();
        EXPECT_NE(k, nullptr) << errorText;
        EXPECT_EQ(id, 1);
        EXPECT_GT(socket, 2) << "the kernel's socket took a standard stream's number";
    }
}

TEST_F(KernhostConnection, ArgumentsReachTheEngineUnchanged)
{
    const std::vector<std::string> passed = {"two words", "say \"hi\"", "C:\\lib\\", "a\\\\\"b", "\"", "-b",
                                             "trailing\\\\", "tab\there"};
    TavixKernel *k = Start(passed);
    ASSERT_NE(k, nullptr) << errorText;
    TavixClientQuit(k);
    std::string expect = "call InitTavix " + std::to_string(passed.size() + 1) + " [" + kernhost + "]";
    for (const std::string &a : passed)
        expect += " [" + a + "]";
    EXPECT_TRUE(Logged(expect)) << expect;
}

// Windows starts no program whose command line passes 32,767 characters or
// whose working directory is deeper than MAX_PATH; Wine would start the
// kernel with its last arguments cut, or in its own Windows folder, or
// overrun the caller's memory. There the start fails and says so, and no
// kernel runs; on POSIX the kernel starts with everything as asked.
TEST_F(KernhostConnection, AStartWindowsCannotCarryOutWholeStartsNoKernel)
{
    std::string deep = root;
    for (char c : {'d', 'e'}) {
        deep = join_path(deep, std::string(150, c));
        std::u16string deep16(deep.begin(), deep.end()); /* ASCII */
        ASSERT_TRUE(hosttest_make_dir(deep.c_str(), deep16.c_str()));
    }
    struct Case {
        const char *what;
        int pieces;            /* arguments of 1,000 characters */
        const char *directory; /* null: the caller's */
    } cases[] = {{"a long command line", 40, nullptr}, {"a deep working directory", 1, deep.c_str()}};
    const std::string piece(1000, 'a');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(log.c_str());
        std::vector<std::string> args((size_t)c.pieces + 1, piece);
        args[0] = "/caller/program";
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        errorText[0] = 0;
        TavixKernel *k = TavixClientInitialize(nullptr, 0, 0, 0, "client info", errorText, (int)args.size(),
                                               argv.data(), kernhost.c_str(), c.directory, 1);
        if (HOST_IS_WINDOWS) {
            EXPECT_EQ(k, nullptr);
            EXPECT_EQ(std::string(errorText),
                      "could not start " + kernhost + ": could not create process, " + kernhost +
                          ": Could not create server process");
            EXPECT_TRUE(FileLines(log).empty()) << "a kernel started";
            if (k != nullptr)
                TavixClientQuit(k);
            continue;
        }
        ASSERT_NE(k, nullptr) << errorText;
        TavixClientQuit(k);
        std::string expect = "call InitTavix " + std::to_string(c.pieces + 1) + " [" + kernhost + "]";
        for (int i = 0; i < c.pieces; i++)
            expect += " [" + piece + "]";
        EXPECT_TRUE(Logged(expect));
    }
}

TEST_F(KernhostConnection, FailedStartsEndTheKernel)
{
    /* the reason of the step that failed follows the program's name */
    const std::string started = ": could not create process, " + kernhost + ": ";
    struct Case {
        const char *knob;
        const char *value;
        bool kernelWaitsOn; /* left alone, the kernel would wait for a client */
        std::string reason;
    } cases[] = {
        {"TAVIX_STANDIN_FAIL", "pipe-short", true, started + "the port was not announced"},
        {"TAVIX_STANDIN_FAIL", "pipe-minus1", true, started + "the announced port is not usable"},
        {"TAVIX_STANDIN_FAIL", "post", false, ": kernel did not complete the handshake"},
        {"TAVIX_STANDIN_KERNEL_ID", "0", false, ": kernel sent an unusable id 0"},
    };
    hosttest_set_env("TAVIX_STANDIN_ACCEPT_MS", "1500");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.knob) + "=" + c.value);
        std::remove(log.c_str());
        hosttest_set_env(c.knob, c.value);
        errorText[0] = 0;
        EXPECT_EQ(Start(), nullptr);
        hosttest_set_env(c.knob, nullptr);
        EXPECT_EQ(std::string(errorText), "could not start " + kernhost + c.reason);
        if (c.kernelWaitsOn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            EXPECT_FALSE(Logged("no client within 1500 ms")) << "the kernel outlived the failed start";
        }
    }
}

TEST_F(KernhostConnection, ConnectsToAKernelStartedWithNoClientByPortAndByHostAndPort)
{
    for (const char *host : {(const char *)nullptr, "localhost"}) {
        SCOPED_TRACE(host ? host : "(no host)");
        HostTestChild child;
        std::string out = join_path(root, "out"), err = join_path(root, "err");
        std::remove(out.c_str());
        ASSERT_TRUE(hosttest_child_start({kernhost, "-noclient"}, out, err, {}, &child));
        int port = -1;
        for (int i = 0; i < 1200 && port < 0; i++, std::this_thread::sleep_for(std::chrono::milliseconds(25))) {
            std::vector<std::string> lines = FileLines(out);
            if (!lines.empty() && lines[0].rfind("Server bound on port ", 0) == 0) port = std::atoi(lines[0].c_str() + 21);
        }
        ASSERT_GT(port, 0);
        TavixKernel *k = TavixClientInitialize(host, port, 0, 0, nullptr, errorText, 0, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(k, nullptr) << errorText;
        EXPECT_EQ(TavixKernelID(k), 1);
        TavixClientQuit(k);
        EXPECT_EQ(hosttest_child_wait(&child, 20000), 0);
    }
}

} // namespace
