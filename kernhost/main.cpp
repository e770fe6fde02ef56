// kernhost's program entry: the arguments as UTF-8, then the kernel host.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/process.h"
#include "host/program_args.h"
#include "kernhost/kernhost.h"

int main(int argc, char **argv)
{
    host_open_standard_streams();
    int count = 0;
    char **args = host_program_arguments(argc, argv, &count);
    if (args == nullptr) {
        std::fputs("kernhost: cannot read the command line\n", stderr);
        return KERNHOST_START_FAILED;
    }
    // KernelHostMain may take arguments out of the vector; every text is
    // freed from this copy of it.
    std::vector<char *> all(args, args + count + 1);
    int status = KernelHostMain(count, args);
    for (char *a : all)
        std::free(a);
    std::free(args);
    return status;
}
