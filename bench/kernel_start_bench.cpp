// Kernel start-up latency: from starting the kernel program to a finished
// handshake, beside starting a trivial program (/bin/true) and reaping it -
// the least any start of a child costs. Both run from this small process and
// again once it holds 1 GB of written memory, as a front end that embeds
// frontcore may: a start that copies the parent pays for every page of it.
// Usage: kernel_start_bench [KERNEL]
//   default: kernhost beside this program (with the stand-in engine), else
//   the scripted test kernel.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "connection/kernel.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/spawn.h"
#include "host/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 50;

struct Summary {
    double median, p10, p90;
};

Summary Summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10]};
}

double Elapsed(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

/* Start to handshake; the kernel is ended afterwards, untimed. */
bool TimeKernelStart(const std::string &kernel, char *argv0, std::vector<double> &ms)
{
    char errorText[KERNEL_ERROR_TEXT_SIZE];
    char *kargv[] = {argv0, nullptr};
    Clock::time_point t0 = Clock::now();
    TavixKernel *k = TavixClientInitialize(nullptr, 0, 0, 0, nullptr, errorText, 1, kargv, kernel.c_str(), nullptr, 1);
    ms.push_back(Elapsed(t0));
    if (!k) {
        fprintf(stderr, "start failed: %s\n", errorText);
        return false;
    }
    TavixClientQuit(k);
    return true;
}

/* Start and reap the trivial program, through the call that starts the
   kernel (posix_spawn on POSIX). */
bool TimeTrivialStart(std::vector<double> &ms)
{
    const char *argv[] = {HOST_IS_WINDOWS ? "cmd.exe" : "/bin/true", HOST_IS_WINDOWS ? "/c" : nullptr,
                          HOST_IS_WINDOWS ? "exit" : nullptr, nullptr};
    HostProcessInfo info = {};
    Clock::time_point t0 = Clock::now();
    if (!CreateProcessUTF8(nullptr, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info)) {
        fprintf(stderr, "starting %s failed\n", argv[0]);
        return false;
    }
    host_process_wait(&info, -1, nullptr);
    ms.push_back(Elapsed(t0));
    host_process_close(&info);
    return true;
}

void Row(const char *parent, const Summary &kernel, const Summary &trivial)
{
    printf("%-12s %9.2f %7.2f %7.2f   %9.2f %7.2f %7.2f   %6.2fx\n", parent, kernel.median, kernel.p10, kernel.p90,
           trivial.median, trivial.p10, trivial.p90, kernel.median / trivial.median);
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

    printf("kernel: %s, %d starts each; milliseconds\n", kernel.c_str(), kRuns);
    printf("%-12s %29s   %29s   %s\n", "parent", "kernel start to handshake", "trivial program start+exit",
           "ratio");
    printf("%-12s %9s %7s %7s   %9s %7s %7s\n", "", "median", "p10", "p90", "median", "p10", "p90");
    for (size_t megabytes : {size_t(0), size_t(1024)}) {
        // Written, not only reserved, so that every page is mapped.
        std::unique_ptr<char[]> ballast(megabytes ? new char[megabytes << 20] : nullptr);
        volatile char *page = ballast.get();
        for (size_t at = 0; at < (megabytes << 20); at += 4096)
            page[at] = 1;
        // Taken in turns, so that a change in the machine's load reaches both.
        std::vector<double> kernelMs, trivialMs;
        for (int i = 0; i < kRuns; i++)
            if (!TimeKernelStart(kernel, argv[0], kernelMs) || !TimeTrivialStart(trivialMs))
                return 1;
        Row(megabytes ? "1 GB parent" : "small parent", Summarise(kernelMs), Summarise(trivialMs));
    }
    return 0;
}
