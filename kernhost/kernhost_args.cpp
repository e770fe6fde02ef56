#include "kernhost/kernhost_args.h"

#include <cstdlib>
#include <cstring>

#include "kernhost/engine_api.h"

namespace {
char g_helpArgument[] = "-?";

bool is(const char *arg, const char *option)
{
    return std::strcmp(arg, option) == 0;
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
            out->pipeHandle = std::atoi(argv[++i]);
        } else if (is(arg, "-kport") && valueFollows) {
            out->clientPort = std::atoi(argv[++i]);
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
