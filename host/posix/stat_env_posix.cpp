/*
 * Fills a stat record and changes environment variables through the POSIX calls; failure of either
 * comes back as -1.
 */
#include "host/stat_env.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

extern "C" int statUTF8(const char *path, HostStat *record)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return -1;
    // Reached only after stat succeeds, so on failure the caller's record keeps what it held.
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
    // "=x" has no name and "x" has no "=": both are refused.
    if (eq == nullptr || eq == assignment)
        return -1;
    // setenv copies both texts; putenv would keep the caller's buffer.
    std::string name(assignment, (size_t)(eq - assignment));
    // "NAME=" removes the variable instead of setting it to empty text.
    if (eq[1] == 0)
        return unsetenv(name.c_str()) == 0 ? 0 : -1;
    return setenv(name.c_str(), eq + 1, 1) == 0 ? 0 : -1;
}
