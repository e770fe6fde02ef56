// Kernel start-up latency: from spawning the kernel program to a finished
// handshake, over 50 starts, beside the time to spawn and reap the same
// program when it ends at once - the part of a start the connection cannot
// make faster.
// Usage: kernel_start_bench [KERNEL]
//   default: kernhost beside this program (with the stand-in engine), else
//   the scripted test kernel. The trivial run starts the same program told
//   to fail at once: kernhost through the stand-in's knob (after loading the
//   engine), the scripted kernel through its "mode=exit".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/kernel.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/spawn.h"
#include "host/stat_env.h"
#include "host/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 50;

void Summary(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    double mean = 0, var = 0;
    for (double v : ms) mean += v;
    mean /= (double)ms.size();
    for (double v : ms) var += (v - mean) * (v - mean);
    printf("%-28s median %8.2f ms  p10 %8.2f  p90 %8.2f  stddev %7.2f  (n=%zu)\n", what, median,
           ms[ms.size() / 10], ms[ms.size() * 9 / 10], std::sqrt(var / (double)ms.size()), ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    char *exe = host_executable_path();
    std::string self = exe ? exe : argv[0];
    free(exe);
    size_t cut = self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    std::string dir = cut == std::string::npos ? "." : self.substr(0, cut);
    std::string kernhost = dir + HOST_DIR_SEPARATOR + "kernhost" HOST_PROGRAM_SUFFIX;
    FILE *probe = fopenUTF8(kernhost.c_str(), "rb");
    if (probe) fclose(probe);
    std::string kernel = argc > 1 ? argv[1] : probe ? kernhost : dir + HOST_DIR_SEPARATOR + "fake_kernel" HOST_PROGRAM_SUFFIX;
    bool isKernhost = kernel.find("kernhost") != std::string::npos;
    std::string quick = isKernhost ? "-noclient" : "mode=exit";

    std::vector<double> starts, spawns;
    char errorText[KERNEL_ERROR_TEXT_SIZE];
    char *kargv[] = {argv[0], nullptr};
    for (int i = 0; i < kRuns; i++) {
        Clock::time_point t0 = Clock::now();
        TavixKernel *k = TavixClientInitialize(nullptr, 0, 0, 0, nullptr, errorText, 1, kargv, kernel.c_str(),
                                               nullptr, 1);
        Clock::time_point t1 = Clock::now();
        if (!k) {
            fprintf(stderr, "start failed: %s\n", errorText);
            return 1;
        }
        starts.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        TavixClientQuit(k);

        const char *pargv[] = {kernel.c_str(), quick.c_str(), nullptr};
        HostProcessInfo info = {};
        putenvUTF8(isKernhost ? "TAVIX_STANDIN_FAIL=socket" : "TAVIX_STANDIN_FAIL=");
        t0 = Clock::now();
        if (!CreateProcessUTF8(nullptr, pargv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info)) {
            fprintf(stderr, "spawn failed\n");
            return 1;
        }
        host_process_wait(&info, -1, nullptr);
        t1 = Clock::now();
        host_process_close(&info);
        putenvUTF8("TAVIX_STANDIN_FAIL=");
        spawns.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    printf("kernel: %s\n", kernel.c_str());
    Summary("start to handshake done", starts);
    Summary("same program, ends at once", spawns);
    return 0;
}
