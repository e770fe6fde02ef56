#include "kernhost/kernhost_args.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "kernhost/engine_api.h"

namespace {
char g_helpArgument[] = "-?";

bool is(const char *arg, const char *option)
{
    return std::strcmp(arg, option) == 0;
}

/* atoi as the Windows run time defines it: a number beyond an int gives the
** nearest bound. glibc's atoi keeps the low bits of a 64-bit long instead,
** so "-kport 4294975376" would name port 8080 and "-kpipe 4294967297"
** standard output. */
int number(const char *text)
{
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}
}

extern "C" int ScanKernhostArguments(int argc, char **argv, KernhostOptions *out)
{
    out->pipeHandle = -1;
    out->clientPort = -1;
    out->statement = nullptr;
    out->noClient = 0;
    out->guiFlags = 0;
    out->engineArgc = 0;
    out->engineArgv = static_cast<char **>(std::calloc((size_t)(argc > 0 ? argc : 1) + 1, sizeof(char *)));
    if (out->engineArgv == nullptr)
        return 0;
    if (argc > 0)
        out->engineArgv[out->engineArgc++] = argv[0];
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // An option that wants a value is one only when a value follows; as
        // the last argument it goes to the engine like any other text.
        bool valueFollows = i + 1 < argc;
        if (is(arg, "-kpipe") && valueFollows) {
            out->pipeHandle = number(argv[++i]);
        } else if (is(arg, "-kport") && valueFollows) {
            out->clientPort = number(argv[++i]);
            out->guiFlags |= ENGINE_GUI_KPORT;
        } else if (is(arg, "-kclient") && valueFollows) {
            ++i;
        } else if (is(arg, "-command") && valueFollows) {
            out->statement = argv[++i];
        } else if (is(arg, "-noclient")) {
            out->noClient = 1;
        } else if (is(arg, "-jgui")) {
            out->guiFlags |= ENGINE_GUI_JGUI;
        } else if (is(arg, "-help") || is(arg, "--help")) {
            out->engineArgv[out->engineArgc++] = g_helpArgument;
        } else {
            out->engineArgv[out->engineArgc++] = argv[i];
        }
    }
    out->engineArgv[out->engineArgc] = nullptr;
    return 1;
}
