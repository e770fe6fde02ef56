// Argument vectors through tavixterm's option scanner: the input is split at
// NUL bytes into arguments. Usage errors end the scan through the exit hook,
// which throws here instead of ending the process.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tavixterm/options.h"

namespace {
struct UsageExit {};
void throw_exit(int)
{
    throw UsageExit{};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    ttyUsageOutput = sink;
    ttyExit = throw_exit;
    std::vector<std::string> args = {"tavixterm"};
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += (char)data[i];
        }
    }
    args.push_back(current);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = (int)args.size();
    mgetopt_reset();
    try {
        for (int steps = 0;; steps++) {
            int row = -1;
            int c = mgetopt_long(argc, argv.data(), ttyOptionString, ttyLongOptions, &row, "tavixterm", "[file]");
            if (c == -1)
                break;
            // Every option consumes at least one character: the scan ends.
            if (steps > (int)size + 2)
                __builtin_trap();
            if (moptind > argc)
                __builtin_trap();
            if (c == 0 && (row < 0 || row >= TTY_LONG_OPTION_COUNT))
                __builtin_trap();
            if (moptarg != nullptr)
                (void)strlen(moptarg);
        }
    } catch (const UsageExit &) {
    }
    if (moptind < 1 || moptind > argc)
        __builtin_trap();
    return 0;
}
