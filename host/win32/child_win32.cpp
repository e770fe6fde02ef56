// A started child after its start: waiting for it with a bound, and ending
// it.
#include "host/spawn.h"

#include <windows.h>

extern "C" uint32_t host_own_priority_class(void)
{
    // GetPriorityClass gives 0 on failure, which the normal class then replaces.
    DWORD c = GetPriorityClass(GetCurrentProcess());
    return c != 0 ? (uint32_t)c : HOST_NORMAL_PRIORITY_CLASS;
}

extern "C" int host_process_wait(HostProcessInfo *info, int timeoutMs, int *exitCode)
{
    HANDLE h = (HANDLE)info->process;
    if (h == nullptr) return -1;
    // A negative timeout waits without end, and 0 only polls. The result is 1 once the child has
    // ended, 0 while it still runs and -1 on failure.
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
    // A child that has already ended counts as success and keeps its own exit code.
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return 1;
    if (!TerminateProcess(h, (UINT)exitCode)) return 0;
    // TerminateProcess returns before the process is gone, so it gets up to five seconds to end.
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
    // A process object outlives its process while a handle to it is open, so opening it proves
    // nothing; only an unsignalled one still runs.
    int alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

extern "C" uint32_t host_own_process_id(void)
{
    return (uint32_t)GetCurrentProcessId();
}
