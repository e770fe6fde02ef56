/*
 * Builds a UTF-8 argument vector from the process's wide command line, ignoring the argc and argv
 * passed in, and frees such vectors.
 */
#include "host/program_args.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "host/win32/wide.h"

extern "C" char **host_program_arguments(int, char **, int *count)
{
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr)
        return nullptr;
    // The extra zeroed slot ends the list; after a failed conversion, the null at that index stops
    // host_free_arguments there.
    char **out = static_cast<char **>(std::calloc((size_t)n + 1, sizeof(char *)));
    bool ok = out != nullptr;
    for (int i = 0; ok && i < n; i++)
        ok = (out[i] = wide_to_utf8(wide[i])) != nullptr;
    LocalFree(wide);
    if (!ok) {
        host_free_arguments(out);
        return nullptr;
    }
    *count = n;
    return out;
}

extern "C" void host_free_arguments(char **args)
{
    if (args == nullptr)
        return;
    for (char **a = args; *a; a++)
        std::free(*a);
    std::free(args);
}
