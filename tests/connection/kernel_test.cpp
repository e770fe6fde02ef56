// The kernel connection against a scripted kernel process over loopback:
// starting (and every way a start can fail), the handshake, quit, disconnect
// and interrupt as the kernel sees the bytes, and that no kernel process is
// left running after any of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "connection/install_root.h"
#include "connection/kernel.h"
#include "core/constants.h"
#include "layout/namemap.h"
#include "probe_run.h"
#include "tests/failing_heap.h"

namespace {

std::string FakeKernel()
{
    std::string probe = probe_program();
    return probe.substr(0, probe.size() - std::string("host_probe" HOST_PROGRAM_SUFFIX).size()) +
           "fake_kernel" HOST_PROGRAM_SUFFIX;
}

/* The log's lines that start with prefix, with the prefix taken off. */
std::vector<std::string> Lines(const std::string &log, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : read_lines(log))
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

uint32_t LoggedPid(const std::string &log)
{
    std::vector<std::string> pid = Lines(log, "pid ");
    return pid.empty() ? 0 : (uint32_t)std::stoul(pid[0]);
}

/* Waits a little for a log line that a kernel writes after the client moved on. */
std::vector<std::string> AwaitLines(const std::string &log, const std::string &prefix)
{
    for (int i = 0; i < 200; i++) {
        std::vector<std::string> lines = Lines(log, prefix);
        if (!lines.empty()) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

struct KernelTest : TempDirTest {
    std::string log;
    char errorText[KERNEL_ERROR_TEXT_SIZE] = "";
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return; /* no folder: the paths below would land in / */
#ifdef TAVIX_TEST_LAUNCHER
        GTEST_SKIP() << "children of an emulated test cannot be started directly";
#endif
        log = join_path(root, "kernel.log");
        SetKernelWaitLimits(20000, 20000, 5000);
    }
    void TearDown() override
    {
        SetKernelWaitLimits(0, 0, 0);
        TempDirTest::TearDown();
    }
    /* Starts the fake kernel on its own, as another program would, in the
       given mode or none; the port it listens on, or 0 when it did not start
       or name one. */
    int StartListening(HostProcessInfo *info, const char *mode = nullptr)
    {
        std::string exe = FakeKernel(), logArg = "log=" + log;
        const char *argv[] = {exe.c_str(), logArg.c_str(), mode, nullptr};
        if (!CreateProcessUTF8(nullptr, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, info))
            return 0;
        std::vector<std::string> port = AwaitLines(log, "port ");
        return port.size() == 1 ? std::stoi(port[0]) : 0;
    }
    TavixKernel *Start(std::vector<std::string> extra = {}, const char *info = "client info")
    {
        std::vector<std::string> args = {"/caller/program", "log=" + log};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string exe = FakeKernel();
        return TavixClientInitialize(nullptr, 0, 0, 0, info, errorText, (int)args.size(), argv.data(),
                                     exe.c_str(), nullptr, 1);
    }
};

TEST_F(KernelTest, StartShakesHandsAndQuitEndsTheKernel)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    EXPECT_EQ(TavixKernelID(k), 1);
    int32_t second = 0;
    EXPECT_EQ(GetInfoFromKernelStruct(k, nullptr, &second), 4242);
    EXPECT_EQ(k->state, KERNEL_IDLE);
    EXPECT_TRUE(IsKernelAlive(k));
    EXPECT_STREQ(k->host, "localhost");
    EXPECT_EQ(getTavixKernelPort(k), host_sockaddr_port(&k->address));
    EXPECT_STREQ(k->nullText, "6\"");
    ASSERT_NE(k->callbacks, nullptr);
    const char *text;
    int style;
    EXPECT_EQ(XPPNameMapLookup(nullptr, "alpha", XPP_NAME_VARIABLE, &text, &style), 0) << "the name map is loaded";
    EXPECT_EQ(Lines(log, "handshake "), std::vector<std::string>{"1 63 6c 69 65 6e 74 20 69 6e 66 6f 00"});

    EXPECT_EQ(getStartingKernelProcInfo(), nullptr) << "a connected kernel ends with its connection";

    uint32_t pid = LoggedPid(log);
    ASSERT_TRUE(host_process_exists(pid));
    TavixClientQuit(k);
    EXPECT_EQ(Lines(log, "byte "), std::vector<std::string>{"09"});
    EXPECT_FALSE(host_process_exists(pid));
}

TEST_F(KernelTest, HandshakeWithoutInfoSendsOnlyTheFlag)
{
    TavixKernel *k = Start({}, nullptr);
    ASSERT_NE(k, nullptr) << errorText;
    EXPECT_EQ(Lines(log, "handshake "), std::vector<std::string>{"0"});
    TavixClientQuit(k);
}

TEST_F(KernelTest, QuitWhileBusyAnswersThePendingRequestFirst)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    k->busy = 1;
    uint32_t pid = LoggedPid(log);
    TavixClientQuit(k);
    // [0] then the string "6\"" with its NUL, then the quit opcode.
    EXPECT_EQ(Lines(log, "answer "), std::vector<std::string>{"00 00 00 00 03 36 22 00"});
    EXPECT_EQ(Lines(log, "byte "), std::vector<std::string>{"09"});
    EXPECT_FALSE(host_process_exists(pid));
}

