/*
 * Writes bytes straight to the standard handles, past the stdio buffers, and ends the process
 * either by a normal exit or by abort.
 */
#include "host/process.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

extern "C" int host_write(enum HostStream stream, const char *text, size_t n)
{
    HANDLE h = GetStdHandle(stream == HOST_STDOUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return -1;
    // WriteFile counts in a DWORD, so large texts go in pieces: 0x18000000 bytes go as 0x10000000,
    // then 0x8000000.
    while (n > 0) {
        DWORD chunk = n > 0x10000000 ? 0x10000000 : (DWORD)n;
        DWORD written = 0;
        if (!WriteFile(h, text, chunk, &written, nullptr))
            return -1;
        text += written;
        n -= written;
    }
    return 0;
}

extern "C" void host_open_standard_streams(void) {}

extern "C" void host_exit(int status)
{
    std::fflush(nullptr);
    std::exit(status);
}

extern "C" void host_abort(void)
{
    std::abort();
}
