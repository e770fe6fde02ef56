/*
 * Releases each text up to the null terminator, then the vector.
 */
#include "host/program_args.h"

#include <cstdlib>

extern "C" void host_free_arguments(char **args)
{
    if (args == nullptr)
        return;
    for (char **a = args; *a; a++)
        std::free(*a);
    std::free(args);
}
