/*
 * Reads a file's status and sets an environment variable from UTF-8 text: each call converts its
 * argument to UTF-16, hands it to the wide C library call and returns 0, or -1 on failure.
 */
#include "host/stat_env.h"

#include <sys/stat.h>
#include <cstring>
#include <wchar.h>

#include "host/win32/wide.h"

extern "C" int statUTF8(const char *path, HostStat *record)
{
    WideText w(utf8_to_wide(path));
    struct _stat64 st;
    if (!w || _wstat64(w.get(), &st) != 0)
        return -1;
    record->mode = (uint32_t)st.st_mode;
    record->size = (int64_t)st.st_size;
    record->accessTime = (int64_t)st.st_atime;
    record->modifyTime = (int64_t)st.st_mtime;
    record->changeTime = (int64_t)st.st_ctime;
    return 0;
}

extern "C" int putenvUTF8(const char *assignment)
{
    const char *eq = assignment ? std::strchr(assignment, '=') : nullptr;
    // "=x" and "x" are refused here; "x=" passes, and the C library then removes x.
    if (eq == nullptr || eq == assignment)
        return -1;
    WideText w(utf8_to_wide(assignment));
    // The C library copies the text, so the temporary may go.
    return w && _wputenv(w.get()) == 0 ? 0 : -1;
}
