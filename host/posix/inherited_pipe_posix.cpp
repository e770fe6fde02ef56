#include "host/inherited_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "host/posix/above_standard_streams.h"
#include "host/posix/poll_within.h"

namespace {

/* A write into a pipe whose reader has gone fails with EPIPE, as it does on
** Windows, instead of ending the process with SIGPIPE: a front end that died
** before reading what it asked for must not take its kernel down silently.
** The signal is blocked for the write, and one the write raised is taken
** back before the old mask returns; the process's own disposition is left
** alone. */
ssize_t write_without_sigpipe(int fd, const void *p, size_t n)
{
    sigset_t pipeSignal, old, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t w = write(fd, p, n);
    int error = errno;
    if (w < 0 && error == EPIPE && !alreadyPending) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return w;
}

} // namespace

/* Both ends close-on-exec from the start: the write end reaches the one
** child it is meant for by being named to it, never a command that another
** thread runs meanwhile, which would keep the pipe open after the kernel
** closed its end, and the start waiting for an announcement that cannot
** come. */
extern "C" int host_pipe_create(intptr_t *readEnd, intptr_t *writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    fds[0] = above_standard_streams(fds[0]);
    fds[1] = above_standard_streams(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        return 0;
    }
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
        ssize_t w = write_without_sigpipe((int)end, p, n);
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
    int r = poll_within(&p, 1, timeoutMs);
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
