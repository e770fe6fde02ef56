#include "host/tempfile.h"

#include <cstdlib>
#include <windows.h>

#include "host/win32/wide.h"

bool host_create_temp_file(const char *prefix, std::string &path)
{
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH)
        return false;
    WideText widePrefix(utf8_to_wide(prefix));
    // Room for the name before the file is made (three UTF-8 bytes at most
    // for each UTF-16 unit): storing it cannot then run out of memory and
    // leave a file that nobody knows of.
    path.reserve(3 * MAX_PATH);
    wchar_t name[MAX_PATH + 1];
    if (!widePrefix || GetTempFileNameW(dir, widePrefix.get(), 0, name) == 0)
        return false;
    char *utf8 = wide_to_utf8(name);
    if (utf8 == nullptr) {
        DeleteFileW(name);
        return false;
    }
    path = utf8;
    std::free(utf8);
    return true;
}
