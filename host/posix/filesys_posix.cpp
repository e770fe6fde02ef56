/*
 * Classifies and resolves paths through the file system, and finds the running program through
 * /proc; returned strings are malloc'd and the caller's to free.
 */
#include "host/filesys.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" enum HostPathKind host_path_kind(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? HOST_PATH_MISSING : HOST_PATH_ERROR;
    return S_ISDIR(st.st_mode) ? HOST_PATH_DIRECTORY : HOST_PATH_FILE;
}

extern "C" char *host_canonical_path(const char *path)
{
    return realpath(path, nullptr);
}

extern "C" char *host_executable_path(void)
{
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return nullptr;
        // readlink cuts a long target without an error, so a full buffer may hold only part: 256
        // bytes read into 256 means another try with 512.
        if ((size_t)n < buf.size()) {
            buf.resize((size_t)n);
            return strdup(buf.c_str());
        }
        if (buf.size() >= 65536)
            return nullptr;
        buf.resize(buf.size() * 2);
    }
}

extern "C" char *host_registry_string(const char *, const char *, unsigned)
{
    return nullptr;
}
