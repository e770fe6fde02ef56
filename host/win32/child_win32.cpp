// A started child after its start: its report pipe, waiting for it with a
// bound, and ending it.
#include "host/spawn.h"

#include <chrono>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

} // namespace

extern "C" uint32_t host_own_priority_class(void)
{
    DWORD c = GetPriorityClass(GetCurrentProcess());
    return c != 0 ? (uint32_t)c : HOST_NORMAL_PRIORITY_CLASS;
}

extern "C" int host_process_wait(HostProcessInfo *info, int timeoutMs, int *exitCode)
{
    HANDLE h = (HANDLE)info->process;
    if (h == nullptr) return -1;
    DWORD r = WaitForSingleObject(h, timeoutMs < 0 ? INFINITE : (DWORD)timeoutMs);
    if (r == WAIT_TIMEOUT) return 0;
    if (r != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    if (exitCode) *exitCode = GetExitCodeProcess(h, &code) ? (int)code : -1;
    return 1;
}

extern "C" int host_process_terminate(HostProcessInfo *info, int exitCode)
{
    HANDLE h = (HANDLE)info->process;
    if (h == nullptr) return 1;
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return 1;
    if (!TerminateProcess(h, (UINT)exitCode)) return 0;
    WaitForSingleObject(h, 5000);
    return 1;
}

extern "C" void host_process_close(HostProcessInfo *info)
{
    if (info->thread) CloseHandle((HANDLE)info->thread);
    if (info->process) CloseHandle((HANDLE)info->process);
    info->process = info->thread = 0;
    info->processId = info->threadId = 0;
}

extern "C" int host_process_exists(uint32_t processId)
{
    if (processId == 0) return 0;
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (h == nullptr) return 0;
    int alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

extern "C" int host_inherited_pipe_create(HostInheritedPipe *p, uint32_t bufferSize)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE r, w;
    if (!CreatePipe(&r, &w, &sa, bufferSize)) return 0;
    // Only the write end is the child's; an inherited read end would let a
    // second child keep the pipe open.
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    p->read = (intptr_t)r;
    p->write = (intptr_t)w;
    return 1;
}

extern "C" void host_pipe_close(intptr_t end)
{
    if (end != 0 && end != -1) CloseHandle((HANDLE)end);
}

extern "C" long long host_pipe_read(intptr_t end, void *buffer, size_t n, int timeoutMs, int *timedOut)
{
    *timedOut = 0;
    HANDLE h = (HANDLE)end;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    size_t got = 0;
    // An anonymous pipe has no overlapped reads: look before reading, so that
    // ReadFile never blocks past the deadline.
    while (got < n) {
        DWORD avail = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return -1;
        }
        if (avail == 0) {
            if (timeoutMs >= 0 && remaining_ms(deadline) == 0) {
                *timedOut = 1;
                break;
            }
            Sleep(2);
            continue;
        }
        DWORD want = (DWORD)(n - got < avail ? n - got : avail), k = 0;
        if (!ReadFile(h, (char *)buffer + got, want, &k, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return -1;
        }
        got += k;
    }
    return (long long)got;
}

extern "C" long long host_pipe_write(intptr_t end, const void *buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        DWORD k = 0;
        if (!WriteFile((HANDLE)end, (const char *)buffer + done, (DWORD)(n - done), &k, nullptr)) return -1;
        done += k;
    }
    return (long long)done;
}

extern "C" uint32_t host_own_process_id(void)
{
    return (uint32_t)GetCurrentProcessId();
}
