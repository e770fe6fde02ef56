#include "host/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int host_write(enum HostStream stream, const char *text, size_t n)
{
    int fd = stream == HOST_STDOUT ? STDOUT_FILENO : STDERR_FILENO;
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        text += w;
        n -= (size_t)w;
    }
    return 0;
}

extern "C" void host_exit(int status)
{
    std::fflush(nullptr);
    std::exit(status);
}

extern "C" void host_abort(void)
{
    std::abort();
}
