/*
** Starts kernhost (the one beside the benchmark, or the one its first
** argument names) with the stand-in engine, for the benchmarks that drive
** the stand-in; shared so that they start it the same way.
*/
#ifndef TAVIX_BENCH_KERNHOST_START_H
#define TAVIX_BENCH_KERNHOST_START_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection/ifvars.h"
#include "connection/interface_version.h"
#include "connection/kernel.h"
#include "core/constants.h"
#include "core/memarea.h"
#include "host/filesys.h"
#include "host/platform.h"

/* Makes the expression area, starts the kernel: its client record, or null
   (after saying why). */
inline TavixKernel *StartKernhostForBenchmark(int argc, char **argv)
{
    CreateDAGArea();
    InitializeOpenTavixAPI();
    initializeLumoVariables(nullptr, nullptr);
    char *exe = host_executable_path();
    std::string self = exe ? exe : argv[0];
    std::free(exe);
    size_t cut = self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    std::string dir = cut == std::string::npos ? "." : self.substr(0, cut);
    std::string kernhost = argc > 1 ? argv[1] : dir + HOST_DIR_SEPARATOR + "kernhost" HOST_PROGRAM_SUFFIX;
    SetInterfaceVersion("Command-line Interface, Tavix 2026.1, Windows, benchmark");
    char errorText[KERNEL_ERROR_TEXT_SIZE];
    char *kargv[] = {argv[0], nullptr};
    TavixKernel *k =
        TavixClientInitialize(nullptr, 0, 0, 0, nullptr, errorText, 1, kargv, kernhost.c_str(), nullptr, 1);
    if (!k)
        std::fprintf(stderr, "start failed: %s\n", errorText);
    return k;
}

#endif