TEST_F(KernelTest, QuitOnADeadRecordSendsNothingAndStillEndsTheKernel)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    k->state = KERNEL_DEAD;
    uint32_t pid = LoggedPid(log);
    TavixClientQuit(k);
    EXPECT_TRUE(Lines(log, "byte ").empty());
    EXPECT_FALSE(host_process_exists(pid));
}

TEST_F(KernelTest, AKernelThatIgnoresQuitIsEndedAfterTheBound)
{
    TavixKernel *k = Start({"mode=linger"});
    ASSERT_NE(k, nullptr) << errorText;
    SetKernelWaitLimits(20000, 20000, 300);
    uint32_t pid = LoggedPid(log);
    auto start = std::chrono::steady_clock::now();
    TavixClientQuit(k);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(host_process_exists(pid));
}

TEST_F(KernelTest, DisconnectWithAMessageThenFree)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    uint32_t pid = LoggedPid(log);
    EXPECT_TRUE(IsKernelAlive(k));
    TavixClientDisconnect(k, "bye now");
    EXPECT_EQ(getTavixKernelSocket(k), -1);
    EXPECT_FALSE(IsKernelAlive(k)) << "an evaluation would go nowhere";
    FreeTavixKernel(k);
    EXPECT_EQ(Lines(log, "byte "), std::vector<std::string>{"22"});
    EXPECT_EQ(Lines(log, "message "), std::vector<std::string>{"bye now"});
    EXPECT_FALSE(host_process_exists(pid));
}

void NoteSignal(int) {}

TEST_F(KernelTest, InterruptSendsTheUrgentByteOnlyWhileBusyAndKeepsTheSignalDisposition)
{
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    void (*before)(int) = signal(SIGINT, NoteSignal);

    EXPECT_EQ(TavixInterrupt(k, nullptr), 0) << "an idle kernel is not interrupted";
    k->busy = 1;
    EXPECT_EQ(TavixInterrupt(k, nullptr), 1);
    EXPECT_EQ(k->interruptPhase, 1);
    EXPECT_EQ(signal(SIGINT, NoteSignal), NoteSignal) << "the disposition found is restored";
    EXPECT_EQ(AwaitLines(log, "oob "), std::vector<std::string>{"00"});

    k->busy = 0;
    k->socketMode = 0;
    k->state = KERNEL_BUSY;
    EXPECT_EQ(TavixInterrupt(k, nullptr), 1) << "an asynchronous evaluation is interrupted";
    k->socketMode = 1;
    k->state = KERNEL_IDLE;
    signal(SIGINT, before);
    TavixClientQuit(k);
    EXPECT_EQ(Lines(log, "oob ").size(), 2u);
}

