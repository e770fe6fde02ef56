/*
 * Carries bytes over an anonymous pipe whose write end a child process can inherit. Writing blocks
 * until everything is taken, while reading polls until data, the end of the pipe or a timeout.
 * Both ends travel as integers and stay open until host_pipe_close.
 */
#include "host/inherited_pipe.h"

#include <windows.h>

extern "C" int host_pipe_create(intptr_t *readEnd, intptr_t *writeEnd)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 128))
        return 0;
    // Both ends were created inheritable; the read end is taken back so that no child holds a copy
    // of it.
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    *readEnd = reinterpret_cast<intptr_t>(r);
    *writeEnd = reinterpret_cast<intptr_t>(w);
    return 1;
}

extern "C" int host_pipe_write_all(intptr_t end, const void *bytes, size_t n)
{
    HANDLE h = reinterpret_cast<HANDLE>(end);
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        DWORD wrote = 0;
        if (!WriteFile(h, p, (DWORD)(n > 0x10000000 ? 0x10000000 : n), &wrote, nullptr) || wrote == 0)
            return 0;
        p += wrote;
        n -= wrote;
    }
    return 1;
}

extern "C" ptrdiff_t host_pipe_read(intptr_t end, void *buffer, size_t n, int timeoutMs)
{
    HANDLE h = reinterpret_cast<HANDLE>(end);
    ULONGLONG deadline = GetTickCount64() + (ULONGLONG)(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        DWORD avail = 0;
        // Peeking never blocks, which keeps the timeout in force; a broken pipe means the writers
        // are gone, reported as 0.
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        if (avail > 0)
            break;
        // Tested after the peek, so a timeout of 0 still looks once.
        if (timeoutMs >= 0 && GetTickCount64() >= deadline)
            return -2;
        Sleep(5);
    }
    DWORD got = 0;
    if (!ReadFile(h, buffer, (DWORD)(n > 0x10000000 ? 0x10000000 : n), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return (ptrdiff_t)got;
}

extern "C" void host_pipe_close(intptr_t end)
{
    CloseHandle(reinterpret_cast<HANDLE>(end));
}
