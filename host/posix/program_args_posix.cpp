/*
 * Gives the caller its own copy of the argument vector, ended by a null pointer and released with
 * host_free_arguments.
 */
#include "host/program_args.h"

#include <cstdlib>
#include <cstring>

extern "C" char **host_program_arguments(int argc, char **argv, int *count)
{
    // calloc leaves the extra slot and the unfilled ones null, so host_free_arguments can also
    // stop correctly in a half-made copy.
    char **out = static_cast<char **>(std::calloc((size_t)argc + 1, sizeof(char *)));
    if (out == nullptr)
        return nullptr;
    for (int i = 0; i < argc; i++) {
        out[i] = strdup(argv[i]);
        if (out[i] == nullptr) {
            host_free_arguments(out);
            return nullptr;
        }
    }
    *count = argc;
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