TEST_F(KernelTest, FailedStartsReportAndLeaveNoProcess)
{
    /* A kernel that sends some of its port or its handshake and stalls is
       given up on when the bound runs out, as one that sends nothing. The
       stalling kernel's bound leaves it time to start and note its pid even
       on a loaded machine under Wine. The message names the program and
       keeps the reason of the step that failed: the start's own, after the
       program's path, or the handshake's. */
    const std::string started = ": could not create process, " + FakeKernel() + ": ";
    const std::string unannounced = started + "the port was not announced";
    const std::string handshake = ": kernel did not complete the handshake";
    struct Case {
        const char *mode;
        int portWaitMs, replyWaitMs;
        std::string reason;
    } cases[] = {{"mode=short", 20000, 20000, unannounced},
                 {"mode=minus1", 20000, 20000, started + "the announced port is not usable"},
                 {"mode=silent", 5000, 20000, unannounced},
                 {"mode=stall23", 3000, 20000, unannounced},
                 {"mode=noid", 20000, 20000, ": kernel sent an unusable id 0"},
                 {"mode=hs3", 20000, 500, handshake},
                 {"mode=hs7", 20000, 500, handshake}};
    for (const Case &c : cases) {
        std::remove(log.c_str());
        SetKernelWaitLimits(c.portWaitMs, c.replyWaitMs, 5000);
        errorText[0] = 0;
        auto start = std::chrono::steady_clock::now();
        TavixKernel *k = Start({c.mode});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.portWaitMs + 10000))
            << c.mode;
        EXPECT_EQ(k, nullptr) << c.mode;
        EXPECT_EQ(std::string(errorText), "could not start " + FakeKernel() + c.reason) << c.mode;
        uint32_t pid = LoggedPid(log);
        EXPECT_NE(pid, 0u) << c.mode;
        EXPECT_FALSE(host_process_exists(pid)) << c.mode;
        EXPECT_EQ(getStartingKernelProcInfo(), nullptr) << c.mode;
    }
}

/* While a start waits for the kernel's port, a signal handler can read the
   started process and end it; once the start is over there is none. */
