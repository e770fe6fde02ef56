#include "host/inherited_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern "C" int host_pipe_create(intptr_t *readEnd, intptr_t *writeEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    *readEnd = fds[0];
    *writeEnd = fds[1];
    return 1;
}

extern "C" int host_pipe_write_all(intptr_t end, const void *bytes, size_t n)
{
    if (end < 0 || end > INT32_MAX)
        return 0;
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t w = write((int)end, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

extern "C" ptrdiff_t host_pipe_read(intptr_t end, void *buffer, size_t n, int timeoutMs)
{
    struct pollfd p = {(int)end, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (r == 0)
        return -2;
    if (r < 0)
        return -1;
    ssize_t got;
    while ((got = read((int)end, buffer, n)) < 0 && errno == EINTR) {
    }
    return got;
}

extern "C" void host_pipe_close(intptr_t end)
{
    if (end >= 0 && end <= INT32_MAX)
        close((int)end);
}
