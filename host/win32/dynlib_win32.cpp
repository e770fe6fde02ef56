#include "host/dynlib.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/filesys.h"
#include "host/win32/wide.h"

extern "C" void *host_dynlib_open(const char *name)
{
    std::string path = name;
    if (std::strpbrk(name, "\\/:") == nullptr) {
        char *exe = host_executable_path();
        std::string dir = exe ? exe : "";
        std::free(exe);
        size_t cut = dir.find_last_of("\\/");
        if (cut == std::string::npos) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        path = dir.substr(0, cut + 1) + name;
    }
    WideText w(utf8_to_wide(path.c_str()));
    if (!w)
        return nullptr;
    // The library's own folder comes first when its dependencies are found.
    return reinterpret_cast<void *>(LoadLibraryExW(w.get(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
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
