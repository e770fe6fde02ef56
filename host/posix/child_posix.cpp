// A started child after its start: waiting for it with a bound, and ending
// it.
#include "host/spawn.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <csignal>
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
        if (r < 0 && errno == ECHILD) {
            // Reaped elsewhere (SIGCHLD ignored by an embedding program):
            // the status is lost, and the id may soon be another process's.
            info->process = 0;
            return -1;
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
    // Only a child still ours is signalled: one that ended is reaped here,
    // and one the system already reaped (SIGCHLD ignored) may have left its
    // id to an unrelated process.
    int status;
    pid_t r;
    while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r != 0) {
        info->process = 0;
        return 1;
    }
    if (kill(pid, SIGKILL) != 0 && errno != ESRCH) return 0;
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

extern "C" uint32_t host_own_process_id(void)
{
    return (uint32_t)getpid();
}
