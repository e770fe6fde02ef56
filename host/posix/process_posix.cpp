/*
 * Writes whole texts to the standard streams, fills closed standard descriptors with /dev/null,
 * and ends the process with or without the usual exit work.
 */
#include "host/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
        // write may take only a part: after 3 of 10 bytes the loop goes on with the other 7.
        text += w;
        n -= (size_t)w;
    }
    return 0;
}

extern "C" void host_open_standard_streams(void)
{
    // Ascending order matters: with 0 and 1 both closed, open gives 0 first and then 1.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the closed stream's own.
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0)
            close(opened);
    }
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
