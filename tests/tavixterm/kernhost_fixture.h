// tavixterm's code against kernhost and the stand-in engine: both copied from
// beside the test program into the bin folder of a temporary installation,
// as tavixterm finds them, and started with the expression area of a
// console front end; the engine's log beside them.
#ifndef TAVIX_TESTS_TAVIXTERM_KERNHOST_FIXTURE_H
#define TAVIX_TESTS_TAVIXTERM_KERNHOST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "connection/client_api.h"
#include "connection/interface_version.h"
#include "connection/kernel.h"
#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/testing_child.h"
#include "probe_run.h"
#include "tavixterm/state.h"

class TavixtermKernhost : public TempDirTest {
protected:
    TavixKernel *k = nullptr;
    std::string log;
    char errorText[KERNEL_ERROR_TEXT_SIZE] = "";

    /* What a case sets before the kernel starts. */
    virtual void BeforeStart() {}

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        char *exe = host_executable_path();
        std::string self = exe ? exe : "";
        std::free(exe);
        std::string built = self.substr(0, self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/"));
        std::string bin = join_path(root, HOST_BIN_FOLDER);
        std::u16string bin16(bin.begin(), bin.end()); /* the temporary folder's path is ASCII */
        ASSERT_TRUE(hosttest_make_dir(bin.c_str(), bin16.c_str()));
        std::vector<std::string> files = {"kernhost" HOST_PROGRAM_SUFFIX, HOST_ENGINE_LIBRARY};
        if (HOST_IS_WINDOWS)
            files.push_back("fpsupport.dll");
        for (const std::string &f : files)
            ASSERT_TRUE(hosttest_copy_file(join_path(built, f), join_path(bin, f))) << f;
        log = join_path(root, "engine.log");
        hosttest_set_env("TAVIX_STANDIN_LOG", log.c_str());
        CreateDAGArea();
        InitializeOpenTavixAPI();
        SetInterfaceVersion("Command-line Interface, Tavix 2026.1, test build");
        BeforeStart();
        std::string kernhost = join_path(bin, "kernhost" HOST_PROGRAM_SUFFIX);
        char program[] = "/caller/program";
        char *argv[] = {program, nullptr};
        k = TavixClientInitialize(nullptr, 0, 0, 0, "client info", errorText, 1, argv, kernhost.c_str(), nullptr, 1);
        ASSERT_NE(k, nullptr) << errorText;
        ttyKernel = k;
    }
    void TearDown() override
    {
        ttyKernel = nullptr;
        if (k)
            TavixClientQuit(k);
        hosttest_set_env("TAVIX_STANDIN_LOG", nullptr);
        SetInterfaceVersion(nullptr);
        FreeDAGArea();
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
        TempDirTest::TearDown();
    }
};

#endif