TEST_F(KernelTest, TheKernelBeingStartedIsReadableUntilTheStartEnds)
{
    SetKernelWaitLimits(3000, 20000, 5000);
    EXPECT_EQ(getStartingKernelProcInfo(), nullptr);
    std::thread start([this] { EXPECT_EQ(Start({"mode=silent"}), nullptr); });
    uint32_t pid = 0;
    for (int i = 0; i < 250 && pid == 0; i++) {
        if (HostProcessInfo *info = getStartingKernelProcInfo())
            pid = info->processId;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(pid, 0u) << "no process readable during the start";
    EXPECT_TRUE(pid == 0 || host_process_exists(pid));
    start.join();
    EXPECT_EQ(getStartingKernelProcInfo(), nullptr);
    EXPECT_EQ(LoggedPid(log), pid);
    EXPECT_FALSE(host_process_exists(pid));
}

/* The same stall from a kernel the client only connects to: the call fails
   within the bound, and the kernel, not the client's, is left alone. */
TEST_F(KernelTest, AHandshakeCutShortByARunningKernelFailsWithinTheBound)
{
    for (const char *mode : {"mode=hs3", "mode=hs7"}) {
        std::remove(log.c_str());
        HostProcessInfo info = {};
        const int port = StartListening(&info, mode);
        ASSERT_NE(port, 0) << mode;
        SetKernelWaitLimits(20000, 500, 5000);
        auto start = std::chrono::steady_clock::now();
        TavixKernel *k =
            TavixClientInitialize("localhost", port, 0, 0, nullptr, errorText, 0, nullptr, nullptr, nullptr, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << mode;
        EXPECT_EQ(k, nullptr) << mode;
        EXPECT_STREQ(errorText, "kernel did not complete the handshake") << mode;
        EXPECT_TRUE(host_process_exists(info.processId)) << mode;
        host_process_terminate(&info, 1);
        hosttest_wait(&info);
    }
}

/* One acknowledgement byte of two after the pending request is answered:
   quit and disconnect come back within the bounds, and the kernel ends. */
TEST_F(KernelTest, AHalfAcknowledgedAnswerDoesNotHoldQuitOrDisconnect)
{
    for (bool quit : {true, false}) {
        std::remove(log.c_str());
        TavixKernel *k = Start({"mode=ack1"});
        ASSERT_NE(k, nullptr) << errorText;
        SetKernelWaitLimits(20000, 500, 500);
        k->busy = 1;
        uint32_t pid = LoggedPid(log);
        auto start = std::chrono::steady_clock::now();
        if (quit)
            TavixClientQuit(k);
        else
            TavixClientDisconnect(k, "bye");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << quit;
        EXPECT_EQ(AwaitLines(log, "answer ").size(), 1u) << quit;
        if (!quit) {
            EXPECT_EQ(getTavixKernelSocket(k), -1);
            FreeTavixKernel(k);
        }
        EXPECT_FALSE(host_process_exists(pid)) << quit;
    }
}

TEST_F(KernelTest, AMissingProgramIsReported)
{
    std::vector<char *> argv = {nullptr};
    EXPECT_EQ(TavixClientInitialize(nullptr, 0, 0, 0, nullptr, errorText, 0, argv.data(), "no-such-kernel", nullptr, 1),
              nullptr);
    /* the program's name, then why the start failed: the process was never made */
    std::string text = errorText;
    EXPECT_EQ(text.rfind("could not start no-such-kernel: could not create process, ", 0), 0u) << text;
    EXPECT_NE(text.find("no-such-kernel: Could not create server process"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n') << "the inner reason's newline is dropped";
}

/* Memory that runs out at any point of a start fails it with a reason and
   never lets an exception out of the C call; the kernels that did start are
   ended, and with memory back the same start works. */
TEST_F(KernelTest, ExhaustedMemoryFailsAStartWithAReason)
{
    std::vector<std::string> args = {"/caller/program", "log=" + log, "extra"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string exe = FakeKernel();
    struct Case {
        const char *name;
        bool direct; /* TavixCreateNewServer rather than TavixClientInitialize */
        std::vector<std::string> leads;
    } cases[] = {
        {"a new kernel", true, {"could not create kernel (out of memory)", "could not create process, " + exe}},
        {"a new kernel through the client start", false, {"could not start " + exe + ": ", "out of memory"}},
    };
    for (const Case &c : cases) {
        bool ranOut = true;
        long grant = 0;
        for (; ranOut && grant < 1000; grant++) {
            errorText[0] = '\0';
            TavixKernel *k = nullptr;
            bool thrown = false;
            {
                FailingHeap heap(grant);
                try {
                    k = c.direct ? TavixCreateNewServer((int)args.size(), argv.data(), 0, 0, "info", errorText,
                                                        exe.c_str(), nullptr, 1)
                                 : TavixClientInitialize(nullptr, 0, 0, 0, "info", errorText, (int)args.size(),
                                                         argv.data(), exe.c_str(), nullptr, 1);
                } catch (...) {
                    thrown = true;
                }
                ranOut = heap.ran_out();
            }
            EXPECT_FALSE(thrown) << c.name << ", " << grant << " requests served: an exception left the call";
            if (k) {
                TavixClientQuit(k);
                continue;
            }
            EXPECT_TRUE(ranOut) << c.name << ", " << grant << ": " << errorText;
            const std::string text = errorText;
            EXPECT_TRUE(std::any_of(c.leads.begin(), c.leads.end(),
                                    [&](const std::string &lead) { return text.rfind(lead, 0) == 0; }))
                << c.name << ", " << grant << ": " << text;
            if (HasFailure()) break;
        }
        if (!HasFailure()) {
            EXPECT_FALSE(ranOut) << c.name << ": still out of memory after " << grant << " requests";
        }
    }
    TavixKernel *k = Start();
    ASSERT_NE(k, nullptr) << errorText;
    TavixClientQuit(k);
}

TEST_F(KernelTest, BareExecutableIsFoundBesideTheCallersProgram)
{
    std::string exe = FakeKernel();
    size_t cut = exe.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    std::string self = exe.substr(0, cut + 1) + "caller" HOST_PROGRAM_SUFFIX;
    std::string logArg = "log=" + log;
    std::vector<char *> argv = {self.data(), logArg.data(), nullptr};
    TavixKernel *k = TavixCreateNewServer(2, argv.data(), 0, 0, nullptr, errorText,
                                          exe.substr(cut + 1).c_str(), nullptr, 1);
    ASSERT_NE(k, nullptr) << errorText;
    EXPECT_EQ(Lines(log, "arg ").at(0), "[" + exe + "]");
    TavixClientQuit(k);
}

/* A user's folder may hold a subfolder that happens to carry the kernel's
   name (a checkout of the sources has one): a folder is no program, so the
   kernel still comes from the installation's bin directory. */
TEST_F(KernelTest, AFolderNamedLikeTheKernelBesideTheCallerIsPassedOver)
{
    std::string exe = FakeKernel();
    size_t cut = exe.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    std::string name = exe.substr(cut + 1);
    std::string install = join_path(root, "install"), bin = join_path(install, HOST_BIN_FOLDER);
    std::string home = join_path(root, "home");
    for (const std::string &dir : {install, bin, home, join_path(home, name)})
        ASSERT_TRUE(hosttest_make_dir(dir.c_str(), utf16_of(dir).c_str())) << dir;
    std::string library = join_path(bin, HOST_ENGINE_LIBRARY);
    ASSERT_TRUE(hosttest_make_file(library.c_str(), utf16_of(library).c_str(), ""));
    ASSERT_TRUE(hosttest_copy_file(exe, join_path(bin, name)));
    hosttest_set_env("TAVIX", install.c_str());
    LocateInstallRoot(nullptr);
    hosttest_set_env("TAVIX", nullptr);

    std::string self = join_path(home, "caller" HOST_PROGRAM_SUFFIX), logArg = "log=" + log;
    std::vector<char *> argv = {self.data(), logArg.data(), nullptr};
    TavixKernel *k = TavixCreateNewServer(2, argv.data(), 0, 0, nullptr, errorText, name.c_str(), nullptr, 1);
    FreeCachedInstallRoot();
    FreeCachedBinDir();
    ASSERT_NE(k, nullptr) << errorText;
    EXPECT_EQ(Lines(log, "arg ").at(0), "[" + join_path(bin, name) + "]");
    TavixClientQuit(k);
}

/* A program started by bare name (an embedder found along PATH) names no
   folder in its argv[0], and the working folder it runs in may be one
   everybody writes (/tmp): a file another user left there under the
   kernel's name must not be started as this user's kernel. The kernel's
   name is one that nothing beside the test program carries, as for an
   embedder whose folder holds no kernel. */
TEST_F(KernelTest, AKernelLeftInTheWorkingFolderIsNotStartedForACallerNamedWithoutAFolder)
{
    const std::string name = "own_kernel" HOST_PROGRAM_SUFFIX;
    std::string install = join_path(root, "install"), bin = join_path(install, HOST_BIN_FOLDER);
    std::string shared = join_path(root, "shared");
    for (const std::string &dir : {install, bin, shared})
        ASSERT_TRUE(hosttest_make_dir(dir.c_str(), utf16_of(dir).c_str())) << dir;
    std::string library = join_path(bin, HOST_ENGINE_LIBRARY);
    ASSERT_TRUE(hosttest_make_file(library.c_str(), utf16_of(library).c_str(), ""));
    ASSERT_TRUE(hosttest_copy_file(FakeKernel(), join_path(bin, name)));
    ASSERT_TRUE(hosttest_copy_file(FakeKernel(), join_path(shared, name)));
    hosttest_set_env("TAVIX", install.c_str());
    LocateInstallRoot(nullptr);
    hosttest_set_env("TAVIX", nullptr);
    char here[4096];
    ASSERT_NE(getcwdUTF8(here, sizeof here), nullptr);
    ASSERT_EQ(chdirUTF8(shared.c_str()), 0);

    struct Case {
        const char *caller, *why;
    } cases[] = {
        {"caller", "found along the search path"},
        {"", "an empty program name"},
    };
    for (const Case &c : cases) {
        std::remove(log.c_str());
        std::string self = c.caller, logArg = "log=" + log;
        std::vector<char *> argv = {self.data(), logArg.data(), nullptr};
        TavixKernel *k = TavixCreateNewServer(2, argv.data(), 0, 0, nullptr, errorText, name.c_str(), nullptr, 1);
        EXPECT_NE(k, nullptr) << c.why << ": " << errorText;
        std::vector<std::string> started = Lines(log, "arg ");
        EXPECT_EQ(started.empty() ? "" : started[0], "[" + join_path(bin, name) + "]") << c.why;
        if (k) TavixClientQuit(k);
    }
    EXPECT_EQ(chdirUTF8(here), 0);
    FreeCachedInstallRoot();
    FreeCachedBinDir();
}

TEST_F(KernelTest, ArgumentsReachTheKernelUnchanged)
{
    // Each one a command line could merge with the next or alter.
    const std::vector<std::string> passed = {"two words", "", "say \"hi\"", "C:\\lib\\", "a\\\\\"b",
                                             "\"", "tab\there", "-b", "trailing\\\\"};
    TavixKernel *k = Start(passed);
    ASSERT_NE(k, nullptr) << errorText;
    std::vector<std::string> got = Lines(log, "arg ");
    ASSERT_EQ(got.size(), passed.size() + 4);
    EXPECT_EQ(got[1], "[-kpipe]");
    EXPECT_EQ(got[3], "[log=" + log + "]");
    for (size_t i = 0; i < passed.size(); i++)
        EXPECT_EQ(got[i + 4], "[" + passed[i] + "]") << i;
    TavixClientQuit(k);
}

TEST_F(KernelTest, ConnectsToARunningKernelByPortAndByHostAndPort)
{
    for (const char *host : {(const char *)nullptr, "localhost"}) {
        std::remove(log.c_str());
        HostProcessInfo info = {};
        const int port = StartListening(&info);
        ASSERT_NE(port, 0);
        TavixKernel *k = TavixClientInitialize(host, port, 0, 0, nullptr, errorText, 0, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(k, nullptr) << errorText;
        EXPECT_EQ(getTavixKernelPort(k), port);
        EXPECT_EQ(getTavixKernelProcInfo(k)->processId, 0u) << "a kernel it did not start is not the record's";
        TavixClientQuit(k);
        EXPECT_EQ(hosttest_wait(&info), 0);
        EXPECT_EQ(Lines(log, "byte "), std::vector<std::string>{"09"});
    }
}

/* A port the address cannot hold is refused, not cut to the kernel's that
   listens on its low 16 bits; the kernel is then reached by its own port. */
TEST_F(KernelTest, APortOutOfRangeReachesNoKernel)
{
    HostProcessInfo info = {};
    const int port = StartListening(&info);
    ASSERT_NE(port, 0);
    for (int wrong : {port + 65536, port - 65536}) {
        TavixKernel *k =
            TavixClientInitialize("localhost", wrong, 0, 0, nullptr, errorText, 0, nullptr, nullptr, nullptr, 1);
        EXPECT_EQ(k, nullptr) << wrong;
        if (k != nullptr) {
            TavixClientQuit(k);
            break;
        }
        EXPECT_EQ(std::string(errorText), "cannot initialize sockaddr");
    }
    TavixKernel *k = TavixClientInitialize("localhost", port, 0, 0, nullptr, errorText, 0, nullptr, nullptr, nullptr, 1);
    if (k != nullptr)
        TavixClientQuit(k);
    EXPECT_EQ(hosttest_wait(&info), 0);
}

TEST_F(KernelTest, ConnectingWhereNoKernelListensFails)
{
    HostSockAddr any;
    ASSERT_TRUE(host_resolve_ipv4("127.0.0.1", 0, &any));
    HostSocket s = host_socket_listen(&any, 1);
    int port = host_socket_local_port(s);
    host_socket_close(s);
    EXPECT_EQ(TavixClientInitialize("localhost", port, 0, 0, nullptr, errorText, 0, nullptr, nullptr, nullptr, 1),
              nullptr);
    EXPECT_NE(std::string(errorText).find("could not connect socket"), std::string::npos) << errorText;
}

TEST(KernelRecord, NullRecordsAreHarmless)
{
    TavixClientQuit(nullptr);
    TavixClientDisconnect(nullptr, "x");
    FreeTavixKernel(nullptr);
    KillKernelProcess(nullptr);
    EXPECT_EQ(TavixInterrupt(nullptr, nullptr), 0);
    EXPECT_FALSE(IsKernelAlive(nullptr));
    EXPECT_EQ(getTavixKernelProcInfo(nullptr), nullptr);
    EXPECT_EQ(getTavixKernelPort(nullptr), 0);
    EXPECT_EQ(getTavixKernelSocket(nullptr), -1);
}

} // namespace
