#include "host/dynlib.h"

#include <windows.h>

#include <cstdio>

extern "C" void *host_dynlib_open(const char *name)
{
    return reinterpret_cast<void *>(LoadLibraryA(name));
}

extern "C" void *host_dynlib_symbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

extern "C" void host_dynlib_close(void *library)
{
    if (library != nullptr)
        FreeLibrary(static_cast<HMODULE>(library));
}

extern "C" void host_dynlib_error(char *buffer, size_t size)
{
    if (size == 0)
        return;
    DWORD code = GetLastError();
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             (DWORD)(size > 0xFFFF ? 0xFFFF : size), nullptr);
    if (n == 0)
        std::snprintf(buffer, size, "system error %lu", (unsigned long)code);
    else
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
            buffer[--n] = 0;
}
