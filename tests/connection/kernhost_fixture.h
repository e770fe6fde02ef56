// kernhost and the stand-in engine copied into the bin folder of a fixture
// installation, started through the connection over loopback: the engine's
// log shows what reached the kernel.
#ifndef TAVIX_TESTS_CONNECTION_KERNHOST_FIXTURE_H
#define TAVIX_TESTS_CONNECTION_KERNHOST_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection/kernel.h"
#include "core/dag.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "host/testing_child.h"
#include "probe_run.h"
#include "tests/connection/relay.h"

namespace kernhostfixture {

const char *const kKnobs[] = {"TAVIX_STANDIN_FAIL", "TAVIX_STANDIN_KERNEL_ID", "TAVIX_STANDIN_ACCEPT_MS"};

inline std::vector<std::string> FileLines(const std::string &path)
{
    std::vector<std::string> out;
    for (std::string line : read_lines(path)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

struct KernhostConnection : TempDirTest {
    std::string bin, kernhost, log;
    char errorText[KERNEL_ERROR_TEXT_SIZE] = "";

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return; /* no folder: the paths below would land in / */
#if defined(TAVIX_PEER_KERNHOST_DIR)
        // The 32-bit build starts the 64-bit kernhost, whose stand-in has to
        // be told how wide this client's words are.
        std::string built = TAVIX_PEER_KERNHOST_DIR;
        hosttest_set_env("TAVIX_STANDIN_PEER_BITS", sizeof(ALGEB) == 4 ? "32" : nullptr);
#else
#ifdef TAVIX_TEST_LAUNCHER
        GTEST_SKIP() << "kernhost is not built in the emulated build";
#endif
        char *exe = host_executable_path();
        std::string self = exe ? exe : "";
        std::free(exe);
        std::string built = self.substr(0, self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/"));
#endif
        bin = join_path(root, HOST_BIN_FOLDER);
        std::u16string bin16(bin.begin(), bin.end()); /* the temporary folder's path is ASCII */
        ASSERT_TRUE(hosttest_make_dir(bin.c_str(), bin16.c_str()));
        kernhost = join_path(bin, "kernhost" HOST_PROGRAM_SUFFIX);
        std::vector<std::string> files = {"kernhost" HOST_PROGRAM_SUFFIX, HOST_ENGINE_LIBRARY};
        if (HOST_IS_WINDOWS) files.push_back("fpsupport.dll");
        for (const std::string &f : files)
            ASSERT_TRUE(hosttest_copy_file(join_path(built, f), join_path(bin, f))) << f;
        log = join_path(root, "engine.log");
        hosttest_set_env("TAVIX_STANDIN_LOG", log.c_str());
        for (const char *k : kKnobs)
            hosttest_set_env(k, nullptr);
        SetKernelWaitLimits(30000, 30000, 10000);
    }
    void TearDown() override
    {
        EndRelayedKernel();
        for (const char *k : kKnobs)
            hosttest_set_env(k, nullptr);
        hosttest_set_env("TAVIX_STANDIN_LOG", nullptr);
        SetKernelWaitLimits(0, 0, 0);
        TempDirTest::TearDown();
    }
    TavixKernel *Start(std::vector<std::string> extra = {}, const char *info = "client info")
    {
        std::vector<std::string> args = {"/caller/program"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return TavixClientInitialize(nullptr, 0, 0, 0, info, errorText, (int)args.size(), argv.data(),
                                     kernhost.c_str(), nullptr, 1);
    }
    /* A kernel started on its own (as a user starts one to reach over the
       network) and reached through a relay that splits and delays what
       passes; the client's kernel record, or null with errorText set. */
    std::unique_ptr<Relay> relay;
    HostTestChild relayedKernel;
    bool relayedKernelRuns = false;
    TavixKernel *StartThroughRelay(RelayOptions options, std::vector<std::string> extra = {},
                                   const char *info = "client info")
    {
        EndRelayedKernel();
        std::string out = join_path(root, "kernhost.out"), err = join_path(root, "kernhost.err");
        std::remove(out.c_str());
        std::vector<std::string> args = {kernhost, "-noclient"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!hosttest_child_start(args, out, err, {}, &relayedKernel))
            return nullptr;
        relayedKernelRuns = true;
        const int port = relay_kernel_port(out.c_str());
        if (port < 0)
            return nullptr;
        relay = std::make_unique<Relay>(port, options);
        return TavixClientInitialize("localhost", relay->port(), 0, 0, info, errorText, 0, nullptr, nullptr,
                                     nullptr, 1);
    }
    /* The relayed kernel's exit status once the client is done with it. */
    int EndRelayedKernel(int waitMs = 20000)
    {
        int status = -1;
        if (relayedKernelRuns)
            status = hosttest_child_wait(&relayedKernel, waitMs);
        relayedKernelRuns = false;
        relay.reset();
        return status;
    }
    bool Logged(const std::string &line) { return Count(line) > 0; }
    int Count(const std::string &line)
    {
        int n = 0;
        for (const std::string &l : FileLines(log))
            n += l == line;
        return n;
    }
    /* Waits a little for a line the kernel writes after the client moved on. */
    bool AwaitLogged(const std::string &line)
    {
        for (int i = 0; i < 400; i++, std::this_thread::sleep_for(std::chrono::milliseconds(25)))
            if (Logged(line)) return true;
        return false;
    }
    /* The stand-in's busy statement, sent as an evaluation the client does not wait for. */
    void EvaluateBusy(TavixKernel *k, int ms)
    {
        ALGEB call = new3(HDR(FUNCTION), naminstall("standin_busy"), new2(HDR(EXPSEQ), ImmInt(ms)));
        const unsigned char prefix[2] = {OP_EVALUATE, 1};
        ASSERT_EQ(SendDAGFrame(k->socket, &k->lineBuffer, call, prefix, 2), 0);
        ASSERT_TRUE(AwaitLogged("opcode 33"));
        k->busy = 1;
    }
};

} // namespace kernhostfixture

#endif
