// A started child after its start: its report pipe, waiting for it with a
// bound, and ending it.
#include "host/spawn.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/* Milliseconds left until deadline (never negative). */
int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

int status_code(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" uint32_t host_own_priority_class(void)
{
    return HOST_NORMAL_PRIORITY_CLASS;
}

extern "C" int host_process_wait(HostProcessInfo *info, int timeoutMs, int *exitCode)
{
    pid_t pid = (pid_t)info->process;
    if (pid <= 0) return -1;
    // waitpid has no time-out of its own: poll it, with short naps.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (int nap = 1;; nap = nap < 20 ? nap * 2 : 20) {
        int status = 0;
        pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) {
            if (exitCode) *exitCode = status_code(status);
            info->process = 0;
            return 1;
        }
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0) {
            int left = remaining_ms(deadline);
            if (left == 0) return 0;
            sleep_ms(nap < left ? nap : left);
        }
    }
}

extern "C" int host_process_terminate(HostProcessInfo *info, int)
{
    pid_t pid = (pid_t)info->process;
    if (pid <= 0) return 1;
    if (kill(pid, SIGKILL) != 0 && errno != ESRCH) return 0;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    info->process = 0;
    return 1;
}

extern "C" void host_process_close(HostProcessInfo *info)
{
    info->process = info->thread = 0;
    info->processId = info->threadId = 0;
}

extern "C" int host_process_exists(uint32_t processId)
{
    if (processId == 0 || processId > (uint32_t)INT32_MAX) return 0;
    if (kill((pid_t)processId, 0) != 0) return errno == EPERM;
    // A child that ended but is not reaped yet still answers kill.
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/stat", processId);
    FILE *f = fopen(path, "r");
    if (!f) return 1;
    int c, spaces = 0;
    char state = 'R';
    while ((c = fgetc(f)) != EOF) {
        if (c == ')') spaces = 0;
        else if (c == ' ' && ++spaces == 2) {
            state = (char)fgetc(f);
            break;
        }
    }
    fclose(f);
    return state != 'Z';
}

extern "C" int host_inherited_pipe_create(HostInheritedPipe *p, uint32_t)
{
    int fds[2];
    // Both ends close on exec; CreateProcessUTF8 opens the write end for the
    // one child that is given it.
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    p->read = fds[0];
    p->write = fds[1];
    return 1;
}

extern "C" void host_pipe_close(intptr_t end)
{
    if (end >= 0) close((int)end);
}

extern "C" long long host_pipe_read(intptr_t end, void *buffer, size_t n, int timeoutMs, int *timedOut)
{
    *timedOut = 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t got = 0;
    while (got < n) {
        struct pollfd p = {(int)end, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs < 0 ? -1 : remaining_ms(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) {
            *timedOut = 1;
            break;
        }
        ssize_t k = read((int)end, (char *)buffer + got, n - got);
        if (k < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        if (k == 0) break;
        got += (size_t)k;
    }
    return (long long)got;
}

extern "C" long long host_pipe_write(intptr_t end, const void *buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t k = write((int)end, (const char *)buffer + done, n - done);
        if (k < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += (size_t)k;
    }
    return (long long)done;
}

extern "C" uint32_t host_own_process_id(void)
{
    return (uint32_t)getpid();
}
