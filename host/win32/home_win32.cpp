/*
 * Joins HOMEDRIVE and HOMEPATH into one UTF-8 path, "C:" and "\Users\x" giving "C:\Users\x"; home
 * is left untouched when either is unset, empty or cannot be converted.
 */
#include "host/home.h"

#include <cstdlib>
#include <wchar.h>

#include "host/win32/wide.h"

bool host_home_directory(std::string &home)
{
    const wchar_t *drive = _wgetenv(L"HOMEDRIVE");
    const wchar_t *path = _wgetenv(L"HOMEPATH");
    if (drive == nullptr || path == nullptr || *drive == 0 || *path == 0)
        return false;
    char *d = wide_to_utf8(drive);
    char *p = wide_to_utf8(path);
    bool ok = d != nullptr && p != nullptr;
    if (ok)
        home = std::string(d) + p;
    std::free(d);
    std::free(p);
    return ok;
}
