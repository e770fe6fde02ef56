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

// The system's text comes as UTF-16 and leaves as UTF-8, like every other
// text of the program: the narrow call would give it in the ANSI code page
// (a German "f\xFCr", Japanese in Shift JIS), which the notice cannot show
// as a message box and which reaches standard error garbled.
extern "C" void host_dynlib_error(char *buffer, size_t size)
{
    if (size == 0)
        return;
    DWORD code = GetLastError();
    wchar_t *wide = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t *>(&wide), 0, nullptr);
    char *text = n != 0 ? wide_to_utf8(wide) : nullptr;
    LocalFree(wide);
    if (text == nullptr) {
        std::snprintf(buffer, size, "system error %lu", (unsigned long)code);
        return;
    }
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        length--;
    // Cut short only between characters, never inside one.
    if (length >= size) {
        length = size - 1;
        while (length > 0 && (text[length] & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    std::free(text);
}
